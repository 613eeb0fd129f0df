#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>

#include "core/terminal_text.h"

namespace tunelisk {

// A write or removal counts as done only once its data is on storage. On a local file system
// whose whole-system flush writes back everything written and reports any write-back error
// since the file was opened, files written one after another are made durable together, which
// costs a fraction of a flush per file; a failure of that flush fails every file it covered,
// since the error is reported once and asking each file again would say nothing. Elsewhere
// (FUSE, network file systems, kinds not known) each file is flushed by itself.
struct written_file {
    int fd;  // a duplicate of the edited file's descriptor, kept until flushed
    dev_t device;
    int batched;          // its file system is flushed whole
    int times_set;        // its times were set back: a flush of its own must also write the inode
    const char* path;     // in paths: a listed name is let go once the loop moves on
    const char* message;  // what a failure prints: the file's name, then the reason
};

// Files held open at most before they are flushed: a bound on the descriptors the edits keep.
constexpr size_t durable_batch_files = 64;

struct durable_edits {
    written_file files[durable_batch_files] = {};
    // The files' names, each opened once and so shorter than PATH_MAX; written as they come.
    char paths[durable_batch_files][PATH_MAX];
    size_t file_count = 0;
    output_kind shown = output_kind::raw;
    int batch_flush = -1;  // whether this kernel's syncfs reports write-back errors; -1: not known
};

// Notes that fd's file, on the file system device, was changed (with times_set, its times set
// back too), and takes fd over; the exit bits of any flush that this made due.
int note_written(durable_edits& d, int fd, dev_t device, int times_set, const char* path,
                 const char* message);
// Flushes every file noted and forgets them; the exit bits: 16 for each file that failed,
// after its message.
int make_durable(durable_edits& d);

}  // namespace tunelisk
