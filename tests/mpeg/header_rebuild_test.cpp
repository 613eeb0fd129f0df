#include "mpeg/header_rebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mpeg/encoder_header.h"
#include "mpeg/frame_header.h"
#include "support/fixtures.h"
#include "support/reference_crc.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;

bytes fixture(const char* name) {
    return test::read_file(test::source_path(std::string("tests/data/") + name));
}

// The encoder's own TOC and the TOC rebuilt from the bit rates of the frames after its header
// frame, in a file that is frames from its first byte on.
struct toc_pair {
    std::vector<int> stored;
    std::vector<int> built;
    int64_t frames = 0;
};

toc_pair tocs_of(const bytes& file) {
    toc_pair out;
    frame_fields f{};
    const int length = decode_header_bytes(file.data(), f);
    encoder_header h;
    EXPECT_EQ(1, decode_encoder_header(file.data(), length, f, length, h));
    EXPECT_EQ(1, h.toc_given);
    // The TOC follows the word, the flags, the frame count and the byte count.
    const size_t at = static_cast<size_t>(xing_offset(f)) + 16;
    out.stored.assign(file.begin() + static_cast<long>(at),
                      file.begin() + static_cast<long>(at) + toc_entries);
    toc_builder t;
    start_toc(t);
    for (size_t next = static_cast<size_t>(length); next + 4 <= file.size();) {
        frame_fields g{};
        const int n = decode_header_bytes(file.data() + next, g);
        if (n == 0) {
            break;
        }
        add_toc_frame(t, bitrate_kbps(g));
        ++out.frames;
        next += static_cast<size_t>(n);
    }
    uint8_t toc[toc_entries];
    finish_toc(t, toc);
    out.built.assign(toc, toc + toc_entries);
    return out;
}

// The encoder's TOC comes back from the frames alone: a constant rate, a varying one, and one
// of more frames than the TOC keeps samples of (420 at 8 kHz), where every second one is dropped.
TEST(HeaderRebuild, TocIsTheEncodersOwn) {
    for (const char* name :
         {"mpeg1_cbr128_stereo_v11.mp3", "mpeg1_vbr_joint.mp3", "mpeg25_vbr_mono_30s.mp3"}) {
        SCOPED_TRACE(name);
        const toc_pair p = tocs_of(fixture(name));
        EXPECT_GT(p.frames, 70);
        EXPECT_EQ(p.stored, p.built);
    }
    EXPECT_GT(tocs_of(fixture("mpeg25_vbr_mono_30s.mp3")).frames, toc_samples);
}

uint32_t be32_at(const bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(HeaderRebuild, InfoFieldsSetAndTagCrcMadeAgain) {
    const bytes file = fixture("mpeg1_cbr128_stereo_v11.mp3");
    frame_fields f{};
    const int length = decode_header_bytes(file.data(), f);
    bytes frame(file.begin(), file.begin() + length);
    encoder_header before;
    ASSERT_EQ(1, decode_encoder_header(frame.data(), length, f, length, before));
    ASSERT_EQ(1, before.extension_found);

    // The counts it holds already change nothing, not even the tag CRC.
    const size_t toc_at = static_cast<size_t>(xing_offset(f)) + 16;
    std::vector<uint8_t> toc(frame.begin() + static_cast<long>(toc_at),
                             frame.begin() + static_cast<long>(toc_at) + toc_entries);
    header_counts same{before.frames, before.bytes, toc.data(), before.music_bytes,
                       before.encoder_padding};
    header_changes changes;
    bytes kept = frame;
    ASSERT_EQ(1, rebuild_xing_frame(kept.data(), length, f, same, changes));
    EXPECT_EQ(0, changes.count);
    EXPECT_EQ(0, changes.toc_changed);
    EXPECT_EQ(frame, kept);

    std::vector<uint8_t> other(toc_entries, 7);
    const header_counts counts{39, 20000, other.data(), 19000, 529};
    ASSERT_EQ(1, rebuild_xing_frame(frame.data(), length, f, counts, changes));
    encoder_header after;
    ASSERT_EQ(1, decode_encoder_header(frame.data(), length, f, length, after));
    EXPECT_EQ(39, after.frames);
    EXPECT_EQ(20000, after.bytes);
    EXPECT_EQ(19000, after.music_bytes);
    EXPECT_EQ(529, after.encoder_padding);
    EXPECT_EQ(before.encoder_delay, after.encoder_delay);
    EXPECT_EQ(before.music_crc, after.music_crc);  // never made again
    EXPECT_EQ(1, after.tag_crc_ok);
    const size_t lame = std::string(frame.begin(), frame.end()).find("LAME");
    EXPECT_EQ(test::reflected_crc_by_bits(0, frame.data(), lame + 34), after.tag_crc);
    EXPECT_EQ(1, changes.toc_changed);
    ASSERT_EQ(5, changes.count);
    const header_field order[] = {header_field::frames, header_field::bytes, header_field::padding,
                                  header_field::music_bytes, header_field::tag_crc};
    for (int i = 0; i < changes.count; ++i) {
        EXPECT_EQ(order[i], changes.items[i].field);
    }
    EXPECT_EQ(before.frames, changes.items[0].from);
    EXPECT_EQ(39, changes.items[0].to);
    EXPECT_EQ(before.encoder_padding, changes.items[2].from);
    // Only the fields named changed.
    EXPECT_EQ(be32_at(file, lame + 11), be32_at(frame, lame + 11));  // the peak
}

TEST(HeaderRebuild, NoXingHeaderIsNotRebuilt) {
    const bytes file = fixture("mpeg1_vbr_mono_no_header.mp3");
    frame_fields f{};
    const int length = decode_header_bytes(file.data(), f);
    bytes frame(file.begin(), file.begin() + length);
    const std::vector<uint8_t> toc(toc_entries, 0);
    header_changes changes;
    EXPECT_EQ(0, rebuild_xing_frame(frame.data(), length, f, {1, 2, toc.data(), 3, 4}, changes));
    EXPECT_EQ(bytes(file.begin(), file.begin() + length), frame);
}

// The shortest frame that holds the four fields after the side information:
// 4 + side + 120 bytes. MPEG-1 44.1 kHz: 144 x kbps x 1000 / 44100 bytes, 48 kbit/s gives 156;
// MPEG-2 22.05 kHz: 72 x 48000 / 22050 = 156 after 40 kbit/s's 130 falls short of 141;
// MPEG-2.5 8 kHz mono: 72 x 16000 / 8000 = 144 holds 4 + 9 + 120.
TEST(HeaderRebuild, NewXingFrameIsTheShortestThatHoldsItsFields) {
    struct shape {
        int version_id, sampling_index, mode;
        int bytes;
        int kbps;
    };
    const shape shapes[] = {
        {1, 0, 1, 156, 48},  // MPEG-1 44.1 kHz joint stereo
        {1, 0, 3, 156, 48},  // MPEG-1 44.1 kHz mono: 4 + 17 + 120 is more than 40 kbit/s's 130
        {0, 0, 0, 156, 48},  // MPEG-2 22.05 kHz stereo
        {2, 2, 3, 144, 16},  // MPEG-2.5 8 kHz mono
    };
    std::vector<uint8_t> toc(toc_entries);
    for (int i = 0; i < toc_entries; ++i) {
        toc[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 2);
    }
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.bytes);
        frame_fields first{};
        first.version_id = s.version_id;
        first.layer_code = 1;
        first.sampling_index = s.sampling_index;
        first.mode = s.mode;
        first.protection_bit = 0;  // the stream's CRC: the new frame has none
        first.bitrate_index = 9;
        first.padding_bit = 1;
        ASSERT_EQ(s.bytes, new_xing_frame_bytes(first));
        bytes out(static_cast<size_t>(s.bytes), 0xAA);
        build_xing_frame(first, {123, 45678, toc.data(), 0, 0}, out.data());
        frame_fields f{};
        ASSERT_EQ(s.bytes, decode_header_bytes(out.data(), f));
        EXPECT_EQ(s.kbps, bitrate_kbps(f));
        EXPECT_EQ(s.version_id, f.version_id);
        EXPECT_EQ(s.sampling_index, f.sampling_index);
        EXPECT_EQ(s.mode, f.mode);
        EXPECT_EQ(1, f.protection_bit);
        EXPECT_EQ(0, f.padding_bit);
        encoder_header h;
        ASSERT_EQ(1, decode_encoder_header(out.data(), s.bytes, f, s.bytes, h));
        EXPECT_EQ(encoder_header_kind::xing, h.kind);
        EXPECT_EQ(123, h.frames);
        EXPECT_EQ(45678, h.bytes);
        EXPECT_EQ(1, h.toc_given);
        EXPECT_EQ(1, h.quality_given);
        EXPECT_EQ(0, h.quality);
        EXPECT_EQ(0, h.extension_found);
        const size_t at = static_cast<size_t>(xing_offset(f));
        EXPECT_EQ(0, std::memcmp(out.data() + at + 16, toc.data(), toc_entries));
        // Zeros elsewhere: the side information and everything after the fields.
        for (size_t b = 4; b < at; ++b) {
            EXPECT_EQ(0, out[b]);
        }
        for (size_t b = at + 120; b < out.size(); ++b) {
            EXPECT_EQ(0, out[b]);
        }
    }
}

}  // namespace
}  // namespace tunelisk
