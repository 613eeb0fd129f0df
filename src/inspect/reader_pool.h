#pragma once

#include <cstdint>
#include <memory>

#include "core/records.h"
#include "inspect/file_names.h"
#include "inspect/inspect_file.h"

namespace tunelisk {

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

// Starts up to thread_count readers over the names from first on; null when none could start,
// and the loop then inspects the files itself. The readers take only the names the loop has
// published with names_read, which start_inspecting does once.
inspect_ahead_ptr start_inspecting(const inspect_request& request, const file_names& names,
                                   int64_t first, int thread_count);
// Lets the readers take the names before names_known(names); the loop calls it after take_name.
void names_read(inspect_ahead& a, const file_names& names);
// Waits until file n (from 0, as the names count) is inspected and moves its record to out;
// n counts up by one from the first.
void take_inspected(inspect_ahead& a, int64_t n, inspected_file& out);

}  // namespace tunelisk
