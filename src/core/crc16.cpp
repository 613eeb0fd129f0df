#include "core/crc16.h"

namespace tunelisk {
namespace {

// Sixteen bytes a step: table k gives the effect of a byte followed by k zero bytes, so the
// sixteen lookups of a step are independent of each other and of the running value but two.
constexpr int slice_count = 16;

struct reflected_tables {
    uint16_t t[slice_count][256];
};

constexpr reflected_tables make_reflected_tables() {
    reflected_tables r{};
    for (int b = 0; b < 256; ++b) {
        uint32_t c = static_cast<uint32_t>(b);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        }
        r.t[0][b] = static_cast<uint16_t>(c);
    }
    for (int k = 1; k < slice_count; ++k) {
        for (int b = 0; b < 256; ++b) {
            const uint16_t prev = r.t[k - 1][b];
            r.t[k][b] = static_cast<uint16_t>((prev >> 8) ^ r.t[0][prev & 0xFF]);
        }
    }
    return r;
}

constexpr reflected_tables reflected = make_reflected_tables();

// Indexed by the high byte of the running value xor the next byte.
struct frame_table {
    uint16_t t[256];
};

constexpr frame_table make_frame_table() {
    frame_table r{};
    for (int b = 0; b < 256; ++b) {
        uint32_t c = static_cast<uint32_t>(b) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1;
        }
        r.t[b] = static_cast<uint16_t>(c);
    }
    return r;
}

constexpr frame_table frame = make_frame_table();

uint16_t reflected_bytewise(uint16_t crc, const uint8_t* p, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ reflected.t[0][(crc ^ p[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace

uint16_t crc16_reflected(uint16_t crc, const uint8_t* bytes, int64_t count) {
    const auto& t = reflected.t;
    const uint8_t* p = bytes;
    const uint8_t* const steps_end = bytes + (count - count % slice_count);
    for (; p != steps_end; p += slice_count) {
        // Only the first two bytes of a step meet the running value: their lookups go last, so
        // the other fourteen are done while the previous step finishes.
        const uint32_t rest = t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^
                              t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^
                              t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        crc = static_cast<uint16_t>(rest ^ t[15][p[0] ^ (crc & 0xFF)] ^ t[14][p[1] ^ (crc >> 8)]);
    }
    return reflected_bytewise(crc, p, count % slice_count);
}

uint16_t crc16_frame(uint16_t crc, const uint8_t* bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ frame.t[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace tunelisk
