// The user's characters and the tag's Latin-1: texts given in a UTF-8 locale are stored as
// Latin-1, other readers read back the same text, the screen shows what they show, and columns
// count terminal cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;

const char motorhead_utf8[] = "Mot\xC3\xB6rhead";
const char motorhead_latin1[] = "Mot\xF6rhead";  // 4D 6F 74 F6 72 68 65 61 64

using test::shell_result;

shell_result shell(const std::string& command) {
    return test::run_shell(command);
}

// A folder with one MP3 file, and runs of the program in it under a locale of the test's
// choosing; the locales it compiles live in the folder too.
struct locale_dir {
    test::temp_dir dir;
    locale_dir() { reset(); }
    void reset() {
        test::write_file(dir.file("f.mp3"),
                         test::concat({test::frames(12), test::tag_block("Old", "", "", "", "")}));
    }
    bytes tag() const {
        const bytes file = test::read_file(dir.file("f.mp3"));
        return bytes(file.end() - 128, file.end());
    }
    // ISO-8859-1 for en_US, compiled into the folder; false when localedef cannot make it.
    bool make_latin1_locale() {
        const std::string make = "mkdir -p " + dir.file("locales") +
                                 " && localedef -i en_US -f ISO-8859-1 " +
                                 dir.file("locales/en_US.ISO-8859-1") + " >/dev/null 2>&1";
        return std::system(make.c_str()) == 0;
    }
    run_result run(const std::vector<std::string>& args, const std::string& lang,
                   int stdout_terminal = 0, int stderr_terminal = 0) {
        test::run_options options = {.dir = dir.path,
                                     .environment = {"LC_ALL=", "LC_CTYPE=", "LANG=" + lang,
                                                     "LOCPATH=" + dir.file("locales")},
                                     .stdout_terminal = stdout_terminal,
                                     .stderr_terminal = stderr_terminal};
        return test::run_tunelisk(args, options);
    }
};

const std::string latin1_lang = "en_US.ISO-8859-1";

// Each locale stores what its rule says; the expected tag is built from the bytes written out.
TEST(CharacterSet, GivenTextsStoredByTheLocalesRule) {
    struct store_case {
        const char* name;
        std::string lang;
        std::string given;
        std::string stored;
    };
    const std::string e_acute_31 = [] {
        std::string s;
        for (int i = 0; i < 31; ++i) {
            s += "\xC3\xA9";
        }
        return s;
    }();
    const store_case cases[] = {
        {"UTF-8 locale converts", "C.UTF-8", motorhead_utf8, motorhead_latin1},
        {"C keeps the bytes", "C", motorhead_utf8, motorhead_utf8},
        {"Latin-1 locale keeps the bytes", latin1_lang, motorhead_utf8, motorhead_utf8},
        {"not UTF-8, stored as given", "C.UTF-8", motorhead_latin1, motorhead_latin1},
        {"one stray byte keeps all", "C.UTF-8", "Caf\xC3\xA9 \xE9", "Caf\xC3\xA9 \xE9"},
        {"ASCII unchanged", "C.UTF-8", "Plain", "Plain"},
        // 62 bytes given, 31 characters: the width counts the 30 stored bytes.
        {"width counts stored bytes", "C.UTF-8", e_acute_31, std::string(30, '\xE9')},
        {"U+0080-U+00FF ends", "C.UTF-8", "\xC2\xA0\xC3\xBF", "\xA0\xFF"},
    };
    locale_dir d;
    ASSERT_TRUE(d.make_latin1_locale()) << "localedef (package locales) is needed";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.reset();
        run_result r = d.run({"-t", c.given, "f.mp3"}, c.lang);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        const bytes want = test::tag_block(c.stored.substr(0, 30), "", "", "", "");
        EXPECT_EQ(want, d.tag());
    }
}

// Every text option takes the same rule.
TEST(CharacterSet, EveryTextOptionConverts) {
    locale_dir d;
    run_result r = d.run({"-t", "Zo\xC3\xAB", "-a", "Bj\xC3\xB6rk", "-l", "\xC3\x86r\xC3\xB8", "-y",
                          "1\xC2\xBD", "-c", "\xC3\xBF", "-n", "2", "f.mp3"},
                         "C.UTF-8");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(test::tag_block("Zo\xEB", "Bj\xF6rk", "\xC6r\xF8", "1\xBD", "\xFF", 2), d.tag());
}

// A value may begin with any byte, 0x01 too: every text option stores it, over a v1.1 tag and on
// a file without one, in every locale. python3 reads the block's fields back.
TEST(CharacterSet, ValuesStartingWithByteOneAreStored) {
    const std::string fields_reader =
        "import sys\n"
        "b = open(sys.argv[1], 'rb').read()[-128:]\n"
        "print(b[:3] == b'TAG', b[3:33].hex(), b[33:63].hex(), b[63:93].hex(), b[93:97].hex(),\n"
        "      b[97:127].hex(), b[127])\n";
    // Each field as the reader prints it: the value in hex, spaces up to the field's width.
    const auto hex = [](std::string value, size_t width) {
        value.resize(width, ' ');
        std::string out;
        char digits[3];
        for (unsigned char c : value) {
            std::snprintf(digits, sizeof digits, "%02x", c);
            out += digits;
        }
        return out;
    };
    struct field_case {
        const char* option;
        size_t field;  // in title, artist, album, year, comment order
    };
    const field_case fields[] = {{"-t", 0}, {"-a", 1}, {"-l", 2}, {"-y", 3}, {"-c", 4}};
    const std::string value = "\x01Intro";
    locale_dir d;
    ASSERT_TRUE(d.make_latin1_locale()) << "localedef (package locales) is needed";
    for (const std::string& lang : {std::string("C"), std::string("C.UTF-8"), latin1_lang}) {
        for (const int tagged : {1, 0}) {
            for (const auto& f : fields) {
                SCOPED_TRACE(lang + " " + f.option + (tagged ? " tagged" : " untagged"));
                // The v1.1 tag's track, the comment's last byte, stays.
                std::vector<std::string> texts = {"Old", "Band", "Disc", "1999", "Note"};
                test::write_file(d.dir.file("f.mp3"),
                                 tagged ? test::concat({test::frames(12),
                                                        test::tag_block("Old", "Band", "Disc",
                                                                        "1999", "Note", 7, 17)})
                                        : test::frames(12));
                if (!tagged) {
                    texts = {"", "", "", "", ""};
                }
                texts[f.field] = value.substr(0, f.field == 3 ? 4 : 30);
                run_result r = d.run({f.option, value, "--", "f.mp3"}, lang);
                EXPECT_EQ(0, r.status) << r.err;
                EXPECT_EQ("", r.err);
                const std::string comment = tagged ? hex(texts[4], 28) + "0007" : hex(texts[4], 30);
                const std::string want = "True " + hex(texts[0], 30) + " " + hex(texts[1], 30) +
                                         " " + hex(texts[2], 30) + " " + hex(texts[3], 4) + " " +
                                         comment + " " + (tagged ? "17" : "255") + "\n";
                EXPECT_EQ(want, shell("python3 -c " + test::shell_quote(fields_reader) + " " +
                                      test::shell_quote(d.dir.file("f.mp3")))
                                    .out);
            }
        }
    }
}

// mutagen and eyeD3 read ID3 v1 as Latin-1; both, -j and the terminal say the same text.
TEST(CharacterSet, ReadersAgreeWithTheScreen) {
    locale_dir d;
    ASSERT_EQ(0, d.run({"-t", motorhead_utf8, "f.mp3"}, "C.UTF-8").status);
    const bytes stored = d.tag();
    EXPECT_EQ(std::string(motorhead_latin1), std::string(stored.begin() + 3, stored.begin() + 12));

    const std::string path = d.dir.file("f.mp3");
    const shell_result mutagen = shell(
        "/usr/bin/python3 -c 'import sys; from mutagen.id3 import ID3; "
        "sys.stdout.buffer.write(str(ID3(sys.argv[1])[\"TIT2\"]).encode(\"utf-8\"))' " +
        test::shell_quote(path));
    ASSERT_EQ(0, mutagen.status) << "python3-mutagen is needed";
    EXPECT_EQ(motorhead_utf8, mutagen.out);

    const shell_result eyed3 = shell("LC_ALL=C.UTF-8 PYTHONIOENCODING=utf-8 eyeD3 -1 --no-color " +
                                     test::shell_quote(path));
    ASSERT_EQ(0, eyed3.status) << "eyeD3 (package eyed3) is needed";
    EXPECT_NE(std::string::npos, eyed3.out.find(std::string("title: ") + motorhead_utf8 + "\n"))
        << eyed3.out;

    run_result json = d.run({"-j", "f.mp3"}, "C.UTF-8");
    EXPECT_NE(std::string::npos,
              json.out.find(std::string("\"title\":\"") + motorhead_utf8 + "\""));
    run_result screen = d.run({"-p", "%t\\n", "f.mp3"}, "C.UTF-8", 1);
    EXPECT_EQ(std::string(motorhead_utf8) + "\n", screen.out);
}

// Refused before any file is opened: the missing file is never named and nothing is written.
TEST(CharacterSet, BeyondLatin1IsRefused) {
    locale_dir d;
    const bytes before = test::read_file(d.dir.file("f.mp3"));
    const std::string cjk = "\xE6\xBC\xA2\xE5\xAD\x97";  // U+6F22 U+5B57
    run_result r = d.run({"-a", "ok", "-t", "a" + cjk, "f.mp3", "missing.mp3"}, "C.UTF-8");
    EXPECT_EQ(6, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Error: 'a" + cjk +
                  "' cannot be stored in an ID3 v1 tag: '\xE6\xBC\xA2' is not a Latin-1 "
                  "character\n",
              r.err);
    EXPECT_EQ(before, test::read_file(d.dir.file("f.mp3")));

    // On a terminal the text is shown as names are: its escape cannot act.
    run_result shown = d.run({"-c", "\x1b[2J\xE2\x82\xAC", "f.mp3"}, "C.UTF-8", 0, 1);
    EXPECT_EQ(6, shown.status);
    EXPECT_EQ(
        "Error: '?[2J\xE2\x82\xAC' cannot be stored in an ID3 v1 tag: '\xE2\x82\xAC' is not a "
        "Latin-1 character\n",
        shown.err);
    EXPECT_EQ(before, test::read_file(d.dir.file("f.mp3")));

    // Outside a UTF-8 locale the same bytes are stored as given.
    EXPECT_EQ(0, d.run({"-t", cjk, "f.mp3"}, "C").status);
    EXPECT_EQ(test::tag_block(cjk, "", "", "", ""), d.tag());
}

// The default report on a UTF-8 terminal: whatever the title's bytes, each shows as one
// Latin-1 character (a C1 byte as '?'), so "Track:" and "Year:" stand at column 40 (9 for the
// label, 30 for the field, one space).
TEST(CharacterSet, ReportColumnsLineUpOnTheScreen) {
    const std::string titles[] = {
        "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97",  // CJK bytes
        "Zoe\xCC\x88 Cafe\xCC\x81",  // combining accents, written as UTF-8 by another tool
        "M\xF6tley Cr\xFC"
        "e",  // Latin-1
    };
    for (const auto& title : titles) {
        SCOPED_TRACE(title);
        locale_dir d;
        test::write_file(
            d.dir.file("f.mp3"),
            test::concat({test::frames(12), test::tag_block(title, "", title, "1999", "", 1)}));
        run_result r = d.run({"f.mp3"}, "C.UTF-8", 1);
        EXPECT_EQ(0, r.status);
        for (const char* label : {"Track:", "Year:"}) {
            const size_t at = r.out.find(label);
            ASSERT_NE(std::string::npos, at) << r.out;
            const size_t line = r.out.rfind('\n', at) + 1;
            // Characters before the label, counted as UTF-8 lead bytes: each takes one cell here.
            int cells = 0;
            for (size_t i = line; i < at; ++i) {
                cells += (static_cast<unsigned char>(r.out[i]) & 0xC0) != 0x80 ? 1 : 0;
            }
            EXPECT_EQ(40, cells) << label << " in " << r.out;
        }
    }
}

// File names keep their UTF-8: a wide character takes two cells, a combining one none, so a
// field of 12 pads "漢字.mp3" (8 cells) with 4 spaces and "Zoë.mp3" (7) with 5. Into a pipe
// the width counts bytes as printf does.
TEST(CharacterSet, NameWidthsCountCells) {
    struct name_case {
        std::string name;
        int cells;
    };
    const name_case cases[] = {
        {"\xE6\xBC\xA2\xE5\xAD\x97.mp3", 8},
        {"Zoe\xCC\x88.mp3", 7},
    };
    locale_dir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(d.dir.file(c.name), test::frames(12));
        const std::vector<std::string> args = {"-p", "%-12f|%4.3f|\\n", c.name};
        run_result shown = d.run(args, "C.UTF-8", 1);
        const std::string pad(static_cast<size_t>(12 - c.cells), ' ');
        // A precision of 3 cells: one ideograph and no half of the next; "Zoe" and the accent
        // on its e, which takes no cell.
        const std::string cut = c.cells == 8 ? "\xE6\xBC\xA2" : "Zoe\xCC\x88";
        const std::string cut_pad = c.cells == 8 ? "  " : " ";
        EXPECT_EQ(c.name + pad + "|" + cut_pad + cut + "|\n", shown.out);

        char want[64];
        std::snprintf(want, sizeof want, "%-12s|%4.3s|\n", c.name.c_str(), c.name.c_str());
        EXPECT_EQ(want, d.run(args, "C.UTF-8").out);
    }
}

// Under UTF-8 the form shows the Latin-1 title as characters; "Zoë" typed over "Mötley Crüe"
// stores the 11 characters shown, one byte each; an ideograph typed at the artist is refused
// there, its reason shown on the row, and the old artist stays.
TEST(CharacterSet, EditorStoresTheCharactersShown) {
    if (!test::terminal_session::tmux_available()) {
        GTEST_SKIP() << "tmux is not installed; the editor is driven in a tmux terminal";
    }
    locale_dir d;
    test::write_file(d.dir.file("f.mp3"),
                     test::concat({test::frames(12), test::tag_block("M\xF6tley Cr\xFC"
                                                                     "e",
                                                                     "Bj\xF6rk", "", "", "")}));
    test::terminal_session term;
    ASSERT_TRUE(term.start(d.dir.path, "LC_ALL=C.UTF-8 " + test::shell_quote(TUNELISK_BINARY) +
                                           " -i f.mp3; echo $? > status.part; mv status.part "
                                           "status; exec sleep 600"));
    ASSERT_TRUE(term.wait_for_text(" (1/1) f.mp3 ")) << term.screen_text();
    ASSERT_TRUE(
        term.wait_for_text("Song Title:    M\xC3\xB6tley Cr\xC3\xBC"
                           "e"))
        << term.screen_text();
    term.type("Zo\xC3\xAB");
    ASSERT_TRUE(
        term.wait_for_text("Song Title:    Zo\xC3\xABley Cr\xC3\xBC"
                           "e"))
        << term.screen_text();
    term.press("Enter");
    term.type("\xE6\xBC\xA2");
    ASSERT_TRUE(term.wait_for_text("'\xE6\xBC\xA2' is not a Latin-1 character"))
        << term.screen_text();
    EXPECT_NE(std::string::npos, term.screen_text().find("Artist Name:   Bj\xC3\xB6rk "));
    term.type("\xC3\x86");  // Æ, then Enter at every other prompt
    ASSERT_TRUE(term.wait_for_text("Artist Name:   \xC3\x86j\xC3\xB6rk ")) << term.screen_text();
    for (int i = 0; i < 6; ++i) {
        term.press("Enter");
    }
    ASSERT_TRUE(term.wait_for_file(d.dir.file("status")));
    EXPECT_EQ(test::tag_block("Zo\xEBley Cr\xFC"
                              "e",
                              "\xC6j\xF6rk", "", "", ""),
              d.tag());
}

}  // namespace
}  // namespace tunelisk
