#pragma once

#include <cstdio>

#include "core/records.h"
#include "format/repair_report.h"

namespace tunelisk {

// One JSON object on one line for an inspected file: tag bytes read as Latin-1, every string in
// UTF-8 with control characters escaped.
void print_json_record(const media_file& file, std::FILE* out = stdout);
// The record of -R for one file: {"file", "repair": {"copy", "changes", "before", "after"}}.
void print_json_repair(const media_file& input, const repair_result& r, std::FILE* out = stdout);
// The line for a file that could not be opened or read.
void print_json_error(const char* path, const char* reason, std::FILE* out = stdout);

}  // namespace tunelisk
