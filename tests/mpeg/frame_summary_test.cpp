#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mpeg/frame_summary.h"

namespace tunelisk {
namespace {

// Frames of one version and sampling index at one bit-rate index.
struct run_of {
    int version_id;  // 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5
    int sampling_index;
    int bitrate_index;
    int64_t frames;
};

walk_counts count(const std::vector<run_of>& runs) {
    walk_counts c = {};
    for (const run_of& r : runs) {
        c.at_index[r.version_id & 1][r.bitrate_index] += r.frames;
        c.at_rate[r.version_id][r.sampling_index] += r.frames;
    }
    return c;
}

frame_fields header_frame(int version_id, int sampling_index, int bitrate_index) {
    frame_fields f{};
    f.version_id = version_id;
    f.sampling_index = sampling_index;
    f.bitrate_index = bitrate_index;
    return f;
}

struct rate_case {
    const char* name;
    std::vector<run_of> runs;
    int64_t frames;
    int median_kbps;
    float mean_kbps;
    int varies;
};

// Bit rates in kbit/s, whatever index and version gave them.
TEST(FrameSummary, MedianMeanAndVariationInKbps) {
    const rate_case cases[] = {
        // half 5, reached at 160 only; (4 x 128 + 6 x 160) / 10 = 147.2
        {"median above half", {{1, 0, 9, 4}, {1, 0, 10, 6}}, 10, 160, 147.2f, 1},
        // half 5, reached by the 5 frames at 128
        {"median at half", {{1, 0, 9, 5}, {1, 0, 10, 6}}, 11, 128, 1600.0f / 11, 1},
        {"one frame", {{1, 0, 14, 1}}, 1, 320, 320.0f, 0},  // half 0: its own rate
        // (1280000 + 2489856) / 22968 in double, rounded to single precision
        {"VBR at 44.1 kHz",
         {{1, 0, 9, 10000}, {1, 0, 11, 12968}},
         22968,
         192,
         static_cast<float>(3769856.0 / 22968),
         1},
        // index 9 is 128 in MPEG-1 and 80 in MPEG-2; 128 is index 12 in MPEG-2
        {"128 in both versions", {{1, 0, 9, 1000}, {0, 0, 12, 1000}}, 2000, 128, 128.0f, 0},
        // half 1000, reached by the 1000 frames at 80; (128 + 80) / 2 = 104
        {"128 then 80", {{1, 0, 9, 1000}, {0, 0, 9, 1000}}, 2000, 80, 104.0f, 1},
        // 8 kbit/s exists only in MPEG-2 and 2.5, 320 only in MPEG-1: half 1, reached at 8
        {"rates of one version only", {{2, 2, 1, 2}, {1, 0, 14, 1}}, 3, 8, 112.0f, 1},
        {"no frames", {}, 0, 0, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const frame_tally t = tally_frames(count(c.runs), nullptr);
        EXPECT_EQ(c.frames, counted_frames(t));
        EXPECT_EQ(c.frames, audio_frames(t));
        EXPECT_EQ(c.median_kbps, median_kbps(t));
        EXPECT_EQ(c.mean_kbps, mean_kbps(t));
        EXPECT_EQ(c.varies, rate_varies(t));
    }
}

// The encoder header's frame is a frame and takes its time, but its bit rate is not the audio's.
TEST(FrameSummary, HeaderFrameCountsAsTimeNotAsRate) {
    // MPEG-2 at 16 kHz: a 40 kbit/s Info frame before 62 frames at 32 kbit/s.
    const frame_fields info = header_frame(0, 2, 5);
    const frame_tally t = tally_frames(count({{0, 2, 5, 1}, {0, 2, 4, 62}}), &info);
    EXPECT_EQ(63, counted_frames(t));
    EXPECT_EQ(62, audio_frames(t));
    EXPECT_EQ(0, rate_varies(t));
    EXPECT_EQ(32.0f, mean_kbps(t));
    EXPECT_EQ(32, median_kbps(t));
    EXPECT_EQ(62 * 576, audio_samples(t));
    EXPECT_EQ(2, counted_seconds(t));  // 63 x 576 / 16000 = 2.268 s
    EXPECT_EQ(2232, audio_ms(t, 0));   // 62 x 576 / 16000 = 2.232 s
    // Less a delay and padding of 1681 samples: 34031 / 16000 = 2.1269 s
    EXPECT_EQ(2127, audio_ms(t, 1681));
    EXPECT_EQ(-1, audio_ms(t, 62 * 576 + 1));  // more than the header frame's rate holds

    // A VBR stream whose Xing frame is at 128: the audio's rates alone.
    const frame_fields xing = header_frame(1, 0, 9);
    const frame_tally v = tally_frames(count({{1, 0, 9, 1}, {1, 0, 10, 3}, {1, 0, 11, 2}}), &xing);
    EXPECT_EQ(1, rate_varies(v));
    EXPECT_EQ(160, median_kbps(v));  // half 2, reached by the 3 at 160
    EXPECT_EQ(static_cast<float>(864.0 / 5), mean_kbps(v));

    // A header frame that was the only frame is left in: there is no other rate.
    const frame_tally alone = tally_frames(count({{1, 0, 9, 1}}), &xing);
    EXPECT_EQ(1, audio_frames(alone));
    EXPECT_EQ(128, median_kbps(alone));
}

struct time_case {
    const char* name;
    std::vector<run_of> runs;  // at bit-rate index 9, which does not enter the time
    int64_t seconds;
    int64_t ms;
};

// Each rate's frames x samples / Hz, summed before the rounding (half up).
TEST(FrameSummary, TimeSumsEveryRateBeforeRounding) {
    const time_case cases[] = {
        // 1000 x 1152 / 44100 = 26.122449 and 1000 x 1152 / 48000 = 24: 50.122449, where one
        // rate for all would give 52.2449
        {"44.1 then 48 kHz", {{1, 0, 9, 1000}, {1, 1, 9, 1000}}, 50, 50122},
        // 124 x 1152 / 32000 = 4.464, 2 x 576 / 24000 = 0.048: 4.512, though each alone
        // rounds down
        {"two remainders pass the half", {{1, 2, 9, 124}, {0, 1, 9, 2}}, 5, 4512},
        {"one remainder alone stays under", {{1, 2, 9, 124}, {0, 1, 9, 1}}, 4, 4488},
        // 125 x 1152 / 32000 = 4.5 exactly; 1 x 1152 / 44100 = 26.1224 ms
        {"exact half rounds up", {{1, 2, 9, 125}}, 5, 4500},
        {"ms round down", {{1, 0, 9, 1}}, 0, 26},
        // 17 x 1152 / 44100 = 444.0816 ms, 1 x 576 / 22050 = 26.1224: 470.2041 ms
        {"ms over two versions", {{1, 0, 9, 17}, {0, 0, 9, 1}}, 0, 470},
        // 25 x 0.036 (32 kHz) + 50 x 0.072 (MPEG-2.5 at 8 kHz) = 4.5 exactly
        {"exact half over two rates", {{1, 2, 9, 25}, {2, 2, 9, 50}}, 5, 4500},
        // 10^12 x 1152 / 44100 = 26122448979.5918, 10^12 x 576 / 8000 = 72000000000
        {"64-bit at two rates",
         {{1, 0, 9, 1000000000000}, {2, 2, 9, 1000000000000}},
         98122448980,
         98122448979592},
        // 1 frame at each rate: 26.1224 + 24 + 36 + 26.1224 + 24 + 36 + 52.2449 + 48 + 72 ms
        {"all nine",
         {{0, 0, 9, 1},
          {0, 1, 9, 1},
          {0, 2, 9, 1},
          {1, 0, 9, 1},
          {1, 1, 9, 1},
          {1, 2, 9, 1},
          {2, 0, 9, 1},
          {2, 1, 9, 1},
          {2, 2, 9, 1}},
         0,
         344},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const frame_tally t = tally_frames(count(c.runs), nullptr);
        EXPECT_EQ(c.seconds, counted_seconds(t));
        EXPECT_EQ(c.ms, audio_ms(t, 0));
    }
}

TEST(FrameSummary, RecordTakesTheWalksValues) {
    media_file file = fresh_media_file();
    file.is_vbr = 1;  // what the samples said is overridden
    file.counted = tally_frames(count({{1, 0, 9, 1000}, {0, 0, 12, 1000}}), nullptr);
    summarise_frames(file.counted, file);
    EXPECT_EQ(2000, file.frame_count);
    EXPECT_EQ(52, file.duration_s);  // 26.1224 + 26.1224 s
    EXPECT_EQ(0, file.is_vbr);
    EXPECT_EQ(128.0f, file.mean_bitrate);

    // The header's bit rate until a walk was made, the median after.
    file.header = header_frame(1, 0, 10);
    EXPECT_EQ(160, shown_kbps(file));
    file.scanned = scan_depth::full;
    EXPECT_EQ(128, shown_kbps(file));
}

}  // namespace
}  // namespace tunelisk
