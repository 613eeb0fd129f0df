#pragma once

#include <cstdio>

#include "core/records.h"

namespace tunelisk {

extern const char file_line_format[];
extern const char tag_format[];
extern const char technical_format[];

// Raises the run's settings to what the format's conversions need; never lowers them.
void scan_format_needs(const char* format, int& warn_missing_tag, scan_depth& depth,
                       int& rescan_on_vbr, tunelisk::vbr_display display);
// Prints the report piece by piece, text values as `shown` displays them. 0, or
// exit_format_too_long after printing the too-long message, for the caller to end the process
// with.
int expand_format(const char* format, const media_file& record, tunelisk::vbr_display display,
                  std::FILE* out = stdout, output_kind shown = output_kind::raw);
// 1 when expand_format ends the run on any file: the format reaches a conversion too long to
// print whatever the file holds.
int format_ends_run(const char* format);

// The built-in reports, used when no format is given.
// Raises the run's settings to what the reports this run can print need.
void scan_builtin_needs(run_settings& settings);
// Prints the reports that apply to the file, then an empty line; 0, or expand_format's status.
int print_builtin_reports(const run_settings& settings, const media_file& file,
                          std::FILE* out = stdout);

}  // namespace tunelisk
