/*
 * Checks that gain steps recorded as text can be parsed and added back to the global_gain fields
 * of Layer III frames, and that the effect on CRCs can be found without the undone bytes.
 * frame_start builds side information whose other fields depend only on the header, so a stored
 * frame and its expected result differ in their gains alone and can be compared whole. The last
 * test feeds a stream to the running sums in order: start_gain_sums, the header frame, each walked
 * frame, then the two differences. Bit-at-a-time CRCs serve as the reference.
 */
#include "mpeg/gain_undo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/reference_crc.h"

namespace tunelisk {
namespace {

TEST(GainUndo, ReadsTheRecord) {
    struct record_case {
        const char* text;
        int ok;
        int left, right, wrap;
        const char* steps;
    };
    // A sign is optional and w may be lower case, and one trailing newline is accepted. Five
    // digits, a sign without digits, the value 256 and a missing wrap letter are refused. The
    // steps are kept as written, without that letter.
    const record_case cases[] = {
        {"+004,+004,N", 1, 4, 4, 0, "+004,+004"},
        {"-002,+013,W", 1, -2, 13, 1, "-002,+013"},
        {"+000,+000,N", 1, 0, 0, 0, "+000,+000"},
        {"+004,+004,N\n", 1, 4, 4, 0, "+004,+004"},
        {"3,-7,w", 1, 3, -7, 1, "3,-7"},
        {"", 0, 0, 0, 0, ""},
        {"+004,+004", 0, 0, 0, 0, ""},
        {"+004,+004,", 0, 0, 0, 0, ""},
        {"+004,+004,X", 0, 0, 0, 0, ""},
        {"+004;+004,N", 0, 0, 0, 0, ""},
        {"+256,+000,N", 0, 0, 0, 0, ""},
        {"+00004,+0,N", 0, 0, 0, 0, ""},
        {"+,+004,N", 0, 0, 0, 0, ""},
        {"+004,+004,NN", 0, 0, 0, 0, ""},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.text);
        gain_undo g;
        // Neither 0 nor 1, so both outcomes have to write it; a refused record must also leave the
        // steps, wrap and text empty.
        g.found = 7;
        EXPECT_EQ(c.ok ? 0 : -1, parse_gain_undo(c.text, std::strlen(c.text), &g));
        EXPECT_EQ(c.ok, g.found);
        EXPECT_EQ(c.left, g.left);
        EXPECT_EQ(c.right, g.right);
        EXPECT_EQ(c.wrap, g.wrap);
        EXPECT_STREQ(c.steps, g.text);
    }
    // The length given is the text: nothing past it is read.
    gain_undo g;
    // The text has 11 characters; the first 10 end at the second comma, which is refused like the
    // row without a letter.
    EXPECT_EQ(-1, parse_gain_undo("+004,+004,N", 10, &g));
}

// Side information written field by field with the standards' widths, every field but
// global_gain from a counter, so that a gain put in the wrong bits shows in its neighbours.
struct bit_writer {
    // Must already be large enough and zeroed: put only sets bits, and never grows the vector or
    // clears a bit.
    std::vector<uint8_t>& out;
    int at;  // bits
    // Writes the highest bit first. put(5, 3) at bit 6 sets 0x02 in byte 0, leaves that byte's
    // last bit 0 and sets 0x80 in byte 1.
    void put(unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i, ++at) {
            const int bit = static_cast<int>(value >> i & 1);
            out[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(bit << (7 - at % 8));
        }
    }
};

struct layout_case {
    const char* name;
    test::header_spec header;
};

int channels_of(const test::header_spec& h) {
    return h.mode == 3 ? 1 : 2;
}

int granules_of(const test::header_spec& h) {
    // An MPEG-1 frame holds two granules, an MPEG-2 or 2.5 frame one.
    return h.version_id == 1 ? 2 : 1;
}

// The frame's first bytes, its global_gains set to gains[granule * channels + channel].
std::vector<uint8_t> frame_start(const test::header_spec& h, const std::vector<int>& gains) {
    const int mpeg1 = h.version_id == 1;
    const int channels = channels_of(h);
    // A protected frame has a two-byte CRC word between header and side information; it stays 0
    // here.
    const int crc = h.protection_bit == 0 ? 2 : 0;
    const int side = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    std::vector<uint8_t> out(static_cast<size_t>(4 + crc + side), 0);
    const auto header = test::header_bytes(h);
    std::memcpy(out.data(), header.data(), 4);
    bit_writer w{out, (4 + crc) * 8};
    // The fixed seed makes two calls with the same header produce the same neighbouring fields,
    // whatever the gains.
    unsigned n = 0x5A5;
    // Steps the counter and takes its top bits. The width must be at least 1, as a shift by 32
    // would be undefined.
    const auto next = [&n](int width) { return (n = n * 2654435761u + 12345u) >> (32 - width); };
    w.put(next(mpeg1 ? 9 : 8), mpeg1 ? 9 : 8);  // main_data_begin
    const int private_bits = mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2);
    w.put(next(private_bits), private_bits);
    if (mpeg1) {
        w.put(next(4 * channels), 4 * channels);  // scfsi
    }
    for (int g = 0; g < granules_of(h); ++g) {
        for (int c = 0; c < channels; ++c) {
            w.put(next(12), 12);  // part2_3_length
            w.put(next(9), 9);    // big_values
            // Does not draw from the counter, so a different gain leaves every later field as it
            // was.
            w.put(static_cast<unsigned>(gains[static_cast<size_t>(g * channels + c)]), 8);
            w.put(next(mpeg1 ? 4 : 9), mpeg1 ? 4 : 9);  // scalefac_compress
            w.put(next(23), 23);                        // window_switching_flag and what it chooses
            w.put(next(mpeg1 ? 3 : 2), mpeg1 ? 3 : 2);
        }
    }
    // The widths must fill the side information exactly. MPEG-1 stereo: 9 + 3 + 8 + 4 * 59 = 256
    // bits, 32 bytes; MPEG-2 mono: 8 + 1 + 63 = 72 bits, 9 bytes.
    EXPECT_EQ(w.at, static_cast<int>(out.size()) * 8);
    return out;
}

// The reference CRC of a protected frame: 0x8005 from 0xFFFF, a bit at a time, over the last two
// header bytes and the side information.
uint16_t frame_crc_by_bits(const std::vector<uint8_t>& f) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 2; i < f.size(); ++i) {
        if (i == 4) {
            // The loop's own increment then moves on to byte 6, so bytes 4 and 5 are both left
            // out.
            i = 5;  // the CRC word itself
            continue;
        }
        for (int b = 7; b >= 0; --b) {
            const int top = crc >> 15 & 1;
            crc = static_cast<uint16_t>(crc << 1);
            // The register's outgoing top bit is compared with the next data bit, highest first;
            // the polynomial goes in only when they differ.
            if ((top ^ (f[i] >> b & 1)) != 0) {
                crc ^= 0x8005;
            }
        }
    }
    return crc;
}

// Fields not named keep the defaults of header_spec. Together the layouts cover each side
// information size, with and without a CRC word ahead of it.
const layout_case layouts[] = {
    {"MPEG-1 stereo", {.mode = 1}},
    {"MPEG-1 mono", {.mode = 3}},
    {"MPEG-1 protected", {.protection_bit = 0, .mode = 0}},
    {"MPEG-2 stereo", {.version_id = 0, .bitrate_index = 8, .mode = 2}},
    {"MPEG-2 mono protected",
     {.version_id = 0, .protection_bit = 0, .bitrate_index = 8, .mode = 3}},
    {"MPEG-2.5 mono", {.version_id = 2, .bitrate_index = 4, .mode = 3}},
};

TEST(GainUndo, AddsTheStepsBackToEveryGranule) {
    struct steps_case {
        int left, right, wrap;
        std::vector<int> stored;  // by granule, then channel; the first ones for fewer
        std::vector<int> undone;
        int clipped;
    };
    // Without wrap a sum is held within 0 to 255: 253 + 5 gives 255 and 3 - 8 gives 0. With wrap
    // it is taken modulo 256: 253 + 5 gives 2 and 2 - 5 gives 253.
    const steps_case steps[] = {
        {4, -3, 0, {100, 90, 80, 70}, {104, 87, 84, 67}, 0},
        {5, 5, 0, {253, 2, 0, 40}, {255, 7, 5, 45}, 1},
        {5, -5, 1, {253, 2, 1, 40}, {2, 253, 6, 35}, 0},
        {-8, -8, 0, {3, 255, 9, 8}, {0, 247, 1, 0}, 1},
    };
    for (const layout_case& l : layouts) {
        for (const steps_case& s : steps) {
            SCOPED_TRACE(std::string(l.name) + " steps " + std::to_string(s.left) + "," +
                         std::to_string(s.right));
            const int channels = channels_of(l.header);
            const int fields = channels * granules_of(l.header);
            std::vector<int> stored;
            std::vector<int> expected;
            for (int g = 0; g < granules_of(l.header); ++g) {
                for (int c = 0; c < channels; ++c) {
                    // Mono takes the left step; its granules are the list's even entries.
                    const size_t k = static_cast<size_t>(channels == 1 ? 2 * g : 2 * g + c);
                    stored.push_back(s.stored[k]);
                    expected.push_back(s.undone[k]);
                }
            }
            const std::vector<uint8_t> in = frame_start(l.header, stored);
            const std::vector<uint8_t> want = frame_start(l.header, expected);
            // The text is a filler: the numeric steps alone decide the result.
            gain_undo undo{1, s.left, s.right, s.wrap, "x"};
            uint8_t out[gain_head_most] = {};
            int clipped = 0;
            ASSERT_EQ(
                static_cast<int>(in.size()),
                undo_frame_gain(in.data(), static_cast<int64_t>(in.size()), undo, out, &clipped));
            std::vector<uint8_t> got(out, out + in.size());
            // The flag follows the stored gain, not the sum: a stored 0 or 255 sets it, while 253
            // held at 255 does not. It is worked out per layout because shorter layouts skip some
            // entries; MPEG-2 stereo sees only 253 and 2 of the second row.
            int expect_clipped = 0;
            for (int v : stored) {
                expect_clipped |= static_cast<int>(v == 0 || v == 255);
            }
            EXPECT_EQ(expect_clipped, clipped);
            if (l.header.protection_bit == 0) {
                // Taken over the expected bytes, so the CRC word has to match the undone gains and
                // not the stored ones.
                const uint16_t crc = frame_crc_by_bits(want);
                EXPECT_EQ(crc >> 8, got[4]);
                EXPECT_EQ(crc & 0xFF, got[5]);
                got[4] = got[5] = 0;  // frame_start leaves the word 0
            }
            EXPECT_EQ(want, got) << fields << " fields";
            // One byte short of the whole side information, the frame is refused with 0.
            ASSERT_EQ(0, undo_frame_gain(in.data(), static_cast<int64_t>(in.size()) - 1, undo, out,
                                         &clipped));
        }
    }
}

// Frames of several lengths and layouts (a bit rate change, padding, one protected frame) with
// junk between two of them, after a header frame: the sums' differences added to the stored
// bytes' CRCs give the CRCs of the bytes undone, over the range and over the frames alone.
TEST(GainUndo, DifferencesGiveTheUndoneBytesCrc) {
    test::bytes stream = test::frame({}, 0x11);  // the encoder header frame
    const int64_t frames_from = static_cast<int64_t>(stream.size());
    struct placed {
        int64_t at;
        int64_t length;
    };
    std::vector<placed> frames;
    const test::header_spec kinds[] = {
        {.bitrate_index = 9},
        {.bitrate_index = 9, .padding_bit = 1},
        {.bitrate_index = 11},
        {.protection_bit = 0, .bitrate_index = 9},
        {.bitrate_index = 5, .mode = 3},
    };
    for (int i = 0; i < 40; ++i) {
        const test::header_spec& h = kinds[i % 5];
        test::bytes f = test::frame(h, static_cast<uint8_t>(0x20 + i));
        std::vector<int> gains;
        for (int k = 0; k < 4; ++k) {
            // Stays within 2 to 252, so no stored gain is 0 or 255 and the clipped flag must
            // remain 0 for the whole stream.
            gains.push_back((37 * i + 61 * k) % 251 + 2);
        }
        const std::vector<uint8_t> head = frame_start(h, gains);
        // Replaces the start of the frame with known side information. In the protected kind the
        // stored CRC word is 0, so undoing changes that word as well as the gains.
        std::memcpy(f.data(), head.data(), head.size());
        if (i == 30) {
            test::append(stream, test::junk(77, 0x33));
        }
        frames.push_back({static_cast<int64_t>(stream.size()), static_cast<int64_t>(f.size())});
        test::append(stream, f);
    }
    const gain_undo undo{1, 6, -2, 0, "x"};
    test::bytes undone = stream;
    test::bytes frames_stored;
    test::bytes frames_undone;
    for (const placed& p : frames) {
        uint8_t head[gain_head_most];
        int clipped = 0;
        const int n = undo_frame_gain(stream.data() + p.at, p.length, undo, head, &clipped);
        ASSERT_GT(n, 0);
        // Only the first n bytes can differ; the rest of the frame stays as stored.
        std::memcpy(undone.data() + p.at, head, static_cast<size_t>(n));
        frames_stored.insert(frames_stored.end(), stream.begin() + p.at,
                             stream.begin() + p.at + p.length);
        frames_undone.insert(frames_undone.end(), undone.begin() + p.at,
                             undone.begin() + p.at + p.length);
    }
    const auto crc = [](const test::bytes& b, int64_t from, int64_t to) {
        return test::reflected_crc_by_bits(0, b.data() + from, static_cast<size_t>(to - from));
    };
    struct range_case {
        const char* name;
        int64_t range_end;  // in the stream
        // 0 when the range takes in the junk ahead of frame 30, for which no range difference is
        // given.
        int known;
    };
    const range_case ranges[] = {
        {"before the junk", frames[20].at, 1},
        {"inside a frame", frames[20].at + 100, 1},
        {"past the junk", frames[35].at, 0},
    };
    for (const range_case& r : ranges) {
        SCOPED_TRACE(r.name);
        gain_sums g;
        start_gain_sums(g, undo, frames_from, r.range_end - frames_from);
        undo_frame(g, stream.data(), frames_from, 0, frames_from);  // the header frame
        // Every frame is passed, even those beyond the range's end: the frames' difference needs
        // them all, while the range's must ignore them.
        for (const placed& p : frames) {
            undo_walked_frame(g, stream.data() + p.at, static_cast<int64_t>(stream.size()) - p.at,
                              p.at, static_cast<int>(p.length));
        }
        // With a start value of 0 the CRC is linear: the CRC of two equally long runs XORed
        // together is the XOR of their CRCs. The difference can therefore be applied to the stored
        // CRC directly. The header frame is in neither run, so it must add nothing.
        EXPECT_EQ(crc(frames_undone, 0, static_cast<int64_t>(frames_undone.size())),
                  crc(frames_stored, 0, static_cast<int64_t>(frames_stored.size())) ^
                      gain_frames_delta(g));
        uint16_t delta = 0;
        ASSERT_EQ(r.known, gain_range_delta(g, &delta));
        if (r.known) {
            EXPECT_EQ(crc(undone, frames_from, r.range_end),
                      crc(stream, frames_from, r.range_end) ^ delta);
        }
        EXPECT_EQ(0, g.clipped);
    }
}

}  // namespace
}  // namespace tunelisk
