// An edit counts as done only once storage has it: a flush that fails fails every file it may
// have lost, and a file system whose whole-system flush asks nothing of its server gets a flush
// per file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

extern char** environ;

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;
using test::temp_dir;

const std::string io_error = std::strerror(EIO);
constexpr const char fuse_kind[] = "0x65735546";

test::run_options with_faults(const temp_dir& dir, std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
    // The sanitizer build checks that its runtime comes first; the shim only passes calls on.
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return {.dir = dir.path, .environment = settings};
}

std::string numbered(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.mp3", n);
    return name;
}

// count files named f001.mp3 on, each four frames and a tag; the arguments that edit them.
std::vector<std::string> write_library(const temp_dir& dir, int count,
                                       std::vector<std::string> args) {
    const bytes song = test::concat({test::frames(4), test::tag_block("Old")});
    args.push_back("--");
    for (int n = 1; n <= count; ++n) {
        test::write_file(dir.file(numbered(n)), song);
        args.push_back(numbered(n));
    }
    return args;
}

std::string messages(const char* message, const std::vector<int>& numbers) {
    std::string all;
    for (int n : numbers) {
        all += message + numbered(n) + ": " + io_error + "\n";
    }
    return all;
}

std::vector<int> one_to(int count) {
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

constexpr const char write_error[] = "Error writing ID3 tag to ";
constexpr const char remove_error[] = "Error removing ID3 tag from ";

// A thin volume out of space: the whole-system flush reports EIO once and a flush of a file
// after it finds nothing to report. Every file written since the last good flush may be lost,
// and each is named; 100 files take two full batches' flushes.
TEST(DurableEdits, FailedFileSystemFlushFailsEveryFileItCovered) {
    struct flush_case {
        const char* name;
        std::vector<std::string> args;
        int count;
        const char* message;
    };
    const flush_case cases[] = {
        {"one file", {"-t", "X"}, 1, write_error},
        {"a removal", {"-d"}, 1, remove_error},
        {"times kept", {"-P", "-t", "X"}, 1, write_error},
        {"two batches", {"-t", "X"}, 100, write_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        run_result r = test::run_tunelisk(write_library(dir, c.count, c.args),
                                          with_faults(dir, {"FAULT_SYNCFS_EIO=1"}));
        EXPECT_EQ(16, r.status);
        EXPECT_EQ(messages(c.message, one_to(c.count)), r.err);
    }
}

// Where the whole-system flush is not trusted, each file's own flush reports its own error.
TEST(DurableEdits, UnknownFileSystemFlushesEachFileAlone) {
    temp_dir dir;
    run_result r = test::run_tunelisk(
        write_library(dir, 100, {"-t", "X"}),
        with_faults(dir, {std::string("FAULT_FS_KIND=") + fuse_kind,
                          "FAULT_FSYNC_EIO_PATH=f070.mp3", "FAULT_SYNCFS_EIO=1"}));
    EXPECT_EQ(16, r.status);
    EXPECT_EQ(messages(write_error, {70}), r.err);

    r = test::run_tunelisk(write_library(dir, 3, {"-d"}),
                           with_faults(dir, {std::string("FAULT_FS_KIND=") + fuse_kind,
                                             "FAULT_FSYNC_EIO_PATH=f002.mp3"}));
    EXPECT_EQ(16, r.status);
    EXPECT_EQ(messages(remove_error, {2}), r.err);
}

// A folder mirrored through a FUSE server run in the foreground with its debug log, which names
// every request it gets. Unmounted when the object goes, whatever the test met.
class fuse_mirror {
   public:
    fuse_mirror(const std::string& source, const std::string& mount_point,
                const std::string& log_path)
        : mount_point_(mount_point), log_path_(log_path) {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "no usable /dev/fuse";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> words = {"bindfs", "-d", "--no-allow-other", source, mount_point};
        std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawnp(&server_, "bindfs", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            server_ = -1;
            why_not_ = std::string("bindfs cannot be started: ") + std::strerror(spawned);
            return;
        }
        wait_for_mount();
    }
    ~fuse_mirror() {
        if (server_ <= 0) {
            return;
        }
        if (mounted_) {
            std::string command = "fusermount -u " + mount_point_ + " 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                (void)kill(server_, SIGTERM);  // the server unmounts as it ends
            }
        }
        int ignored = 0;
        (void)waitpid(server_, &ignored, 0);
    }
    fuse_mirror(const fuse_mirror&) = delete;
    fuse_mirror& operator=(const fuse_mirror&) = delete;

    const std::string& why_not() const { return why_not_; }
    // The log's text from byte `from` on.
    std::string log_from(size_t from) const {
        std::ifstream in(log_path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        return from < text.size() ? text.substr(from) : std::string();
    }
    size_t log_size() const { return log_from(0).size(); }

   private:
    // Until the mount shows, the server ends, or ten seconds pass on a server that hangs.
    void wait_for_mount() {
        const std::string entry = " " + mount_point_ + " fuse";
        constexpr timespec pause = {0, 5L * 1000 * 1000};
        for (int tries = 0; tries < 2000; ++tries) {
            std::ifstream mounts("/proc/self/mounts");
            std::stringstream text;
            text << mounts.rdbuf();
            if (text.str().find(entry) != std::string::npos) {
                mounted_ = 1;
                return;
            }
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                why_not_ = "bindfs could not mount: " + log_from(0);
                return;
            }
            (void)nanosleep(&pause, nullptr);
        }
        why_not_ = "the mount did not appear";
    }

    std::string mount_point_;
    std::string log_path_;
    pid_t server_ = -1;
    int mounted_ = 0;
    std::string why_not_;
};

// What the server's log shows of each file: whether a change came after its last flush, and how
// the last flush asked (1: data only).
struct flushed_file {
    int changed = 0;
    int unflushed = 0;
    int datasync = -1;
};

// Request lines name the file handle, as in "write[5] 128 bytes to 33157 flags: 0x8802"; the
// open's reply names the handle's file: "   open[5] flags: 0x8802 /f001.mp3".
std::map<std::string, flushed_file> read_fuse_log(const std::string& log) {
    std::map<std::string, std::string> handle_file;
    std::map<std::string, flushed_file> files;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find("   open[");
        if (open == 0) {
            const std::string handle = line.substr(8, line.find(']') - 8);
            handle_file[handle] = line.substr(line.rfind(' ') + 1);
            continue;
        }
        const size_t bracket = line.find('[');
        if (bracket == std::string::npos || line[0] == ' ') {
            continue;
        }
        const std::string op = line.substr(0, bracket);
        const std::string handle = line.substr(bracket + 1, line.find(']') - bracket - 1);
        if (!handle_file.count(handle)) {
            continue;
        }
        flushed_file& f = files[handle_file[handle]];
        if (op == "write" || op == "ftruncate") {
            f.changed = 1;
            f.unflushed = 1;
        } else if (op == "fsync") {
            f.unflushed = 0;
            f.datasync = line.find("datasync: 1") != std::string::npos;
        }
    }
    return files;
}

// On FUSE the whole-system flush returns 0 without a word to the server: each edited file must
// reach the server's fsync, after its last write or truncation, before the run exits 0. With -P
// the flush also asks for the times (not data only).
TEST(DurableEdits, FuseServerIsAskedToFlushEveryEditedFile) {
    temp_dir dir;
    const std::string source = dir.file("source");
    const std::string mount_point = dir.file("mirror");
    ASSERT_EQ(0, mkdir(source.c_str(), 0755));
    ASSERT_EQ(0, mkdir(mount_point.c_str(), 0755));
    fuse_mirror mirror(source, mount_point, dir.file("server.log"));
    if (!mirror.why_not().empty()) {
        GTEST_SKIP() << mirror.why_not();
    }
    struct fuse_case {
        const char* name;
        std::vector<std::string> options;
        int datasync;
    };
    const fuse_case cases[] = {
        {"store", {"-t", "X"}, 1},
        {"remove", {"-d"}, 1},
        {"store keeping times", {"-P", "-t", "Y"}, 0},
    };
    const bytes song = test::concat({test::frames(4), test::tag_block("Old")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.push_back("--");
        for (int n = 1; n <= 3; ++n) {
            // Written through the mount, so that the kernel's cached sizes stay true.
            test::write_file(mount_point + "/" + numbered(n), song);
            args.push_back("mirror/" + numbered(n));
        }
        const size_t log_start = mirror.log_size();
        run_result r = test::run_tunelisk(args, {.dir = dir.path});
        ASSERT_EQ(0, r.status) << r.err;
        std::map<std::string, flushed_file> seen = read_fuse_log(mirror.log_from(log_start));
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(numbered(n));
            const flushed_file& f = seen["/" + numbered(n)];
            EXPECT_TRUE(f.changed);
            EXPECT_FALSE(f.unflushed);
            EXPECT_EQ(c.datasync, f.datasync);
        }
    }
}

}  // namespace
}  // namespace tunelisk
