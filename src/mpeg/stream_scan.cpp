#include "mpeg/stream_scan.h"

#include "core/byte_stream.h"
#include "tag/tag_file.h"

namespace tunelisk {
// placeholder until the scanners land
int find_stream_start(media_file&, int64_t) { return 0; }
int step_to_next_frame(media_file&) { return 0; }
void inspect_file(media_file& file, scan_depth, int) {
    file.audio_bytes = stream_size(*file.stream);
    (void)load_tag(file);
}
}  // namespace tunelisk
