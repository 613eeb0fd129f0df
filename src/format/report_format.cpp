#include "format/report_format.h"

namespace tunelisk {
// placeholder until report rendering lands
const char file_line_format[] = "File: %F\n";
const char tag_format[] = "";
const char technical_format[] = "";
void scan_format_needs(const char*, int&, scan_depth&, int&, tunelisk::vbr_display) {}
int expand_format(const char*, const media_file&, tunelisk::vbr_display, std::FILE*) { return 0; }
}  // namespace tunelisk
