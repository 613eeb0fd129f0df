// xxHash's own AVX2 code, compiled here alone with AVX2 allowed: it runs only where the
// processor has AVX2, and nothing else in the program is built for it. Only C headers come in,
// so no shared inline function is compiled for AVX2 here.
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

#include "mpeg/audio_hash.h"

namespace tunelisk {

void update_audio_hash_avx2(XXH3_state_t& state, const uint8_t* bytes, int64_t n) {
    (void)XXH3_128bits_update(&state, bytes, static_cast<size_t>(n));
}

}  // namespace tunelisk
