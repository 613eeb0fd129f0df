#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tunelisk::test {

using bytes = std::vector<uint8_t>;

// The fields of a frame header to build; the defaults are MPEG-1 Layer III, 128 kbit/s,
// 44100 Hz, no CRC, joint stereo, original.
struct header_spec {
    int version_id = 1;  // 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5
    int layer_code = 1;
    int protection_bit = 1;
    int bitrate_index = 9;
    int sampling_index = 0;
    int padding_bit = 0;
    int private_bit = 0;
    int mode = 1;
    int mode_extension = 0;
    int copyright = 0;
    int original = 1;
    int emphasis = 0;
};

std::array<uint8_t, 4> header_bytes(const header_spec& h);
// The frame length by the standards' formula, worked out here independently of the program.
int expected_frame_bytes(const header_spec& h);
// One frame: its header and a body of `fill` bytes (never 0xFF, so the body holds no sync).
bytes frame(const header_spec& h, uint8_t fill = 0);
bytes frames(int count, const header_spec& h = {});
// The default header at another bit-rate index.
header_spec at_index(int bitrate_index);
// The first count bytes of one frame, as when a file ends inside it.
bytes frame_start(const header_spec& h, size_t count);
bytes junk(int64_t count, uint8_t value = 0);
// A 128-byte tag as it lies on disk: texts filled with spaces; v1.1 when track is not 0.
bytes tag_block(const std::string& title, const std::string& artist = "",
                const std::string& album = "", const std::string& year = "",
                const std::string& comment = "", int track = 0, int genre = 255);
bytes concat(std::initializer_list<bytes> parts);
void append(bytes& out, const bytes& part);
// Whether the last 128 bytes begin with the tag marker, worked out from the bytes alone.
bool has_tag_block(const bytes& content);
bytes text_bytes(const std::string& s);

}  // namespace tunelisk::test
