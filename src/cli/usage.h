#pragma once

#include <cstdio>

namespace tunelisk {

void print_usage(std::FILE* out = stdout);    // the help screen
void print_version(std::FILE* out = stdout);  // --version
void print_banner(std::FILE* out = stdout);   // shown when there are no arguments at all

}  // namespace tunelisk
