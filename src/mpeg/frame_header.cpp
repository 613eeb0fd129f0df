#include "mpeg/frame_header.h"

namespace tunelisk {
// placeholder until the decoder lands
int decode_header_bytes(const uint8_t*, frame_fields& f) { f.sync = 0; return 0; }
int decode_frame_header(byte_stream& s, frame_fields& f) { uint8_t b[4]; (void)read_bytes(s, b, 4); f.sync = 0; return 0; }
int frame_bytes(const frame_fields&) { return 0; }
int bitrate_kbps(const frame_fields&) { return 0; }
int sample_rate_hz(const frame_fields&) { return 0; }
int layer_number(const frame_fields&) { return 3; }
const char* layer_name(const frame_fields&) { return "III"; }
const char* mode_name(const frame_fields&) { return ""; }
const char* emphasis_name(const frame_fields&) { return ""; }
int same_stream_params(const frame_fields&, const frame_fields&) { return 0; }
}  // namespace tunelisk
