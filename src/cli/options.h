#pragma once

#include <cstdint>
#include <vector>

#include "core/records.h"
#include "core/terminal_text.h"
#include "format/report_format.h"
#include "inspect/inspect_file.h"
#include "tag/tag_edit.h"

namespace tunelisk {

// The options as given, and what decide_scan makes of them.
struct run_settings {
    int view_only = 1;
    int delete_tag = 0;
    int interactive = 0;
    int force = 0;
    int full_scan = 0;
    int json_output = 0;   // -j: one JSON record per file instead of the reports
    int keep_times = 0;    // -P: edits set the file's access and modification times back
    int check_stream = 0;  // -C as given: decide_scan makes it the request's check
    const char* files0_from = nullptr;  // --files0-from: the list of names, "-" standard input
    int summary = 0;                    // --summary: the counts at the end
    const char* user_format = nullptr;  // decoded in place; null when not given
    const char* repair_dir = nullptr;   // -R: the folder that receives the repaired copies
    tag_changes changes;
    report_settings report;    // its output kind is the report's output's
    inspect_request request;   // decided by decide_scan
    int warn_missing_tag = 0;  // decided by decide_scan
    // How text from files and the command line is shown on standard error.
    output_kind message_shown = output_kind::raw;
};

constexpr int options_go_on = -1;

// Reads the options in command-line order into settings. options_go_on when the file loop is
// to run, with the file names at argv[first_file..file_end); otherwise the exit status of a run
// that ended here (-G, -h, or a bad option value, its message printed). -p values are decoded
// in place in argv, and the long options are taken out of it, the words after them moving up.
int read_options(int argc, char** argv, run_settings& settings, int& first_file, int& file_end);

// The decisions made once per run, after the options: the inspection's request (writable,
// depth, rescan, check) and the missing-tag warning. Each is decided here alone.
void decide_scan(run_settings& settings);

// How the scanner will read each argument, found before it runs, so that a run can be refused
// before anything happens; the long options are read from it too, so they stand exactly where
// the scanner takes options (before "--", and before the first file name under POSIXLY_CORRECT).
enum argument_role : uint8_t { file_word = 0, option_word, option_value, options_end };

// The role of each of the argc words (argv[0] a file_word), as getopt will read them; the known
// long options, which it never sees, are option words, and the next word one's value when it
// takes one without '='.
std::vector<uint8_t> read_roles(int argc, char** argv);

// getopt's option string, made from the option table.
const char* scanner_letters();

}  // namespace tunelisk
