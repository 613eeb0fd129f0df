#pragma once

#include <cstdint>
#include <vector>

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

// How the scanner will read each argument, found before it runs, so that a run can be refused
// before anything happens; the long options are read from it too, so they stand exactly where
// the scanner takes options (before "--", and before the first file name under POSIXLY_CORRECT).
enum argument_role : uint8_t { file_word = 0, option_word, option_value, options_end };

// The role of each of the argc words (argv[0] a file_word), as getopt will read them.
std::vector<uint8_t> read_roles(int argc, char** argv);

// getopt's option string, made from the option table.
const char* scanner_letters();

}  // namespace tunelisk
