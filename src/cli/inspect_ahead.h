#pragma once

#include <cstdint>
#include <memory>

#include "core/byte_stream.h"
#include "core/records.h"

namespace tunelisk {

// One file as the loop needs it: how its open went and, when it opened, what was found.
struct inspected_file {
    media_file file;
    int opened;      // open_file_stream's result
    int open_errno;  // errno after a failed open
    int read_errno;  // stream_error after the inspection
};

// inspected_file.opened of a file a reader gave back, for want of memory or a descriptor: the
// loop inspects it itself, as a run without readers would.
constexpr int inspect_in_loop = -3;

// Opens path on s, for writing unless the run only views, reading through a buffer of
// buffer_bytes; out.opened, or 0 with the record started. Then inspect_opened inspects it to the
// run's depth; the stream stays open.
int open_for_inspection(byte_stream& s, const char* path, const run_settings& settings,
                        inspected_file& out, int64_t buffer_bytes = stream_buffer_bytes);
void inspect_opened(byte_stream& s, const run_settings& settings, inspected_file& out);

// Reader threads that open and inspect the files of a view run ahead of the loop, each on a
// stream of its own, so that the reads of many files are in flight at once. The loop takes
// the records in the order of the names, so every report and message keeps its place whatever
// finishes first. The records are read-only: each file is closed once it is inspected.
struct inspect_ahead;
struct inspect_ahead_deleter {
    void operator()(inspect_ahead* a) const;  // stops the readers and waits for them
};
using inspect_ahead_ptr = std::unique_ptr<inspect_ahead, inspect_ahead_deleter>;

// Enough readers to keep a disk's queue busy (16 left a cold library a fifth slower than 32
// processes at once), each with a buffer half the usual size, so that all of them together
// (4 MiB) stay well inside the memory a run may use. One file has nothing to overlap.
constexpr int reader_thread_limit = 32;
constexpr int64_t reader_buffer_bytes = int64_t{128} * 1024;

// Starts up to thread_count readers over paths[0..count); null when none could start, and the
// loop then inspects the files itself.
inspect_ahead_ptr start_inspecting(const run_settings& settings, char* const* paths, int count,
                                   int thread_count);
// Waits until file n (0-based) is inspected and moves its record to out; n counts up by one.
void take_inspected(inspect_ahead& a, int n, inspected_file& out);

}  // namespace tunelisk
