/*
 * Runs the command-line program and checks how it lists genres with -G and how it takes a genre
 * given with -g. The expected listing is computed from the names table and compared byte for byte
 * with standard output, and a few rows typed by hand guard against a mistake in that computation.
 * The -g tests write frames with a tag into a fresh directory, run an edit and compare the whole
 * file, so a change outside the genre byte fails too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::frames;
using test::run_tunelisk;
using test::tag_block;

// The position in this array is the genre number.
const char* const names[] = {
#include "tag/genre_names.inc"
};

// The listing rebuilt from its rule: names sorted byte-wise, a name that begins a longer one
// after it, in three columns of 50 rows.
std::string expected_listing() {
    // Genre numbers are sorted, not names, so each number stays at hand for printing.
    std::vector<int> order(148);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) {
        std::string x = names[a];
        std::string y = names[b];
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            if (x[i] != y[i]) {
                return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
            }
        }
        // Longer first, the reverse of std::string's order: "Pop/Funk" takes position 99 and "Pop"
        // position 100. Equal names give false both ways, as std::sort requires.
        return x.size() > y.size();
    });
    std::string out = "Extended MP3 ID3 Genres\n=======================\n";
    for (int r = 0; r < 50; ++r) {
        // Reads down the columns: row 0 shows positions 0, 50 and 100. Rows 48 and 49 have only
        // two entries, since 148 and 149 are past the end.
        for (int p = r; p < 148; p += 50) {
            std::string name = names[order[p]];
            std::string number = std::to_string(order[p]);
            // Numbers have at most three digits, so the first subtraction cannot wrap. A name over
            // 21 characters would wrap the second, hence the test; it gets no padding and widens
            // its row.
            out += std::string(3 - number.size(), ' ') + number + " " + name +
                   std::string(name.size() < 21 ? 21 - name.size() : 0, ' ') + " ";
        }
        out += "\n";
    }
    return out;
}

TEST(GenreCli, ListingByteForByte) {
    // expected_listing() indexes the table with a literal 148, so a table of another size must
    // stop the build.
    static_assert(sizeof names / sizeof names[0] == 148);
    std::string listing = expected_listing();
    EXPECT_EQ(3947u, listing.size());  // 48 heading, 148 entries of 26, one wider by 1, 50 newlines
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-G"}, {"-G", "no-such-file.mp3"}, {"-x", "-G", "-h"}}) {
        SCOPED_TRACE(args.back());
        auto r = run_tunelisk(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(listing, r.out);
        EXPECT_EQ("", r.err);
    }
    // Spot rows written out by hand.
    auto r = run_tunelisk({"-G"});
    EXPECT_EQ(0u, r.out.find("Extended MP3 ID3 Genres\n=======================\n"
                             "123 A Cappella             25 Euro-Techno            13 Pop"
                             "                   \n"));
    EXPECT_NE(std::string::npos,
              r.out.find("\n140 Contemporary Christian  45 Meditative             83 Swing"));
    // The last row is two entries of 26 bytes and a newline, 53 in total.
    EXPECT_EQ(r.out.size() - 53, r.out.find("124 Euro-House             62 Pop/Funk"));
}

const std::string genre_error_tail =
    "Use the '-G' option to see a list of valid genre names and numbers\n";

TEST(GenreCli, GenreByNameOrNumberIsStored) {
    struct accepted_case {
        const char* value;
        int genre;
    };
    // Leading digits are enough, so "0x10" gives 0; the empty value stores 255.
    const accepted_case cases[] = {
        {"Rock", 17},
        {"rock", 17},
        {"ROCK", 17},
        {"17", 17},
        {" 17", 17},
        {"+17", 17},
        {"17abc", 17},
        {"0", 0},
        {"0x10", 0},
        {"blues", 0},
        {"147", 147},
        {"top 40", 60},
        {"Contemporary Christian", 140},
        {"", 255},
    };
    bytes audio = frames(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.value + "'");
        test::temp_dir dir;
        std::string path = dir.file("song.mp3");
        // The old genre 99 is no case's result, so an edit that stores nothing fails.
        test::write_file(path, concat({audio, tag_block("Kept", "", "", "", "", 0, 99)}));
        auto r = run_tunelisk({"-g", c.value, path});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(concat({audio, tag_block("Kept", "", "", "", "", 0, c.genre)}),
                  test::read_file(path));
    }
}

TEST(GenreCli, TextThatNamesNoGenreEndsTheRun) {
    // 255 is refused as a number although an empty value stores it, and " 0" is refused although "
    // 17" is accepted.
    const char* const rejected[] = {"148",   "255",      "256", "-1",  "-0",         " 0",
                                    "Rock ", "Alt Rock", "Roc", "999", "4294967296", "xyz"};
    bytes content = concat({frames(20), tag_block("Kept", "", "", "", "", 0, 99)});
    for (const char* value : rejected) {
        SCOPED_TRACE(std::string("'") + value + "'");
        test::temp_dir dir;
        std::string path = dir.file("song.mp3");
        test::write_file(path, content);
        // The error stops the options: the -G after it is never reached.
        auto r = run_tunelisk({"-t", "New", "-g", value, "-G", path});
        EXPECT_EQ(6, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(std::string("Error: '") + value +
                      "' is not a recognized genre name or number.\n" + genre_error_tail,
                  r.err);
        // The valid -t before the bad genre must not reach the file either.
        EXPECT_EQ(content, test::read_file(path));
    }
}

TEST(GenreCli, ListingBeforeABadGenreWins) {
    auto r = run_tunelisk({"-G", "-g", "nonsense"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(expected_listing(), r.out);
    EXPECT_EQ("", r.err);
}

}  // namespace
}  // namespace tunelisk
