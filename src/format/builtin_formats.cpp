#include "format/report_format.h"

namespace tunelisk {

// The runs of spaces line the values up: column 10 in the tag report, column 14 in the
// technical one.
const char file_line_format[] = "File: %F\n";
const char tag_format[] =
    "Title:   %-30t Track: %n\n"
    "Artist:  %a\n"
    "Album:   %-30l Year:  %y\n"
    "Comment: %-30c Genre: %g [%G]\n";
const char technical_format[] =
    "Media Type:  MPEG %2.1v Layer %L\n"
    "Audio:       %r KB/s, %qKHz (%o)\n"
    "Emphasis:    %e\n"
    "CRC:         %E\n"
    "Copyright:   %C\n"
    "Original:    %O\n"
    "Padding:     %p\n"
    "Length:      %m:%02s\n";

}  // namespace tunelisk
