// -P sets a file's access and modification times back after its tag is written or removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::run_result;
using test::run_tunelisk;

struct stat stat_of(const std::string& path) {
    struct stat s = {};
    EXPECT_EQ(0, stat(path.c_str(), &s));
    return s;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Times far in the past with nanoseconds, set by touch so the program under test plays no part.
void set_old_times(const std::string& path) {
    const std::string access = "touch -a -d '1987-06-05 04:03:02.123456789' '" + path + "'";
    const std::string modify = "touch -m -d '1990-01-02 03:04:05.987654321' '" + path + "'";
    ASSERT_EQ(0, std::system(access.c_str()));
    ASSERT_EQ(0, std::system(modify.c_str()));
}

TEST(KeepTimes, EveryEditKeepsBothTimesToTheNanosecond) {
    const test::bytes audio = test::frames(12);
    const test::bytes tagged = test::concat({audio, test::tag_block("Old")});
    struct edit_case {
        const char* name;
        test::bytes content;
        std::vector<std::string> args;
        size_t size_after;
    };
    const edit_case cases[] = {
        {"append", audio, {"-t", "New"}, audio.size() + 128},
        {"overwrite", tagged, {"-a", "Band", "-n", "4"}, tagged.size()},
        {"remove", tagged, {"-d"}, audio.size()},
        {"remove without audio",
         test::concat({test::junk(300, 1), test::tag_block("T")}),
         {"-d"},
         300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        const std::string path = dir.file("a.mp3");
        test::write_file(path, c.content);
        set_old_times(path);
        const struct stat before = stat_of(path);
        std::vector<std::string> args = {"-P"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path);
        run_result r = run_tunelisk(args);
        const struct stat after = stat_of(path);
        EXPECT_EQ(c.size_after, static_cast<size_t>(after.st_size)) << r.err;
        EXPECT_TRUE(same_time(before.st_atim, after.st_atim));
        EXPECT_TRUE(same_time(before.st_mtim, after.st_mtim));
        EXPECT_EQ(123456789, after.st_atim.tv_nsec);

        // Without -P the same edit moves the modification time.
        test::write_file(path, c.content);
        set_old_times(path);
        args.erase(args.begin());
        (void)run_tunelisk(args);
        EXPECT_FALSE(same_time(before.st_mtim, stat_of(path).st_mtim));
    }
}

// Only the owner may set a file's times: a user who may write the file but does not own it gets
// the tag written and the failure reported.
TEST(KeepTimes, FailureToRestoreIsReported) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as a user who does not own the file";
    }
    test::temp_dir dir;
    ASSERT_EQ(0, chmod(dir.path.c_str(), 0777));
    const std::string path = dir.file("a.mp3");
    test::write_file(path, test::frames(12));
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    const std::string program = dir.file("tunelisk");
    test::write_file(program, test::read_file(TUNELISK_BINARY));
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    set_old_times(path);
    const struct stat before = stat_of(path);
    run_result r =
        run_tunelisk({"-P", "-t", "New", "a.mp3", "a.mp3"},
                     {.dir = dir.path, .run_as_uid = test::nobody_uid, .binary = program});
    EXPECT_EQ(16, r.status);
    EXPECT_EQ(
        "Error keeping the times of a.mp3: Operation not permitted\n"
        "Error keeping the times of a.mp3: Operation not permitted\n",
        r.err);
    const test::bytes after = test::read_file(path);
    EXPECT_EQ(test::frames(12).size() + 128, after.size());  // written once, then overwritten
    EXPECT_FALSE(same_time(before.st_mtim, stat_of(path).st_mtim));
}

}  // namespace
}  // namespace tunelisk
