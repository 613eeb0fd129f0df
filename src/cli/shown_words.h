#pragma once

#include <cstdio>
#include <initializer_list>

#include "core/terminal_text.h"

namespace tunelisk {

// Prints a fixed message whose "%s" stand, in order, for texts from the command line or the file
// system, each shown as that output shows a file's name, so that no byte of theirs can act on a
// terminal.
void print_shown(std::FILE* out, output_kind kind, const char* message,
                 std::initializer_list<const char*> values);

}  // namespace tunelisk
