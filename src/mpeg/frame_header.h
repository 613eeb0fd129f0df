#pragma once

#include <cstdint>

#include "core/byte_stream.h"
#include "core/records.h"

namespace tunelisk {

constexpr int header_bytes = 4;

// The decoder and the tables it reads are inline: the full scan decodes a header per frame, and
// inlined into the walk, the fields it does not read cost nothing.
namespace frame_tables {

constexpr int32_t frame_sync = 0xFFE;

// Sampling frequencies in Hz by version_id and sampling_index; column 3 is a placeholder that no
// accepted header reaches.
// clang-format off
inline constexpr int32_t sample_rates_hz[3][4] = {
    {22050, 24000, 16000, 50000},  // MPEG-2
    {44100, 48000, 32000, 50000},  // MPEG-1
    {11025, 12000,  8000, 50000},  // MPEG-2.5
};

// Layer III bit rates in kbit/s by bitrate_index; the row is the low bit of version_id, so
// MPEG-2.5 shares the MPEG-2 row. Index 0 is free format.
inline constexpr int16_t layer3_kbps[2][15] = {
    {0,  8, 16, 24, 32, 40, 48, 56,  64,  80,  96, 112, 128, 144, 160},  // MPEG-2 and 2.5
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1
};
// clang-format on

// Unpadded frame lengths by version_id, sampling_index and bitrate_index, worked out once: the
// full scan needs one per frame, and a division per frame is a good part of its own work.
struct length_table {
    int16_t bytes[3][4][15];
};
constexpr length_table make_frame_lengths() {
    length_table t{};
    for (int v = 0; v < 3; ++v) {
        for (int s = 0; s < 4; ++s) {
            for (int b = 0; b < 15; ++b) {
                // Both products first, then one truncating division.
                t.bytes[v][s][b] = static_cast<int16_t>(((v & 1) + 1) * layer3_kbps[v & 1][b] *
                                                        72000 / sample_rates_hz[v][s]);
            }
        }
    }
    return t;
}
inline constexpr length_table frame_length_table = make_frame_lengths();
inline constexpr const auto& frame_lengths = frame_length_table.bytes;

// The longest unpadded length of the three real sampling rates of every version.
constexpr int longest_unpadded_length() {
    int longest = 0;
    for (const auto& version : frame_lengths) {
        for (int s = 0; s < 3; ++s) {
            for (const int16_t bytes : version[s]) {
                longest = bytes > longest ? bytes : longest;
            }
        }
    }
    return longest;
}

}  // namespace frame_tables

// The longest Layer III frame, padded: 1441 bytes, at 320 kbit/s and 32 kHz or 160 and 8 kHz.
constexpr int longest_frame_bytes = frame_tables::longest_unpadded_length() + 1;

inline int frame_bytes(const frame_fields& f) {  // header included; accepted headers only
    return frame_tables::frame_lengths[f.version_id][f.sampling_index][f.bitrate_index] +
           f.padding_bit;
}

// Decodes four header bytes into f; the frame's length in bytes (always over 20) when the header
// is accepted, else 0 with only f.sync meaningful (0, or 0xFFE for the late rejections).
//  b0       b1       b2       b3        S sync, V version, L layer, P no CRC, R bit-rate index,
//  SSSSSSSS SSSVVLLP RRRRFFDX MMEECOHH  F sampling index, D padding, X private, M mode,
//                                       E mode extension, C copyright, O original, H emphasis
inline int decode_header_bytes(const uint8_t bytes[4], frame_fields& f) {
    const int32_t b0 = bytes[0];
    const int32_t b1 = bytes[1];
    const int32_t b2 = bytes[2];
    const int32_t b3 = bytes[3];
    f.sync = (b0 << 4) | ((b1 >> 4) & 0xE);
    // With the version's high bit clear the low bit is ignored: that is MPEG-2.5.
    f.version_id = (b1 & 0x10) ? (b1 >> 3) & 1 : 2;
    f.layer_code = (b1 >> 1) & 3;
    f.bitrate_index = (b2 >> 4) & 0xF;
    if (f.sync != frame_tables::frame_sync) {
        f.sync = 0;
        return 0;
    }
    if (f.layer_code != 1) {
        f.sync = 0;
        return 0;
    }
    if (f.bitrate_index == 15) {
        f.sync = 0;
        return 0;
    }
    f.protection_bit = b1 & 1;
    f.sampling_index = (b2 >> 2) & 3;
    f.padding_bit = (b2 >> 1) & 1;
    f.private_bit = b2 & 1;
    f.mode = (b3 >> 6) & 3;
    f.mode_extension = (b3 >> 4) & 3;
    f.copyright = (b3 >> 3) & 1;
    f.original = (b3 >> 2) & 1;
    f.emphasis = b3 & 3;
    // The two late rejections keep the sync: the bytes did look like a frame start.
    if (f.sampling_index == 3) {
        return 0;
    }
    const int length = frame_bytes(f);
    return length > 20 ? length : 0;  // free format comes out at 0 or 1 byte
}

// The side information, which follows the header and the CRC a protected frame holds: 17 or 32
// bytes in MPEG-1, 9 or 17 in MPEG-2 and 2.5, the fewer in mono (mode 3).
constexpr int frame_crc_bytes = 2;
constexpr int longest_side_info_bytes = 32;
inline int side_info_bytes(int32_t version_id, int32_t mode) {
    const int mono = mode == 3;
    return version_id == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// Reads four bytes (all consumed, whatever the outcome) and decodes them; fewer than four: sync 0.
int decode_frame_header(byte_stream& s, frame_fields& f);
int bitrate_kbps(const frame_fields& f);
int sample_rate_hz(const frame_fields& f);
int samples_per_frame(const frame_fields& f);  // 1152 in MPEG-1, 576 in MPEG-2 and 2.5
double mpeg_version(const frame_fields& f);    // 1, 2 or 2.5
int layer_number(const frame_fields& f);
const char* layer_name(const frame_fields& f);
const char* mode_name(const frame_fields& f);
const char* emphasis_name(const frame_fields& f);
// 1 when both headers belong to one stream (bit rate, padding, private bit and mode
// extension may differ), else 0.
int same_stream_params(const frame_fields& a, const frame_fields& b);

}  // namespace tunelisk
