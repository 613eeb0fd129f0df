#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

constexpr int32_t frame_sync = 0xFFE;

// Layer number by layer_code; code 0 is reserved.
constexpr int8_t layer_numbers[4] = {0, 3, 2, 1};

// Layer names by layer number 1 to 3; index 0 serves the reserved code.
constexpr const char* layer_names[4] = {"", "I", "II", "III"};

// Sampling frequencies in Hz by version_id and sampling_index; column 3 is a placeholder that no
// accepted header reaches.
// clang-format off
constexpr int32_t sample_rates_hz[3][4] = {
    {22050, 24000, 16000, 50000},  // MPEG-2
    {44100, 48000, 32000, 50000},  // MPEG-1
    {11025, 12000,  8000, 50000},  // MPEG-2.5
};

// Layer III bit rates in kbit/s by bitrate_index; the row is the low bit of version_id, so
// MPEG-2.5 shares the MPEG-2 row. Index 0 is free format.
constexpr int16_t layer3_kbps[2][15] = {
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
constexpr length_table frame_length_table = make_frame_lengths();
constexpr const auto& frame_lengths = frame_length_table.bytes;

// Channel modes and emphases by their two-bit codes.
constexpr const char* mode_names[4] = {"stereo", "joint stereo", "dual channel", "mono"};
constexpr const char* emphasis_names[4] = {"none", "50/15 microsecs", "reserved", "CCITT J 17"};

}  // namespace

//  b0       b1       b2       b3        S sync, V version, L layer, P no CRC, R bit-rate index,
//  SSSSSSSS SSSVVLLP RRRRFFDX MMEECOHH  F sampling index, D padding, X private, M mode,
//                                       E mode extension, C copyright, O original, H emphasis
int decode_header_bytes(const uint8_t bytes[4], frame_fields& f) {
    const int32_t b0 = bytes[0];
    const int32_t b1 = bytes[1];
    const int32_t b2 = bytes[2];
    const int32_t b3 = bytes[3];
    f.sync = (b0 << 4) | ((b1 >> 4) & 0xE);
    // With the version's high bit clear the low bit is ignored: that is MPEG-2.5.
    f.version_id = (b1 & 0x10) ? (b1 >> 3) & 1 : 2;
    f.layer_code = (b1 >> 1) & 3;
    f.bitrate_index = (b2 >> 4) & 0xF;
    if (f.sync != frame_sync) {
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

int decode_frame_header(byte_stream& s, frame_fields& f) {
    uint8_t bytes[header_bytes];
    if (read_bytes(s, bytes, header_bytes) < header_bytes) {
        f.sync = 0;
        return 0;
    }
    return decode_header_bytes(bytes, f);
}

int frame_bytes(const frame_fields& f) {
    return frame_lengths[f.version_id][f.sampling_index][f.bitrate_index] + f.padding_bit;
}

int bitrate_kbps(const frame_fields& f) {
    return layer3_kbps[f.version_id & 1][f.bitrate_index];
}

int sample_rate_hz(const frame_fields& f) {
    return sample_rates_hz[f.version_id][f.sampling_index];
}

int samples_per_frame(const frame_fields& f) {
    return f.version_id == 1 ? 1152 : 576;
}

int layer_number(const frame_fields& f) {
    return layer_numbers[f.layer_code];
}

const char* layer_name(const frame_fields& f) {
    return layer_names[layer_number(f)];
}

const char* mode_name(const frame_fields& f) {
    return mode_names[f.mode];
}

const char* emphasis_name(const frame_fields& f) {
    return emphasis_names[f.emphasis];
}

int same_stream_params(const frame_fields& a, const frame_fields& b) {
    return a.version_id == b.version_id && a.layer_code == b.layer_code &&
           a.protection_bit == b.protection_bit && a.sampling_index == b.sampling_index &&
           a.mode == b.mode && a.copyright == b.copyright && a.original == b.original &&
           a.emphasis == b.emphasis;
}

}  // namespace tunelisk
