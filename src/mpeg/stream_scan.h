#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

constexpr int bitrate_indexes = 15;  // 15 itself is rejected by the decoder

// 1 when a run of four frames of one stream starts at or after offset: header then holds the
// fourth frame's header, header_found is 1 and the stream stands at the first frame.
// 0 when the file ended first; the record is then unchanged. Frames 2 to 4 begin at least four
// bytes before audio_end.
int find_stream_start(media_file& file, int64_t offset);
// The bit-rate index of the next frame (1..14), the stream left where the frame after it
// starts; 0 at audio_end or at a frame cut by it. Counts junk stretches and a cut frame in
// bad_frame_count.
int step_to_next_frame(media_file& file);
// The full scan's results from its frame counts by bit-rate index: frame_count, mean_bitrate,
// duration_s (from the samples per frame at the header's sampling rate), the median index in
// header.bitrate_index, and is_vbr raised when two indexes occur. header gives the version
// and sampling rate.
void summarise_frames(const int64_t (&frames_at_index)[bitrate_indexes], media_file& file);
// Scans the frames between from and audio_end to depth (sampled or full) and says in
// file.scanned what it did: full when the sampled scan met a varying bit rate and, as
// rescan_on_vbr asks, went on to walk every frame.
void scan_stream(media_file& file, int64_t from, scan_depth depth, int rescan_on_vbr);

}  // namespace tunelisk
