#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "cli/options.h"
#include "core/records.h"

namespace tunelisk {

struct copy_target;

// A copy begun while its input is checked, once what the check has seen before its walk (junk
// in front, a varying rate with no header, a broken tag CRC) makes the copy certain: the walk's
// frames are written as they pass, so the input is read once. Any other file is copied after its
// check. What no repair takes is removed.
struct repair_sink : frames_sink {
    const run_settings* settings = nullptr;
    std::unique_ptr<copy_target> begun;  // under its temporary name, or null
    const media_file* begun_for = nullptr;
    int64_t frames_at = 0;  // where the frames go in the copy
    int64_t taken = 0;      // their bytes so far
    int failed_errno = 0;   // the first write that failed

    repair_sink();
    repair_sink(const repair_sink&) = delete;
    repair_sink& operator=(const repair_sink&) = delete;
    ~repair_sink();
};
void start_repair_sink(repair_sink& sink, const run_settings& settings);
// Removes a copy begun for a file that is not repaired after all: one that could not be read.
void drop_begun_copy(repair_sink& sink);

// -R: writes the repaired copy of a checked file into settings.repair_dir, never over a file,
// and reports it on out (its text block or JSON record); the exit bits: 16 when no copy could be
// written, 64 when the copy is still damaged. The input's stream is only read. A copy the sink
// began for the file is finished, or removed.
int repair_to_copy(const run_settings& settings, media_file& file, repair_sink& sink,
                   std::FILE* out);

}  // namespace tunelisk
