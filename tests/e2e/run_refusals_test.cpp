// Runs that must be refused before any file is opened, and texts from the command line shown on
// a terminal as file names are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;

const std::string track_error(const std::string& value) {
    return "Error: '" + value +
           "' is not a valid track number.\n"
           "Valid track numbers are integers from 0 to 255.\n"
           "Use a value of '0' to remove the track number field\n";
}

const std::string unrecognized(const std::string& word) {
    return "tunelisk: unrecognized option '" + word +
           "'\nTry 'tunelisk -h' for more information.\n";
}

// A folder as a shell pattern meets it: a tagged a.mp3, and files whose names read as options.
// Every refused run leaves every file as it was.
TEST(Refusals, EditRunsThatWouldDoOtherThanAsked) {
    const bytes tagged = test::concat({test::frames(8), test::tag_block("Old", "", "", "", "", 7)});
    struct refused_case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string after_file = "; put the options first and the file names after --\n";
    // clang-format off
    const refused_case cases[] = {
        {"a file named as options, first", {"-x", "-tHACKED.mp3", "a.mp3"},
         "tunelisk: '-tHACKED.mp3' is the name of a file; put the file names after --\n"},
        {"one that removes tags", {"-x", "-d.mp3", "a.mp3"},
         "tunelisk: '-d.mp3' is the name of a file; put the file names after --\n"},
        {"an edit option after a file", {"-t", "X", "a.mp3", "-n", "3"},
         "tunelisk: option '-n' after a file name" + after_file},
        {"-P after a file", {"-t", "X", "a.mp3", "-xP"},
         "tunelisk: option '-P' after a file name" + after_file},
        {"an unknown letter", {"-t", "X", "-z", "a.mp3"},
         "tunelisk: invalid option -- 'z'\ntunelisk: nothing was changed\n"},
        {"--json", {"--json", "--", "a.mp3"}, unrecognized("--json")},
        {"--year", {"--year", "2020", "a.mp3"}, unrecognized("--year")},
        {"-n empty", {"-n", "", "a.mp3"}, track_error("")},
        {"-n abc", {"-n", "abc", "a.mp3"}, track_error("abc")},
        {"-n --", {"-n", "--", "a.mp3"}, track_error("--")},
        {"-i without a terminal", {"-i", "a.mp3"}, "tunelisk: the tag editor needs a terminal\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        test::write_file(dir.file("a.mp3"), tagged);
        for (const char* odd : {"-tHACKED.mp3", "-d.mp3"}) {
            test::write_file(dir.file(odd), tagged);
        }
        run_result r = test::run_tunelisk(c.args, {.dir = dir.path});
        EXPECT_EQ(6, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
        for (const char* name : {"a.mp3", "-tHACKED.mp3", "-d.mp3"}) {
            EXPECT_EQ(tagged, test::read_file(dir.file(name))) << name;
        }
    }
}

// What stays allowed: view runs read options anywhere, edits take file names after --, and a
// track value with digits keeps strtol's reading.
TEST(Refusals, WhatStaysAllowed) {
    test::temp_dir dir;
    const bytes audio = test::frames(8);
    test::write_file(dir.file("a.mp3"), audio);
    test::write_file(dir.file("-tHACKED.mp3"), audio);
    run_result edit = test::run_tunelisk({"-n", " 12abc", "--", "-tHACKED.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, edit.status) << edit.err;
    EXPECT_EQ(test::concat({audio, test::tag_block("", "", "", "", "", 12)}),
              test::read_file(dir.file("-tHACKED.mp3")));
    run_result view = test::run_tunelisk({"-p", "%f\\n", "a.mp3", "-F"}, {.dir = dir.path});
    EXPECT_EQ(0, view.status) << view.err;
    EXPECT_EQ("a.mp3\n", view.out);
    EXPECT_EQ(audio, test::read_file(dir.file("a.mp3")));
}

// On a terminal, option values, the program's name and the scanner's letters cannot set the
// window's title or reorder the line.
TEST(Refusals, CommandLineTextIsShownNeutralised) {
    const std::string osc = "\x1b]0;X\x07";
    struct shown_case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // clang-format off
    const shown_case cases[] = {
        {"-r value", {"-r", osc},
         "Error: ?]0;X? is not a valid option to the VBR reporting switch (-r)\n"
         "Valid options are 'a', 'm' and 'v'.  Run 'tunelisk -h' for more info.\n"},
        {"-g value", {"-g", "Rock" + osc},
         "Error: 'Rock?]0;X?' is not a recognized genre name or number.\n"
         "Use the '-G' option to see a list of valid genre names and numbers\n"},
        {"an unknown letter", {"-\x1b"}, "tunelisk: invalid option -- '?'\nNo MP3 files specified!\n"},
        {"a bidi override", {"--\xe2\x80\xae" "3pm.exe"},
         "tunelisk: unrecognized option '--?3pm.exe'\nTry 'tunelisk -h' for more information.\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The terminal is in raw mode: the bytes arrive as the program wrote them.
        run_result r =
            test::run_tunelisk(c.args, {.environment = {"LC_ALL=C.UTF-8"}, .stderr_terminal = 1});
        EXPECT_EQ(c.err, r.err);
    }
}

}  // namespace
}  // namespace tunelisk
