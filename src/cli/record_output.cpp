#include "cli/record_output.h"

#include <unistd.h>

#include <cerrno>

namespace tunelisk {

namespace {

// Gathered before a write, as the standard stream's own buffer did.
constexpr size_t gathered_bytes = size_t{16} * 1024;

ssize_t append_record_bytes(void* cookie, const char* bytes, size_t n) {
    static_cast<record_output*>(cookie)->pending.append(bytes, n);
    return static_cast<ssize_t>(n);
}

int write_pending(record_output& o) {
    if (o.failed_errno != 0) {
        o.pending.clear();
        return o.failed_errno;
    }
    size_t done = 0;
    while (done < o.pending.size()) {
        const ssize_t put = write(1, o.pending.data() + done, o.pending.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            o.failed_errno = put == 0 ? EIO : errno;
            break;
        }
        done += static_cast<size_t>(put);
    }
    o.pending.clear();
    return o.failed_errno;
}

}  // namespace

int open_record_output(record_output& o) {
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
