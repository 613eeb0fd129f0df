#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::frames;
using test::header_spec;
using test::run_result;
using test::run_tunelisk;
using test::tag_block;
using test::temp_dir;
using test::write_file;

// A mixed list: files that report, files without frames or tags, and names that do not open,
// with long files early so that later, short ones are inspected first on other threads. More
// names than the readers keep in hand at once, so their window goes round several times.
std::vector<std::string> mixed_list(const temp_dir& dir) {
    EXPECT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
    EXPECT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    header_spec low;
    low.bitrate_index = 5;
    std::vector<std::string> names = {"missing-1.mp3", "folder", "fifo"};
    for (int i = 0; i < 80; ++i) {
        const std::string name = "f" + std::to_string(i) + ".mp3";
        const int count = i % 10 == 0 ? 4000 : 6 + i;  // about 1.7 MB against a few KB
        bytes content;
        if (i % 4 == 0) {
            content = concat({frames(count), tag_block("Title " + name, "", "", "", "", i % 7, i)});
        } else if (i % 4 == 1) {
            content = concat({frames(count / 2), frames(count / 2, low)});  // variable rate
        } else if (i % 4 == 2) {
            content = concat({test::text_bytes("no audio here"), tag_block("Text")});
        } else {
            content = frames(count);
        }
        write_file(dir.file(name), content);
        names.push_back(name);
        if (i % 17 == 5) {
            names.push_back("missing-" + name);
        }
        if (i % 23 == 7) {
            names.push_back("folder");
        }
    }
    return names;
}

run_result run_with(const std::string& binary, const temp_dir& dir,
                    const std::vector<std::string>& options, const std::vector<std::string>& names,
                    const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), names.begin(), names.end());
    return run_tunelisk(args, {.dir = dir.path, .environment = environment, .binary = binary});
}

// Reads from this offset on fail, so the long files of the list fail to read and the short
// ones do not.
// The sanitizer build checks that its runtime comes first; the shim only passes calls on.
const std::vector<std::string> failing_reads = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                                                "ASAN_OPTIONS=verify_asan_link_order=0",
                                                "FAULT_READ_AT=100000"};

// Every read that asks not to wait is told it would, as on a cold cache: the readers start after
// the first file. Without it, a warm run never starts them.
std::vector<std::string> reads_wait(std::vector<std::string> environment) {
    if (environment.empty()) {
        environment = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
    }
    environment.push_back("FAULT_READS_WAIT=1");
    return environment;
}

// Reading ahead on threads must print exactly what reading one file at a time prints, in the
// same order, with the same status, whichever file is finished first, and whether the readers
// start at once or never.
TEST(InspectAhead, SameOutputAsOneFileAtATime) {
    temp_dir dir;
    const std::vector<std::string> names = mixed_list(dir);
    struct run_case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        int status;  // the bits the list must give: missing names, and files without audio
    };
    const run_case cases[] = {
        {"default reports", {}, {}, 1},
        {"technical", {"-x"}, {}, 1 | 2},
        {"full scan", {"-x", "-F"}, {}, 1 | 2},
        {"format", {"-p", "%f %u %b %S %m:%02s %r %t\\n"}, {}, 1 | 2},
        {"forced", {"-f", "-p", "%f %Q %k\\n"}, {}, 1},
        {"failing reads", {"-x"}, failing_reads, 1 | 2},
        {"records, failing reads", {"-j"}, failing_reads, 1 | 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result alone =
            run_with(TUNELISK_ONE_AT_A_TIME_BINARY, dir, c.options, names, c.environment);
        for (const auto& environment : {c.environment, reads_wait(c.environment)}) {
            const run_result ahead = run_with(TUNELISK_BINARY, dir, c.options, names, environment);
            EXPECT_EQ(c.status, ahead.status);
            EXPECT_EQ(alone.status, ahead.status);
            EXPECT_EQ(alone.out, ahead.out);
            EXPECT_EQ(alone.err, ahead.err);
            EXPECT_NE("", ahead.out);
        }
    }
    const run_result failing = run_with(TUNELISK_BINARY, dir, {"-x"}, names, failing_reads);
    EXPECT_NE(std::string::npos, failing.err.find("Error reading f0.mp3: Input/output error\n"))
        << failing.err;
}

// A format too long for the renderer ends the run at the first file it is rendered for; the
// names after it are never reported, although the readers have looked at them already.
TEST(InspectAhead, RunEndedByTheFormatReportsNothingAfterIt) {
    temp_dir dir;
    const std::vector<std::string> names = mixed_list(dir);
    const std::string too_long = "%" + std::string(999, '-') + "t";  // 1001 characters
    const std::vector<std::string> options = {"-p", "%t " + too_long};
    // f0.mp3 is long, and reading it fails: the run ends at the next file that reports, f1.mp3.
    const run_result ahead =
        run_with(TUNELISK_BINARY, dir, options, names, reads_wait(failing_reads));
    const run_result alone =
        run_with(TUNELISK_ONE_AT_A_TIME_BINARY, dir, options, names, failing_reads);
    EXPECT_EQ(5, ahead.status);
    // The position counts from where plain text resumed, after "%t".
    EXPECT_EQ(" Format modifier beginning at position 1 too long!\n", ahead.out);
    EXPECT_EQ(
        "Error opening MP3: missing-1.mp3: No such file or directory\n"
        "Error opening MP3: folder: Is a directory\n"
        "tunelisk: to read the files under a folder: find folder -type f -name '*.mp3' -print0 | "
        "tunelisk --files0-from=- ...\n"
        "Error opening MP3: fifo: Not a regular file\n"
        "Error reading f0.mp3: Input/output error\n"
        "f1.mp3 does not have an ID3 1.x tag.\n",
        ahead.err);
    EXPECT_EQ(alone.status, ahead.status);
    EXPECT_EQ(alone.out, ahead.out);
    EXPECT_EQ(alone.err, ahead.err);
}

}  // namespace
}  // namespace tunelisk
