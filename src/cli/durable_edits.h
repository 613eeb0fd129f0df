#pragma once

#include <sys/types.h>

#include <vector>

#include "core/terminal_text.h"

namespace tunelisk {

// A write or removal counts as done only once its data is on storage. Files written one after
// another are made durable together, a whole file system at a time, which costs a fraction of a
// flush per file; when that flush fails, each file is flushed alone so that the message names
// the ones that failed.
struct written_file {
    int fd;  // a duplicate of the edited file's descriptor, kept until flushed
    dev_t device;
    const char* path;     // the argument, which lives as long as the run
    const char* message;  // what a failure prints: the file's name, then the reason
};

struct durable_edits {
    std::vector<written_file> files;
    output_kind shown = output_kind::raw;
};

// Files held open at most before they are flushed: a bound on the descriptors the edits keep.
constexpr size_t durable_batch_files = 64;

// Notes that fd's file, on the file system device, was changed, and takes fd over; the exit bits
// of any flush that this made due.
int note_written(durable_edits& d, int fd, dev_t device, const char* path, const char* message);
// Flushes every file noted and forgets them; the exit bits: 16 for each file that failed,
// after its message.
int make_durable(durable_edits& d);

}  // namespace tunelisk
