#include "core/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/reference_crc.h"
#include "support/run.h"

namespace tunelisk {
namespace {

const uint8_t check_text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// CRC-16/ARC's published check value.
TEST(Crc16, ReflectedCheckValue) {
    EXPECT_EQ(0xBB3D, crc16_reflected(0, check_text, sizeof check_text));
    EXPECT_EQ(0, crc16_reflected(0, check_text, 0));
}

// Every length through the table steps (under 128 bytes) and the folding (from 128: 64-byte
// steps, then 16-byte blocks, then the tail), whole and cut in two: the methods must join
// wherever a piece ends.
TEST(Crc16, ReflectedInPiecesMatchesBitwise) {
    std::mt19937 rng(22);
    std::vector<uint8_t> data(4133);
    for (auto& b : data) {
        b = static_cast<uint8_t>(rng());
    }
    for (size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE(n);
        const uint16_t whole = test::reflected_crc_by_bits(0, data.data(), n);
        ASSERT_EQ(whole, crc16_reflected(0, data.data(), static_cast<int64_t>(n)));
        for (size_t cut = 0; cut <= n; cut += 7) {
            const uint16_t head = crc16_reflected(0, data.data(), static_cast<int64_t>(cut));
            EXPECT_EQ(whole,
                      crc16_reflected(head, data.data() + cut, static_cast<int64_t>(n - cut)));
        }
    }
    // Unaligned starts and a running value that is not 0, in both methods.
    for (const size_t n : {size_t{61}, size_t{4130}}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(test::reflected_crc_by_bits(0x1234, data.data() + 3, n),
                  crc16_reflected(0x1234, data.data() + 3, static_cast<int64_t>(n)));
    }
}

// 0x8005 most significant bit first from 0xFFFF: "123456789" gives 0xAEE7 by
//   def f(d, c=0xFFFF):
//       for b in d:
//           c ^= b << 8
//           for _ in range(8): c = ((c << 1) ^ 0x8005 if c & 0x8000 else c << 1) & 0xFFFF
//       return c
TEST(Crc16, FrameCheckValueAndPieces) {
    EXPECT_EQ(0xAEE7, crc16_frame(frame_crc_start, check_text, sizeof check_text));
    const uint16_t head = crc16_frame(frame_crc_start, check_text, 4);
    EXPECT_EQ(0xAEE7, crc16_frame(head, check_text + 4, 5));
}

// The committed CRC-protected file: each frame's CRC covers header bytes 2-3 and the 9 bytes of
// MPEG-2 mono side information after the stored value at bytes 4-5 (read with xxd: f8df, c378,
// 6be8 for the frames at 0, 208 and 416).
TEST(Crc16, FrameCrcsOfTheProtectedFixture) {
    const auto file = test::read_file(test::source_path("tests/data/mpeg2_cbr64_mono_crc_v10.mp3"));
    const struct {
        size_t at;
        uint16_t stored;
    } frames[] = {{0, 0xF8DF}, {208, 0xC378}, {416, 0x6BE8}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.at);
        ASSERT_GE(file.size(), f.at + 15);
        const uint8_t* p = file.data() + f.at;
        EXPECT_EQ(f.stored, (p[4] << 8) | p[5]);
        const uint16_t crc = crc16_frame(crc16_frame(frame_crc_start, p + 2, 2), p + 6, 9);
        EXPECT_EQ(f.stored, crc);
    }
}

// Zeros carried at once give what the bytes themselves give, from any running value: lengths
// around a byte's bits and the squarings' steps, and a run too long to read in a test.
TEST(Crc16, ZerosCarriedAtOnceMatchReadZeros) {
    const std::vector<uint8_t> zeros((size_t{1} << 20) + 3, 0);
    for (const uint16_t start : {uint16_t{0}, uint16_t{1}, uint16_t{0x8000}, uint16_t{0xBB3D}}) {
        for (const size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{15}, size_t{16},
                               size_t{17}, size_t{255}, size_t{4096}, zeros.size()}) {
            SCOPED_TRACE(testing::Message() << start << " " << n);
            EXPECT_EQ(test::reflected_crc_by_bits(start, zeros.data(), n),
                      crc16_reflected_zeros(start, static_cast<int64_t>(n)));
        }
    }
    // On up to a terabyte's hole: 2^(k + 5) zeros are 32 runs of 2^k, from the 2^20 read above.
    for (int k = 20; k < 40; k += 5) {
        SCOPED_TRACE(k);
        uint16_t by_runs = 0xBB3D;
        for (int i = 0; i < 32; ++i) {
            by_runs = crc16_reflected_zeros(by_runs, int64_t{1} << k);
        }
        EXPECT_EQ(by_runs, crc16_reflected_zeros(0xBB3D, int64_t{1} << (k + 5)));
    }
}

}  // namespace
}  // namespace tunelisk
