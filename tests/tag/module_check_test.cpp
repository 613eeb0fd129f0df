/*
 * Builds a folder of files that differ in owner, mode and type, and checks whether
 * open_trusted_module returns a descriptor or -1 with a fixed reason. Refused files come first,
 * then accepted ones, and the folder itself is altered last, since its state would spoil the
 * earlier cases. The files get other owners through chown, so the test is skipped unless it runs
 * as root.
 */
#include "tag/module_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tunelisk {
namespace {

// A folder of its own, 0755, removed afterwards.
struct module_folder {
    std::string path;
    module_folder() {
        char pattern[] = "/tmp/tunelisk-module-XXXXXX";
        // mkdtemp creates the folder with mode 0700 and fills in the name within pattern.
        path = mkdtemp(pattern);
        (void)chmod(path.c_str(), 0755);
    }
    ~module_folder() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
    // The mode is set by chmod after writing, because the umask limits what fopen creates: under
    // 022 a wanted 0664 would end as 0644.
    std::string put(const char* name, mode_t mode) const {
        const std::string file = path + "/" + name;
        std::FILE* f = std::fopen(file.c_str(), "w");
        (void)std::fputs("module", f);
        (void)std::fclose(f);
        (void)chmod(file.c_str(), mode);
        return file;
    }
};

constexpr uid_t other_user = 65534;

// Each way a module could hold someone else's code, and the reason the message gives.
TEST(ModuleCheck, RefusesWhatAnotherUserCouldHaveWritten) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give files to another user";
    }
    module_folder folder;
    const std::string good = folder.put("good.so", 0644);
    const std::string group_writable = folder.put("group.so", 0664);
    const std::string others_writable = folder.put("others.so", 0646);
    const std::string foreign = folder.put("foreign.so", 0644);
    ASSERT_EQ(0, chown(foreign.c_str(), other_user, other_user));
    const std::string fifo = folder.path + "/fifo.so";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    struct refused_case {
        std::string path;
        uid_t user;
        const char* reason;
    };
    // Each file breaks one condition only. The fifo has root as owner and mode 0644, so just its
    // type can be the reason.
    const refused_case cases[] = {
        {group_writable, 0, "writable by group or others"},
        {others_writable, 0, "writable by group or others"},
        {foreign, 0, "owned by another user"},
        {fifo, 0, "not a regular file"},  // opened without waiting for a writer
        {folder.path + "/missing.so", 0, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as null to show that the refusal itself supplies the text.
        const char* reason = nullptr;
        EXPECT_EQ(-1, open_trusted_module(c.path.c_str(), c.user, reason));
        ASSERT_NE(nullptr, reason);
        EXPECT_STREQ(c.reason, reason);
    }
    // Root's file serves root and any user; the user's own file serves that user.
    for (uid_t user : {uid_t{0}, other_user}) {
        const char* reason = nullptr;
        const int fd = open_trusted_module(good.c_str(), user, reason);
        EXPECT_GE(fd, 0) << (reason != nullptr ? reason : "");
        (void)close(fd);
    }
    const char* reason = nullptr;
    const int fd = open_trusted_module(foreign.c_str(), other_user, reason);
    EXPECT_GE(fd, 0) << (reason != nullptr ? reason : "");
    (void)close(fd);

    // good.so was accepted above and has not changed, so the refusals from here on come from the
    // folder alone.
    ASSERT_EQ(0, chmod(folder.path.c_str(), 0777));
    EXPECT_EQ(-1, open_trusted_module(good.c_str(), 0, reason));
    EXPECT_STREQ("the folder is writable by group or others", reason);
    // The mode is put back first, leaving the owner as the one thing wrong.
    ASSERT_EQ(0, chmod(folder.path.c_str(), 0755));
    ASSERT_EQ(0, chown(folder.path.c_str(), other_user, other_user));
    EXPECT_EQ(-1, open_trusted_module(good.c_str(), 0, reason));
    EXPECT_STREQ("the folder is owned by another user", reason);
}

}  // namespace
}  // namespace tunelisk
