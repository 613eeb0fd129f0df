#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "mpeg/stream_scan.h"

namespace tunelisk {
namespace {

struct summary_case {
    const char* name;
    int version_id;  // 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5
    int sampling_index;
    std::vector<std::pair<int, int64_t>> counts;  // bit-rate index, frames
    int64_t frame_count;
    int median_index;
    float mean_kbps;
    int is_vbr;
    int64_t duration_s;
};

// Durations are frames x samples per frame (1152 in MPEG-1, 576 otherwise) / rate, half up.
TEST(FrameSummary, MedianMeanAndTimeFromTheCounts) {
    const summary_case cases[] = {
        // half 5, reached at index 10 only; (4 x 128 + 6 x 160) / 10 = 147.2; 0.261 s
        {"median above half", 1, 0, {{9, 4}, {10, 6}}, 10, 10, 147.2f, 1, 0},
        // half 5, reached by the 5 frames at index 9
        {"median at half", 1, 0, {{9, 5}, {10, 6}}, 11, 9, 1600.0f / 11, 1, 0},
        // a single frame: half 0, so its own index
        {"one frame", 1, 0, {{14, 1}}, 1, 14, 320.0f, 0, 0},
        // 10 minutes of MPEG-1 at 44100 Hz hold 22968.75 frames: 22968 x 1152 / 44100 = 599.98
        // mean: (1280000 + 2489856) / 22968 in double, rounded to single precision
        {"10 min VBR at 44.1 kHz",
         1,
         0,
         {{9, 10000}, {11, 12968}},
         22968,
         11,
         static_cast<float>(3769856.0 / 22968),
         1,
         600},
        // 125 x 1152 / 32000 = 4.5 exactly: half up gives 5; 124 frames are 4.464 s
        {"exact half rounds up", 1, 2, {{9, 125}}, 125, 9, 128.0f, 0, 5},
        {"just under the half", 1, 2, {{9, 124}}, 124, 9, 128.0f, 0, 4},
        // MPEG-2 at 22050 Hz, 576 samples: 22968 x 576 / 22050 = 599.98
        {"10 min MPEG-2 at 22.05 kHz", 0, 0, {{8, 22968}}, 22968, 8, 64.0f, 0, 600},
        // MPEG-2.5 at 8000 Hz: 1000 x 576 / 8000 = 72
        {"MPEG-2.5 at 8 kHz", 2, 2, {{1, 1000}}, 1000, 1, 8.0f, 0, 72},
        // 10^12 frames: 1.152e15 / 44100 = 26122448979.59, past 32 bits in every product
        {"64-bit products", 1, 0, {{9, 1000000000000}}, 1000000000000, 9, 128.0f, 0, 26122448980},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_tally counts = {};
        for (auto [index, n] : c.counts) {
            counts.at_index[index] = n;
            counts.at_rate[c.version_id][c.sampling_index] += n;
        }
        media_file file = fresh_media_file();
        file.header.version_id = c.version_id;
        file.header.sampling_index = c.sampling_index;
        file.header.bitrate_index = 3;  // the search's header; replaced by the median
        file.is_vbr = 1 - c.is_vbr;     // what the samples said is overridden
        summarise_frames(counts, file);
        EXPECT_EQ(c.frame_count, file.frame_count);
        EXPECT_EQ(c.median_index, file.header.bitrate_index);
        EXPECT_EQ(c.mean_kbps, file.mean_bitrate);
        EXPECT_EQ(c.is_vbr, file.is_vbr);
        EXPECT_EQ(c.duration_s, file.duration_s);
    }
}

struct rate_case {
    const char* name;
    std::vector<std::pair<int, int64_t>> counts;  // version_id * 3 + sampling_index, frames
    int64_t duration_s;
};

// Each rate's frames x samples / Hz, summed before the rounding (half up).
TEST(FrameSummary, TimeSumsEveryRateBeforeRounding) {
    const rate_case cases[] = {
        // 2298 x 1152 / 44100 = 60.0294 and 2502 x 1152 / 48000 = 60.048: 120.077
        {"44.1 then 48 kHz", {{3, 2298}, {4, 2502}}, 120},
        // 124 x 1152 / 32000 = 4.464, 2 x 576 / 24000 = 0.048: 4.512, though each alone
        // rounds down
        {"two remainders pass the half", {{5, 124}, {1, 2}}, 5},
        {"one remainder alone stays under", {{5, 124}, {1, 1}}, 4},  // 4.488
        // 25 x 0.036 (32 kHz) + 50 x 0.072 (MPEG-2.5 at 8 kHz) = 4.5 exactly
        {"exact half over two rates", {{5, 25}, {8, 50}}, 5},
        // 10^12 x 1152 / 44100 = 26122448979.59, 10^12 x 576 / 8000 = 72000000000
        {"64-bit at two rates", {{3, 1000000000000}, {8, 1000000000000}}, 98122448980},
        // every rate at once: 1 frame each, 0.0261 + 0.024 + 0.036 + 0.0261 + 0.024 + 0.036 +
        // 0.0522 + 0.048 + 0.072 = 0.3445
        {"all nine", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}, 0},
        // the same frames x 4: 1.378
        {"all nine x 4",
         {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_tally counts = {};
        for (auto [rate, n] : c.counts) {
            counts.at_rate[rate / 3][rate % 3] = n;
            counts.at_index[9] += n;
        }
        media_file file = fresh_media_file();
        file.header.version_id = 1;
        summarise_frames(counts, file);
        EXPECT_EQ(c.duration_s, file.duration_s);
    }
}

TEST(FrameSummary, NoFramesLeaveTheHeader) {
    const frame_tally none = {};
    media_file empty = fresh_media_file();
    empty.header.version_id = 1;
    empty.header.bitrate_index = 9;
    summarise_frames(none, empty);
    EXPECT_EQ(0, empty.frame_count);
    EXPECT_EQ(0, empty.duration_s);
    EXPECT_EQ(0.0f, empty.mean_bitrate);
    EXPECT_EQ(9, empty.header.bitrate_index);  // never an index no table has
}

}  // namespace
}  // namespace tunelisk
