#pragma once

#include <cstdio>

#include "core/records.h"
#include "core/terminal_text.h"

namespace tunelisk {

// The check's lines for a checked file (-C): "NAME: ok", "NAME: repairable" or "NAME: damaged" as
// its verdict says, and a line per problem, two spaces in; the name shown as that output shows
// names.
void print_check_lines(const media_file& file, std::FILE* out, output_kind shown);

// What a problem's line says after its offset, into text; snprintf's result.
int describe_problem(const check_problem& p, char* text, size_t size);
// The problem's code as -j names it.
const char* problem_code_name(problem_code code);
// The problem's class, and the check's verdict, as -j names them.
const char* problem_class_name(problem_class kind);
const char* verdict_name(check_verdict verdict);

}  // namespace tunelisk
