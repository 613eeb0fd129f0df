// The full scan skips frame bodies inside the stream's buffer and searches it a buffer at a time.
// A memory stream whose buffer holds a single byte reads every byte one at a time and refills at
// every skip: the same inspection over the same bytes through a small buffer, the full buffer
// and a file must find exactly the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "inspect/inspect_file.h"
#include "mpeg/frame_summary.h"
#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::append;
using test::bytes;

// xorshift64*: small, seeded, the same on every platform.
struct generator {
    uint64_t state;
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

bytes random_frame(generator& g, test::header_spec h, bool random_body) {
    h.bitrate_index = 1 + g.below(14);
    h.padding_bit = g.below(2);
    h.private_bit = g.below(2);
    h.mode_extension = g.below(4);
    bytes f = test::frame(h);
    if (random_body) {
        for (size_t i = 4; i < f.size(); ++i) {
            f[i] = static_cast<uint8_t>(g.below(256));
        }
    }
    return f;
}

// A varied stream of at least min_bytes: frames of one stream at mixed bit rates, junk with and
// without 0xFF bytes, stray 0xFFs, frames cut short, frames of another stream, perhaps a large
// block in front, a cut at the end and a tag.
bytes random_stream(uint64_t seed, size_t min_bytes) {
    generator g{seed * 0x9E3779B97F4A7C15ULL + 1};
    test::header_spec base;
    base.version_id = g.below(3);
    base.sampling_index = g.below(3);
    base.mode = g.below(4);
    base.protection_bit = g.below(2);
    test::header_spec other = base;
    other.mode = (base.mode + 1) % 4;
    const bool random_bodies = g.below(2) == 0;
    bytes out;
    if (g.below(4) == 0) {
        append(out, test::junk(300 * 1024 + g.below(1000), static_cast<uint8_t>(g.below(255))));
    }
    while (out.size() < min_bytes) {
        switch (g.below(10)) {
            case 0: {  // junk, never 0xFF
                bytes j(static_cast<size_t>(1 + g.below(300)));
                for (auto& byte : j) {
                    byte = static_cast<uint8_t>(g.below(255));
                }
                append(out, j);
                break;
            }
            case 1: {  // junk with 0xFF bytes in it
                bytes j(static_cast<size_t>(1 + g.below(40)));
                for (auto& byte : j) {
                    byte = g.below(3) == 0 ? 0xFF : static_cast<uint8_t>(g.below(256));
                }
                append(out, j);
                break;
            }
            case 2:
                out.push_back(0xFF);
                break;
            case 3: {  // a frame cut short
                bytes f = random_frame(g, base, random_bodies);
                f.resize(static_cast<size_t>(1 + g.below(static_cast<int>(f.size()) - 1)));
                append(out, f);
                break;
            }
            case 4:
                append(out, random_frame(g, other, random_bodies));
                break;
            default:
                for (int n = 1 + g.below(30); n > 0; --n) {
                    append(out, random_frame(g, base, random_bodies));
                }
        }
    }
    if (g.below(3) == 0) {
        out.resize(out.size() - static_cast<size_t>(g.below(500)));
    }
    if (g.below(2) == 0) {
        append(out, test::tag_block("Title", "Artist", "", "", "", 1 + g.below(9), g.below(256)));
    }
    return out;
}

media_file inspect(byte_stream& s, scan_depth depth) {
    media_file file = fresh_media_file();
    file.path = "stream";
    file.stream = &s;
    inspect_file(file, {.depth = depth, .rescan_on_vbr = 1});
    return file;
}

media_file inspect_memory(bytes& content, int64_t buffer_bytes, scan_depth depth) {
    byte_stream s;
    open_memory_stream(s, content, buffer_bytes);
    return inspect(s, depth);
}

void expect_same(const media_file& want, const media_file& got) {
    EXPECT_EQ(want.audio_bytes, got.audio_bytes);
    EXPECT_EQ(want.header_found, got.header_found);
    EXPECT_EQ(0, std::memcmp(&want.header, &got.header, sizeof want.header));
    EXPECT_EQ(want.tag_found, got.tag_found);
    EXPECT_EQ(0, std::memcmp(&want.tag, &got.tag, sizeof want.tag));
    EXPECT_EQ(want.is_vbr, got.is_vbr);
    EXPECT_EQ(want.mean_bitrate, got.mean_bitrate);
    EXPECT_EQ(want.duration_s, got.duration_s);
    EXPECT_EQ(want.frame_count, got.frame_count);
    EXPECT_EQ(want.bad_frame_count, got.bad_frame_count);
    EXPECT_EQ(want.stream_start, got.stream_start);
    EXPECT_EQ(0, std::memcmp(&want.encoder, &got.encoder, sizeof want.encoder));
    EXPECT_EQ(want.walk_end, got.walk_end);
    EXPECT_EQ(0, std::memcmp(&want.counted, &got.counted, sizeof want.counted));
}

// Every way of reading the bytes, against one byte at a time; the file too when a folder is given.
void expect_agreement(bytes& content, scan_depth depth, const test::temp_dir* dir = nullptr) {
    const media_file reference = inspect_memory(content, 1, depth);
    for (int64_t buffer_bytes : {int64_t{7}, int64_t{4096}, stream_buffer_bytes}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer_bytes));
        expect_same(reference, inspect_memory(content, buffer_bytes, depth));
    }
    if (dir != nullptr) {
        SCOPED_TRACE("file");
        const std::string path = dir->file("stream.mp3");
        test::write_file(path, content);
        byte_stream s;
        ASSERT_EQ(0, open_file_stream(s, path.c_str(), 0));
        expect_same(reference, inspect(s, depth));
        EXPECT_EQ(0, stream_error(s));
    }
}

TEST(ReferenceWalk, AgreesOnGeneratedStreams) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        bytes content = random_stream(seed, 200 * 1024 + seed * 20 * 1024);
        expect_agreement(content, scan_depth::full);
        expect_agreement(content, scan_depth::sampled);
    }
}

TEST(ReferenceWalk, AgreesOnFilesAcrossBufferEdges) {
    test::temp_dir dir;
    for (uint64_t seed = 101; seed <= 106; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Several times the stream's buffer, so skips and headers straddle its refills.
        bytes content = random_stream(seed, static_cast<size_t>(3 * stream_buffer_bytes + 777));
        expect_agreement(content, scan_depth::full, &dir);
    }
}

// Whole frames with headers on every offset of the buffer's edge: nothing is junk, and every
// frame is counted.
TEST(ReferenceWalk, HeadersStraddlingTheBufferEdge) {
    test::temp_dir dir;
    test::header_spec h;
    h.version_id = 0;
    h.bitrate_index = 1;
    h.sampling_index = 1;  // 72000 * 8 / 24000 = 24-byte frames, so one lies across every edge
    for (int shift = 0; shift < 5; ++shift) {
        SCOPED_TRACE(shift);
        bytes content = test::junk(shift, 1);
        while (content.size() < static_cast<size_t>(2 * stream_buffer_bytes + 100)) {
            append(content, test::frame(h));
        }
        expect_agreement(content, scan_depth::full, &dir);
        bytes again = content;
        const media_file file = inspect_memory(again, stream_buffer_bytes, scan_depth::full);
        EXPECT_EQ(0, file.bad_frame_count);
        EXPECT_EQ((static_cast<int64_t>(content.size()) - shift) / 24, file.frame_count);
    }
}

// The encoder header frame read whole wherever a buffer's edge cuts it, also when the run search
// has left only part of it buffered.
TEST(ReferenceWalk, EncoderHeaderAcrossBufferEdges) {
    test::temp_dir dir;
    const bytes lame = test::read_file(test::source_path("tests/data/mpeg1_vbr_joint.mp3"));
    for (const int64_t lead :
         {int64_t{0}, int64_t{4000}, int64_t{4090}, stream_buffer_bytes - 200}) {
        SCOPED_TRACE(lead);
        bytes content = test::concat({test::junk(lead, 1), lame});
        expect_agreement(content, scan_depth::full, &dir);
        expect_agreement(content, scan_depth::sampled);
        const media_file file = inspect_memory(content, 4096, scan_depth::full);
        // tests/data/README.md: a Xing header of 78 frames and 47585 bytes, the file's own size.
        EXPECT_EQ(encoder_header_kind::xing, file.encoder.kind);
        EXPECT_EQ(78, file.encoder.frames);
        EXPECT_EQ(1080, file.encoder.encoder_padding);
        EXPECT_EQ(lead, file.stream_start);
        EXPECT_EQ(lead + 47585, file.walk_end);
        EXPECT_EQ(79, file.frame_count);
        EXPECT_EQ(78 * 1152, audio_samples(file.counted));
    }
}

}  // namespace
}  // namespace tunelisk
