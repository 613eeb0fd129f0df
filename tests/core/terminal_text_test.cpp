#include "core/terminal_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/capture.h"

namespace tunelisk {
namespace {

using test::captured;

struct shown_case {
    const char* name;
    std::string in;
    output_kind kind;
    text_source source;
    std::string want;
    int64_t cells;
};

const output_kind raw = output_kind::raw;
const output_kind utf8 = output_kind::utf8_terminal;
const output_kind other = output_kind::other_terminal;
const text_source name = text_source::name;
const text_source tag = text_source::tag;

// Expected bytes worked out from the display rule: C0, DEL and C1 become '?'; in a name
// well-formed UTF-8 stays and any other byte is its Latin-1 character encoded in UTF-8 (0xF6 ->
// C3 B6); in a tag every byte is its Latin-1 character. Cells: a CJK ideograph takes two, a
// combining accent none, and what the locale calls unprintable shows as '?'.
const shown_case shown_cases[] = {
    {"raw keeps every byte", std::string("\x1b]52;c;cm0=\x07\r\xF6\x85", 14), raw, name,
     std::string("\x1b]52;c;cm0=\x07\r\xF6\x85", 14), 14},
    {"raw tag keeps every byte", "Mot\xC3\xB6rhead", raw, tag, "Mot\xC3\xB6rhead", 10},
    {"latin-1 title", "Mot\xF6rhead", utf8, name, "Mot\xC3\xB6rhead", 9},
    {"utf-8 title", "Mot\xC3\xB6rhead", utf8, name, "Mot\xC3\xB6rhead", 9},
    {"escape sequences", "\x1b]0;x\x07\x1b[2J", utf8, name, "?]0;x??[2J", 10},
    {"bare CR, tab, DEL, zero", std::string("a\rb\tc\x7F\0", 7), utf8, name, "a?b?c??", 7},
    {"C1 as UTF-8, each byte", "\xC2\x85|\xC2\x9B|\xC2\x9F", utf8, name, "??|??|??", 8},
    {"no-break space stays", "\xC2\xA0", utf8, name, "\xC2\xA0", 1},
    {"single C1 bytes", "\x85\x9B\x80\x9F", utf8, name, "????", 4},
    {"latin-1 above C1", "\xA0\xE9\xFF", utf8, name, "\xC2\xA0\xC3\xA9\xC3\xBF", 3},
    {"overlong slash", "\xC0\xAF", utf8, name, "\xC3\x80\xC2\xAF", 2},
    {"surrogate", "\xED\xA0\x80", utf8, name, "\xC3\xAD\xC2\xA0?", 3},
    {"cut short at the end", "x\xE2\x82", utf8, name, "x\xC3\xA2?", 3},
    {"cut short by ASCII", "\xE2\x82z", utf8, name, "\xC3\xA2?z", 3},
    {"four-byte wide character", "\xF0\x9F\x8E\xB5!", utf8, name, "\xF0\x9F\x8E\xB5!", 3},
    {"above U+10FFFF", "\xF4\x90\x80\x80", utf8, name, "\xC3\xB4???", 4},
    {"CJK name, two cells each", "\xE6\xBC\xA2\xE5\xAD\x97", utf8, name, "\xE6\xBC\xA2\xE5\xAD\x97",
     4},
    {"combining accent, no cell", "e\xCC\x81!", utf8, name, "e\xCC\x81!", 2},
    {"line separator unprintable", "\xE2\x80\xA8", utf8, name, "?", 1},
    {"unassigned U+0378", "\xCD\xB8", utf8, name, "?", 1},
    {"latin-1 tag", "Mot\xF6rhead", utf8, tag, "Mot\xC3\xB6rhead", 9},
    {"utf-8 bytes in a tag", "Mot\xC3\xB6rhead", utf8, tag, "Mot\xC3\x83\xC2\xB6rhead", 10},
    {"CJK bytes in a tag", "\xE6\xBC\xA2", utf8, tag, "\xC3\xA6\xC2\xBC\xC2\xA2", 3},
    {"controls in a tag", "\x1b\xC2\x85\x7F", utf8, tag, "?\xC3\x82??", 4},
    {"other locale", "\x1b\xF6\x85\x7F\xC2\x85", other, name, "?\xF6??\xC2?", 6},
    {"other locale tag", "\x1b\xF6\x85\x7F\xC2\x85", other, tag, "?\xF6??\xC2?", 6},
    // U+202A..U+202E and U+2066..U+2069 reorder what follows; U+202F and U+206A, beside them,
    // pass (U+206A, a format character, takes no cell).
    {"bidi controls", "\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9", utf8, name, "????", 4},
    {"their neighbours", "\xE2\x80\xAF\xE2\x81\xAA", utf8, name, "\xE2\x80\xAF\xE2\x81\xAA", 1},
    {"bidi bytes elsewhere", "\xE2\x80\xAE", other, name, "\xE2?\xAE", 3},
};

TEST(TerminalText, ShownBytesAndCells) {
    for (const auto& c : shown_cases) {
        SCOPED_TRACE(c.name);
        captured got;
        EXPECT_EQ(c.cells, write_shown(got.out(), c.in.data(), c.in.size(), c.kind, c.source));
        EXPECT_EQ(c.want, got.text());
        EXPECT_EQ(c.cells, shown_cells(c.in.data(), c.in.size(), c.kind, c.source));
    }
}

TEST(TerminalText, Utf8SequenceLengths) {
    struct length_case {
        std::string in;
        int length;
    };
    const length_case cases[] = {
        {"A", 1},
        {"\xC3\xB6x", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x8E\xB5", 4},
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last
        {"\x80", 0},
        {"\xC3", 0},
        {"\xC3"
         "A",
         0},  // stray, cut short
        {"\xC0\xAF", 0},
        {"\xE0\x9F\xBF", 0},
        {"\xF0\x8F\xBF\xBF", 0},  // overlong
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"\xF8\x88\x80\x80", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.length, utf8_sequence_bytes(c.in.data(), c.in.size()));
    }
}

// U+00FF (C3 BF) is the last Latin-1 character and U+0100 (C4 80) the first beyond; a stray
// byte anywhere makes the whole text one to store as given.
TEST(TerminalText, Utf8ReadAsLatin1) {
    struct reading_case {
        std::string in;
        utf8_reading reading;
        std::string latin1_or_beyond;
    };
    const reading_case cases[] = {
        {"", utf8_reading::latin1, ""},
        {"Mot\xC3\xB6rhead", utf8_reading::latin1, "Mot\xF6rhead"},
        {"\xC2\x80\xC2\xA0\xC3\xBF", utf8_reading::latin1, "\x80\xA0\xFF"},
        {"a\xC4\x80\xE2\x82\xAC", utf8_reading::beyond_latin1, "\xC4\x80"},
        {"\xF0\x9F\x8E\xB5", utf8_reading::beyond_latin1, "\xF0\x9F\x8E\xB5"},
        {"\xE2\x82\xAC \xF6", utf8_reading::not_utf8, ""},
        {"\xC3", utf8_reading::not_utf8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const char* beyond = nullptr;
        int beyond_bytes = 0;
        ASSERT_EQ(c.reading, read_as_utf8(c.in.c_str(), beyond, beyond_bytes));
        if (c.reading == utf8_reading::beyond_latin1) {
            EXPECT_EQ(c.latin1_or_beyond, std::string(beyond, static_cast<size_t>(beyond_bytes)));
        } else if (c.reading == utf8_reading::latin1) {
            char to[16] = {};
            const size_t n = latin1_from_utf8(c.in.c_str(), to, sizeof to);
            EXPECT_EQ(c.latin1_or_beyond, std::string(to, n));
        }
    }
    char cut[2] = {};
    EXPECT_EQ(2u, latin1_from_utf8("\xC3\xA9\xC3\xA9\xC3\xA9", cut, 2));  // counts bytes stored
}

// A long name goes through the fixed buffer in several pieces, none cut inside a character.
TEST(TerminalText, LongTextCrossesTheBuffer) {
    std::string in;
    std::string want;
    for (int i = 0; i < 1000; ++i) {
        in += "\xF6\xE2\x82\xAC\x1b";
        want += "\xC3\xB6\xE2\x82\xAC?";
    }
    captured got;
    EXPECT_EQ(3000, write_shown(got.out(), in.data(), in.size(), utf8, name));
    EXPECT_EQ(want, got.text());
}

// A wide character that would cross the limit is left out whole; a combining one after the
// last character that fits still joins it.
TEST(TerminalText, MaxCellsCutsWholeCharacters) {
    struct cut_case {
        std::string in;
        int64_t max_cells;
        std::string want;
        int64_t cells;
    };
    const cut_case cases[] = {
        {"\xC3\xB6\xF6\x1b"
         "abc",
         3, "\xC3\xB6\xC3\xB6?", 3},
        {"a\xE6\xBC\xA2"
         "b",
         2, "a", 1},
        {"a\xE6\xBC\xA2"
         "b",
         3, "a\xE6\xBC\xA2", 3},
        {"e\xCC\x81x", 1, "e\xCC\x81", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        captured got;
        EXPECT_EQ(c.cells,
                  write_shown(got.out(), c.in.data(), c.in.size(), utf8, name, c.max_cells));
        EXPECT_EQ(c.want, got.text());
    }
}

struct field_case {
    const char* name;
    const char* text;
    output_kind kind;
    text_source source;
    int32_t width;
    int32_t precision;
    int left_align;
    std::string want;
};

// Widths count characters on the screen, so a Latin-1 or UTF-8 title pads like an ASCII one.
const field_case field_cases[] = {
    {"latin-1 padded to 12", "Mot\xF6rhead", utf8, name, 12, -1, 1, "Mot\xC3\xB6rhead   "},
    {"utf-8 padded to 12", "Mot\xC3\xB6rhead", utf8, name, 12, -1, 1, "Mot\xC3\xB6rhead   "},
    {"right-aligned", "\xE9t\xE9", utf8, name, 5, -1, 0, "  \xC3\xA9t\xC3\xA9"},
    {"precision in characters", "\xC3\xA9t\xC3\xA9", utf8, name, 4, 2, 1, "\xC3\xA9t  "},
    {"escape counts as one", "\x1b[2J", utf8, name, 6, -1, 1, "?[2J  "},
    {"too wide for the field", "abcdef", utf8, name, 3, -1, 1, "abcdef"},
    // Two ideographs fill four cells; a precision of 3 keeps one, and the pad makes up the rest.
    {"wide name", "\xE6\xBC\xA2\xE5\xAD\x97", utf8, name, 6, -1, 1, "\xE6\xBC\xA2\xE5\xAD\x97  "},
    {"wide name cut", "\xE6\xBC\xA2\xE5\xAD\x97", utf8, name, 4, 3, 1, "\xE6\xBC\xA2  "},
    {"combining name", "Zoe\xCC\x88", utf8, name, 5, -1, 0, "  Zoe\xCC\x88"},
    {"utf-8 bytes in a tag", "Zo\xC3\xAB", utf8, tag, 6, -1, 1, "Zo\xC3\x83\xC2\xAB  "},
    {"other locale", "\xF6\x1b", other, name, 4, -1, 1, "\xF6?  "},
};

TEST(TerminalText, FieldsAlignOnTheScreen) {
    for (const auto& c : field_cases) {
        SCOPED_TRACE(c.name);
        captured got;
        write_shown_field(got.out(), c.text, c.kind, c.source, c.width, c.precision, c.left_align);
        EXPECT_EQ(c.want, got.text());
    }
}

// Raw output counts bytes exactly as printf's %s does, so pipes get today's reports.
TEST(TerminalText, RawFieldIsPrintfs) {
    const char* texts[] = {"", "Song", "Mot\xC3\xB6rhead", "\x1b[2J\r"};
    struct spec {
        const char* printf_spec;
        int32_t width;
        int32_t precision;
        int left;
    };
    const spec specs[] = {{"%-30s", 30, -1, 1},
                          {"%8s", 8, -1, 0},
                          {"%-6.4s", 6, 4, 1},
                          {"%.0s", 0, 0, 0},
                          {"%s", 0, -1, 0}};
    for (const char* text : texts) {
        for (const auto& s : specs) {
            SCOPED_TRACE(std::string(s.printf_spec) + " of " + text);
            char want[64];
            std::snprintf(want, sizeof want, s.printf_spec, text);
            captured got;
            write_shown_field(got.out(), text, raw, text_source::tag, s.width, s.precision, s.left);
            EXPECT_EQ(want, got.text());
        }
    }
}

// The codeset comes from LC_CTYPE, and afterwards the character classes are the POSIX ones.
TEST(TerminalText, CodesetLeavesPosixClasses) {
    struct env_case {
        const char* name;
        const char* lc_all;
        const char* lc_ctype;
        int utf8;
    };
    const env_case cases[] = {
        {"LC_ALL UTF-8", "C.UTF-8", nullptr, 1},
        {"LC_CTYPE UTF-8", nullptr, "C.UTF-8", 1},
        {"C", "C", nullptr, 0},
        {"unknown locale", "xx_YY.UTF-8", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        unsetenv("LANG");
        if (c.lc_all != nullptr) {
            setenv("LC_ALL", c.lc_all, 1);
        }
        if (c.lc_ctype != nullptr) {
            setenv("LC_CTYPE", c.lc_ctype, 1);
        }
        EXPECT_EQ(c.utf8, user_codeset_is_utf8());
        EXPECT_STREQ("C", std::setlocale(LC_CTYPE, nullptr));
        EXPECT_EQ(0, std::isalpha(0xE9));
        EXPECT_EQ(0xE9, std::toupper(0xE9));
    }
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
}

}  // namespace
}  // namespace tunelisk
