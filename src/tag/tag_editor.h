#pragma once

#include "core/records.h"

namespace tunelisk {

// Shows the tag on a full-screen form and merges what is typed into it. ^C, or a read cut short
// by a signal, leaves the form with the terminal restored; ^C raises SIGINT, whose handler stops
// the run before the tag is written.
void run_tag_editor(const char* path, int file_number, int file_count, tag_v1& tag);

}  // namespace tunelisk
