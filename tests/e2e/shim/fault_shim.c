/* Loaded with LD_PRELOAD into the program under test, to make the world misbehave on cue.
 * Only regular files are touched; each fault is set by an environment variable:
 *   FAULT_READ_AT=N       reads of a regular file fail with EIO from offset N on (read at
 *                         the descriptor's offset too)
 *   FAULT_READS_WAIT=1    reads of a regular file that ask not to wait (RWF_NOWAIT) find
 *                         nothing in the page cache: EAGAIN, and mincore agrees
 *   FAULT_WRITE_AFTER=N   after N bytes written to regular files, one write fails with EIO
 *   FAULT_WRITE_ERRNO=N   that write fails with errno N instead (28 is ENOSPC)
 *   FAULT_CREATE_EACCES=1 an exclusive create (O_CREAT | O_EXCL) fails with EACCES, as in a
 *                         folder the user cannot write to
 *   FAULT_BEFORE_WRITE=sh a shell command run once, before the first flock, pwrite or ftruncate
 *   FAULT_PAUSE_MS=N      a pause after that point, before the call goes on
 *   FAULT_OPEN_LOG=path   each open for writing of something that is not a regular file
 *                         appends its name to this file
 *   FAULT_SWAP_NAME=a     right after the first open or stat of the name a, a and the name in
 *   FAULT_SWAP_WITH=b     b trade places (once), as another program renaming them would
 *   FAULT_NO_PROC=1       /proc/self/fd/N cannot be opened, as where /proc is not mounted
 *   FAULT_SYNCFS_EIO=1    syncfs flushes, then fails with EIO; every fsync or fdatasync after
 *                         it returns 0, as the kernel does once it has reported the error
 *   FAULT_FSYNC_EIO_PATH=name  fsync and fdatasync of the file that name points to fail with EIO
 *   FAULT_FS_KIND=N       fstatfs reports file-system kind N (0x65735546 is FUSE's)
 *   FAULT_READ_DELAY_MS=N each read of a regular file first waits N milliseconds */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static long long setting(const char* name) {
    const char* text = getenv(name);
    return text ? atoll(text) : -1;
}

static int is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void before_write(void) {
    static int done = 0;
    if (done) {
        return;
    }
    done = 1;
    const char* command = getenv("FAULT_BEFORE_WRITE");
    if (command) {
        unsetenv("LD_PRELOAD"); /* the command's own tools run without faults */
        if (system(command) != 0) {
            fprintf(stderr, "fault shim: the command failed\n");
        }
    }
    long long pause_ms = setting("FAULT_PAUSE_MS");
    if (pause_ms > 0) {
        struct timespec t = {pause_ms / 1000, (pause_ms % 1000) * 1000000};
        nanosleep(&t, NULL);
    }
}

static void read_delay(int fd) {
    long long delay_ms = setting("FAULT_READ_DELAY_MS");
    if (delay_ms > 0 && is_regular(fd)) {
        int saved = errno;
        struct timespec t = {delay_ms / 1000, (delay_ms % 1000) * 1000000};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
        errno = saved;
    }
}

static ssize_t read_fault(int fd, size_t* count, off_t offset) {
    long long at = setting("FAULT_READ_AT");
    if (at < 0 || !is_regular(fd)) {
        return 0;
    }
    if (offset >= at) {
        errno = EIO;
        return -1;
    }
    if ((long long)(offset + (off_t)*count) > at) {
        *count = (size_t)(at - offset);
    }
    return 0;
}

ssize_t pread64(int fd, void* to, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) {
        real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    }
    read_delay(fd);
    if (read_fault(fd, &count, offset) < 0) {
        return -1;
    }
    return real(fd, to, count, offset);
}

ssize_t pread(int fd, void* to, size_t count, off_t offset) {
    return pread64(fd, to, count, offset);
}

/* The list of --files0-from is read with read(), at the descriptor's offset. */
ssize_t read(int fd, void* to, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) {
        real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    }
    if (setting("FAULT_READ_AT") >= 0 && is_regular(fd)) {
        off_t offset = lseek(fd, 0, SEEK_CUR);
        if (offset >= 0 && read_fault(fd, &count, offset) < 0) {
            return -1;
        }
    }
    return real(fd, to, count);
}

ssize_t preadv64v2(int fd, const struct iovec* into, int parts, off_t offset, int flags) {
    static ssize_t (*real)(int, const struct iovec*, int, off_t, int);
    if (!real) {
        real =
            (ssize_t(*)(int, const struct iovec*, int, off_t, int))dlsym(RTLD_NEXT, "preadv64v2");
    }
    read_delay(fd);
    if ((flags & RWF_NOWAIT) && setting("FAULT_READS_WAIT") > 0 && is_regular(fd)) {
        errno = EAGAIN;
        return -1;
    }
    if (parts != 1) {
        return real(fd, into, parts, offset, flags); /* the program reads into one buffer */
    }
    struct iovec one = into[0];
    if (read_fault(fd, &one.iov_len, offset) < 0) {
        return -1;
    }
    return real(fd, &one, 1, offset, flags);
}

ssize_t preadv2(int fd, const struct iovec* into, int parts, off_t offset, int flags) {
    return preadv64v2(fd, into, parts, offset, flags);
}

int mincore(void* at, size_t length, unsigned char* resident) {
    static int (*real)(void*, size_t, unsigned char*);
    if (!real) {
        real = (int (*)(void*, size_t, unsigned char*))dlsym(RTLD_NEXT, "mincore");
    }
    const int got = real(at, length, resident);
    if (got == 0 && setting("FAULT_READS_WAIT") > 0) {
        memset(resident, 0, (length + 4095) / 4096);
    }
    return got;
}

/* The share of count that the write budget allows, or -1 with errno set once it is spent. */
static long long written = 0;
static int write_failed = 0;

static int limit_write(size_t* count) {
    long long limit = setting("FAULT_WRITE_AFTER");
    if (limit < 0 || write_failed) {
        return 0;
    }
    if (written >= limit) {
        long long error = setting("FAULT_WRITE_ERRNO");
        write_failed = 1;
        errno = error > 0 ? (int)error : EIO;
        return -1;
    }
    if (written + (long long)*count > limit) {
        *count = (size_t)(limit - written);
    }
    return 0;
}

ssize_t pwrite64(int fd, const void* from, size_t count, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real) {
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
    }
    if (!is_regular(fd)) {
        return real(fd, from, count, offset);
    }
    before_write();
    if (limit_write(&count) != 0) {
        return -1;
    }
    ssize_t put = real(fd, from, count, offset);
    if (put > 0) {
        written += put;
    }
    return put;
}

ssize_t pwrite(int fd, const void* from, size_t count, off_t offset) {
    return pwrite64(fd, from, count, offset);
}

int ftruncate64(int fd, off_t length) {
    static int (*real)(int, off_t);
    if (!real) {
        real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate64");
    }
    before_write();
    return real(fd, length);
}

int ftruncate(int fd, off_t length) {
    return ftruncate64(fd, length);
}

int flock(int fd, int operation) {
    static int (*real)(int, int);
    if (!real) {
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    }
    before_write();
    return real(fd, operation);
}

static void log_open(const char* path, int flags) {
    const char* log = getenv("FAULT_OPEN_LOG");
    struct stat st;
    /* O_NOFOLLOW fails on a link, opening nothing */
    const int at_flags = (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
    if (!log || (flags & O_ACCMODE) == O_RDONLY || fstatat(AT_FDCWD, path, &st, at_flags) != 0 ||
        S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        return;
    }
    FILE* f = fopen(log, "a");
    if (f) {
        fprintf(f, "%s\n", path);
        fclose(f);
    }
}

/* After the program's first look at the name, before it looks again. */
static void swap_after_look(const char* path) {
    static int done = 0;
    const char* name = getenv("FAULT_SWAP_NAME");
    const char* with = getenv("FAULT_SWAP_WITH");
    if (!name || !with || !*with || strcmp(path, name) != 0 ||
        __atomic_exchange_n(&done, 1, __ATOMIC_SEQ_CST)) {
        return;
    }
    if (renameat2(AT_FDCWD, name, AT_FDCWD, with, RENAME_EXCHANGE) != 0) {
        fprintf(stderr, "fault shim: the swap failed\n");
    }
}

static int proc_fd_missing(const char* path) {
    return setting("FAULT_NO_PROC") > 0 && strncmp(path, "/proc/self/fd/", 14) == 0;
}

int stat(const char* path, struct stat* st) {
    static int (*real)(const char*, struct stat*);
    if (!real) {
        real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
    }
    const int got = real(path, st);
    swap_after_look(path);
    return got;
}

static int open_mode(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) {
        real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    }
    va_list args;
    va_start(args, flags);
    int mode = open_mode(flags, args);
    va_end(args);
    log_open(path, flags);
    if (proc_fd_missing(path)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = real(path, flags, mode);
    swap_after_look(path);
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int mode = open_mode(flags, args);
    va_end(args);
    return open64(path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) {
        real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
    }
    va_list args;
    va_start(args, flags);
    int mode = open_mode(flags, args);
    va_end(args);
    log_open(path, flags);
    if (proc_fd_missing(path)) {
        errno = ENOENT;
        return -1;
    }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && setting("FAULT_CREATE_EACCES") == 1) {
        errno = EACCES;
        return -1;
    }
    const int fd = real(dir, path, flags, mode);
    swap_after_look(path);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int mode = open_mode(flags, args);
    va_end(args);
    return openat64(dir, path, flags, mode);
}

static int syncfs_failed = 0;

int syncfs(int fd) {
    static int (*real)(int);
    if (!real) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    }
    const int result = real(fd);
    if (result == 0 && setting("FAULT_SYNCFS_EIO") > 0) {
        syncfs_failed = 1;
        errno = EIO;
        return -1;
    }
    return result;
}

/* 1 when fd is the file named by FAULT_FSYNC_EIO_PATH. */
static int is_failing_file(int fd) {
    const char* name = getenv("FAULT_FSYNC_EIO_PATH");
    struct stat named;
    struct stat open_file;
    return name && stat(name, &named) == 0 && fstat(fd, &open_file) == 0 &&
           named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

static int flush_file(int fd, const char* name) {
    static int (*real[2])(int);
    const int which = name[1] == 'd'; /* fdatasync */
    if (!real[which]) {
        real[which] = (int (*)(int))dlsym(RTLD_NEXT, name);
    }
    if (syncfs_failed) {
        return 0;
    }
    const int result = real[which](fd);
    if (result == 0 && is_failing_file(fd)) {
        errno = EIO;
        return -1;
    }
    return result;
}

int fsync(int fd) {
    return flush_file(fd, "fsync");
}

int fdatasync(int fd) {
    return flush_file(fd, "fdatasync");
}

static void force_kind(__fsword_t* kind) {
    const char* forced = getenv("FAULT_FS_KIND");
    if (forced) {
        *kind = (__fsword_t)strtoll(forced, NULL, 0);
    }
}

int fstatfs64(int fd, struct statfs64* kind) {
    static int (*real)(int, struct statfs64*);
    if (!real) {
        real = (int (*)(int, struct statfs64*))dlsym(RTLD_NEXT, "fstatfs64");
    }
    const int result = real(fd, kind);
    if (result == 0) {
        force_kind(&kind->f_type);
    }
    return result;
}

int fstatfs(int fd, struct statfs* kind) {
    static int (*real)(int, struct statfs*);
    if (!real) {
        real = (int (*)(int, struct statfs*))dlsym(RTLD_NEXT, "fstatfs");
    }
    const int result = real(fd, kind);
    if (result == 0) {
        force_kind(&kind->f_type);
    }
    return result;
}
