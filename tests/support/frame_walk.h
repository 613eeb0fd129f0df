#pragma once

#include <cstdint>

#include "core/records.h"
#include "mpeg/stream_scan.h"

namespace tunelisk::test {

// Steps on from the stream's current frame until the walk ends: the number of frames stepped,
// or -1 when a million steps did not end it. Header-only, so only tests above the stream scan
// need the scan's library.
inline int64_t walk_frames(media_file& file) {
    int64_t count = 0;
    for (int64_t step = 0; step < 1000000; ++step) {
        if (step_to_next_frame(file) == 0) {
            return count;
        }
        ++count;
    }
    return -1;
}

}  // namespace tunelisk::test
