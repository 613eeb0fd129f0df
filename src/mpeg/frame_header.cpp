/*
 * Reads a header from a stream through the inline decoder, and turns decoded fields into rates,
 * numbers and names by table lookup. The lookups check no range, so they expect the fields of an
 * accepted header: a bit-rate index of 15, for one, lies past its table.
 */
#include "mpeg/frame_header.h"

namespace tunelisk {

using namespace frame_tables;

namespace {

// The version's number by version_id.
constexpr double version_numbers[3] = {2.0, 1.0, 2.5};

// Layer number by layer_code; code 0 is reserved.
constexpr int8_t layer_numbers[4] = {0, 3, 2, 1};

// Layer names by layer number 1 to 3; index 0 serves the reserved code.
constexpr const char* layer_names[4] = {"", "I", "II", "III"};

// Channel modes and emphases by their two-bit codes.
constexpr const char* mode_names[4] = {"stereo", "joint stereo", "dual channel", "mono"};
constexpr const char* emphasis_names[4] = {"none", "50/15 microsecs", "reserved", "CCITT J 17"};

}  // namespace

int decode_frame_header(byte_stream& s, frame_fields& f) {
    uint8_t bytes[header_bytes];
    // A short read leaves the other fields as they were, so only sync may be read after it.
    if (read_bytes(s, bytes, header_bytes) < header_bytes) {
        f.sync = 0;
        return 0;
    }
    return decode_header_bytes(bytes, f);
}

int bitrate_kbps(const frame_fields& f) {
    // Version 2 takes row 0: index 9 gives 80 there and 128 in MPEG-1.
    return layer3_kbps[f.version_id & 1][f.bitrate_index];
}

int sample_rate_hz(const frame_fields& f) {
    return sample_rates_hz[f.version_id][f.sampling_index];
}

int samples_per_frame(const frame_fields& f) {
    return f.version_id == 1 ? 1152 : 576;
}

double mpeg_version(const frame_fields& f) {
    return version_numbers[f.version_id];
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

// The CRC bit and the mode must match too, so an encoder header frame written in another mode
// fails the run; the stream scan's is_header_frame then recovers it.
int same_stream_params(const frame_fields& a, const frame_fields& b) {
    return a.version_id == b.version_id && a.layer_code == b.layer_code &&
           a.protection_bit == b.protection_bit && a.sampling_index == b.sampling_index &&
           a.mode == b.mode && a.copyright == b.copyright && a.original == b.original &&
           a.emphasis == b.emphasis;
}

}  // namespace tunelisk
