#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// 1 when a run of four frames of one stream starts at or after offset: header then holds the
// fourth frame's header, header_found is 1 and the stream stands at the first frame. An encoder
// header frame that ends where the run begins starts the stream, though its mode may differ.
// 0 when the file ended first; the record is then unchanged. Frames 2 to 4 begin at least four
// bytes before audio_end.
int find_stream_start(media_file& file, int64_t offset);
// The bit-rate index of the next frame (1..14), the stream left where the frame after it
// starts; 0 at audio_end or at a frame cut by it. Counts junk stretches and a cut frame in
// bad_frame_count. A header after junk, or of another version or rate than walk_version_id and
// walk_sampling_index, is a frame only when the header at its end is of its version and rate (or
// it ends at audio_end); the walk's rate then becomes its rate.
// With step, also what the step met, for a check that names each stretch and checks each frame.
struct walk_step {
    int64_t frame_start;  // the frame's first byte, also a cut frame's
    int64_t cut_missing;  // more than 0: the frame at frame_start is cut, short of that many bytes
    uint8_t header[4];
    int want_side_info;     // set by the caller: the side information of every frame
    int after_header_held;  // of a protected frame, or as asked: its CRC and side information
    uint8_t after_header[2 + 32];
};
int step_to_next_frame(media_file& file, walk_step* step = nullptr);

// Scans the frames between from and audio_end to depth (sampled or full) and says in
// file.scanned what it did: full when the sampled scan met a varying bit rate and, as
// rescan_on_vbr asks, went on to walk every frame. A walk with `check` (check_frames, and
// check_hash for a run that prints the audio's hash, check_toc for one that copies the frames)
// also checks every frame into file.check; the run that asks for the check asks for depth full.
constexpr int check_frames = 1;
constexpr int check_hash = 2;
constexpr int check_toc = 4;
void scan_stream(media_file& file, int64_t from, scan_depth depth, int rescan_on_vbr,
                 int check = 0);

}  // namespace tunelisk
