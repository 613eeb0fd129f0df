// Text from files on a terminal: control bytes neutralised, Latin-1 shown in UTF-8, columns kept;
// the same run into a pipe gives the raw bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::run_options;
using test::run_result;

// Sets the window title, loads the clipboard, clears the screen, returns to the line's start.
const std::string title = "\x1b]0;pwn\x07Mot\xF6rhead\x1b[2J\rX";  // 23 bytes
const std::string artist = "\x1b]52;c;cm0gLXJmIH4=\x07";           // 20 bytes
const std::string album = "Caf\xC3\xA9 \xC2\x9B";                  // 8 bytes
const std::string comment =
    "\x9b"
    "31mred";  // 7 bytes

struct hostile_dir {
    test::temp_dir dir;
    hostile_dir() {
        test::write_file(dir.file("hostile.mp3"),
                         test::concat({test::frames(12), test::tag_block(title, artist, album,
                                                                         "1999", comment, 1, 17)}));
    }
    // Standard output on a terminal unless told otherwise; the locale is the one given.
    run_result run(const std::vector<std::string>& args, const std::vector<std::string>& locale,
                   int stdout_terminal = 1, int stderr_terminal = 0) {
        run_options options = {.dir = dir.path,
                               .environment = {"LC_ALL=", "LC_CTYPE=", "LC_NUMERIC=", "LANG="},
                               .stdout_terminal = stdout_terminal,
                               .stderr_terminal = stderr_terminal};
        options.environment.insert(options.environment.end(), locale.begin(), locale.end());
        return test::run_tunelisk(args, options);
    }
};

std::string spaces(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

const std::vector<std::string> utf8 = {"LANG=C.UTF-8"};

TEST(TerminalDisplay, HostileTagNeutralisedAndAligned) {
    hostile_dir d;
    // Album: 8 bytes, each the Latin-1 character it stands for (C3 is A-tilde, C2 9B a C1
    // control), so 22 spaces fill its 30, on the screen as in a pipe.
    const std::string on_screen =
        "File: hostile.mp3\n"
        "Title:   ?]0;pwn?Mot\xC3\xB6rhead?[2J?X" +
        spaces(7) +
        " Track: 1\n"
        "Artist:  ?]52;c;cm0gLXJmIH4=?\n"
        "Album:   " +
        std::string("Caf\xC3\x83\xC2\xA9 \xC3\x82?") + spaces(22) +
        " Year:  1999\n"
        "Comment: ?31mred" +
        spaces(23) +
        " Genre: Rock [17]\n"
        "\n";
    run_result shown = d.run({"hostile.mp3"}, utf8);
    EXPECT_EQ(0, shown.status);
    EXPECT_EQ(on_screen, shown.out);

    const std::string raw =
        "File: hostile.mp3\n"
        "Title:   " +
        title + spaces(7) +
        " Track: 1\n"
        "Artist:  " +
        artist +
        "\n"
        "Album:   " +
        album + spaces(22) +
        " Year:  1999\n"
        "Comment: " +
        comment + spaces(23) +
        " Genre: Rock [17]\n"
        "\n";
    run_result piped = d.run({"hostile.mp3"}, utf8, 0);
    EXPECT_EQ(0, piped.status);
    EXPECT_EQ(raw, piped.out);
}

// In a locale that is not UTF-8 the bytes above 0x9F go to the terminal as they are.
TEST(TerminalDisplay, OtherLocaleKeepsHighBytes) {
    hostile_dir d;
    for (const char* lang : {"LANG=C", "LANG=xx_YY.UTF-8"}) {  // an unknown locale is not UTF-8
        SCOPED_TRACE(lang);
        run_result r = d.run({"-p", "%t|%-9l|%c\\n", "hostile.mp3"}, {lang});
        EXPECT_EQ("?]0;pwn?Mot\xF6rhead?[2J?X|Caf\xC3\xA9 \xC2? |?31mred\n",
                  r.out);  // 8 bytes, 8 columns
    }
}

// The user's own format, escapes included, is printed as written; only the values are shown
// safely, and widths count cells.
TEST(TerminalDisplay, UserFormatTextIsTheUsers) {
    hostile_dir d;
    run_result r = d.run({"-p", "\\x1b[1m%.8l\\x1b[0m|%9l|\\n", "hostile.mp3"}, utf8);
    EXPECT_EQ("\x1b[1mCaf\xC3\x83\xC2\xA9 \xC3\x82?\x1b[0m| Caf\xC3\x83\xC2\xA9 \xC3\x82?|\n",
              r.out);
}

TEST(TerminalDisplay, FileNamesInReportsAndMessages) {
    hostile_dir d;
    const std::string name = "\x1b[2J\xF6.mp3";
    test::write_file(d.dir.file(name), test::frames(12));
    const std::string missing = "\x1b]0;x\x07.mp3";
    const std::vector<std::string> args = {"-x", name, missing};

    run_result shown = d.run(args, utf8, 1, 1);
    EXPECT_EQ(1, shown.status);
    EXPECT_EQ(0u, shown.out.find("File: ?[2J\xC3\xB6.mp3\nMedia Type:  MPEG 1.0 Layer III\n"))
        << shown.out;
    EXPECT_EQ(
        "?[2J\xC3\xB6.mp3 does not have an ID3 1.x tag.\n"
        "Error opening MP3: ?]0;x?.mp3: No such file or directory\n",
        shown.err);

    // Messages go raw to a pipe even when the report goes to a terminal, and the other way round.
    run_result err_piped = d.run(args, utf8);
    EXPECT_EQ(shown.out, err_piped.out);
    EXPECT_EQ(name +
                  " does not have an ID3 1.x tag.\n"
                  "Error opening MP3: " +
                  missing + ": No such file or directory\n",
              err_piped.err);
    run_result out_piped = d.run(args, utf8, 0, 1);
    EXPECT_EQ(0u, out_piped.out.find("File: " + name + "\n"));
    EXPECT_EQ(shown.err, out_piped.err);
}

// The character set is taken from LC_CTYPE alone: a locale whose numbers use a decimal comma
// changes nothing in the numbers. The locale is compiled into the test's folder.
TEST(TerminalDisplay, NumbersKeepTheirFormInAnyLocale) {
    hostile_dir d;
    const std::string locales = d.dir.file("locales");
    const std::string make = "mkdir -p " + locales + " && localedef -i de_DE -f UTF-8 " + locales +
                             "/de_DE.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(make.c_str())) << "localedef (package locales) is needed";
    const std::vector<std::string> german = {"LANG=de_DE.UTF-8", "LOCPATH=" + locales};
    const std::string check =
        "LOCPATH=" + locales + " LC_ALL=de_DE.UTF-8 /usr/bin/printf %f 1 | grep -q ,";
    ASSERT_EQ(0, std::system(check.c_str())) << "the locale must write a decimal comma";

    run_result r = d.run({"-r", "a", "-p", "%v %2.1v %r %.1r|%l\\n", "hostile.mp3"}, german);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("1.000000 1.0 128.000000 128.0|Caf\xC3\x83\xC2\xA9 \xC3\x82?\n", r.out);
}

// The editor's form shows the old values the same way, aligned with its border, and keeps their
// bytes: Enter at every prompt leaves the file as it was.
TEST(TerminalDisplay, EditorShowsOldValuesSafely) {
    hostile_dir d;
    const test::bytes before = test::read_file(d.dir.file("hostile.mp3"));
    test::terminal_session term;
    ASSERT_TRUE(term.start(
        d.dir.path,
        "LC_ALL=C.UTF-8 " + test::shell_quote(TUNELISK_BINARY) +
            " -i hostile.mp3; echo $? > status.part; mv status.part status; exec sleep 600"));
    ASSERT_TRUE(term.wait_for_text(" (1/1) hostile.mp3 "));
    const std::vector<std::string> rows = term.screen();
    ASSERT_GT(rows.size(), 7u);
    // 80 columns: the border, a 15-column label, the value, blanks, the border.
    EXPECT_EQ("xSong Title:    ?]0;pwn?Mot\xC3\xB6rhead?[2J?X" + spaces(40) + "x", rows[6]);
    EXPECT_EQ("xArtist Name:   ?]52;c;cm0gLXJmIH4=?" + spaces(43) + "x", rows[7]);
    EXPECT_EQ("xAlbum Name:    Caf\xC3\x83\xC2\xA9 \xC3\x82?" + spaces(55) + "x", rows[8]);
    for (int i = 0; i < 7; ++i) {
        term.press("Enter");
    }
    ASSERT_TRUE(term.wait_for_file(d.dir.file("status")));
    const test::bytes status = test::read_file(d.dir.file("status"));
    EXPECT_EQ("0\n", std::string(status.begin(), status.end()));
    EXPECT_EQ(before, test::read_file(d.dir.file("hostile.mp3")));
}

}  // namespace
}  // namespace tunelisk
