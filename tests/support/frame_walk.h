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

// The stream scan as inspection runs it over a file without tags: every byte is audio.
inline void scan_all(media_file& file, scan_depth depth, int rescan_on_vbr) {
    file.audio_end = file.audio_bytes;
    scan_stream(file, 0, depth, rescan_on_vbr);
}

}  // namespace tunelisk::test
