#pragma once

#include "core/records.h"

namespace tunelisk {

// Completes the check of a file the run checks (-C), once it is scanned: adds what the layout
// and the encoder header show to the walk's problems, and puts them in the report's order.
void finish_check(media_file& file);

}  // namespace tunelisk
