/*
 * Builds MPEG audio test data as byte vectors. A header_spec is packed into four header bytes, its
 * frame length is computed from the tables here, and frame() joins the two into a header plus
 * filler; frames() and frame_start() repeat or cut that result. Tags and junk are made separately,
 * and concat() or append() join the pieces into whole files.
 */
#include "support/fixtures.h"

#include <algorithm>
#include <cstring>

namespace tunelisk::test {

namespace {

// clang-format off
constexpr int kbps_mpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kbps_mpeg2[15] = {0,  8, 16, 24, 32, 40, 48, 56,  64,  80,  96, 112, 128, 144, 160};
// Rows follow version_id: 0, 1, 2.
constexpr int hz[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};
// clang-format on

void put_text(bytes& out, const std::string& text, size_t width) {
    // Longer text is cut and shorter text padded, so a field takes exactly width bytes and later
    // offsets hold.
    for (size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
    }
}

}  // namespace

std::array<uint8_t, 4> header_bytes(const header_spec& h) {
    // The header codes versions differently from version_id: 1 becomes 3, 0 becomes 2 and 2
    // becomes 0.
    int version_bits = h.version_id == 1 ? 3 : (h.version_id == 0 ? 2 : 0);
    // The default spec gives FF FB 90 44. Fields are not masked, so a value too wide for its field
    // spills into its neighbours.
    return {0xFF,
            static_cast<uint8_t>(0xE0 | version_bits << 3 | h.layer_code << 1 | h.protection_bit),
            static_cast<uint8_t>(h.bitrate_index << 4 | h.sampling_index << 2 | h.padding_bit << 1 |
                                 h.private_bit),
            static_cast<uint8_t>(h.mode << 6 | h.mode_extension << 4 | h.copyright << 3 |
                                 h.original << 2 | h.emphasis)};
}

int expected_frame_bytes(const header_spec& h) {
    int kbps = h.version_id == 1 ? kbps_mpeg1[h.bitrate_index] : kbps_mpeg2[h.bitrate_index];
    int per_frame = h.version_id == 1 ? 144000 : 72000;  // samples per frame / 8 * 1000
    // Integer division drops the fraction before padding is added: 144000 * 128 / 44100 gives 417,
    // or 418 with the padding bit. bitrate_index must be 0 to 14 and sampling_index 0 to 2.
    return per_frame * kbps / hz[h.version_id][h.sampling_index] + h.padding_bit;
}

bytes frame(const header_spec& h, uint8_t fill) {
    auto head = header_bytes(h);
    bytes out(head.begin(), head.end());
    // Bit-rate index 0 computes a length of 0; the minimum of 4 keeps the header whole.
    out.resize(static_cast<size_t>(std::max(4, expected_frame_bytes(h))), fill);
    return out;
}

bytes frames(int count, const header_spec& h) {
    bytes one = frame(h);
    bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

header_spec at_index(int bitrate_index) {
    header_spec h;
    h.bitrate_index = bitrate_index;
    return h;
}

bytes frame_start(const header_spec& h, size_t count) {
    bytes b = frame(h);
    b.resize(count);
    return b;
}

bytes junk(int64_t count, uint8_t value) {
    return bytes(static_cast<size_t>(count), value);
}

bytes tag_block(const std::string& title, const std::string& artist, const std::string& album,
                const std::string& year, const std::string& comment, int track, int genre) {
    bytes out = {'T', 'A', 'G'};
    put_text(out, title, 30);
    put_text(out, artist, 30);
    put_text(out, album, 30);
    put_text(out, year, 4);
    put_text(out, comment, 30);
    // The comment field starts at offset 97, so these are its last two bytes: a track number
    // leaves 28 characters of comment.
    if (track != 0) {
        out[125] = 0;
        out[126] = static_cast<uint8_t>(track);
    }
    out.push_back(static_cast<uint8_t>(genre));
    return out;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

void append(bytes& out, const bytes& part) {
    out.insert(out.end(), part.begin(), part.end());
}

bool has_tag_block(const bytes& content) {
    // The size test comes first because the unsigned subtraction would wrap on shorter content.
    return content.size() >= 128 && std::memcmp(&content[content.size() - 128], "TAG", 3) == 0;
}

bytes text_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}

}  // namespace tunelisk::test
