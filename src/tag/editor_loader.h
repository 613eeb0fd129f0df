#pragma once

#include "core/records.h"

namespace tunelisk {

// Loads the editor module on first use and shows the tag on its full-screen form, merging what
// is typed into it. 0; or 1 when the module cannot be loaded, its message printed, with the
// tag untouched. ^C, or a read cut short by a signal, leaves the form with the terminal
// restored; ^C raises SIGINT, whose handler stops the run before the tag is written.
int run_tag_editor(const char* path, int file_number, int file_count, tag_v1& tag);

}  // namespace tunelisk
