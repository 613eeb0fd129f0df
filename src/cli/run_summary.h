#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// What became of the names a run took, for --summary; each count is one that jq reads off the
// run's -j records.
struct run_tally {
    int64_t files = 0;  // every name taken, a listed empty one aside
    int64_t ok = 0;     // the check's verdicts, with -C
    int64_t repairable = 0;
    int64_t damaged = 0;    // a file with no stream among them
    int64_t unread = 0;     // not opened, or not read whole
    int64_t no_stream = 0;  // scanned, and no MPEG audio found
    int64_t vbr = 0;
    int64_t seconds = 0;  // the files' playing times, in whole seconds each
};

// Counts a file that was inspected; scanned when the run looked for its stream, checked with -C.
void count_inspected(run_tally& tally, const media_file& file, int scanned, int checked);

// The summary line without "tunelisk: " and the newline, into text; its length.
size_t summary_text(const run_tally& tally, char* text, size_t text_bytes);

}  // namespace tunelisk
