#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// Where the Xing header starts in a frame of these fields: after the header and the side
// information, whose size depends on the version and mode.
int xing_offset(const frame_fields& f);

// The bytes of a frame's start that hold every encoder's word.
constexpr int encoder_word_bytes = 40;
// The encoder's word in a frame of these fields, `room` of its bytes at hand: "Xing" or "Info"
// at xing_offset, "VBRI" at 36; none when neither is there.
encoder_header_kind encoder_word(const uint8_t* frame, int64_t room, const frame_fields& f);

// Reads the encoder header of the frame at `frame` (decoded into `fields`, `length` bytes long),
// of which `available` bytes are at hand: the whole frame when the stream holds it. 1 with h
// filled, or 0 with h zeroed when the frame holds none.
int decode_encoder_header(const uint8_t* frame, int64_t available, const frame_fields& fields,
                          int length, encoder_header& h);

enum class rate_mode : int { cbr = 0, abr = 1, vbr = 2 };

// The extension's vbr_method decides where it has a known value; otherwise whether the frames
// were seen at more than one bit rate (rate_varies 1).
rate_mode bitrate_mode(const encoder_header& h, int rate_varies);
const char* rate_mode_name(rate_mode m);  // "cbr", "abr" or "vbr"

}  // namespace tunelisk
