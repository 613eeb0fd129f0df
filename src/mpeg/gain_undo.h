#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// Reads mp3gain's undo record: the left and right steps, signed decimal numbers, then W or N,
// separated by commas. 0 with out filled and found 1, or -1 with out zeroed when the text is no
// such record.
int parse_gain_undo(const char* text, size_t length, gain_undo* out);

// The start of a frame that a gain change rewrites: the header, a protected frame's CRC word and
// the side information.
constexpr int gain_head_most = 4 + 2 + 32;

// Copies the start of the frame at `frame`, of which `held` bytes are at hand, into `undone`
// with the record's steps added back to every granule's global_gain (mod 256 when the record
// allows wrapping, else stopped at 0 and 255) and a protected frame's CRC word computed again
// over the result. The bytes copied, or 0 when fewer are held or the header is no frame's. Sets
// *clipped to 1 when a global_gain as stored is 0 or 255, where mp3gain may have stopped it.
int undo_frame_gain(const uint8_t* frame, int64_t held, const gain_undo& undo, uint8_t* undone,
                    int* clipped);

// Both CRCs of the music are linear, so the CRC of the undone bytes is the stored bytes' CRC
// xor the CRC of their difference, which is zero but in the frames' first bytes: the walk's
// CRC stays one pass over the buffers, and each frame adds a few table lookups.
struct gain_crc_delta {
    uint16_t value;  // the CRC of the difference from the range's start up to `at`
    int64_t at;
};

// Adds the difference of the `head` bytes at offset `at` (not before d.at) as stored and undone.
void add_gain_delta(gain_crc_delta& d, int64_t at, const uint8_t* stored, const uint8_t* undone,
                    int head);
// The difference's CRC over the range up to end, which is not before d.at.
uint16_t gain_delta_at(const gain_crc_delta& d, int64_t end);

// The shift of a CRC over a number of zero bytes is linear in the CRC: its effect on every low
// and high byte, made once for each distance between two frames' starts that a stream has.
struct gain_shift {
    uint16_t low[256];
    uint16_t high[256];
};
constexpr int gain_shift_entries = 32;
constexpr int gain_shift_distances = 2048;

// The undo over a walk's frames after the encoder header frame, laid end to end: the music
// CRC's difference over them, and over its range, which starts with them.
constexpr int most_gain_fields = 4;  // two granules of two channels
struct gain_sums {
    gain_undo undo;
    int64_t frames_from;   // the first frame after the encoder header frame
    int64_t range_bytes;   // the music CRC's range from there
    int64_t frames_bytes;  // of the frames, so far
    gain_crc_delta frames;
    int range_noted;  // range_delta holds the difference over the range
    uint16_t range_delta;
    int range_lost;  // junk within the range: its difference is not the frames'
    int clipped;
    // For each value stored in a channel's global_gain, the bits the undo changes, and 256 when
    // the value is 0 or 255; the last row, for the fields a layout lacks, changes nothing.
    uint16_t change_of[3][256];
    // For frames without a CRC word of one version and mode: where each global_gain lies, its
    // channel, and the CRC of each change there. A change takes few values, so the lookups of
    // a frame stay within a few cache lines.
    int layout;  // -1: none made
    int head;
    int fields;
    int field_byte[most_gain_fields];
    int field_shift[most_gain_fields];
    int field_channel[most_gain_fields];
    uint16_t field_effect[most_gain_fields][256];
    // The shifts made, by distance.
    int shifts_made;
    uint8_t shift_of[gain_shift_distances];  // 1 + the entry, or 0
    gain_shift shifts[gain_shift_entries];
};

// The sums at the start of a walk.
void start_gain_sums(gain_sums& g, const gain_undo& undo, int64_t frames_from, int64_t range_bytes);
// The frame of `length` bytes counted at offset `at`, `held` of its bytes at `frame`.
void undo_frame(gain_sums& g, const uint8_t* frame, int64_t held, int64_t at, int64_t length);
// The CRC from crc on over n zero bytes, the shift kept for the next frames.
uint16_t gain_shift_zeros(gain_sums& g, uint16_t crc, int64_t n);

// The bits of a header that fix where its frame's global_gain fields lie: the version, the CRC
// bit and the mode.
inline int gain_layout_of(const uint8_t* frame) {
    return (frame[1] & 0x19) | (frame[3] & 0xC0);
}

// The CRC of the undo's difference over the global_gain fields of a frame of the layout made;
// clipped gets 256 when a value is 0 or 255.
inline uint16_t gain_fields_effect(const gain_sums& g, const uint8_t* frame, unsigned& clipped) {
    unsigned effect = 0;
    for (int k = 0; k < most_gain_fields; ++k) {
        const uint8_t* b = frame + g.field_byte[k];
        const unsigned stored = (b[0] << 8 | b[1]) >> g.field_shift[k] & 0xFF;
        const unsigned change = g.change_of[g.field_channel[k]][stored];
        clipped |= change;
        effect ^= g.field_effect[k][change & 0xFF];
    }
    return static_cast<uint16_t>(effect);
}

// undo_frame, inline for a frame of the layout made that follows the last one within the range
// or after it: the walk's loop calls it for every frame.
inline void undo_walked_frame(gain_sums& g, const uint8_t* frame, int64_t held, int64_t at,
                              int length) {
    const int64_t p = g.frames_bytes;
    if (gain_layout_of(frame) != g.layout ||
        !(g.range_noted || g.range_lost ||
          (at == g.frames_from + p && p + g.head <= g.range_bytes))) {
        undo_frame(g, frame, held, at, length);
        return;
    }
    unsigned clipped = 0;
    const uint16_t effect = gain_fields_effect(g, frame, clipped);
    g.clipped |= static_cast<int>(clipped >> 8);
    const int64_t n = p + g.head - g.frames.at;
    uint16_t v = g.frames.value;
    const int e = n < gain_shift_distances ? g.shift_of[n] - 1 : -1;
    if (e >= 0) {
        const gain_shift& t = g.shifts[e];
        v = static_cast<uint16_t>(t.low[v & 0xFF] ^ t.high[v >> 8]);
    } else {
        v = gain_shift_zeros(g, v, n);
    }
    g.frames.value = static_cast<uint16_t>(v ^ effect);
    g.frames.at = p + g.head;
    g.frames_bytes = p + length;
}

// The CRC of the difference over the range: 1 with *delta set, or 0 when it is not known.
int gain_range_delta(const gain_sums& g, uint16_t* delta);
// The CRC of the difference over the frames.
uint16_t gain_frames_delta(const gain_sums& g);

}  // namespace tunelisk
