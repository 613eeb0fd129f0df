#pragma once

#include <cstdio>
#include <cstdlib>

namespace tunelisk::fuzz {

// A broken promise ends the run with a readable reason, so the crash file explains itself.
inline void require(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

}  // namespace tunelisk::fuzz
