#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// The Layer III bit rates of both tables in kbit/s, ascending; frame_tally::at_kbps by position.
inline constexpr int16_t kbps_values[kbps_value_count] = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// The walk's own count, as cheap as the fast path can keep it: frames by the bit-rate table's
// row (the low bit of version_id) and index, and every frame by version and sampling index.
struct walk_counts {
    int64_t at_index[2][bitrate_indexes];
    int64_t at_rate[version_count][sampling_rate_count];
};

int64_t frames_in(const walk_counts& counts);
// The tally of the walk's counts; header_frame is the stream's first frame when it holds the
// encoder header, else null.
frame_tally tally_frames(const walk_counts& counts, const frame_fields* header_frame);

// What the counted frames say. Bit rates are the audio frames', compared in kbit/s; times are
// every frame's samples at its own rate.
int64_t counted_frames(const frame_tally& t);  // the header frame among them
int64_t audio_frames(const frame_tally& t);
float mean_kbps(const frame_tally& t);  // each frame alike; 0 with no frames
// The smallest bit rate whose cumulative frame count reaches half the frames (half rounded
// down); 0 with no frames.
int median_kbps(const frame_tally& t);
int rate_varies(const frame_tally& t);          // 1 when two bit rates occur
int64_t counted_seconds(const frame_tally& t);  // whole seconds, half up
int64_t audio_samples(const frame_tally& t);
// The audio frames' time in milliseconds, half up, less `trimmed` samples at the header frame's
// rate (the encoder's delay and padding); -1 when that rate holds fewer samples than trimmed.
int64_t audio_ms(const frame_tally& t, int64_t trimmed);

// The walk's results in the record the reports share: frame_count, duration_s, mean_bitrate
// and is_vbr, which the walk's sight of every frame sets whatever the samples suggested.
void summarise_frames(const frame_tally& t, media_file& file);
// The bit rate a report prints for the stream: after a walk the median, else the header's.
int shown_kbps(const media_file& file);

}  // namespace tunelisk
