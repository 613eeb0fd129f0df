// -j read back by Python's strict json and by jq, field by field against -p (json_check.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;

// Both ends are included: byte_run(0xFC, 0xFF) gives four bytes, and from above to gives an empty
// string. The counter is an int because a char could never pass 0xFF and end the loop.
std::string byte_run(int from, int to) {
    std::string s;
    for (int b = from; b <= to; ++b) {
        s += static_cast<char>(b);
    }
    return s;
}

// A raw tag block whose comment bytes 28 and 29 are given, for the v1.0 / v1.1 boundary.
bytes tag_with_comment_tail(uint8_t byte28, uint8_t byte29) {
    bytes block = test::tag_block("Tail", "", "", "", std::string(30, 'c'), 0, 12);
    // The sum follows the ID3v1 layout: 3 bytes of "TAG", three fields of 30, a year of 4, then
    // the comment. Its bytes 28 and 29 are thus bytes 125 and 126 of the block. In v1.1 a zero at
    // 125 followed by a non-zero byte at 126 makes that last byte the track number; otherwise both
    // belong to the comment. They are set after the block is built, so they replace whatever was
    // put there.
    block[3 + 30 + 30 + 30 + 4 + 28] = byte28;
    block[3 + 30 + 30 + 30 + 4 + 29] = byte29;
    return block;
}

// The name serves as the file name too, and goes into a shell command between single quotes, so it
// must not hold one.
struct hostile_tag {
    const char* name;
    bytes tag;
};

// The byte runs are cut to the width of their fields: 0x80 to 0x9D is 30 bytes for a title, 0xFC
// to 0xFF the 4 of a year.
std::vector<hostile_tag> hostile_tags() {
    return {
        {"quotes.mp3",
         test::tag_block("say \"hi\" \\ bye \\\"", "\\", "\"", "\"\\\"\\", "\\u0041 \\n", 7, 17)},
        // Every C0 control and DEL, none of them last, where trimming would take white space.
        {"controls.mp3", test::tag_block(byte_run(1, 30), byte_run(31, 31) + "\x7f" + "x",
                                         std::string("\x1b]52;c;cm0gLXJmIH4=\x07", 21) + "|",
                                         "\r\n\tz", "\x1b[2J\rforged\x1b]0;t\x07", 1, 0)},
        {"high_a.mp3",
         test::tag_block(byte_run(0x80, 0x9D), byte_run(0x9E, 0xBB), byte_run(0xBC, 0xD9),
                         byte_run(0xFC, 0xFF), byte_run(0xDA, 0xF7), 255, 147)},
        {"high_b.mp3",
         test::tag_block(byte_run(0xF8, 0xFF), "Mot\xF6rhead", "\xC3\xB6", "", "", 0, 148)},
        {"empty_v10.mp3", test::tag_block("", "", "", "", "", 0, 255)},
        {"empty_v11.mp3", test::tag_block("", "", "", "", "", 1, 254)},
        {"inner_zero.mp3", test::tag_block(std::string("ab\0cd", 5), "  trailing  ", "", "12",
                                           std::string(30, 'x'), 0, 80)},
        {"v10_zero_28.mp3", tag_with_comment_tail(0, 0)},
        {"v10_letter_28.mp3", tag_with_comment_tail('y', 9)},
        {"v11_track_9.mp3", tag_with_comment_tail(0, 9)},
    };
}

TEST(JsonCli, ReadBackFieldByFieldWithPythonAndJq) {
    test::temp_dir dir;
    std::vector<std::string> names;
    // The iteration order is unspecified, so names keeps the order in which the files go on the
    // command line.
    for (const auto& entry : std::filesystem::directory_iterator(test::source_path("tests/data"))) {
        if (entry.path().extension() == ".mp3") {
            const std::string name = entry.path().filename().string();
            test::write_file(dir.file(name), test::read_file(entry.path().string()));
            names.push_back(name);
        }
    }
    const bytes audio = test::frames(12);
    for (const auto& h : hostile_tags()) {
        test::write_file(dir.file(h.name), test::concat({audio, h.tag}));
        names.push_back(h.name);
    }
    // 0xF6 alone is not valid UTF-8, while 0xC3 0xA9 is, so one name mixes both cases.
    test::write_file(dir.file("b\xF6se \xC3\xA9.mp3"), test::concat({audio, test::tag_block("N")}));
    names.push_back("b\xF6se \xC3\xA9.mp3");
    test::write_file(dir.file("text.mp3"),
                     test::concat({test::text_bytes("not audio"), test::tag_block("Text")}));
    names.push_back("text.mp3");
    // Named but never created, so the run has to cope with a file that cannot be opened.
    names.push_back("missing.mp3");

    std::string command = "cd " + dir.path + " && python3 " +
                          test::source_path("tests/e2e/json_check.py") + " " TUNELISK_BINARY;
    for (const auto& n : names) {
        command += " '" + n + "'";  // no name here holds a quote
    }
    // popen reads standard output alone; with this, a Python traceback also lands in the report
    // shown on failure.
    command += " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string report;
    char buffer[4096];
    // Read to the end before pclose, or the child could be cut off while still writing.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        report.append(buffer, got);
    }
    EXPECT_EQ(0, pclose(pipe)) << report;
    // An exit status of 0 is not enough: the count shows that no name was passed over, the missing
    // file included.
    EXPECT_NE(std::string::npos, report.find(std::to_string(names.size()) + " records -F: checked"))
        << report;
}

// -j takes the place of every report; in edit mode it changes nothing and prints nothing.
TEST(JsonCli, ReplacesReportsAndLeavesEditModeAlone) {
    test::temp_dir dir;
    const std::string path = dir.file("a.mp3");
    test::write_file(path, test::concat({test::frames(12), test::tag_block("Old")}));
    test::run_result view =
        test::run_tunelisk({"-x", "-p", "%t\\n", "-j", "a.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, view.status);
    EXPECT_EQ(0u, view.out.find("{\"file\":\"a.mp3\",\"size_bytes\":"));
    // Empty output would make both sides npos, so it is the prefix check above that rules it out.
    EXPECT_EQ(view.out.size() - 1, view.out.find('\n'));  // one line, nothing else

    test::run_result edit =
        test::run_tunelisk({"-j", "-t", "New", "a.mp3", "missing.mp3"}, {.dir = dir.path});
    EXPECT_EQ(1, edit.status);
    EXPECT_EQ("", edit.out);
    EXPECT_EQ("Error opening MP3: missing.mp3: No such file or directory\n", edit.err);
    // A separate run without -j reads the tag back, showing that the missing second file did not
    // keep the first from being edited.
    test::run_result after = test::run_tunelisk({"-p", "%t", "a.mp3"}, {.dir = dir.path});
    EXPECT_EQ("New", after.out);
}

// A file that cannot be read gets an error record in its place, beside the usual message.
TEST(JsonCli, ReadAndOpenErrorsAsRecords) {
    test::temp_dir dir;
    test::write_file(dir.file("good.mp3"), test::frames(4));  // ends before the failing offset
    test::write_file(dir.file("bad.mp3"), test::concat({test::frames(30), test::tag_block("T")}));
    // The shim is preloaded to make reads fail from offset 2000: the 1668 bytes of good.mp3 stay
    // below it, the 30 frames of bad.mp3 go beyond. The ASan option lets a sanitized build start
    // with another library loaded ahead of its runtime.
    test::run_result r = test::run_tunelisk(
        {"-j", "good.mp3", "bad.mp3", "missing.mp3"},
        {.dir = dir.path,
         .environment = {"FAULT_READ_AT=2000", std::string("LD_PRELOAD=") + FAULT_SHIM,
                         "ASAN_OPTIONS=verify_asan_link_order=0"}});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("{\"file\":\"good.mp3\",\"size_bytes\":1668,\"tag\":null,"));
    // The leading brace and newline close the record of good.mp3, so the match also proves that
    // the three records follow one another in argument order.
    EXPECT_NE(std::string::npos,
              r.out.find("}\n{\"file\":\"bad.mp3\",\"error\":\"Input/output error\"}\n"
                         "{\"file\":\"missing.mp3\",\"error\":\"No such file or directory\"}\n"));
    EXPECT_EQ(
        "Error reading bad.mp3: Input/output error\n"
        "Error opening MP3: missing.mp3: No such file or directory\n",
        r.err);
}

}  // namespace
}  // namespace tunelisk
