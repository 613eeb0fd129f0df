#include "core/byte_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace tunelisk {

namespace {

void reset_window(byte_stream& s, int64_t offset) {
    s.data_start = offset;
    s.data_fill = 0;
    s.index = 0;
    s.next_read_bytes = first_read_bytes;
}

// 0, or -1 with errno ENOMEM when the buffer cannot be had.
int use_buffer(byte_stream& s, int64_t buffer_bytes) {
    if (!s.buffer || s.buffer_bytes != buffer_bytes) {
        s.buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(buffer_bytes)]);
        s.buffer_bytes = s.buffer ? buffer_bytes : 0;
    }
    s.data = s.buffer.get();
    s.read_errno = 0;
    reset_window(s, 0);
    if (!s.buffer) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

int64_t read_file(int fd, uint8_t* to, int64_t at, int64_t want) {
    ssize_t got;
    do {
        got = pread(fd, to, static_cast<size_t>(want), at);
    } while (got < 0 && errno == EINTR);
    return got;
}

// 1 when every page of [at, at + n) is in the page cache. A read that asks not to wait also
// stops, with the data cached, at a page that only asks the kernel to read ahead: the run would
// then start its readers for nothing.
int all_cached(int fd, int64_t at, int64_t n) {
    constexpr int64_t page = 4096;  // mincore's unit on every architecture the program builds for
    constexpr int64_t most_pages = stream_buffer_bytes / page + 2;
    const int64_t start = at / page * page;
    const int64_t length = at + n - start;
    if (n <= 0 || length > most_pages * page) {
        return 0;
    }
    void* map = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, start);
    if (map == MAP_FAILED) {
        return 0;
    }
    unsigned char resident[most_pages] = {};
    int cached = mincore(map, static_cast<size_t>(length), resident) == 0;
    for (int64_t i = 0; cached && i < (length + page - 1) / page; ++i) {
        cached = resident[i] & 1;
    }
    (void)munmap(map, static_cast<size_t>(length));
    return cached;
}

// A read that asks not to wait: what the page cache holds is read at once; a read that would
// wait (or a file system that cannot tell) is noted in read_waited and then done as a plain read.
int64_t load_without_waiting(byte_stream& s, int64_t at, int64_t want) {
    iovec into = {s.buffer.get(), static_cast<size_t>(want)};
    ssize_t got;
    do {
        got = preadv2(s.fd, &into, 1, at, RWF_NOWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno != EAGAIN && errno != EOPNOTSUPP) {
        return got;  // the read itself failed, as a plain read would
    }
    const int64_t have = got > 0 ? got : 0;
    if (got >= 0 && (have == want || at + have >= s.open_size)) {
        return have;  // all there, or the end of the file
    }
    const int cannot_tell = got < 0 && errno == EOPNOTSUPP;
    if (cannot_tell || !all_cached(s.fd, at + have, std::min(want, s.open_size - at) - have)) {
        s.read_waited = 1;
        s.probe_waits = 0;
    }
    const int64_t rest = read_file(s.fd, s.buffer.get() + have, at + have, want - have);
    if (rest < 0) {
        return have > 0 ? have : rest;  // the next read meets the error again
    }
    return have + rest;
}

// Up to want bytes at offset `at` into the buffer: the count, 0 at the end, or -1 with errno set.
int64_t load(byte_stream& s, int64_t at, int64_t want) {
    if (s.fd < 0) {
        const int64_t size = s.memory ? static_cast<int64_t>(s.memory->size()) : 0;
        const int64_t got = std::clamp<int64_t>(size - at, 0, want);
        if (got > 0) {
            std::memcpy(s.buffer.get(), s.memory->data() + at, static_cast<size_t>(got));
        }
        return got;
    }
    if (s.probe_waits) {
        return load_without_waiting(s, at, want);
    }
    return read_file(s.fd, s.buffer.get(), at, want);
}

// The buffer's bytes before `before` the watch has not seen yet, up to its range's end.
void show_before(byte_stream& s, int64_t before) {
    byte_watch& w = *s.watch;
    const int64_t end = std::min({s.data_start + s.data_fill, w.until, before});
    if (w.seen_to >= s.data_start && w.seen_to < end) {
        w.see(w, s.data + (w.seen_to - s.data_start), end - w.seen_to);
        w.seen_to = end;
    }
}

void show_window(byte_stream& s) {
    show_before(s, s.data_start + s.data_fill);
}

// Where a watched stream reads on from the buffer's end: up to a page before it, so that the
// copy's source lies half a page ahead of its target within a page. A source just behind the
// target (as a page-aligned read into the buffer puts it) makes the kernel's copy stall on
// loads that seem to hit the stores before them: the whole walk then took 40% longer.
// Only a read of several pages goes back: a small one would then move on by little.
int64_t copy_friendly_start(const byte_stream& s, int64_t want) {
    constexpr int64_t page = 4096;
    const int64_t end = s.data_start + s.data_fill;
    if (want < 4 * page) {
        return end;
    }
    const auto target = static_cast<int64_t>(reinterpret_cast<uintptr_t>(s.buffer.get()) % page);
    const int64_t back = ((end - target - page / 2) % page + page) % page;
    return end - std::min(back, s.data_fill);
}

// Loads the bytes at the current position; 1 when at least one byte is there. After a failed
// read the stream ends there, so that no reader takes the rest of the file for what follows.
// A watched stream whose position lies past the buffer's end loads from that end on, buffer
// after buffer, so that the watch sees the bytes between.
int refill(byte_stream& s) {
    for (;;) {
        if (s.read_errno != 0 || !s.buffer) {
            return 0;
        }
        if (s.abandon != nullptr && s.abandon->load(std::memory_order_relaxed) != 0) {
            s.read_errno = ECANCELED;
            return 0;
        }
        const int64_t at = s.data_start + s.index;
        const int64_t want = std::min(s.next_read_bytes, s.buffer_bytes);
        int64_t from = at;
        if (s.watch != nullptr) {
            show_window(s);
            from = s.index > s.data_fill ? copy_friendly_start(s, want) : at;
        }
        const int64_t got = load(s, from, want);
        if (got < 0) {
            s.read_errno = errno;
        }
        s.data_start = from;
        s.index = at - from;
        s.data_fill = got > 0 ? got : 0;
        s.next_read_bytes = std::min(want * 2, s.buffer_bytes);
        if (s.index < s.data_fill || s.data_fill == 0) {
            return s.index < s.data_fill;
        }
    }
}

// Before a search reads on: a hole holds only zero bytes, so a search for another byte moves to
// the data after it rather than reading its zeros. 1 when nothing but a hole is left.
int skip_hole(byte_stream& s) {
    if (s.fd < 0 || !s.may_hold_holes || s.read_errno != 0 || s.watch != nullptr) {
        return 0;
    }
    const int64_t at = s.data_start + s.index;
    const off_t data = lseek(s.fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
        return errno == ENXIO ? 1 : 0;  // ENXIO: at or past the end, or a hole to the end
    }
    if (data > at) {
        const int64_t grown = s.next_read_bytes;
        reset_window(s, data);
        s.next_read_bytes = grown;
    }
    return 0;
}

}  // namespace

// A reader has nothing to report from the close; a writer calls close_stream itself.
byte_stream::~byte_stream() {
    (void)close_stream(*this);
}

namespace {

// A descriptor of a regular file opened with flags, or -1 with errno set, or not_regular_file.
// O_NONBLOCK so that a FIFO cannot stall the open; it is refused anyway.
int open_regular(const char* path, int flags, struct stat& st) {
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        int e = errno;
        (void)close(fd);  // the fstat error is the one reported
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        (void)close(fd);  // refused before any read
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        return not_regular_file;
    }
    return fd;
}

// Another node took the name between the two opens.
constexpr int name_taken = -3;

// The open file's own inode for reading and writing, whatever its name now points to; -1 with
// errno set, or name_taken. Where /proc is not mounted the name is opened again, never through
// a symbolic link, and must lead to the same inode.
int reopen_writable(int fd, const char* path, const struct stat& st) {
    constexpr int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    char own[32];
    (void)std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    int writable = open(own, flags);
    if (writable >= 0 || errno != ENOENT) {
        return writable;  // EACCES and EROFS as an open of the name gives them
    }
    writable = open(path, flags | O_NOFOLLOW);
    if (writable < 0) {
        return -1;
    }
    struct stat now;
    if (fstat(writable, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        (void)close(writable);  // never written: nothing to report
        return name_taken;
    }
    return writable;
}

// A descriptor for writing of a regular file; as open_regular. Opening some devices read-write
// acts on them, so the name is opened only for reading until its descriptor shows a regular
// file, and the file written is the one that showed it.
int open_writable(const char* path, struct stat& st) {
    const int readable = open_regular(path, O_RDONLY, st);
    if (readable < 0) {
        return readable;
    }
    const int writable = reopen_writable(readable, path, st);
    if (writable == name_taken) {
        // The file checked stays open, read-only: the edit's check finds that its name has
        // moved on and refuses, as after any other swap.
        return readable;
    }
    const int e = errno;
    (void)close(readable);  // read-only and unread: nothing to report
    errno = e;
    return writable;
}

}  // namespace

int open_file_stream(byte_stream& s, const char* path, int writable, int64_t buffer_bytes) {
    (void)close_stream(s);  // opened for an earlier file that its caller is done with
    // Taken first, so that a run short of memory opens nothing it cannot read.
    if (use_buffer(s, std::max<int64_t>(buffer_bytes, 1)) != 0) {
        return -1;
    }
    struct stat st;
    const int fd = writable ? open_writable(path, st) : open_regular(path, O_RDONLY, st);
    if (fd < 0) {
        return fd;
    }
    // O_NONBLOCK stays: it has no effect on regular files, and clearing it costs two calls.
    s.fd = fd;
    s.open_size = st.st_size;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.open_times = {st.st_atim, st.st_mtim};
    s.open_change_time = st.st_ctim;
    // A file system that counts no blocks (some keep tiny files inline) is asked as before.
    s.may_hold_holes = st.st_blocks < (st.st_size + 511) / 512;
    s.memory = nullptr;
    return 0;
}

int close_stream(byte_stream& s) {
    int result = 0;
    if (s.fd >= 0) {
        result = close(s.fd);
    }
    s.fd = -1;
    s.memory = nullptr;
    s.read_errno = 0;
    reset_window(s, 0);
    return result;
}

int open_memory_stream(byte_stream& s, std::vector<uint8_t>& bytes, int64_t buffer_bytes) {
    (void)close_stream(s);
    if (use_buffer(s, std::max<int64_t>(buffer_bytes, 1)) != 0) {
        return -1;
    }
    s.memory = &bytes;
    return 0;
}

int next_byte(byte_stream& s) {
    if (s.index >= s.data_fill && !refill(s)) {
        return end_of_stream;
    }
    return s.data[s.index++];
}

int skip_to_byte(byte_stream& s, uint8_t value) {
    for (;;) {
        if (s.index >= s.data_fill && value != 0 && skip_hole(s) != 0) {
            return 0;
        }
        if (s.index >= s.data_fill && !refill(s)) {
            return 0;
        }
        const uint8_t* from = s.data + s.index;
        const void* hit = std::memchr(from, value, static_cast<size_t>(s.data_fill - s.index));
        if (hit != nullptr) {
            s.index += static_cast<const uint8_t*>(hit) - from;
            return 1;
        }
        s.index = s.data_fill;
    }
}

int64_t read_bytes(byte_stream& s, uint8_t* to, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        if (s.index >= s.data_fill && !refill(s)) {
            break;
        }
        int64_t take = std::min(n - done, s.data_fill - s.index);
        std::memcpy(to + done, s.data + s.index, static_cast<size_t>(take));
        s.index += take;
        done += take;
    }
    return done;
}

int skip_to(byte_stream& s, int64_t offset) {
    if (offset < 0) {
        return -1;
    }
    const int64_t window_end = s.data_start + s.data_fill;
    if (offset >= s.data_start && (offset <= window_end || s.watch != nullptr)) {
        s.index = offset - s.data_start;  // a watched stream reads on from the window's end
        return 0;
    }
    // A step back before what the watch has seen reads those bytes again: showing the window
    // now would show the watch bytes past the step that the walk has not reached.
    if (s.watch != nullptr && offset > s.watch->seen_to) {
        show_window(s);
    }
    // A skip past the window's end by no more than a step is a walk reading on, not a seek: keep
    // the read size growing, or every refill of the full scan would start small again.
    const int64_t grown = s.next_read_bytes;
    reset_window(s, offset);
    if (offset > window_end && offset - window_end <= s.longest_step_bytes) {
        s.next_read_bytes = grown;
    }
    return 0;
}

int skip_forward(byte_stream& s, int64_t count) {
    return skip_to(s, position(s) + count);
}

int64_t position(const byte_stream& s) {
    return s.data_start + s.index;
}

void show_watch_to(byte_stream& s, int64_t offset) {
    if (s.watch != nullptr) {
        show_before(s, offset);
    }
}

void finish_watch(byte_stream& s) {
    show_window(s);
    if (s.watch->seen_to < s.watch->until && skip_to(s, s.watch->until) == 0) {
        (void)refill(s);  // shows every buffer on the way; the range's end may be the file's
        show_window(s);
    }
}

int64_t pass_hole(byte_stream& s, int64_t limit) {
    // Only where the buffer is used up: a watched stream past its end still owes the watch the
    // bytes between, which the next refill reads.
    if (!s.may_hold_holes || s.fd < 0 || s.read_errno != 0 || s.index != s.data_fill) {
        return 0;
    }
    const int64_t at = s.data_start + s.index;
    byte_watch* w = s.watch;
    if (at >= limit || (w != nullptr && w->see_zeros == nullptr)) {
        return 0;
    }
    if (w != nullptr) {
        show_window(s);
        if (w->seen_to < std::min(at, w->until)) {
            return 0;
        }
    }
    const off_t data = lseek(s.fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
        return 0;  // no answer: the reads go on through whatever is there
    }
    // ENXIO: a hole from here to the end of the file.
    const int64_t to = data < 0 ? limit : std::min<int64_t>(data, limit);
    if (to <= at) {
        return 0;
    }
    if (w != nullptr && std::min(to, w->until) > w->seen_to) {
        const int64_t end = std::min(to, w->until);
        w->see_zeros(*w, end - w->seen_to);
        w->seen_to = end;
    }
    const int64_t grown = s.next_read_bytes;
    reset_window(s, to);
    s.next_read_bytes = grown;
    return to - at;
}

void hint_sequential(byte_stream& s) {
    if (s.fd >= 0) {
        (void)posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // the reads work without it
    }
}

int stream_error(const byte_stream& s) {
    return s.read_errno;
}

int64_t stream_size(const byte_stream& s) {
    if (s.fd < 0) {
        if (!s.memory) {
            errno = EBADF;
            return -1;
        }
        return static_cast<int64_t>(s.memory->size());
    }
    struct stat st;
    if (fstat(s.fd, &st) != 0) {
        return -1;
    }
    return st.st_size;
}

int64_t size_at_open(const byte_stream& s) {
    return s.fd < 0 ? stream_size(s) : s.open_size;
}

namespace {

int write_memory(std::vector<uint8_t>& bytes, int64_t offset, const uint8_t* from, int64_t n) {
    if (bytes.size() < static_cast<size_t>(offset + n)) {
        bytes.resize(static_cast<size_t>(offset + n));
    }
    std::memcpy(bytes.data() + offset, from, static_cast<size_t>(n));
    return 0;
}

int write_file(int fd, int64_t offset, const uint8_t* from, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        ssize_t put = pwrite(fd, from + done, static_cast<size_t>(n - done), offset + done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (put == 0) {
                errno = EIO;
            }
            return -1;
        }
        done += put;
    }
    return 0;
}

// 0 when a write or truncation at offset can go ahead; -1 with errno set.
int can_change(const byte_stream& s, int64_t offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    if (s.fd < 0 && !s.memory) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

}  // namespace

int write_at(byte_stream& s, int64_t offset, const uint8_t* from, int64_t n) {
    if (can_change(s, offset) != 0) {
        return -1;
    }
    const int64_t keep = position(s);
    int result =
        s.fd < 0 ? write_memory(*s.memory, offset, from, n) : write_file(s.fd, offset, from, n);
    reset_window(s, keep);
    return result;
}

int truncate_stream(byte_stream& s, int64_t length) {
    if (can_change(s, length) != 0) {
        return -1;
    }
    const int64_t keep = position(s);
    int result = 0;
    if (s.fd < 0) {
        s.memory->resize(static_cast<size_t>(length));
    } else {
        result = ftruncate(s.fd, length);
    }
    reset_window(s, keep);
    return result;
}

int lock_stream(byte_stream& s) {
    // Other editors hold the lock for a write or two; one that keeps it longer is reported.
    constexpr int lock_tries = 500;
    constexpr timespec lock_pause = {0, 10L * 1000 * 1000};
    reset_window(s, position(s));
    if (s.fd < 0) {
        return 0;
    }
    for (int tries = 0;; ++tries) {
        if (flock(s.fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || tries == lock_tries) {
            return -1;
        }
        (void)nanosleep(&lock_pause, nullptr);  // an early wake-up only tries sooner
    }
}

int keep_descriptor(byte_stream& s) {
    if (s.fd < 0) {
        errno = 0;
        return -1;
    }
    const int kept = fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) {
        // The lock ends with the edit, not with the flush: the same name may come again.
        (void)flock(kept, LOCK_UN);
    }
    return kept;
}

int sync_stream(byte_stream& s, int with_times) {
    if (s.fd < 0) {
        return 0;
    }
    return with_times ? fsync(s.fd) : fdatasync(s.fd);  // fdatasync need not write the times
}

int stream_is_at(const byte_stream& s, const char* path, int64_t& size_bytes) {
    if (s.fd < 0) {
        size_bytes = stream_size(s);
        return size_bytes < 0 ? -1 : 1;
    }
    // One fstat tells both the size and the identity.
    struct stat open_file;
    if (fstat(s.fd, &open_file) != 0) {
        return -1;
    }
    size_bytes = open_file.st_size;
    struct stat named;
    if (stat(path, &named) != 0) {
        return 0;
    }
    return named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

int read_stream_times(const byte_stream& s, stream_times& times) {
    times = {};
    if (s.fd < 0) {
        return 0;
    }
    times = s.open_times;
    return 0;
}

int set_stream_times(byte_stream& s, const stream_times& times) {
    if (s.fd < 0) {
        return 0;
    }
    const timespec both[2] = {times.access, times.modification};
    return futimens(s.fd, both);
}

}  // namespace tunelisk
