// The full scan skips frame bodies inside the stream's buffer; this reference reads the same
// bytes one at a time from a plain array, with its own header decoding, and must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "mpeg/stream_scan.h"
#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;

// clang-format off
constexpr int ref_kbps[2][15] = {
    {0,  8, 16, 24, 32, 40, 48, 56,  64,  80,  96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
// The row is the version code of ref_header and the column the two sampling bits, so version 1
// with sampling 2 gives 32000 Hz. Sampling 3 has no column, and ref_parse returns before such a
// lookup.
constexpr int ref_hz[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};
// clang-format on

struct ref_header {
    // Set by ref_parse alone. A header turned down after its sync bits matched still has the other
    // fields filled in, so ok must be tested before they are used.
    int ok = 0;
    int version = 0;  // 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5
    int crc = 0;
    int rate = 0;
    int sampling = 0;
    int padding = 0;
    int mode = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
    // Whole frame in bytes, with the four header bytes included; code that has already read the
    // header passes length - 4.
    int length = 0;
};

// The division drops its fraction before padding is added: MPEG-1 at 128 kbit/s and 44100 Hz gives
// 144000 * 128 / 44100 = 417.96, so 417, or 418 when padded. Rate and padding are separate
// arguments so that the statistics can ask for the length at a bit rate other than the header's
// own.
int ref_length(const ref_header& h, int rate, int padding) {
    int per_frame = h.version == 1 ? 144000 : 72000;
    return per_frame * ref_kbps[h.version == 1][rate] / ref_hz[h.version][h.sampling] + padding;
}

// Decodes the header at an offset without moving a cursor. The bound is the end of the array, not
// of the audio, so callers apply the audio limit themselves. With fewer than four bytes left the
// result is a default header with ok 0.
ref_header ref_parse(const bytes& b, size_t at) {
    ref_header h;
    if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) {
        return h;
    }
    int version_bits = (b[at + 1] >> 3) & 3;
    // Maps the two header bits to the codes the tables use: 3 becomes 1 and 2 becomes 0, while
    // both 0 and 1 become 2.
    h.version = version_bits == 3 ? 1 : version_bits == 2 ? 0 : 2;
    int layer_bits = (b[at + 1] >> 1) & 3;
    h.crc = b[at + 1] & 1;
    h.rate = b[at + 2] >> 4;
    h.sampling = (b[at + 2] >> 2) & 3;
    h.padding = (b[at + 2] >> 1) & 1;
    h.mode = b[at + 3] >> 6;
    h.copyright = (b[at + 3] >> 3) & 1;
    h.original = (b[at + 3] >> 2) & 1;
    h.emphasis = b[at + 3] & 3;
    // Layer bits 1 mean Layer III. Rate 15 and sampling 3 lie outside the tables, so this return
    // has to come before ref_length is called.
    if (layer_bits != 1 || h.rate == 15 || h.sampling == 3) {
        return h;
    }
    h.length = ref_length(h, h.rate, h.padding);
    // Rate index 0 has 0 kbit/s in the tables, which leaves a length of 0 or 1 and fails here. The
    // shortest length the other indices give is 24 (72000 * 8 / 24000), so length - 4 cannot go
    // negative for an accepted header.
    h.ok = h.length > 20;
    return h;
}

// Bit rate, padding and length are left out on purpose: they may change from frame to frame within
// one variable-rate stream.
bool ref_same(const ref_header& a, const ref_header& b) {
    return a.version == b.version && a.crc == b.crc && a.sampling == b.sampling &&
           a.mode == b.mode && a.copyright == b.copyright && a.original == b.original &&
           a.emphasis == b.emphasis;
}

struct ref_stats {
    int found = 0;
    ref_header fourth;
    int64_t frame_count = 0;
    int64_t bad_frame_count = 0;
    int64_t per_index[15] = {};
    // -1 marks that no index has been chosen yet; the statistics loop relies on it to keep the
    // first one that qualifies.
    int median_index = -1;
    float mean_kbps = 0;
    int64_t duration_s = 0;
    int is_vbr = 0;
};

// A byte reader over the array: every byte that is passed over is read.
struct cursor {
    // Held by reference, so the array must outlive the cursor.
    const bytes& b;
    size_t at = 0;
    // At the end it returns -1 and stays put, so at never exceeds the size, and pass with too
    // large a count simply stops at the end.
    int next() { return at < b.size() ? b[at++] : -1; }
    void pass(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            (void)next();
        }
    }
};

// Start of the first run of four frames of one stream; the cursor stands there.
int ref_find_start(cursor& c, int64_t audio_bytes, ref_header& fourth) {
    for (;;) {
        int byte = c.next();
        while (byte != -1 && byte != 0xFF) {
            byte = c.next();
        }
        if (byte == -1) {
            return 0;
        }
        const size_t start = c.at - 1;
        ref_header first = ref_parse(c.b, start);
        // Rewinds to the 0xFF and takes four bytes whatever the header was, so a rejected
        // candidate still moves the search forward.
        c.at = start;
        c.pass(4);
        if (!first.ok) {
            continue;
        }
        c.pass(static_cast<size_t>(first.length - 4));
        int count = 1;
        // Each later header is compared with the first one, not with its neighbour, and must begin
        // at least four bytes before the end of the audio.
        while (count < 4) {
            if (audio_bytes - static_cast<int64_t>(c.at) < 4) {
                break;
            }
            ref_header h = ref_parse(c.b, c.at);
            c.pass(4);
            if (!h.ok || !ref_same(first, h)) {
                break;
            }
            c.pass(static_cast<size_t>(h.length - 4));
            // Overwritten by each accepted frame, so it is the fourth header only when the
            // function returns 1; after a failed run it may hold a leftover.
            fourth = h;
            ++count;
        }
        if (count == 4) {
            // Back to the first frame, so that the walk counts the four frames of the run as well.
            c.at = start;
            return 1;
        }
    }
}

ref_stats reference_full_scan(const bytes& b, int64_t audio_bytes) {
    ref_stats r;
    cursor c{b};
    r.found = ref_find_start(c, audio_bytes, r.fourth);
    if (!r.found) {
        return r;
    }
    int64_t junk_bytes = 0;
    for (;;) {
        const size_t at = c.at;
        int byte = c.next();
        // A 0xFF is tried as a header before the end of the audio is checked, so even one in the
        // last byte is entered as junk.
        if (byte == 0xFF) {
            ref_header h = ref_parse(b, at);
            c.at = at;
            if (h.ok) {
                // A junk stretch is counted once, when the frame after it or the end of the walk
                // closes it, however many bytes it had.
                r.bad_frame_count += junk_bytes != 0;
                junk_bytes = 0;
                ++r.frame_count;
                ++r.per_index[h.rate];
                c.pass(static_cast<size_t>(h.length));
            } else {
                c.pass(4);
                // Only whether junk_bytes is zero matters, so adding 4 with fewer bytes left does
                // not alter the result.
                junk_bytes += 4;
            }
            continue;
        }
        // The cursor is already past the byte just read, so the last audio byte ends the walk
        // without being added. After the last frame one trailing non-0xFF byte is therefore not
        // counted, while two are: the first makes junk_bytes 1. A tag right after the last frame
        // also stops here on its first byte.
        if (byte == -1 || static_cast<int64_t>(c.at) >= audio_bytes) {
            r.bad_frame_count += junk_bytes != 0;
            break;
        }
        ++junk_bytes;
    }
    float seconds = 0;
    float rate = 0;
    int64_t cumulative = 0;
    int distinct = 0;
    for (int i = 0; i < 15; ++i) {
        int64_t n = r.per_index[i];
        if (n == 0) {
            continue;
        }
        cumulative += n;
        ++distinct;
        // Never 0 here, since ref_parse rejects index 0 and per_index[0] stays empty.
        int kbps = ref_kbps[r.fourth.version == 1][i];
        int64_t length = ref_length(r.fourth, i, r.fourth.padding);
        seconds = static_cast<float>(seconds + static_cast<double>(length * n) / (kbps * 125));
        rate = static_cast<float>(rate + static_cast<double>(n * kbps));
        // The half is an integer division and the first index to reach it wins: 4 frames at index
        // 9 and 6 at index 10 give a half of 5, reached at 10. A single frame gives a half of 0
        // and so its own index.
        if (r.median_index == -1 && cumulative >= r.frame_count / 2) {
            r.median_index = i;
        }
    }
    r.duration_s = static_cast<int64_t>(seconds + 0.5);
    // The walk begins on an accepted header, so frame_count is at least 1 in this division.
    r.mean_kbps =
        static_cast<float>(static_cast<double>(rate) / static_cast<double>(r.frame_count));
    r.is_vbr = distinct > 1;
    return r;
}

// xorshift64*: small, seeded, the same on every platform.
struct generator {
    // Must not start at zero: shifts and xors would keep it there and every draw would be 0.
    uint64_t state;
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // Gives 0 to n - 1; n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

void append(bytes& out, const bytes& part) {
    out.insert(out.end(), part.begin(), part.end());
}

// Takes the spec by value and redraws only fields that ref_same ignores, so frames made from one
// spec still belong to one stream. Indices 1 to 14 avoid the two that ref_parse rejects.
bytes random_frame(generator& g, test::header_spec h, bool random_body) {
    h.bitrate_index = 1 + g.below(14);
    h.padding_bit = g.below(2);
    h.private_bit = g.below(2);
    h.mode_extension = g.below(4);
    bytes f = test::frame(h);
    if (random_body) {
        // Starts after the header so that it stays valid. Random bodies can hold bytes that look
        // like headers, which a walk must skip rather than try.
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
    // A different mode alone makes ref_same fail, so these frames break a run during the search,
    // yet the reference's walk, which tests only ok, counts them.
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
                // Keeps between 1 byte and one less than the whole frame.
                f.resize(static_cast<size_t>(1 + g.below(static_cast<int>(f.size()) - 1)));
                append(out, f);
                break;
            }
            case 4:
                append(out, random_frame(g, other, random_bodies));
                break;
            // Half of the draws land here and add 1 to 30 frames, which makes runs of four likely.
            default:
                for (int n = 1 + g.below(30); n > 0; --n) {
                    append(out, random_frame(g, base, random_bodies));
                }
        }
    }
    // Cuts up to 499 bytes before any tag is added, so the tag stays whole. The subtraction needs
    // min_bytes to be at least 499.
    if (g.below(3) == 0) {
        out.resize(out.size() - static_cast<size_t>(g.below(500)));
    }
    if (g.below(2) == 0) {
        append(out, test::tag_block("Title", "Artist", "", "", "", 1 + g.below(9), g.below(256)));
    }
    return out;
}

bool has_tag(const bytes& b) {
    return b.size() >= 128 && b[b.size() - 128] == 'T' && b[b.size() - 127] == 'A' &&
           b[b.size() - 126] == 'G';
}

// The audio size is checked against the content first, because the reference then takes it from
// the file. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_agreement(const bytes& content, const media_file& file) {
    const int64_t size = static_cast<int64_t>(content.size());
    ASSERT_EQ(has_tag(content) ? size - 128 : size, file.audio_bytes);
    ref_stats r = reference_full_scan(content, file.audio_bytes);
    ASSERT_EQ(r.found, file.header_found);
    if (!r.found) {
        return;
    }
    EXPECT_EQ(r.frame_count, file.frame_count);
    EXPECT_EQ(r.bad_frame_count, file.bad_frame_count);
    EXPECT_EQ(r.median_index, file.header.bitrate_index);
    // Compared exactly, so both sides must round to the same single-precision value.
    EXPECT_EQ(r.mean_kbps, file.mean_bitrate);
    EXPECT_EQ(r.duration_s, file.duration_s);
    EXPECT_EQ(r.is_vbr, file.is_vbr);
    EXPECT_EQ(r.fourth.version, file.header.version_id);
    EXPECT_EQ(r.fourth.mode, file.header.mode);
    EXPECT_EQ(r.fourth.padding, file.header.padding_bit);
}

TEST(ReferenceWalk, AgreesOnGeneratedMemoryStreams) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Sizes run from 220 KiB at seed 1 to 1000 KiB at seed 40.
        bytes content = random_stream(seed, 200 * 1024 + seed * 20 * 1024);
        byte_stream s;
        open_memory_stream(s, content);
        media_file file = fresh_media_file();
        file.path = "memory";
        file.stream = &s;
        inspect_file(file, scan_depth::full, 0);
        expect_agreement(content, file);
    }
}

TEST(ReferenceWalk, AgreesOnFileStreamsAcrossBufferEdges) {
    test::temp_dir dir;
    for (uint64_t seed = 101; seed <= 106; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Several times the stream's buffer, so skips and headers straddle its refills.
        bytes content = random_stream(seed, static_cast<size_t>(3 * stream_buffer_bytes + 777));
        const std::string path = dir.file("stream" + std::to_string(seed) + ".mp3");
        test::write_file(path, content);
        byte_stream s;
        ASSERT_EQ(0, open_file_stream(s, path.c_str(), 0));
        media_file file = fresh_media_file();
        file.path = path.c_str();
        file.stream = &s;
        inspect_file(file, scan_depth::full, 0);
        expect_agreement(content, file);
        EXPECT_EQ(0, close_stream(s));
    }
}

// A stream of whole frames with headers on every possible offset of the buffer's edge.
TEST(ReferenceWalk, HeadersStraddlingTheBufferEdge) {
    test::temp_dir dir;
    for (int shift = 0; shift < 5; ++shift) {
        SCOPED_TRACE(shift);
        test::header_spec h;
        h.version_id = 0;
        h.bitrate_index = 1;
        h.sampling_index = 1;  // 24-byte frames, so one lies across every edge
        // Frames then start at shift + 24 * k, so each round moves the headers one byte further
        // against the buffer's edge.
        bytes content = test::junk(shift, 1);
        while (content.size() < static_cast<size_t>(2 * stream_buffer_bytes + 100)) {
            append(content, test::frame(h));
        }
        const std::string path = dir.file("edge.mp3");
        test::write_file(path, content);
        byte_stream s;
        ASSERT_EQ(0, open_file_stream(s, path.c_str(), 0));
        media_file file = fresh_media_file();
        file.path = path.c_str();
        file.stream = &s;
        inspect_file(file, scan_depth::full, 0);
        expect_agreement(content, file);
        // The leading junk lies before the stream's start and is not part of the walk, so it adds
        // no bad stretch.
        EXPECT_EQ(0, file.bad_frame_count);
        EXPECT_EQ((static_cast<int64_t>(content.size()) - shift) / 24, file.frame_count);
        EXPECT_EQ(0, close_stream(s));
    }
}

}  // namespace
}  // namespace tunelisk
