/*
 * Checks the genre table from three sides: the name for a byte, the byte for a name or number, and
 * the printed three-column listing. The listing is captured in memory by print_listing, and
 * listed_order turns its text back into a sequence of genre bytes. That sequence is held against
 * listed_before, a statement of the sort rule written separately here and tested by itself first.
 * The exact layout is checked apart from the order, with entries that entry() formats without
 * printf.
 */
#include "tag/genre_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tunelisk {
namespace {

TEST(GenreTable, NamesAtTheEndsAndTheLongest) {
    EXPECT_STREQ("Blues", genre_names[0]);
    EXPECT_STREQ("Classic Rock", genre_names[1]);
    EXPECT_STREQ("JPop", genre_names[146]);
    EXPECT_STREQ("Synthpop", genre_names[147]);
    size_t longest = 0;
    for (const char* name : genre_names) {
        longest = std::max(longest, std::strlen(name));
    }
    EXPECT_EQ(22u, longest);  // "Contemporary Christian"
    EXPECT_EQ(std::string("Contemporary Christian"), genre_names[140]);
}

TEST(GenreTable, NameOfEveryKindOfByte) {
    struct name_case {
        int genre;
        const char* text;
    };
    const name_case cases[] = {
        {0, "Blues"},
        {17, "Rock"},
        {140, "Contemporary Christian"},
        {147, "Synthpop"},
        {148, "(UNKNOWN) [148]"},
        {200, "(UNKNOWN) [200]"},
        {254, "(UNKNOWN) [254]"},
        {255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.genre);
        char out[genre_name_bytes];
        // The fill exposes a missing terminator: for 255 the function has to write the zero
        // itself, or the comparison would read x bytes instead of an empty string.
        std::memset(out, 'x', sizeof out);
        genre_name(static_cast<uint8_t>(c.genre), out);
        EXPECT_STREQ(c.text, out);
    }
}

TEST(GenreTable, NumberFromText) {
    struct number_case {
        const char* text;
        int genre;
    };
    // The result 256 lies outside the range of a byte, so text that names no genre cannot be
    // confused with 255, which empty text gives. For the wrapping cases, 2^32 - 4294967277 = 19 is
    // a genre, while a number that ends up above 147 is not.
    const number_case cases[] = {
        {"", 255},
        {"0", 0},
        {"00", 0},
        {"0x10", 0},  // a leading digit zero settles it, whatever follows
        {"0Rock", 0},
        {"17", 17},
        {"1", 1},
        {"147", 147},
        {"148", 256},
        {"255", 256},  // no genre cannot be chosen by number
        {"-1", 256},
        {"-0", 256},  // reads as zero, no leading digit zero, names nothing
        {" 0", 256},
        {" 17", 17},
        {"\t\n\v\f\r17", 17},
        {"+17", 17},
        {"17abc", 17},
        {"17 ", 17},
        {"4294967295", 256},
        {"4294967296", 256},  // saturates
        {"99999999999999999999", 256},
        {"-4294967295", 1},  // wraps modulo 2^32
        {"-4294967277", 19},
        {"-4294967296", 256},  // the magnitude saturates before the sign applies
        {"+", 256},
        {"-", 256},
        {"rock", 17},
        {"ROCK", 17},
        {"Rock", 17},
        {"blues", 0},
        {"top 40", 60},
        {"R&B", 14},
        {"synthPOP", 147},
        {"contemporary christian", 140},
        {"Rock ", 256},  // no trimming
        {" Rock", 256},
        {"Alt Rock", 256},
        {"Roc", 256},
        {"Rocks", 256},
        {"\xc0ock", 256},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(c.genre, genre_number(c.text));
    }
}

TEST(GenreTable, NameAndNumberAgreeForEveryGenre) {
    for (int g = 0; g < genre_count; ++g) {
        SCOPED_TRACE(g);
        char out[genre_name_bytes];
        genre_name(static_cast<uint8_t>(g), out);
        // The way back also fails if two genres had names that differ only in case, since the
        // lookup could return just one of them.
        EXPECT_EQ(g, genre_number(out));
        EXPECT_EQ(g, genre_number(std::to_string(g).c_str()));
    }
}

// Byte-wise unsigned; a name that begins a longer one sorts after it.
bool listed_before(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (; *x && *y; ++x, ++y) {
        // The first differing byte decides: "JPop" precedes "Jazz+Funk" because 'P' (0x50) is
        // below 'a' (0x61), so capitals come before small letters.
        if (*x != *y) {
            return *x < *y;
        }
    }
    // Reached when one text has run out. "Acid Punk" against "Acid" gives true, as only the second
    // has ended; equal texts give false, so the order is strict and a repeated name would fail the
    // check of neighbours.
    return *y == 0 && *x != 0;
}

TEST(GenreTable, ComparatorOfTheRule) {
    EXPECT_TRUE(listed_before("JPop", "Jazz+Funk"));
    EXPECT_TRUE(listed_before("Alt. Rock", "Alternative"));
    EXPECT_TRUE(listed_before("Drum & Bass", "Drum Solo"));
    EXPECT_TRUE(listed_before("Acid Punk", "Acid"));
    EXPECT_TRUE(listed_before("Rock & Roll", "Rock"));
    EXPECT_FALSE(listed_before("Pop", "Pop/Funk"));
    EXPECT_FALSE(listed_before("Pop", "Pop"));
}

std::string print_listing() {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    print_genre_list(out);
    // The stream has to be closed before text and length are read, because open_memstream brings
    // them up to date only on a flush or close. The buffer then belongs to the caller, hence the
    // copy and the free.
    std::fclose(out);
    std::string listing(text, length);
    std::free(text);
    return listing;
}

// The genre bytes in listing order, read back from the three columns: an entry is the number in
// 3 places, a space, the name padded to 21, a space.
std::vector<int> listed_order() {
    std::istringstream in(print_listing());
    std::vector<std::vector<int>> rows;
    std::string line;
    // The two heading lines are read and dropped.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<int> row;
        for (size_t at = 0; at + 3 <= line.size();) {
            const int genre = std::atoi(line.substr(at, 3).c_str());
            row.push_back(genre);
            // An impossible number has no name to take a width from, so the row ends here. It was
            // already added, so the range check in the test still sees it.
            if (genre < 0 || genre >= genre_count) {
                break;
            }
            // A usual entry takes 4 + 21 + 1 = 26 bytes. Genre 140 has a name of 22 bytes, which
            // padding does not cut, so its entry takes 27 and shifts the rest of that row.
            at += 4 + std::max<size_t>(21, std::strlen(genre_names[genre])) + 1;
        }
        rows.push_back(row);
    }
    std::vector<int> order;
    // The listing runs down each column, so the column is the outer loop. Short rows at the bottom
    // have no third entry and are passed over.
    for (size_t c = 0; c < 3; ++c) {
        for (const auto& row : rows) {
            if (c < row.size()) {
                order.push_back(row[c]);
            }
        }
    }
    return order;
}

TEST(GenreTable, ListOrderFollowsTheRule) {
    const std::vector<int> order = listed_order();
    ASSERT_EQ(148u, order.size());
    // 148 distinct values from 0 to 147 mean that each genre is listed exactly once; comparing
    // neighbours is then enough to prove the whole order.
    std::set<int> seen(order.begin(), order.end());
    EXPECT_EQ(148u, seen.size());
    EXPECT_GE(*seen.begin(), 0);
    EXPECT_LT(*seen.rbegin(), genre_count);
    for (int p = 1; p < genre_count; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(listed_before(genre_names[order[p - 1]], genre_names[order[p]]));
    }
    const int first[] = {123, 74, 73, 34, 99, 40, 20, 26};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(first[p], order[p]);
    }
    // Positions 49 and 50, and 99 and 100, are where one column ends and the next begins.
    EXPECT_EQ(124, order[49]);
    EXPECT_EQ(25, order[50]);
    EXPECT_EQ(62, order[99]);
    EXPECT_EQ(13, order[100]);
    EXPECT_EQ(27, order[146]);
    EXPECT_EQ(28, order[147]);
}

// "%3d %-21s " written out by hand.
std::string entry(const std::string& number, const std::string& name) {
    std::string padded = name.size() < 21 ? name + std::string(21 - name.size(), ' ') : name;
    return std::string(3 - number.size(), ' ') + number + " " + padded + " ";
}

TEST(GenreTable, ListingInThreeColumns) {
    std::string listing = print_listing();
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Two heading lines and 50 rows. It is an ASSERT because the fixed indexes below need all of
    // them.
    ASSERT_EQ(52u, lines.size());
    ASSERT_EQ('\n', listing.back());
    EXPECT_EQ("Extended MP3 ID3 Genres", lines[0]);
    EXPECT_EQ("=======================", lines[1]);
    // The first row holds positions 0, 50 and 100 of the order.
    EXPECT_EQ(entry("123", "A Cappella") + entry("25", "Euro-Techno") + entry("13", "Pop"),
              lines[2]);
    EXPECT_EQ(
        entry("140", "Contemporary Christian") + entry("45", "Meditative") + entry("83", "Swing"),
        lines[2 + 33]);
    EXPECT_EQ(entry("52", "Electronic") + entry("134", "Polsk Punk") + entry("28", "Vocal"),
              lines[2 + 47]);
    // 148 = 50 + 50 + 48, so the last two rows have two entries each.
    EXPECT_EQ(entry("124", "Euro-House") + entry("62", "Pop/Funk"), lines[2 + 49]);
    EXPECT_EQ(2u * 26, lines[2 + 48].size());
    // Heading, 148 entries of 26 bytes, one 22-byte name one byte wider, 50 newlines.
    EXPECT_EQ(48u + 148 * 26 + 1 + 50, listing.size());
    for (int g = 0; g < genre_count; ++g) {
        SCOPED_TRACE(g);
        std::string e = entry(std::to_string(g), genre_names[g]);
        size_t at = listing.find(e);
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ(std::string::npos, listing.find(e, at + 1));
    }
}

}  // namespace
}  // namespace tunelisk
