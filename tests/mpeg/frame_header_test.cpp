/*
 * Checks how four header bytes become frame_fields and how length, rates, version and names are
 * then derived from those fields. Tables of accepted and rejected headers go through
 * decode_header_bytes, which returns the frame length, or 0 for a header it refuses. A sweep over
 * the second and third bytes ties longest_frame_bytes to the decoder's real maximum. The remaining
 * tests read headers from a byte_stream, where position matters as well as the result, and compare
 * pairs of headers with same_stream_params.
 */
#include "mpeg/frame_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/fixtures.h"

namespace tunelisk {
namespace {

struct accepted_case {
    const char* name;
    uint8_t bytes[4];
    // Whole frame in bytes. 144000 * 128 / 44100 is 417.96, so 417; the padding bit in 0x92 makes
    // it 418.
    int length;
    // The decoder's own numbering, not the raw header bits: 1 is MPEG-1, 0 is MPEG-2 and 2 is
    // MPEG-2.5.
    int32_t version_id;
    int kbps;
    int hz;
};

// Lengths are floor(144000 * kbps / hz) for MPEG-1 and floor(72000 * kbps / hz) otherwise,
// plus the padding byte.
const accepted_case accepted_cases[] = {
    {"mpeg1 128k 44100", {0xFF, 0xFB, 0x90, 0x64}, 417, 1, 128, 44100},
    {"mpeg1 128k padded", {0xFF, 0xFB, 0x92, 0x64}, 418, 1, 128, 44100},
    {"mpeg2 8k 24000, shortest", {0xFF, 0xF3, 0x14, 0x00}, 24, 0, 8, 24000},
    {"mpeg2.5 80k 11025", {0xFF, 0xE3, 0x90, 0x64}, 522, 2, 80, 11025},
    {"mpeg2.5 with b1 bit 3 set", {0xFF, 0xEB, 0x90, 0x64}, 522, 2, 80, 11025},
    {"mpeg1 320k 48000", {0xFF, 0xFB, 0xE4, 0x64}, 960, 1, 320, 48000},
    {"mpeg2.5 160k 8000, longest", {0xFF, 0xE3, 0xE8, 0x64}, 1440, 2, 160, 8000},
    {"mpeg1 32k 32000 with crc", {0xFF, 0xFA, 0x18, 0xC0}, 144, 1, 32, 32000},
    {"mpeg2 160k 16000", {0xFF, 0xF3, 0xE8, 0x00}, 720, 0, 160, 16000},
};

TEST(FrameHeader, AcceptedHeadersGiveTheirLength) {
    for (const auto& c : accepted_cases) {
        SCOPED_TRACE(c.name);
        frame_fields f{};
        EXPECT_EQ(c.length, decode_header_bytes(c.bytes, f));
        // Eleven set bits with the twelfth left at 0. The value is the same for second bytes 0xFB
        // and 0xE3, so the version bit beside the sync does not show in it.
        EXPECT_EQ(0xFFE, f.sync);
        EXPECT_EQ(c.version_id, f.version_id);
        // The raw two-bit code, in which 1 stands for Layer III; layer_number turns it into 3.
        EXPECT_EQ(1, f.layer_code);
        EXPECT_EQ(c.kbps, bitrate_kbps(f));
        EXPECT_EQ(c.hz, sample_rate_hz(f));
        EXPECT_EQ(c.length, frame_bytes(f));
        EXPECT_EQ(3, layer_number(f));
        EXPECT_STREQ("III", layer_name(f));
    }
}

// The bound the walk's buffers and the stream's read-on rule rely on is the longest frame of
// any accepted header, and one is that long.
TEST(FrameHeader, LongestFrameIsTheLongestAccepted) {
    int longest = 0;
    // Starts at 0xE0 because a second byte without its top three bits set is refused. Refused
    // headers return 0 and so cannot raise the maximum.
    for (int b1 = 0xE0; b1 <= 0xFF; ++b1) {
        for (int b2 = 0; b2 <= 0xFF; ++b2) {
            const uint8_t bytes[4] = {0xFF, static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), 0};
            frame_fields f{};
            longest = std::max(longest, decode_header_bytes(bytes, f));
        }
    }
    EXPECT_EQ(1441, longest);  // 144000 * 320 / 32000 + 1, and 72000 * 160 / 8000 + 1
    EXPECT_EQ(longest, longest_frame_bytes);
}

TEST(FrameHeader, EveryFieldOfTheWorkedHeader) {
    const uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x64};
    frame_fields f{};
    ASSERT_EQ(417, decode_header_bytes(bytes, f));
    EXPECT_EQ(1, f.version_id);
    // Set means that no CRC word follows the header; the lowest bit of 0xFB carries it.
    EXPECT_EQ(1, f.protection_bit);
    EXPECT_EQ(9, f.bitrate_index);
    EXPECT_EQ(0, f.sampling_index);
    EXPECT_EQ(0, f.padding_bit);
    EXPECT_EQ(0, f.private_bit);
    EXPECT_EQ(1, f.mode);
    EXPECT_EQ(2, f.mode_extension);
    EXPECT_EQ(0, f.copyright);
    EXPECT_EQ(1, f.original);
    EXPECT_EQ(0, f.emphasis);
    EXPECT_STREQ("joint stereo", mode_name(f));
    EXPECT_STREQ("none", emphasis_name(f));

    // Every bit set that can be: private, copyright, mono, emphasis 3, crc.
    const uint8_t other[4] = {0xFF, 0xFA, 0x93, 0xFF};
    // f still holds the first header's values, so a field the decoder failed to write would show
    // here. The padding bit in 0x93 accounts for 418 instead of 417.
    ASSERT_EQ(418, decode_header_bytes(other, f));
    EXPECT_EQ(0, f.protection_bit);
    EXPECT_EQ(1, f.padding_bit);
    EXPECT_EQ(1, f.private_bit);
    EXPECT_EQ(3, f.mode);
    EXPECT_EQ(3, f.mode_extension);
    EXPECT_EQ(1, f.copyright);
    EXPECT_EQ(1, f.original);
    EXPECT_EQ(3, f.emphasis);
    EXPECT_STREQ("mono", mode_name(f));
    EXPECT_STREQ("CCITT J 17", emphasis_name(f));
}

TEST(FrameHeader, NameTables) {
    frame_fields f{};
    const char* modes[] = {"stereo", "joint stereo", "dual channel", "mono"};
    const char* emphases[] = {"none", "50/15 microsecs", "reserved", "CCITT J 17"};
    for (int i = 0; i < 4; ++i) {
        // Set by hand, without decoding, as each name depends on its own field alone.
        f.mode = i;
        f.emphasis = i;
        EXPECT_STREQ(modes[i], mode_name(f));
        EXPECT_STREQ(emphases[i], emphasis_name(f));
    }
}

// The two version bits of the second byte: 11 is MPEG-1, 10 MPEG-2, 00 MPEG-2.5.
TEST(FrameHeader, VersionNumberFromTheVersionBits) {
    struct version_case {
        uint8_t second_byte;
        double version;
    };
    // The first element spells out its type so that the list's element type can be deduced; the
    // other two then need only braces.
    for (const version_case c : {version_case{0xFB, 1.0}, {0xF3, 2.0}, {0xE3, 2.5}}) {
        SCOPED_TRACE(c.second_byte);
        // 0x50 is bit-rate index 5 and sampling index 0, which are valid in all three versions, so
        // only the second byte matters.
        const uint8_t bytes[4] = {0xFF, c.second_byte, 0x50, 0x64};
        frame_fields f;
        ASSERT_NE(0, decode_header_bytes(bytes, f));
        EXPECT_EQ(c.version, mpeg_version(f));
    }
}

struct rejected_case {
    const char* name;
    uint8_t bytes[4];
    // What decoding leaves in f.sync: 0 when an early check fails, 0xFFE when the header gets past
    // those and fails on its sampling index or on bit-rate index 0.
    int32_t sync;
};

const rejected_case rejected_cases[] = {
    {"layer II", {0xFF, 0xFD, 0x90, 0x64}, 0},
    {"layer I", {0xFF, 0xFF, 0x90, 0x64}, 0},
    {"reserved layer", {0xFF, 0xF9, 0x90, 0x64}, 0},
    {"b1 top bits not all set", {0xFF, 0x7B, 0x90, 0x64}, 0},
    {"b0 not 0xFF", {0xFE, 0xFB, 0x90, 0x64}, 0},
    {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x64}, 0},
    // The early checks come before the sampling index, so these lose their sync.
    {"bit-rate 15 and sampling 3", {0xFF, 0xFB, 0xFC, 0x64}, 0},
    {"layer II and sampling 3", {0xFF, 0xFD, 0x9C, 0x64}, 0},
    {"sampling index 3", {0xFF, 0xFB, 0x9C, 0x64}, 0xFFE},
    {"free format", {0xFF, 0xFB, 0x00, 0x64}, 0xFFE},
    {"free format padded", {0xFF, 0xFB, 0x02, 0x64}, 0xFFE},
};

TEST(FrameHeader, RejectionsLeaveTheirSync) {
    for (const auto& c : rejected_cases) {
        SCOPED_TRACE(c.name);
        frame_fields f{};
        // A value that neither outcome gives, so a rejection that left sync untouched would fail.
        f.sync = 12345;
        EXPECT_EQ(0, decode_header_bytes(c.bytes, f));
        EXPECT_EQ(c.sync, f.sync);
    }
}

TEST(FrameHeader, StreamReadConsumesFourBytesWhateverTheOutcome) {
    // A valid header, a Layer II header, then half a header.
    std::vector<uint8_t> bytes = {0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xFD, 0x90, 0x64, 0xFF, 0xFB};
    byte_stream s;
    open_memory_stream(s, bytes);
    frame_fields f{};
    EXPECT_EQ(417, decode_frame_header(s, f));
    EXPECT_EQ(4, position(s));
    EXPECT_EQ(0, decode_frame_header(s, f));
    EXPECT_EQ(8, position(s));
    // The Layer II rejection left 0 here; without a fresh value the check after the short read
    // would prove nothing.
    f.sync = 0xFFE;
    EXPECT_EQ(0, decode_frame_header(s, f));  // two bytes left
    EXPECT_EQ(0, f.sync);
    EXPECT_EQ(10, position(s));
    EXPECT_EQ(end_of_stream, next_byte(s));
}

TEST(FrameHeader, SameStreamComparesEightFields) {
    test::header_spec base;
    // Fixed at 0 so that the "mode" variant, which sets 1, is a real change.
    base.mode = 0;
    frame_fields a{};
    ASSERT_GT(decode_header_bytes(test::header_bytes(base).data(), a), 0);

    struct variant {
        const char* name;
        void (*change)(test::header_spec&);
        // 1 for fields that may change from frame to frame within one stream, 0 for those that
        // must stay equal.
        int same;
    };
    const variant variants[] = {
        {"bit rate", [](test::header_spec& h) { h.bitrate_index = 3; }, 1},
        {"padding", [](test::header_spec& h) { h.padding_bit = 1; }, 1},
        {"private bit", [](test::header_spec& h) { h.private_bit = 1; }, 1},
        {"mode extension", [](test::header_spec& h) { h.mode_extension = 3; }, 1},
        {"version", [](test::header_spec& h) { h.version_id = 0; }, 0},
        {"crc", [](test::header_spec& h) { h.protection_bit = 0; }, 0},
        {"sampling index", [](test::header_spec& h) { h.sampling_index = 1; }, 0},
        {"mode", [](test::header_spec& h) { h.mode = 1; }, 0},
        {"copyright", [](test::header_spec& h) { h.copyright = 1; }, 0},
        {"original", [](test::header_spec& h) { h.original = 0; }, 0},
        {"emphasis", [](test::header_spec& h) { h.emphasis = 1; }, 0},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        // A fresh copy each time, so every variant differs from the base in one field only.
        test::header_spec spec = base;
        v.change(spec);
        frame_fields b{};
        ASSERT_GT(decode_header_bytes(test::header_bytes(spec).data(), b), 0);
        EXPECT_EQ(v.same, same_stream_params(a, b));
        // The comparison must not depend on the order of its arguments.
        EXPECT_EQ(v.same, same_stream_params(b, a));
    }
    // The layer is compared too, though only Layer III is ever accepted.
    frame_fields c = a;
    // Set directly, since no accepted header decodes to a layer code other than 1.
    c.layer_code = 2;
    EXPECT_EQ(0, same_stream_params(a, c));
}

}  // namespace
}  // namespace tunelisk
