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

// CRC-16 with the polynomial 0x8005, most significant bit first: a frame's own checksum, which
// starts from frame_crc_start.
constexpr uint16_t frame_crc_start = 0xFFFF;
uint16_t crc16_frame(uint16_t crc, const uint8_t* bytes, int64_t count);

}  // namespace tunelisk
