#pragma once

#include <cstdio>

#include "cli/options.h"
#include "core/records.h"

namespace tunelisk {

// -R: writes the repaired copy of a checked file into settings.repair_dir, never over a file,
// and reports it on out (its text block or JSON record); the exit bits: 16 when no copy could be
// written, 64 when the copy is still damaged. The input's stream is only read.
int repair_to_copy(const run_settings& settings, media_file& file, std::FILE* out);

}  // namespace tunelisk
