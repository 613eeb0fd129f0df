#pragma once

#include <cstdio>

namespace tunelisk {

extern const char authorship_text[];

void print_usage(std::FILE* out = stdout);   // the help screen
void print_banner(std::FILE* out = stdout);  // shown when there are no arguments at all

}  // namespace tunelisk
