#pragma once

// The audio's XXH3-128, by Debian's xxHash compiled in from its header: the program loads no
// library for it. Include xxhash.h with XXH_INLINE_ALL before this header.
#include <cstdint>

namespace tunelisk {

void update_audio_hash_avx2(XXH3_state_t& state, const uint8_t* bytes, int64_t n);

// The hash's AVX2 form where the processor has it: twice as fast as the SSE2 one.
inline void update_audio_hash(XXH3_state_t& state, const uint8_t* bytes, int64_t n) {
#if defined(__x86_64__)
    static const int avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        update_audio_hash_avx2(state, bytes, n);
        return;
    }
#endif
    (void)XXH3_128bits_update(&state, bytes, static_cast<size_t>(n));
}

}  // namespace tunelisk
