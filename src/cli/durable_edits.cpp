#include "cli/durable_edits.h"

#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/progress.h"
#include "core/exit_bits.h"

namespace tunelisk {

namespace {

// fstatfs's f_type of the file systems whose syncfs writes back every dirty page and inode of
// the file system and commits its journal, so that one call makes all the run's edits durable.
// FUSE, NFS and SMB are left out on purpose: there syncfs may return 0 without asking the server
// to flush anything. A kind not listed gets a flush per file.
// clang-format off
constexpr uint32_t whole_flush_kinds[] = {
    0x0000EF53,  // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0xF2F52010,  // f2fs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0xCA451A4E,  // bcachefs
    0x01021994,  // tmpfs: nothing to write back
    0x858458F6,  // ramfs: nothing to write back
};
// clang-format on

int flushed_whole(uint32_t kind) {
    for (uint32_t known : whole_flush_kinds) {
        if (known == kind) {
            return 1;
        }
    }
    return 0;
}

// syncfs reports a write-back error only from Linux 5.8 on; before, it returns 0 whatever failed.
int syncfs_reports_errors() {
    struct utsname system;
    if (uname(&system) != 0) {
        return 0;
    }
    char* rest = nullptr;
    const long major = std::strtol(system.release, &rest, 10);
    const long minor = *rest == '.' ? std::strtol(rest + 1, nullptr, 10) : 0;
    return major > 5 || (major == 5 && minor >= 8);
}

int may_batch(durable_edits& d, int fd) {
    if (d.batch_flush < 0) {
        d.batch_flush = syncfs_reports_errors();
    }
    struct statfs kind;
    return d.batch_flush && fstatfs(fd, &kind) == 0 &&
           flushed_whole(static_cast<uint32_t>(kind.f_type));
}

int report_lost(const durable_edits& d, const written_file& f, int error) {
    print_naming(message_stream(), d.shown, f.message, f.path, std::strerror(error));
    return exit_write_failed;
}

// fdatasync leaves out the times, which are part of what -P must keep.
int flush_alone(const durable_edits& d, const written_file& f) {
    if ((f.times_set ? fsync(f.fd) : fdatasync(f.fd)) == 0) {
        return 0;
    }
    return report_lost(d, f, errno);
}

// Flushes the file system of d.files[first] once, then closes every batched file on it; each of
// them is reported when the flush failed. syncfs on the earliest opened of them reports any
// write-back error of the file system since then, which covers the writes to all of them.
int flush_file_system(durable_edits& d, size_t first) {
    const dev_t device = d.files[first].device;
    const int error = syncfs(d.files[first].fd) == 0 ? 0 : errno;
    int status = 0;
    for (size_t i = first; i < d.file_count; ++i) {
        written_file& f = d.files[i];
        if (f.fd < 0 || !f.batched || f.device != device) {
            continue;
        }
        if (error != 0) {
            status |= report_lost(d, f, error);
        }
        (void)close(f.fd);  // a duplicate: the file's own close was checked
        f.fd = -1;
    }
    return status;
}

}  // namespace

int note_written(durable_edits& d, int fd, dev_t device, int times_set, const char* path,
                 const char* message) {
    // A full batch is flushed first, so that no file is ever left without a place.
    const int status = d.file_count == durable_batch_files ? make_durable(d) : 0;
    char* kept = d.paths[d.file_count];
    (void)std::snprintf(kept, PATH_MAX, "%s", path);  // cut only if it could not be opened
    d.files[d.file_count++] = {fd, device, may_batch(d, fd), times_set, kept, message};
    return status;
}

int make_durable(durable_edits& d) {
    int status = 0;
    for (size_t i = 0; i < d.file_count; ++i) {
        written_file& f = d.files[i];
        if (f.fd < 0) {
            continue;  // flushed with an earlier file's file system
        }
        if (f.batched) {
            status |= flush_file_system(d, i);
            continue;
        }
        status |= flush_alone(d, f);
        (void)close(f.fd);
        f.fd = -1;
    }
    d.file_count = 0;
    return status;
}

}  // namespace tunelisk
