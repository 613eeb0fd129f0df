#pragma once

#include "core/records.h"

namespace tunelisk {

// Completes the check of a file the run checks (-C), once it is scanned: adds what the layout
// and the encoder header show to the walk's problems, puts them in the report's order, and gives
// the verdict that every report of the check reads.
void finish_check(media_file& file);

}  // namespace tunelisk
