#pragma once

#include <cstddef>
#include <cstdint>

namespace tunelisk::test {

// The encoder header's CRC-16 (0xA001 reflected), a bit at a time straight from the polynomial:
// nothing shared with the program's tables or folding.
inline uint16_t reflected_crc_by_bits(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
    }
    return crc;
}

}  // namespace tunelisk::test
