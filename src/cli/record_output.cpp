#include "cli/record_output.h"

#include <unistd.h>

#include <cerrno>

namespace tunelisk {

namespace {

// Gathered before a write, as the standard stream's own buffer did.
constexpr size_t gathered_bytes = size_t{16} * 1024;

// Room kept for the pending records from the start, so that gathering them needs no memory
// later: a run short of memory must not lose its reports.
constexpr size_t reserved_bytes = 4 * gathered_bytes;

// Writes the first n pending bytes to descriptor 1 and drops them; the errno of a failure.
int write_first(record_output& o, size_t n) {
    size_t done = 0;
    while (o.failed_errno == 0 && done < n) {
        const ssize_t put = write(1, o.pending.data() + done, n - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            o.failed_errno = put == 0 ? EIO : errno;
            break;
        }
        done += static_cast<size_t>(put);
    }
    o.pending.erase(0, n);
    o.whole_bytes = o.whole_bytes > n ? o.whole_bytes - n : 0;
    return o.failed_errno;
}

// Makes room for `room` pending bytes in all and appends n bytes; 0, or -1 with nothing appended
// when the memory cannot be had. The string's growth throws, and this is the one catch the
// program keeps: the cookie's write runs inside the C library's stream code (fflush calls it),
// whose frames no exception may unwind. The open takes its room through here as well.
int gather(record_output& o, size_t room, const char* bytes, size_t n) {
    try {
        o.pending.reserve(room);
        o.pending.append(bytes, n);
    } catch (...) {
        return -1;
    }
    return 0;
}

ssize_t append_record_bytes(void* cookie, const char* bytes, size_t n) {
    auto& o = *static_cast<record_output*>(cookie);
    if (o.pending.size() + n > o.pending.capacity()) {
        (void)write_first(o, o.whole_bytes);  // the records made so far make room
    }
    if (gather(o, 0, bytes, n) != 0) {
        // A record longer than the room, with no memory to grow it: written torn, not lost.
        (void)write_first(o, o.pending.size());
        if (o.failed_errno == 0 && write(1, bytes, n) != static_cast<ssize_t>(n)) {
            o.failed_errno = errno != 0 ? errno : EIO;
        }
    }
    return static_cast<ssize_t>(n);
}

int write_pending(record_output& o) {
    if (o.failed_errno != 0) {
        o.pending.clear();
        o.whole_bytes = 0;
        return o.failed_errno;
    }
    return write_first(o, o.pending.size());
}

}  // namespace

int open_record_output(record_output& o) {
    if (gather(o, reserved_bytes, "", 0) != 0) {
        return -1;  // reports go to stdout as they are made
    }
    cookie_io_functions_t io = {};
    io.write = append_record_bytes;
    o.records = fopencookie(&o, "w", io);
    o.to_terminal = isatty(1);
    return o.records != nullptr ? 0 : -1;
}

int end_record(record_output& o) {
    if (o.records == nullptr) {
        return 0;
    }
    (void)std::fflush(o.records);  // into pending, which cannot fail
    o.whole_bytes = o.pending.size();
    if (o.to_terminal || o.pending.size() >= gathered_bytes || o.failed_errno != 0) {
        return write_pending(o);
    }
    return 0;
}

int close_record_output(record_output& o) {
    if (o.records == nullptr) {
        return 0;
    }
    (void)std::fflush(o.records);
    const int result = write_pending(o);
    (void)std::fclose(o.records);
    o.records = nullptr;
    return result;
}

}  // namespace tunelisk
