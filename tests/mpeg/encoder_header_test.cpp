#include "mpeg/encoder_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mpeg/frame_header.h"
#include "support/fixtures.h"
#include "support/reference_crc.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;

void put32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}
void put16(bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

int decode(const bytes& frame, encoder_header& h, int64_t available = -1) {
    frame_fields f{};
    const int length = decode_header_bytes(frame.data(), f);
    EXPECT_GT(length, 0);
    return decode_encoder_header(
        frame.data(), available < 0 ? static_cast<int64_t>(frame.size()) : available, f, length, h);
}

// The header frame of a committed file: the first frame after its ID3v2 tag.
bytes first_frame(const char* name, size_t start) {
    const auto file = test::read_file(test::source_path(std::string("tests/data/") + name));
    frame_fields f{};
    const int length = file.size() >= start + 4 ? decode_header_bytes(file.data() + start, f) : 0;
    EXPECT_GT(length, 0) << name;
    return bytes(file.begin() + static_cast<long>(start),
                 file.begin() + static_cast<long>(start) + length);
}

struct real_case {
    const char* file;
    size_t start;
    encoder_header_kind kind;
    int64_t frames, bytes;
    int32_t quality;
    const char* encoder;
    int32_t vbr_method, lowpass_hz, delay, padding;
    int64_t music_bytes;
    int track_given;
    int32_t track_tenths_db;
    uint32_t peak_raw;
    uint16_t tag_crc;
};

// Read from the bytes by tests/data/read_encoder_header.py; the encoder texts and lowpass values
// are those mediainfo shows ("Writing library", "-lowpass 11"), and the ffprobe packet counts
// plus the header frame agree with the frame counts. Only the ffmpeg files store ffmpeg's CRC
// form, and ffmpeg_mpeg25_cbr8_mono.mp3 in a frame of 216 bytes.
const real_case real_cases[] = {
    {"mpeg1_cbr128_stereo_v11.mp3", 0, encoder_header_kind::info, 78, 33017, 57, "LAME3.100", 1,
     17000, 576, 1080, 33017, 1, -63, 0, 0x738E},
    {"mpeg1_vbr_joint.mp3", 0, encoder_header_kind::xing, 78, 47585, 80, "LAME3.100", 4, 18500, 576,
     1080, 47585, 1, -86, 0, 0x181B},
    {"mpeg2_vbr_stereo.mp3", 0, encoder_header_kind::xing, 86, 27096, 80, "LAME3.100", 4, 12000,
     576, 960, 27096, 1, -109, 0, 0xF2B5},
    {"mpeg25_cbr32_mono.mp3", 0, encoder_header_kind::info, 41, 8776, 57, "LAME3.100", 1, 5500, 576,
     990, 8776, 1, -81, 0, 0xA884},
    {"mpeg2_abr48_mono_gain.mp3", 0, encoder_header_kind::xing, 79, 7724, 57, "LAME3.100", 2, 11000,
     576, 828, 7724, 1, -72, 0x30ACC5, 0x226F},
    {"late_start.mp3", 307200, encoder_header_kind::info, 59, 18808, 57, "LAME3.100", 1, 20500, 576,
     1242, 18808, 1, -64, 0, 0xC230},
    {"ffmpeg_mpeg2_cbr32_mono.mp3", 45, encoder_header_kind::info, 79, 8437, 0, "Lavc59.37", 0, 0,
     576, 828, 8437, 0, 0, 0, 0x490B},
    {"ffmpeg_mpeg25_cbr8_mono.mp3", 45, encoder_header_kind::info, 30, 2376, 0, "Lavc59.37", 0, 0,
     576, 704, 2376, 0, 0, 0, 0xD55D},
    {"ffmpeg_mpeg1_vbr_mono.mp3", 45, encoder_header_kind::xing, 78, 9076, 0, "Lavc59.37", 0, 0,
     576, 1080, 9076, 0, 0, 0, 0xA40A},
};

TEST(EncoderHeader, FirstFramesOfRealFiles) {
    for (const auto& c : real_cases) {
        SCOPED_TRACE(c.file);
        const bytes frame = first_frame(c.file, c.start);
        encoder_header h{};
        ASSERT_EQ(1, decode(frame, h));
        EXPECT_EQ(c.kind, h.kind);
        EXPECT_TRUE(h.frames_given && h.bytes_given && h.toc_given && h.quality_given);
        EXPECT_EQ(c.frames, h.frames);
        EXPECT_EQ(c.bytes, h.bytes);
        EXPECT_EQ(c.quality, h.quality);
        ASSERT_EQ(1, h.extension_found);
        EXPECT_STREQ(c.encoder, h.encoder);
        EXPECT_EQ(c.vbr_method, h.vbr_method);
        EXPECT_EQ(c.lowpass_hz, h.lowpass_hz);
        EXPECT_EQ(c.delay, h.encoder_delay);
        EXPECT_EQ(c.padding, h.encoder_padding);
        EXPECT_EQ(c.music_bytes, h.music_bytes);
        EXPECT_EQ(c.track_given, h.track_gain_given);
        EXPECT_EQ(c.track_tenths_db, h.track_gain_tenths_db);
        EXPECT_EQ(0, h.album_gain_given);
        EXPECT_EQ(c.peak_raw, h.peak_raw);
        EXPECT_EQ(c.tag_crc, h.tag_crc);
        EXPECT_EQ(1, h.tag_crc_ok);
    }
}

TEST(EncoderHeader, FramesWithoutOne) {
    // lame -t writes none; the frame after the header frame is plain audio.
    encoder_header h{};
    h.frames = 5;
    EXPECT_EQ(0, decode(first_frame("mpeg1_vbr_mono_no_header.mp3", 0), h));
    EXPECT_EQ(encoder_header_kind::none, h.kind);
    EXPECT_EQ(0, h.frames);
    EXPECT_EQ(0, decode(first_frame("mpeg1_vbr_joint.mp3", 417), h));
}

// One byte changed anywhere before the field fails LAME's form; in the ffmpeg file, a byte past
// the field but inside the 190 fails its form.
TEST(EncoderHeader, WrongTagCrc) {
    const struct {
        const char* file;
        size_t start, byte;
    } cases[] = {
        {"mpeg1_cbr128_stereo_v11.mp3", 0, 166},  // the lowpass byte
        {"mpeg1_cbr128_stereo_v11.mp3", 0, 2},    // the header's padding bit
        {"mpeg1_cbr128_stereo_v11.mp3", 0, 191},  // the field's own low byte
        {"ffmpeg_mpeg25_cbr8_mono.mp3", 45, 180},
        {"ffmpeg_mpeg2_cbr32_mono.mp3", 45, 100},  // in the TOC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " byte " + std::to_string(c.byte));
        bytes frame = first_frame(c.file, c.start);
        frame[c.byte] ^= 0x02;
        encoder_header h{};
        ASSERT_EQ(1, decode(frame, h));
        ASSERT_EQ(1, h.extension_found);
        EXPECT_EQ(0, h.tag_crc_ok);
    }
}

// MPEG-1 stereo, 128 kbit/s: 417 bytes, the Xing header 36 bytes in.
bytes xing_frame(uint32_t flags, const char* tag = "Xing") {
    bytes f = test::frame(test::header_spec{});
    std::memcpy(f.data() + 36, tag, 4);
    put32(f, 40, flags);
    return f;
}

bytes mpeg2_mono_frame(int bitrate_index) {
    test::header_spec spec;
    spec.version_id = 0;
    spec.mode = 3;
    spec.bitrate_index = bitrate_index;
    return test::frame(spec);
}

// A LAME extension at `at`, with its tag CRC in LAME's form.
void put_extension(bytes& f, size_t at, const char* text = "LAME3.100") {
    std::memcpy(f.data() + at, text, 9);
    f[at + 9] = 0x24;                                     // revision 2, vbr method 4
    f[at + 10] = 195;                                     // 19500 Hz
    put32(f, at + 11, 0x00400000);                        // peak 0.5
    put16(f, at + 15, 1u << 13 | 3u << 10 | 0x200 | 65);  // track, originator 3, -6.5 dB
    put16(f, at + 17, 2u << 13 | 0x1FF);                  // album +51.1 dB
    f[at + 21] = 0x24;                                    // delay 0x240 = 576
    f[at + 22] = 0x0A;
    f[at + 23] = 0xBC;  // padding 0xABC = 2748
    put32(f, at + 28, 0x01020304);
    put16(f, at + 32, 0xBEEF);
    put16(f, at + 34, test::reflected_crc_by_bits(0, f.data(), at + 34));
}

TEST(EncoderHeader, EveryXingFlagCombination) {
    for (uint32_t flags = 0; flags < 16; ++flags) {
        SCOPED_TRACE(flags);
        bytes f = xing_frame(flags | 0xF0);  // unknown high bits are ignored
        size_t at = 44;
        if (flags & 1) {
            put32(f, at, 1000);
            at += 4;
        }
        if (flags & 2) {
            put32(f, at, 417000);
            at += 4;
        }
        if (flags & 4) {
            at += 100;
        }
        if (flags & 8) {
            put32(f, at, 78);
            at += 4;
        }
        put_extension(f, at);
        encoder_header h{};
        ASSERT_EQ(1, decode(f, h));
        EXPECT_EQ(encoder_header_kind::xing, h.kind);
        EXPECT_EQ(int(flags & 1), h.frames_given);
        EXPECT_EQ(flags & 1 ? 1000 : 0, h.frames);
        EXPECT_EQ(int(flags & 2) >> 1, h.bytes_given);
        EXPECT_EQ(flags & 2 ? 417000 : 0, h.bytes);
        EXPECT_EQ(int(flags & 4) >> 2, h.toc_given);
        EXPECT_EQ(int(flags & 8) >> 3, h.quality_given);
        EXPECT_EQ(flags & 8 ? 78 : 0, h.quality);
        ASSERT_EQ(1, h.extension_found);
        EXPECT_STREQ("LAME3.100", h.encoder);
        EXPECT_EQ(4, h.vbr_method);
        EXPECT_EQ(19500, h.lowpass_hz);
        EXPECT_EQ(0x00400000u, h.peak_raw);
        EXPECT_EQ(1, h.track_gain_given);
        EXPECT_EQ(-65, h.track_gain_tenths_db);
        EXPECT_EQ(1, h.album_gain_given);
        EXPECT_EQ(511, h.album_gain_tenths_db);
        EXPECT_EQ(576, h.encoder_delay);
        EXPECT_EQ(2748, h.encoder_padding);
        EXPECT_EQ(0x01020304, h.music_bytes);
        EXPECT_EQ(0xBEEF, h.music_crc);
        EXPECT_EQ(1, h.tag_crc_ok);
    }
}

TEST(EncoderHeader, ExtensionTextAndGains) {
    const struct {
        const char* name;
        const char text[10];
        const char* encoder;  // null: no extension
    } texts[] = {
        {"padded with spaces", "LAME3.99 ", "LAME3.99"},
        {"ends at a zero byte", "Lavc\0\0\0\0\0", "Lavc"},
        {"stops at a control byte",
         "LAME\x01"
         "3.99",
         "LAME"},
        {"stops at a high byte", "LAME3.9\xE9r", "LAME3.9"},
        {"lower-case first letter", "lame3.100", "lame3.100"},
        {"first byte a digit", "3.100LAME", nullptr},
        {"first byte a space", " LAME3.99", nullptr},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        bytes f = xing_frame(0);
        put_extension(f, 44, c.text);
        encoder_header h{};
        ASSERT_EQ(1, decode(f, h));
        EXPECT_EQ(c.encoder != nullptr, h.extension_found == 1);
        EXPECT_STREQ(c.encoder ? c.encoder : "", h.encoder);
    }
    // Name codes: the track gain counts only with code 1, the album gain only with 2.
    const struct {
        uint32_t track, album;
        int track_given, album_given;
        int32_t track_db, album_db;
    } gains[] = {
        {0, 0, 0, 0, 0, 0},
        {1u << 13 | 12, 2u << 13 | 0x200 | 7, 1, 1, 12, -7},
        {2u << 13 | 12, 1u << 13 | 7, 0, 0, 0, 0},
        {1u << 13, 0, 1, 0, 0, 0},  // set, and 0.0 dB
        {7u << 13 | 0x3FF, 3u << 13 | 0x3FF, 0, 0, 0, 0},
    };
    for (const auto& g : gains) {
        SCOPED_TRACE(g.track);
        bytes f = xing_frame(0);
        put_extension(f, 44);
        put16(f, 44 + 15, g.track);
        put16(f, 44 + 17, g.album);
        encoder_header h{};
        ASSERT_EQ(1, decode(f, h));
        EXPECT_EQ(g.track_given, h.track_gain_given);
        EXPECT_EQ(g.album_given, h.album_gain_given);
        EXPECT_EQ(g.track_db, h.track_gain_tenths_db);
        EXPECT_EQ(g.album_db, h.album_gain_tenths_db);
    }
}

TEST(EncoderHeader, InfoAndVbri) {
    bytes info = xing_frame(1, "Info");
    put32(info, 44, 78);
    encoder_header h{};
    ASSERT_EQ(1, decode(info, h));
    EXPECT_EQ(encoder_header_kind::info, h.kind);
    EXPECT_EQ(78, h.frames);
    EXPECT_EQ(0, h.extension_found);  // the bytes after it are zero

    // VBRI: version 1, delay 576, quality 75, bytes, frames, then 100 TOC entries or none.
    for (const uint32_t entries : {100u, 0u}) {
        SCOPED_TRACE(entries);
        bytes f = test::frame(test::header_spec{});
        std::memcpy(f.data() + 36, "VBRI", 4);
        put16(f, 40, 1);
        put16(f, 42, 576);
        put16(f, 44, 75);
        put32(f, 46, 123456);
        put32(f, 50, 300);
        put16(f, 54, entries);
        ASSERT_EQ(1, decode(f, h));
        EXPECT_EQ(encoder_header_kind::vbri, h.kind);
        EXPECT_TRUE(h.frames_given && h.bytes_given && h.quality_given);
        EXPECT_EQ(300, h.frames);
        EXPECT_EQ(123456, h.bytes);
        EXPECT_EQ(75, h.quality);
        EXPECT_EQ(entries != 0, h.toc_given == 1);
        EXPECT_EQ(0, h.extension_found);
        // Its 20 bytes must all be at hand.
        EXPECT_EQ(0, decode(f, h, 55));
        EXPECT_EQ(1, decode(f, h, 56));
    }
}

// The Xing offset follows the side information: 36/21 in MPEG-1 stereo/mono, 21/13 in MPEG-2
// and 2.5; "Xing" anywhere else is not the header.
TEST(EncoderHeader, XingOffsetByVersionAndMode) {
    const struct {
        int version_id, mode, bitrate_index;
        size_t at;
    } cases[] = {{1, 0, 9, 36}, {1, 3, 9, 21}, {0, 1, 8, 21}, {0, 3, 8, 13}, {2, 3, 8, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        test::header_spec spec;
        spec.version_id = c.version_id;
        spec.mode = c.mode;
        spec.bitrate_index = c.bitrate_index;
        for (const size_t at : {size_t{13}, size_t{21}, size_t{36}}) {
            bytes f = test::frame(spec);
            std::memcpy(f.data() + at, "Xing", 4);
            encoder_header h{};
            EXPECT_EQ(at == c.at, decode(f, h) == 1) << at;
        }
    }
}

// Fewer bytes at hand than the frame, or a frame too short for what the flags announce: what
// does not fit is left out.
TEST(EncoderHeader, ShortFrameOrShortRead) {
    bytes f = xing_frame(15);
    put32(f, 44, 1000);
    put32(f, 48, 417000);
    put32(f, 152, 78);
    put_extension(f, 156);
    encoder_header h{};
    EXPECT_EQ(0, decode(f, h, 43));  // flags cut
    ASSERT_EQ(1, decode(f, h, 44));
    EXPECT_EQ(0, h.frames_given);
    ASSERT_EQ(1, decode(f, h, 48));
    EXPECT_EQ(1, h.frames_given);
    EXPECT_EQ(0, h.bytes_given);
    ASSERT_EQ(1, decode(f, h, 191));  // the extension's last byte missing
    EXPECT_EQ(1, h.quality_given);
    EXPECT_EQ(0, h.extension_found);
    ASSERT_EQ(1, decode(f, h, 192));
    EXPECT_EQ(1, h.extension_found);
    EXPECT_EQ(1, h.tag_crc_ok);

    // MPEG-2 mono at 8 kbit/s, 22050 Hz: 26 bytes, room for the Xing flags and frames only.
    bytes t = mpeg2_mono_frame(1);
    ASSERT_EQ(26u, t.size());
    std::memcpy(t.data() + 13, "Xing", 4);
    put32(t, 17, 3);
    put32(t, 21, 9);
    t.resize(30);  // bytes past the frame's end are not its own
    put32(t, 25, 777);
    frame_fields ff{};
    ASSERT_EQ(26, decode_header_bytes(t.data(), ff));
    ASSERT_EQ(1, decode_encoder_header(t.data(), 30, ff, 26, h));
    EXPECT_EQ(1, h.frames_given);
    EXPECT_EQ(9, h.frames);
    EXPECT_EQ(0, h.bytes_given);
}

// ffmpeg's form: 190 bytes, the field read as zero, zeros past a short frame's end.
TEST(EncoderHeader, FfmpegTagCrcOnSmallFrame) {
    // MPEG-2 mono 56 kbit/s, 22050 Hz: 182 bytes; Xing at 13, extension at 133, field at 167.
    bytes f = mpeg2_mono_frame(7);
    ASSERT_EQ(182u, f.size());
    std::memcpy(f.data() + 13, "Info", 4);
    put32(f, 17, 15);
    put_extension(f, 133, "Lavc59.37");
    f[175] = 0x5A;  // after the field, inside the frame: ffmpeg's form covers it
    bytes span(f.begin(), f.end());
    span.resize(190, 0);
    span[167] = span[168] = 0;
    put16(f, 167, test::reflected_crc_by_bits(0, span.data(), 190));
    encoder_header h{};
    ASSERT_EQ(1, decode(f, h));
    EXPECT_EQ(1, h.tag_crc_ok);
    // All 182 bytes are needed to check it.
    ASSERT_EQ(1, decode(f, h, 181));
    EXPECT_EQ(1, h.extension_found);
    EXPECT_EQ(0, h.tag_crc_ok);
    f[175] ^= 1;
    ASSERT_EQ(1, decode(f, h));
    EXPECT_EQ(0, h.tag_crc_ok);
}

TEST(EncoderHeader, BitrateMode) {
    const struct {
        int extension;
        int32_t vbr_method;
        int rate_varies;
        rate_mode mode;
        const char* name;
    } cases[] = {
        {1, 1, 1, rate_mode::cbr, "cbr"}, {1, 8, 1, rate_mode::cbr, "cbr"},
        {1, 2, 0, rate_mode::abr, "abr"}, {1, 9, 1, rate_mode::abr, "abr"},
        {1, 3, 0, rate_mode::vbr, "vbr"}, {1, 6, 0, rate_mode::vbr, "vbr"},
        {1, 0, 0, rate_mode::cbr, "cbr"}, {1, 0, 1, rate_mode::vbr, "vbr"},
        {1, 7, 1, rate_mode::vbr, "vbr"}, {1, 15, 0, rate_mode::cbr, "cbr"},
        {0, 4, 0, rate_mode::cbr, "cbr"},  // a method without the extension is not read
        {0, 0, 1, rate_mode::vbr, "vbr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.extension) + " " + std::to_string(c.vbr_method));
        encoder_header h{};
        h.extension_found = c.extension;
        h.vbr_method = c.vbr_method;
        EXPECT_EQ(c.mode, bitrate_mode(h, c.rate_varies));
        EXPECT_STREQ(c.name, rate_mode_name(bitrate_mode(h, c.rate_varies)));
    }
}

}  // namespace
}  // namespace tunelisk
