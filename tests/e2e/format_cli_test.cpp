#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::run_result;
using test::run_tunelisk;

struct format_case {
    const char* name;
    std::string format;  // as typed on the command line
    std::string out;
    std::string err;
};

// The format's escapes are decoded before it is analysed and printed; no frames are needed
// since none of these formats asks for a scan.
TEST(FormatCli, EscapesDecodedWhenRead) {
    test::temp_dir dir;
    test::write_file(dir.file("plain.mp3"), test::junk(300, 1));
    const format_case cases[] = {
        {"line feed", "%F\\n", "plain.mp3\n", ""},
        {"tab, hex and octal", "%f\\t\\x41\\102\\n", "plain.mp3\tAB\n", ""},
        {"escaped percent still converts", "[\\%t]", "[]",
         "plain.mp3 does not have an ID3 1.x tag.\n"},
        {"zero byte ends the format", "%F\\0%t\\n", "plain.mp3", ""},
        {"no digits after x ends it too", "ab\\x", "ab", ""},
        {"trailing backslash dropped", "%F\\", "plain.mp3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_tunelisk({"-p", c.format, "plain.mp3"}, {dir.path});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// The message goes to standard output after everything before the conversion, and the run
// ends there: the second file is never reported.
TEST(FormatCli, TooLongConversionEndsTheRun) {
    test::temp_dir dir;
    const test::bytes tagged = test::concat({test::junk(300, 1), test::tag_block("Song")});
    test::write_file(dir.file("a.mp3"), tagged);
    test::write_file(dir.file("b.mp3"), tagged);
    const std::string too_long = "%" + std::string(999, '-') + "t";  // 1001 characters
    const run_result r =
        run_tunelisk({"-p", "%f:%t " + too_long + "\\n", "a.mp3", "b.mp3"}, {dir.path});
    EXPECT_EQ(5, r.status);
    EXPECT_EQ("a.mp3:Song Format modifier beginning at position 1 too long!\n", r.out);
    EXPECT_EQ("", r.err);

    const std::string longest = "%" + std::string(998, '-') + "t";  // 1000 characters
    const run_result ok = run_tunelisk({"-p", longest + "\\n", "a.mp3", "b.mp3"}, {dir.path});
    EXPECT_EQ(0, ok.status);
    EXPECT_EQ("Song\nSong\n", ok.out);
}

}  // namespace
}  // namespace tunelisk
