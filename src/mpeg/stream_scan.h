#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// 1 when a run of four frames of one stream starts at or after offset: header then holds the
// fourth frame's header, header_found is 1 and the stream stands at the first frame.
// 0 when the file ended first; the record is then unchanged.
int find_stream_start(media_file& file, int64_t offset);
// 15 minus the bit-rate index of the next frame (1..14), the stream left where the frame after
// it should start; 0 at the end of the audio data. Counts junk stretches in bad_frame_count.
int step_to_next_frame(media_file& file);
// Fills a zeroed record whose path and stream are set: size, tag, and the statistics to depth.
void inspect_file(media_file& file, scan_depth depth, int rescan_on_vbr);

}  // namespace tunelisk
