#include "cli/durable_edits.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/exit_bits.h"

namespace tunelisk {

namespace {

int flush_alone(const durable_edits& d, const written_file& f) {
    if (fdatasync(f.fd) == 0) {
        return 0;
    }
    print_naming(stderr, d.shown, f.message, f.path, std::strerror(errno));
    return exit_write_failed;
}

}  // namespace

int note_written(durable_edits& d, int fd, dev_t device, const char* path, const char* message) {
    try {
        d.files.push_back({fd, device, path, message});
    } catch (const std::bad_alloc&) {
        // No room to hold it: this one is flushed now, alone.
        const written_file now = {fd, device, path, message};
        const int status = make_durable(d) | flush_alone(d, now);
        (void)close(fd);
        return status;
    }
    return d.files.size() >= durable_batch_files ? make_durable(d) : 0;
}

int make_durable(durable_edits& d) {
    int status = 0;
    for (size_t i = 0; i < d.files.size(); ++i) {
        const written_file& first = d.files[i];
        if (first.fd < 0) {
            continue;  // flushed with an earlier file's file system
        }
        // syncfs reports a write-back error of the file system since this file was opened.
        const int whole = syncfs(first.fd) == 0;
        for (size_t j = i; j < d.files.size(); ++j) {
            written_file& f = d.files[j];
            if (f.fd < 0 || f.device != first.device) {
                continue;
            }
            if (!whole) {
                status |= flush_alone(d, f);
            }
            (void)close(f.fd);  // a duplicate: the file's own close was checked
            f.fd = -1;
        }
    }
    d.files.clear();
    return status;
}

}  // namespace tunelisk
