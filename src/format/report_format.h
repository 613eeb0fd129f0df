#pragma once

#include <cstdio>

#include "core/records.h"
#include "core/terminal_text.h"

namespace tunelisk {

enum class vbr_display : int { word = 0, average = 1, median = 2 };

// What the built-in reports show of a file, from the run's options.
struct report_settings {
    int show_technical = 0;  // -x
    tunelisk::vbr_display vbr_display = tunelisk::vbr_display::word;
    output_kind shown = output_kind::raw;  // how text from files is shown on the report's output
};

extern const char file_line_format[];
extern const char tag_format[];
extern const char technical_format[];

// Raises the run's settings to what the format's conversions need; never lowers them.
void scan_format_needs(const char* format, int& warn_missing_tag, scan_depth& depth,
                       int& rescan_on_vbr, tunelisk::vbr_display display);
// 1 when the format prints what only the check's walk computes (the audio's hash).
int format_needs_check(const char* format);
// Prints the report piece by piece, text values as `shown` displays them. 0, or
// exit_format_too_long after printing the too-long message, for the caller to end the process
// with.
int expand_format(const char* format, const media_file& record, tunelisk::vbr_display display,
                  std::FILE* out = stdout, output_kind shown = output_kind::raw);
// 1 when expand_format ends the run on any file: the format reaches a conversion too long to
// print whatever the file holds.
int format_ends_run(const char* format);

// The built-in reports, used when no format is given.
// Raises the run's settings to what the reports this run can print need, as scan_format_needs;
// `check`: the run checks its files.
void scan_builtin_needs(const report_settings& settings, int check, int& warn_missing_tag,
                        scan_depth& depth, int& rescan_on_vbr);
// Prints the reports that apply to the file, then the check's lines when the file was checked,
// then an empty line; 0, or expand_format's status.
int print_builtin_reports(const report_settings& settings, const media_file& file,
                          std::FILE* out = stdout);

}  // namespace tunelisk
