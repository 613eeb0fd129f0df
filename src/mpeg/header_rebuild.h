#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// The TOC as the encoder builds it while it writes: the running sum of the audio frames' bit
// rates, sampled every `want` frames into at most toc_samples places; when they are full, every
// second one is kept and `want` doubles. Fixed in size, whatever the stream's length.
constexpr int toc_samples = 400;
struct toc_builder {
    int64_t sums[toc_samples];
    int32_t count;
    int32_t want;
    int32_t seen;
    int64_t sum;
};
void start_toc(toc_builder& t);
void add_toc_frame(toc_builder& t, int kbps);
// Entry i (1 to 99) is 256 x the sum at the sample i % of the way through over the whole sum,
// rounded down, at most 255; entry 0 is 0. All zero when no frame was added.
void finish_toc(const toc_builder& t, uint8_t (&toc)[toc_entries]);

// What a rebuilt header frame says of the stream it heads.
struct header_counts {
    int64_t audio_frames;  // the header frame not counted
    int64_t stream_bytes;  // from the header frame's first byte to the last frame's end
    const uint8_t* toc;    // toc_entries entries
    int64_t music_bytes;   // the LAME extension's music length
    int32_t padding;       // the LAME extension's padding, samples
};

enum class header_field : int { frames = 0, bytes = 1, music_bytes = 2, padding = 3, tag_crc = 4 };
constexpr int header_field_count = 5;

// A field the rebuild changed; the TOC is a field whose values are not listed.
struct header_change {
    header_field field;
    int64_t from;
    int64_t to;
};

struct header_changes {
    header_change items[header_field_count];
    int count;
    int toc_changed;
};

// Sets the Xing or Info header of the frame (length bytes, fields f) to counts: the fields its
// flags announce, and with a LAME extension the music length and padding, then its tag CRC over
// the bytes before it. 1 with what changed in out; 0, frame untouched, when it holds no such
// header or the fields do not fit.
int rebuild_xing_frame(uint8_t* frame, int length, const frame_fields& f,
                       const header_counts& counts, header_changes& out);

// The length of the Xing frame added before a stream whose first frame is `first`: the lowest
// bit rate of its version and rate whose frame holds all four of the header's fields.
int new_xing_frame_bytes(const frame_fields& first);
// Writes that frame, new_xing_frame_bytes(first) long, into out: the first frame's version,
// rate and mode, no CRC, the four fields from counts (quality 0), zeros elsewhere.
void build_xing_frame(const frame_fields& first, const header_counts& counts, uint8_t* out);

}  // namespace tunelisk
