#pragma once

#include "core/records.h"

namespace tunelisk {

// Shows the tag on a full-screen form and merges what is typed into it. Does not return when the
// user types ^C: the terminal is restored and the process ends with status 0.
void run_tag_editor(const char* path, int file_number, int file_count, tag_v1& tag);

}  // namespace tunelisk
