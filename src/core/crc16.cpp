#include "core/crc16.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tunelisk {
namespace {

// Sixteen bytes a step: table k gives the effect of a byte followed by k zero bytes, so the
// sixteen lookups of a step are independent of each other and of the running value but two.
constexpr int slice_count = 16;

constexpr crc16_reflected_tables<slice_count> reflected =
    make_crc16_reflected_tables<slice_count>();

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

uint16_t reflected_sliced(uint16_t crc, const uint8_t* bytes, int64_t count) {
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

#if defined(__x86_64__)
// Carry-less multiplication folds the stream 64 bytes a step into four 16-byte blocks, each
// replaced by a block congruent to it modulo the polynomial further on; the last block left
// goes through the tables. A block's first 8 bytes are its high-degree half, and bit order is
// reflected, so a fold over d bits multiplies them by x^(d+63) mod P and the other 8 by
// x^(d-1) mod P: the reflected product comes out one bit short.
constexpr uint64_t reflected_x_power(int n) {
    uint32_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) {
            r ^= 0x18005;  // x^16 + x^15 + x^2 + 1
        }
    }
    uint64_t out = 0;
    for (int d = 0; d < 16; ++d) {
        if (r >> d & 1) {
            out |= uint64_t{1} << (63 - d);
        }
    }
    return out;
}

struct fold_constants {
    uint64_t first_half, second_half;
};

constexpr fold_constants fold_over(int bits) {
    return {reflected_x_power(bits + 63), reflected_x_power(bits - 1)};
}

constexpr fold_constants fold128 = fold_over(128);
constexpr fold_constants fold256 = fold_over(256);
constexpr fold_constants fold384 = fold_over(384);
constexpr fold_constants fold512 = fold_over(512);
constexpr int64_t fold_step_bytes = 64;

__attribute__((target("pclmul"))) __m128i fold(__m128i block, const fold_constants& k) {
    const __m128i c =
        _mm_set_epi64x(static_cast<long long>(k.second_half), static_cast<long long>(k.first_half));
    return _mm_xor_si128(_mm_clmulepi64_si128(block, c, 0x00),
                         _mm_clmulepi64_si128(block, c, 0x11));
}

__m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul"))) uint16_t reflected_folded(uint16_t crc, const uint8_t* p,
                                                            int64_t count) {
    const uint8_t* const end = p + count;
    // The running value meets the first two bytes, as in the byte-wise form.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    for (p += fold_step_bytes; end - p >= fold_step_bytes; p += fold_step_bytes) {
        x0 = _mm_xor_si128(fold(x0, fold512), load(p));
        x1 = _mm_xor_si128(fold(x1, fold512), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, fold512), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, fold512), load(p + 48));
    }
    __m128i r = _mm_xor_si128(_mm_xor_si128(fold(x0, fold384), fold(x1, fold256)),
                              _mm_xor_si128(fold(x2, fold128), x3));
    for (; end - p >= 16; p += 16) {
        r = _mm_xor_si128(fold(r, fold128), load(p));
    }
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), r);
    return reflected_sliced(reflected_sliced(0, last, 16), p, end - p);
}

int can_fold() {
    static const int supported = __builtin_cpu_supports("pclmul");
    return supported;
}

// The same folding 128 bytes a step, two blocks to a register, where the processor multiplies
// in 256-bit registers: twice the bytes a multiplication. The eight blocks left are folded
// onto the last and go on as above.
constexpr int64_t wide_step_bytes = 128;
constexpr fold_constants fold1024 = fold_over(1024);
constexpr fold_constants fold_into_last[7] = {fold_over(896), fold_over(768), fold_over(640),
                                              fold_over(512), fold_over(384), fold_over(256),
                                              fold_over(128)};

__attribute__((target("avx2,vpclmulqdq"))) __m256i fold_wide(__m256i blocks,
                                                             const fold_constants& k) {
    const __m256i c = _mm256_set_epi64x(
        static_cast<long long>(k.second_half), static_cast<long long>(k.first_half),
        static_cast<long long>(k.second_half), static_cast<long long>(k.first_half));
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, c, 0x00),
                            _mm256_clmulepi64_epi128(blocks, c, 0x11));
}

__attribute__((target("avx2,vpclmulqdq"))) __m256i load_wide(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) uint16_t reflected_folded_wide(uint16_t crc,
                                                                                 const uint8_t* p,
                                                                                 int64_t count) {
    const uint8_t* const end = p + count;
    __m256i y[4] = {_mm256_xor_si256(load_wide(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc))),
                    load_wide(p + 32), load_wide(p + 64), load_wide(p + 96)};
    for (p += wide_step_bytes; end - p >= wide_step_bytes; p += wide_step_bytes) {
        for (int64_t i = 0; i < 4; ++i) {
            y[i] = _mm256_xor_si256(fold_wide(y[i], fold1024), load_wide(p + int64_t{32} * i));
        }
    }
    __m128i r = _mm256_extracti128_si256(y[3], 1);
    for (int i = 0; i < 7; ++i) {
        const __m128i block =
            i % 2 == 0 ? _mm256_castsi256_si128(y[i / 2]) : _mm256_extracti128_si256(y[i / 2], 1);
        r = _mm_xor_si128(r, fold(block, fold_into_last[i]));
    }
    for (; end - p >= 16; p += 16) {
        r = _mm_xor_si128(fold(r, fold128), load(p));
    }
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), r);
    return reflected_sliced(reflected_sliced(0, last, 16), p, end - p);
}

int can_fold_wide() {
    static const int supported =
        __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") && can_fold();
    return supported;
}
#endif

// A reflected value's bits in polynomial order: its bit 0 is the coefficient of x^15.
uint16_t reversed_bits(uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) {
        r = static_cast<uint16_t>(r << 1 | (v >> i & 1));
    }
    return r;
}

// a times b modulo x^16 + x^15 + x^2 + 1, in polynomial order.
uint16_t multiply_mod(uint16_t a, uint16_t b) {
    uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r <<= 1;
        if (r & 0x10000) {
            r ^= 0x18005;
        }
        if (b >> i & 1) {
            r ^= a;
        }
    }
    return static_cast<uint16_t>(r);
}

}  // namespace

uint16_t crc16_reflected_zeros(uint16_t crc, int64_t count) {
    uint16_t power = 1;        // x^0
    uint16_t square = 0x0100;  // x^8: one zero byte
    for (int64_t n = count; n > 0; n >>= 1) {
        if (n & 1) {
            power = multiply_mod(power, square);
        }
        square = multiply_mod(square, square);
    }
    return reversed_bits(multiply_mod(reversed_bits(crc), power));
}

uint16_t crc16_reflected(uint16_t crc, const uint8_t* bytes, int64_t count) {
#if defined(__x86_64__)
    if (count >= 2 * wide_step_bytes && can_fold_wide()) {
        return reflected_folded_wide(crc, bytes, count);
    }
    if (count >= 2 * fold_step_bytes && can_fold()) {
        return reflected_folded(crc, bytes, count);
    }
#endif
    return reflected_sliced(crc, bytes, count);
}

uint16_t crc16_frame(uint16_t crc, const uint8_t* bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ frame.t[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace tunelisk
