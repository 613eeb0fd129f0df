// Runs ended from outside (signals, a reader gone, a closed output), runs under resource limits
// and storage that fails late: nothing made is lost or torn, and every failure is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;
using test::shell_quote;

const std::string program = shell_quote(TUNELISK_BINARY);

// A shell script run in dir, with the program as $T; the run's own status is the script's.
run_result run_shell(const std::string& dir, const std::string& script) {
    return test::run_tunelisk({"-c", "T=" + program + "; " + script},
                              {.dir = dir, .binary = "/bin/sh"});
}

// count names for one file, n0.mp3 n1.mp3 ..., as links, so a large library costs little.
std::string make_library(const test::temp_dir& dir, const bytes& content, int count) {
    test::write_file(dir.file("one.mp3"), content);
    std::string names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "n" + std::to_string(i) + ".mp3";
        EXPECT_EQ(0, symlink("one.mp3", dir.file(name).c_str()));
        names += " " + name;
    }
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Interruption, ClosedStandardOutputIsAFailedWrite) {
    test::temp_dir dir;
    test::write_file(dir.file("a.mp3"), test::concat({test::frames(8), test::tag_block("T")}));
    run_result r = test::run_tunelisk({"-x", "a.mp3"}, {.dir = dir.path, .close_stdout = 1});
    EXPECT_EQ(32, r.status);
    EXPECT_EQ("tunelisk: error writing standard output: Bad file descriptor\n", r.err);
}

// With SIGPIPE ignored, the first write nobody reads ends the run: the directory named last is
// never reached.
TEST(Interruption, BrokenPipeEndsTheRunAtOnce) {
    test::temp_dir dir;
    const std::string names =
        make_library(dir, test::concat({test::frames(8), test::tag_block("T")}), 3000);
    ASSERT_EQ(0, mkdir(dir.file("last").c_str(), 0755));
    run_result r = run_shell(
        dir.path, "trap '' PIPE; $T -x" + names + " last 2>err | head -c 1 >/dev/null; cat err");
    EXPECT_EQ("tunelisk: error writing standard output: Broken pipe\n", r.out);
}

// The program's reads each wait this long first, so that a run over many files is surely still
// going when a test's signal arrives.
const std::string slow_reads = std::string("LD_PRELOAD=") + FAULT_SHIM +
                               " ASAN_OPTIONS=verify_asan_link_order=0 FAULT_READ_DELAY_MS=1";

// SIGINT while JSON lines go to a file: the lines written are whole, the status is 130.
TEST(Interruption, SignalLeavesWholeRecords) {
    test::temp_dir dir;
    (void)make_library(dir, test::frames(200), 20000);
    // Sent once the first records are out. The run is in the foreground, as a shell leaves
    // SIGINT ignored in a job it starts in the background.
    run_result r = run_shell(dir.path,
                             "(until [ -s out ]; do :; done; kill -INT $(cat pid)) &"
                             " sh -c 'echo $$ > pid; " +
                                 slow_reads +
                                 " exec \"$0\" -j -F n*.mp3 > out' $T;"
                                 " echo $?");
    EXPECT_EQ("130\n", r.out) << r.err;
    const bytes out = test::read_file(dir.file("out"));
    const std::string text(out.begin(), out.end());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    const auto lines = lines_of(text);
    EXPECT_LT(lines.size(), 20000u);
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with("{\"file\":") && line.ends_with("}")) << line;
    }
}

// SIGTERM during an edit run: every file has its old tag or its new one, never part of either.
TEST(Interruption, SignalEndsAnEditBetweenFiles) {
    test::temp_dir dir;
    const bytes old_file = test::concat({test::frames(20), test::tag_block("Old")});
    const bytes new_file = test::concat({test::frames(20), test::tag_block("New")});
    std::string names;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "e" + std::to_string(i) + ".mp3";
        test::write_file(dir.file(name), old_file);
        names += " " + name;
    }
    // Sent once the first file holds its new tag, while the others wait.
    run_result r = run_shell(dir.path, slow_reads + " $T -t New" + names +
                                           " & until grep -q New e0.mp3; do :; done;"
                                           " kill -TERM $!; wait $!; echo $?");
    EXPECT_EQ("143\n", r.out) << r.err;
    int changed = 0;
    for (int i = 0; i < 2000; ++i) {
        const bytes now = test::read_file(dir.file("e" + std::to_string(i) + ".mp3"));
        ASSERT_TRUE(now == old_file || now == new_file) << i;
        changed += now == new_file ? 1 : 0;
    }
    EXPECT_LT(changed, 2000);
    EXPECT_GT(changed, 0);
}

// A form cut short by SIGTERM writes nothing, restores the terminal and ends with 143.
TEST(Interruption, SignalOnTheForm) {
    ASSERT_TRUE(test::terminal_session::tmux_available());
    test::temp_dir dir;
    const bytes original = test::concat({test::frames(8), test::tag_block("Old")});
    test::write_file(dir.file("a.mp3"), original);
    test::write_file(dir.file("b.mp3"), original);
    test::terminal_session term;
    ASSERT_TRUE(
        term.start(dir.path, "stty -g > before; sh -c 'echo $$ > pid; exec " + program +
                                 " -i -t New a.mp3 b.mp3'; echo $? > status.part;"
                                 " stty -g > after; mv status.part status; exec sleep 600"));
    ASSERT_TRUE(term.wait_for_text("(1/2) a.mp3")) << term.screen_text();
    term.type("Typed");
    const bytes pid = test::read_file(dir.file("pid"));
    ASSERT_EQ(0, kill(std::stoi(std::string(pid.begin(), pid.end())), SIGTERM));
    ASSERT_TRUE(term.wait_for_file(dir.file("status")));
    EXPECT_EQ(test::text_bytes("143\n"), test::read_file(dir.file("status")));
    EXPECT_EQ(test::read_file(dir.file("before")), test::read_file(dir.file("after")));
    EXPECT_EQ(original, test::read_file(dir.file("a.mp3")));
    EXPECT_EQ(original, test::read_file(dir.file("b.mp3")));
}

// Under limits on memory or descriptors the readers give files back: the reports are those of
// a run reading one file at a time without the limit.
TEST(Interruption, ReadersUnderLimitsLoseNoReport) {
    test::temp_dir dir;
    const std::string names =
        make_library(dir, test::concat({test::frames(30), test::tag_block("T")}), 500);
    const run_result alone =
        run_shell(dir.path, shell_quote(TUNELISK_ONE_AT_A_TIME_BINARY) + " -x" + names);
    ASSERT_EQ(0, alone.status) << alone.err;
    for (const char* limit : {"ulimit -v 8000", "ulimit -n 12"}) {
        SCOPED_TRACE(limit);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (std::string(limit).starts_with("ulimit -v")) {
            continue;  // the sanitizer's shadow memory alone is far beyond any such limit
        }
#endif
        for (int round = 0; round < 3; ++round) {
            // Reads are told they would wait, so that the readers start.
            const run_result r =
                run_shell(dir.path, std::string(limit) + "; LD_PRELOAD=" + FAULT_SHIM +
                                        " ASAN_OPTIONS=verify_asan_link_order=0"
                                        " FAULT_READS_WAIT=1 exec $T -x" +
                                        names);
            EXPECT_EQ(0, r.status) << r.err.substr(0, 300);
            EXPECT_EQ("", r.err.substr(0, 300));
            EXPECT_TRUE(alone.out == r.out);
        }
    }
}

// A file mostly hole costs what its data costs: 64 GiB of hole before the frames.
TEST(Interruption, HolesAreSkipped) {
    test::temp_dir dir;
    const bytes audio = test::concat({test::frames(40), test::tag_block("After the hole")});
    const int fd = open(dir.file("sparse.mp3").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const off_t hole = off_t{64} << 30;
    ASSERT_EQ(static_cast<ssize_t>(audio.size()), pwrite(fd, audio.data(), audio.size(), hole));
    ASSERT_EQ(0, close(fd));
    run_result r = test::run_tunelisk({"-p", "%t %u\\n", "-F", "sparse.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("After the hole 40\n", r.out);
}

// Storage that fails at write-back (ext4 on an image in a full tmpfs): the edit is reported
// failed, not done.
TEST(Interruption, WriteBackFailureIsReported) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount";
    }
    test::temp_dir dir;
    test::write_file(dir.file("a.mp3"), test::frames(100));  // cut to 4 blocks below
    const run_result r = run_shell(
        dir.path,
        "mkdir small mnt && mount -t tmpfs -o size=8m tmpfs small || exit 99;"
        " truncate -s 64M small/img && mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0"
        " small/img && mount -o loop,errors=continue small/img mnt || { umount small; exit 99; };"
        " head -c 16384 a.mp3 > mnt/a.mp3; sync; dd if=/dev/zero of=small/fill bs=4k 2>/dev/null;"
        " (cd mnt && $T -f -t X a.mp3); echo $?; umount mnt; umount small");
    if (r.status == 99) {
        GTEST_SKIP() << "no loop device or tmpfs here";
    }
    EXPECT_EQ("16\n", r.out);
    // The reason is the flush's: the block layer's ENOSPC, or EIO from a journal it aborted.
    const std::string message = "Error writing ID3 tag to a.mp3: ";
    EXPECT_TRUE(r.err == message + std::strerror(ENOSPC) + "\n" ||
                r.err == message + std::strerror(EIO) + "\n")
        << r.err;
}

}  // namespace
}  // namespace tunelisk
