#pragma once

#include <cstdint>

namespace tunelisk {

// The running value goes in and comes out, so a range can be fed in pieces of any size.

// CRC-16 with the polynomial 0xA001 reflected: the encoder header's tag and music checksums,
// which start from 0. Folded by carry-less multiplication where the processor has it, else 16
// bytes a step through tables: it runs over whole streams.
uint16_t crc16_reflected(uint16_t crc, const uint8_t* bytes, int64_t count);

// crc16_reflected of `count` zero bytes after the bytes that gave crc, without the bytes: with
// no initial or final xor, zeros multiply the value by x^(8 count) modulo the polynomial.
uint16_t crc16_reflected_zeros(uint16_t crc, int64_t count);

// Tables of the reflected CRC: t[k][b] is the CRC from 0 of the byte b followed by k zero bytes,
// so that the lookups for bytes k apart are independent of each other.
template <int Depth>
struct crc16_reflected_tables {
    uint16_t t[Depth][256];
};

template <int Depth>
constexpr crc16_reflected_tables<Depth> make_crc16_reflected_tables() {
    crc16_reflected_tables<Depth> r{};
    for (int b = 0; b < 256; ++b) {
        uint32_t c = static_cast<uint32_t>(b);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        }
        r.t[0][b] = static_cast<uint16_t>(c);
    }
    for (int k = 1; k < Depth; ++k) {
        for (int b = 0; b < 256; ++b) {
            const uint16_t prev = r.t[k - 1][b];
            r.t[k][b] = static_cast<uint16_t>((prev >> 8) ^ r.t[0][prev & 0xFF]);
        }
    }
    return r;
}

// CRC-16 with the polynomial 0x8005, most significant bit first: a frame's own checksum, which
// starts from frame_crc_start.
constexpr uint16_t frame_crc_start = 0xFFFF;
uint16_t crc16_frame(uint16_t crc, const uint8_t* bytes, int64_t count);

}  // namespace tunelisk
