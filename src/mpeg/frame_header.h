#pragma once

#include <cstdint>

#include "core/byte_stream.h"
#include "core/records.h"

namespace tunelisk {

constexpr int header_bytes = 4;

// Decodes four header bytes into f; the frame's length in bytes (always over 20) when the header
// is accepted, else 0 with only f.sync meaningful (0, or 0xFFE for the late rejections).
int decode_header_bytes(const uint8_t bytes[4], frame_fields& f);
// Reads four bytes (all consumed, whatever the outcome) and decodes them; fewer than four: sync 0.
int decode_frame_header(byte_stream& s, frame_fields& f);

int frame_bytes(const frame_fields& f);  // header included; accepted headers only
int bitrate_kbps(const frame_fields& f);
int sample_rate_hz(const frame_fields& f);
int samples_per_frame(const frame_fields& f);  // 1152 in MPEG-1, 576 in MPEG-2 and 2.5
int layer_number(const frame_fields& f);
const char* layer_name(const frame_fields& f);
const char* mode_name(const frame_fields& f);
const char* emphasis_name(const frame_fields& f);
// 1 when both headers belong to one stream (bit rate, padding, private bit and mode
// extension may differ), else 0.
int same_stream_params(const frame_fields& a, const frame_fields& b);

}  // namespace tunelisk
