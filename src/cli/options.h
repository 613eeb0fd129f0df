#pragma once

#include "core/records.h"

namespace tunelisk {

constexpr int options_go_on = -1;

// Reads the options in command-line order into settings. options_go_on when the file loop is
// to run, with first_file the index in argv of the first file name; otherwise the exit status
// of a run that ended here (-G, -h, or a bad option value, its message printed).
// -p values are decoded in place in argv.
int read_options(int argc, char** argv, run_settings& settings, int& first_file);

// The three decisions made once per run, after the options: depth, missing-tag warning, rescan.
// The warning is decided here alone.
void decide_scan(run_settings& settings);

}  // namespace tunelisk
