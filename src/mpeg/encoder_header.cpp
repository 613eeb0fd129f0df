#include "mpeg/encoder_header.h"

#include <cstring>

#include "core/crc16.h"
#include "mpeg/frame_header.h"

namespace tunelisk {
namespace {

// Xing header, after the side information:
//   "Xing" or "Info", 4 bytes of flags (big-endian), then only the fields the flags announce:
//   bit 0 frames (4), bit 1 bytes (4), bit 2 TOC (100), bit 3 quality (4).
// The LAME extension follows directly, 36 bytes (offsets from its start):
//   0 version text (9)   9 revision / vbr method   10 lowpass / 100   11 peak (4)
//   15 track gain (2)    17 album gain (2)         19 flags, 20 bit rate
//   21 delay and padding, 12 bits each (3)         24-27 other settings
//   28 music bytes (4)   32 music CRC (2)          34 tag CRC (2)
// VBRI header, always 36 bytes in:
//   "VBRI", version (2), delay (2), quality (2), bytes (4), frames (4), TOC entries (2), ...
constexpr int tag_bytes = 4;
constexpr int flags_bytes = 4;
constexpr int count_bytes = 4;
constexpr int toc_bytes = 100;
constexpr int extension_bytes = 36;
constexpr int vbri_at = 36;
constexpr int vbri_bytes = 20;
// ffmpeg's tag CRC runs over this many bytes whatever the frame's length.
constexpr int ffmpeg_crc_span = 190;

uint32_t be16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}

// A gain field: 3 bits name code, 3 bits originator, a sign bit, 9 bits of tenths of a dB.
void read_gain(const uint8_t* p, int name_code, int& given, int32_t& tenths_db) {
    const uint32_t v = be16(p);
    given = static_cast<int>(v >> 13) == name_code;
    const int32_t magnitude = static_cast<int32_t>(v & 0x1FF);
    tenths_db = !given ? 0 : (v & 0x200) ? -magnitude : magnitude;
}

// The text stops at its first byte that is not printable ASCII; spaces around it go.
void read_encoder_text(const uint8_t* p, char (&out)[encoder_text_bytes + 1]) {
    int end = 0;
    while (end < encoder_text_bytes && p[end] >= 0x20 && p[end] <= 0x7E) {
        ++end;
    }
    int start = 0;
    while (start < end && p[start] == ' ') {
        ++start;
    }
    while (end > start && p[end - 1] == ' ') {
        --end;
    }
    std::memcpy(out, p + start, static_cast<size_t>(end - start));
    out[end - start] = '\0';
}

// LAME's form covers the frame up to the field; ffmpeg's 190 bytes with the field as zero and
// zeros past the frame's end. ffmpeg writes its form in long frames too (a 216-byte MPEG-2.5
// frame), so it is not kept to frames shorter than 192 bytes.
int tag_crc_matches(const uint8_t* frame, int64_t available, int length, int field_at,
                    uint16_t stored) {
    if (crc16_reflected(0, frame, field_at) == stored) {
        return 1;
    }
    const int kept = length < ffmpeg_crc_span ? length : ffmpeg_crc_span;
    if (available < kept) {
        return 0;
    }
    uint8_t span[ffmpeg_crc_span] = {};
    std::memcpy(span, frame, static_cast<size_t>(kept));
    for (int i = field_at; i < field_at + 2 && i < ffmpeg_crc_span; ++i) {
        span[i] = 0;
    }
    return crc16_reflected(0, span, ffmpeg_crc_span) == stored;
}

void read_extension(const uint8_t* frame, int64_t available, int length, int at,
                    encoder_header& h) {
    const uint8_t* e = frame + at;
    h.extension_found = 1;
    read_encoder_text(e, h.encoder);
    h.vbr_method = e[9] & 0x0F;
    h.lowpass_hz = e[10] * 100;
    h.peak_raw = be32(e + 11);
    read_gain(e + 15, 1, h.track_gain_given, h.track_gain_tenths_db);
    read_gain(e + 17, 2, h.album_gain_given, h.album_gain_tenths_db);
    const uint32_t gap = uint32_t{e[21]} << 16 | be16(e + 22);
    h.encoder_delay = static_cast<int32_t>(gap >> 12);
    h.encoder_padding = static_cast<int32_t>(gap & 0xFFF);
    h.music_bytes = be32(e + 28);
    h.music_crc = static_cast<uint16_t>(be16(e + 32));
    h.tag_crc = static_cast<uint16_t>(be16(e + 34));
    h.tag_crc_ok = tag_crc_matches(frame, available, length, at + 34, h.tag_crc);
}

int read_xing(const uint8_t* frame, int64_t available, int64_t room, const frame_fields& f,
              int length, encoder_header& h) {
    const int at = xing_offset(f);
    if (at + tag_bytes + flags_bytes > room) {
        return 0;
    }
    const uint8_t* x = frame + at;
    const encoder_header_kind word = encoder_word(frame, room, f);
    if (word != encoder_header_kind::xing && word != encoder_header_kind::info) {
        return 0;
    }
    h.kind = word;
    const uint32_t flags = be32(x + tag_bytes);
    int next = at + tag_bytes + flags_bytes;
    // A field the flags announce but the frame cannot hold is left out.
    if (flags & 1) {
        h.frames_given = next + count_bytes <= room;
        h.frames = h.frames_given ? be32(frame + next) : 0;
        next += count_bytes;
    }
    if (flags & 2) {
        h.bytes_given = next + count_bytes <= room;
        h.bytes = h.bytes_given ? be32(frame + next) : 0;
        next += count_bytes;
    }
    if (flags & 4) {
        h.toc_given = next + toc_bytes <= room;
        next += toc_bytes;
    }
    if (flags & 8) {
        h.quality_given = next + count_bytes <= room;
        h.quality = h.quality_given ? static_cast<int32_t>(be32(frame + next)) : 0;
        next += count_bytes;
    }
    const uint8_t first = next < room ? frame[next] : 0;
    if (next + extension_bytes <= room &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
        read_extension(frame, available, length, next, h);
    }
    return 1;
}

int read_vbri(const uint8_t* frame, int64_t room, encoder_header& h) {
    if (vbri_at + vbri_bytes > room || std::memcmp(frame + vbri_at, "VBRI", tag_bytes) != 0) {
        return 0;
    }
    const uint8_t* v = frame + vbri_at;
    h.kind = encoder_header_kind::vbri;
    h.quality_given = 1;
    h.quality = static_cast<int32_t>(be16(v + 8));
    h.bytes_given = 1;
    h.bytes = be32(v + 10);
    h.frames_given = 1;
    h.frames = be32(v + 14);
    h.toc_given = be16(v + 18) != 0;
    return 1;
}

// By the extension's vbr_method; 0 where the value names no mode.
// clang-format off
constexpr int8_t mode_by_method[16] = {
    0, 1, 2, 3, 3, 3, 3, 0, 1, 2, 0, 0, 0, 0, 0, 0,  // 1 cbr, 2 abr, 3 vbr
};
// clang-format on

constexpr const char* rate_mode_names[3] = {"cbr", "abr", "vbr"};

}  // namespace

int xing_offset(const frame_fields& f) {
    return header_bytes + side_info_bytes(f.version_id, f.mode);  // a CRC is not counted
}

encoder_header_kind encoder_word(const uint8_t* frame, int64_t room, const frame_fields& f) {
    const int at = xing_offset(f);
    if (at + tag_bytes <= room && std::memcmp(frame + at, "Xing", tag_bytes) == 0) {
        return encoder_header_kind::xing;
    }
    if (at + tag_bytes <= room && std::memcmp(frame + at, "Info", tag_bytes) == 0) {
        return encoder_header_kind::info;
    }
    return vbri_at + tag_bytes <= room && std::memcmp(frame + vbri_at, "VBRI", tag_bytes) == 0
               ? encoder_header_kind::vbri
               : encoder_header_kind::none;
}

int decode_encoder_header(const uint8_t* frame, int64_t available, const frame_fields& fields,
                          int length, encoder_header& h) {
    h = encoder_header{};
    const int64_t room = available < length ? available : length;
    if (read_xing(frame, available, room, fields, length, h) || read_vbri(frame, room, h)) {
        return 1;
    }
    h = encoder_header{};
    return 0;
}

rate_mode bitrate_mode(const encoder_header& h, int rate_varies) {
    const int known = h.extension_found ? mode_by_method[h.vbr_method & 0x0F] : 0;
    if (known != 0) {
        return static_cast<rate_mode>(known - 1);
    }
    return rate_varies ? rate_mode::vbr : rate_mode::cbr;
}

const char* rate_mode_name(rate_mode m) {
    return rate_mode_names[static_cast<int>(m)];
}

}  // namespace tunelisk
