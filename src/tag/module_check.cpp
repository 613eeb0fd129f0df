/*
 * Tests the containing folder by path, then opens the module and tests the descriptor itself,
 * handing it over only when both pass; the first failure sets reason.
 */
#include "tag/module_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tunelisk {

namespace {

constexpr mode_t writable_by_others = S_IWGRP | S_IWOTH;

// nullptr when st may hold trusted code, else what is wrong with it.
const char* untrusted_because(const struct stat& st, uid_t user, int is_folder) {
    if (st.st_uid != 0 && st.st_uid != user) {
        return is_folder ? "the folder is owned by another user" : "owned by another user";
    }
    // Either bit is enough: 0775 leaves 020 and is refused, 0755 leaves 0.
    if ((st.st_mode & writable_by_others) != 0) {
        return is_folder ? "the folder is writable by group or others"
                         : "writable by group or others";
    }
    return nullptr;
}

}  // namespace

int open_trusted_module(const char* path, uid_t user, const char*& reason) {
    std::string folder(path);
    // Keeps the last slash: "lib/a.so" gives "lib/". Without a slash, npos + 1 wraps to 0 and
    // everything is erased, hence "." below.
    folder.erase(folder.rfind('/') + 1);
    struct stat st;
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if ((reason = untrusted_because(st, user, 1)) != nullptr) {
        return -1;
    }
    // O_NONBLOCK: a FIFO put in the module's place opens at once, and is refused.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // Asks the descriptor, not the path, so a name replaced after the open cannot change which
    // file is judged.
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else {
        reason = untrusted_because(st, user, 0);
    }
    if (reason != nullptr) {
        (void)close(fd);
        return -1;
    }
    return fd;
}

}  // namespace tunelisk
