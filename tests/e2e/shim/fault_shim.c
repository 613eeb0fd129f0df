/* Loaded with LD_PRELOAD into the program under test, to make the world misbehave on cue.
 * Only regular files are touched; each fault is set by an environment variable:
 *   FAULT_READ_AT=N       reads of a regular file fail with EIO from offset N on
 *   FAULT_READS_WAIT=1    reads of a regular file that ask not to wait (RWF_NOWAIT) find
 *                         nothing in the page cache: EAGAIN, and mincore agrees
 *   FAULT_WRITE_AFTER=N   after N bytes written to regular files, one write fails with EIO
 *   FAULT_BEFORE_WRITE=sh a shell command run once, before the first flock, pwrite or ftruncate
 *   FAULT_PAUSE_MS=N      a pause after that point, before the call goes on
 *   FAULT_OPEN_LOG=path   each open for writing of something that is not a regular file
 *                         appends its name to this file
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

ssize_t pwrite64(int fd, const void* from, size_t count, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    static long long written = 0;
    static int failed = 0;
    if (!real) {
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
    }
    if (!is_regular(fd)) {
        return real(fd, from, count, offset);
    }
    before_write();
    long long limit = setting("FAULT_WRITE_AFTER");
    if (limit >= 0 && !failed) {
        if (written >= limit) {
            failed = 1;
            errno = EIO;
            return -1;
        }
        if (written + (long long)count > limit) {
            count = (size_t)(limit - written);
        }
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
    if (!log || (flags & O_ACCMODE) == O_RDONLY || stat(path, &st) != 0 || S_ISREG(st.st_mode)) {
        return;
    }
    FILE* f = fopen(log, "a");
    if (f) {
        fprintf(f, "%s\n", path);
        fclose(f);
    }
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
    return real(path, flags, mode);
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
    return real(dir, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int mode = open_mode(flags, args);
    va_end(args);
    return openat64(dir, path, flags, mode);
}
