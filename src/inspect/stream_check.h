#pragma once

#include "core/records.h"

namespace tunelisk {

// Completes the check of a file the run checks (-C), once it is scanned: adds what the layout
// and the encoder header show to the walk's problems, puts them in the report's order, and gives
// the verdict that every report of the check reads.
void finish_check(media_file& file);
// What p, one of the file's problems, means for it: junk between frames is damage unless the
// music CRC verified the frames around it.
problem_class class_of(const check_problem& p, const media_file& file);

}  // namespace tunelisk
