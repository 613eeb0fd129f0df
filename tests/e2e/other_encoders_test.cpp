// Reports on the files of other encoders in tests/data (ffmpeg's libmp3lame, sox), and on files
// made from them at test time: joined at two sampling rates, junk with stray headers, a false
// "Xing" word. Expected values are ffprobe's packets, mediainfo's readings and an independent
// frame walk (tests/data/README.md).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::header_spec;
using test::run_result;
using test::run_tunelisk;
using test::source_path;

struct encoder_file {
    const char* name;
    const char* audio;    // the Audio line of -x
    int64_t frame_count;  // ffprobe's packets, and the Info/Xing frame where the file has one
    const char* mean;     // "%.1r" of the mean over the audio frames, the Info/Xing frame left out
    const char* median;   // "%r" with -r m
};

// ffmpeg writes its Info/Xing frame in stereo (mode 0) before joint stereo frames; it is counted
// as a frame, but its bit rate is not the audio's. Means from tests/data/README.md's rates, less
// that frame's: q0 (15264 - 64) / 78 = 194.87, q4 (8192 - 64) / 78 = 104.21, vbr_mono
// (5960 - 56) / 78 = 75.69, sox_vbr (6664 - 128) / 78 = 83.79. sox_cbr128.mp3 has no such frame.
const encoder_file encoder_files[] = {
    {"ffmpeg_cbr128.mp3", "128 KB/s, 44KHz (joint stereo)", 79, "128.0", "128"},
    {"ffmpeg_cbr128_48k.mp3", "128 KB/s, 48KHz (joint stereo)", 86, "128.0", "128"},
    {"ffmpeg_vbr_q0.mp3", "Variable KB/s, 44KHz (joint stereo)", 79, "194.9", "192"},
    {"ffmpeg_vbr_q4.mp3", "Variable KB/s, 44KHz (joint stereo)", 79, "104.2", "96"},
    {"ffmpeg_vbr_q9.mp3", "Variable KB/s, 44KHz (joint stereo)", 79, "58.2", "56"},
    {"ffmpeg_abr160.mp3", "Variable KB/s, 44KHz (joint stereo)", 79, "155.7", "160"},
    {"ffmpeg_mpeg2_vbr_24k.mp3", "Variable KB/s, 24KHz (joint stereo)", 87, "60.4", "56"},
    {"ffmpeg_mpeg25_cbr32_mono.mp3", "32 KB/s, 11KHz (mono)", 42, "32.0", "32"},
    {"ffmpeg_vbr_mono.mp3", "Variable KB/s, 44KHz (mono)", 79, "75.7", "80"},
    {"sox_cbr128.mp3", "128 KB/s, 44KHz (joint stereo)", 78, "128.0", "128"},
    {"sox_vbr.mp3", "Variable KB/s, 44KHz (joint stereo)", 79, "83.8", "80"},
};

std::string data_path(const std::string& name) {
    return source_path("tests/data/" + name);
}

// The rest of the line that starts with `label`, or "(missing)".
std::string line_after(const std::string& out, const std::string& label) {
    const size_t at = out.find("\n" + label);
    if (at == std::string::npos) {
        return "(missing)";
    }
    const size_t from = at + 1 + label.size();
    return out.substr(from, out.find('\n', from) - from);
}

TEST(OtherEncoders, FramesRatesAndTimes) {
    for (const auto& f : encoder_files) {
        SCOPED_TRACE(f.name);
        const std::string path = data_path(f.name);
        run_result x = run_tunelisk({"-x", path});
        EXPECT_EQ(0, x.status);
        EXPECT_EQ(f.audio, line_after(x.out, "Audio:       "));
        EXPECT_EQ("0:02", line_after(x.out, "Length:      "));
        // Every file holds 2.0 s of sound; its frames, with the encoder's delay, last 2.04 to
        // 2.19 s.
        run_result full = run_tunelisk({"-F", "-p", "%u %b %m:%02s", path});
        EXPECT_EQ(std::to_string(f.frame_count) + " 0 0:02", full.out);
        EXPECT_EQ(f.mean, run_tunelisk({"-F", "-r", "a", "-p", "%.1r", path}).out);
        EXPECT_EQ(f.median, run_tunelisk({"-F", "-r", "m", "-p", "%r", path}).out);
    }
}

// ffmpeg_cbr128.mp3: an ID3v2 tag of 45 bytes, then frames of 417 bytes, 418 when the padding
// bit (bit 1 of the third header byte) is set.
int64_t cbr128_frame_end(const bytes& content, int frames) {
    int64_t at = 45;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(0xFF, content[static_cast<size_t>(at)]);
        at += 417 + ((content[static_cast<size_t>(at) + 2] >> 1) & 1);
    }
    return at;
}

// ffmpeg's mono low-rate CBR: a 40 kbit/s Info frame before 58 frames at 32 kbit/s (ffprobe's
// packets, tests/data/README.md). The header frame is a frame, not one of the audio's rates.
TEST(OtherEncoders, InfoFrameOfAnotherRateLeavesTheStreamConstant) {
    const std::string path = data_path("ffmpeg_mpeg2_cbr32_16k_mono.mp3");
    for (const char* walk : {"", "-F"}) {
        SCOPED_TRACE(walk);
        std::vector<std::string> args = {"-x", path};
        if (*walk != 0) {
            args.insert(args.begin(), walk);
        }
        EXPECT_EQ("32 KB/s, 16KHz (mono)", line_after(run_tunelisk(args).out, "Audio:       "));
    }
    for (const char* mode : {"-F", "-C"}) {
        SCOPED_TRACE(mode);
        const std::string line = run_tunelisk({"-j", mode, path}).out;
        EXPECT_EQ("false", test::json_field(line, "vbr"));
        EXPECT_EQ("32", test::json_field(line, "bitrate_kbps"));
        EXPECT_EQ("32.000000", test::json_field(line, "mean_bitrate_kbps"));
        EXPECT_EQ("32", test::json_field(line, "median_bitrate_kbps"));
        EXPECT_EQ("\"cbr\"", test::json_field(line, "bitrate_mode"));
        EXPECT_EQ("{\"32\":58}", test::json_field(line, "bitrates"));
        EXPECT_EQ("59", test::json_field(line, "frames"));
    }
    const std::string sampled = run_tunelisk({"-j", path}).out;
    EXPECT_EQ("false", test::json_field(sampled, "vbr"));
    EXPECT_EQ("32.000000", test::json_field(sampled, "mean_bitrate_kbps"));
}

struct joined_case {
    const char* name;
    header_spec second;  // 1000 frames after 1000 of MPEG-1, 128 kbit/s, 44100 Hz
    const char* vbr;
    const char* mean;
    const char* median;
    const char* word;  // "%r" with -r v
    const char* duration_ms;
    const char* duration_s;
};

// Streams of two halves, each half's bit rate in kbit/s and time at its own rate; durations are
// 1000 x 1152 / 44100 = 26.1224 s for the first half.
TEST(OtherEncoders, HalvesOfTwoVersionsOrRates) {
    header_spec mpeg2_128;  // index 12 is 128 kbit/s in MPEG-2 (index 9 is 80)
    mpeg2_128.version_id = 0;
    mpeg2_128.bitrate_index = 12;
    header_spec mpeg2_80 = mpeg2_128;
    mpeg2_80.bitrate_index = 9;
    header_spec at_48k;
    at_48k.sampling_index = 1;
    const joined_case cases[] = {
        // 1000 x 576 / 22050 = 26.1224 s: 52.2449 s
        {"MPEG-1 then MPEG-2 at 128", mpeg2_128, "false", "128.000000", "128", "128", "52245",
         "52"},
        // (128 + 80) / 2 = 104; half 1000, reached by the 1000 at 80
        {"128 then 80", mpeg2_80, "true", "104.000000", "80", "Variable", "52245", "52"},
        // 1000 x 1152 / 48000 = 24 s: 50.1224 s
        {"44.1 then 48 kHz", at_48k, "false", "128.000000", "128", "128", "50122", "50"},
    };
    test::temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("joined.mp3");
        test::write_file(path, test::concat({test::frames(1000), test::frames(1000, c.second)}));
        const std::string line = run_tunelisk({"-j", "-F", path}).out;
        EXPECT_EQ(c.vbr, test::json_field(line, "vbr"));
        EXPECT_EQ(c.mean, test::json_field(line, "mean_bitrate_kbps"));
        EXPECT_EQ(c.median, test::json_field(line, "median_bitrate_kbps"));
        EXPECT_EQ("2000", test::json_field(line, "frames"));
        EXPECT_EQ(c.duration_ms, test::json_field(line, "duration_ms"));
        EXPECT_EQ(c.duration_s, test::json_field(line, "duration_s"));
        EXPECT_EQ(c.word, run_tunelisk({"-F", "-r", "v", "-p", "%r", path}).out);
        // The sampled scan compares its samples' rates in kbit/s too.
        EXPECT_EQ(c.vbr, test::json_field(run_tunelisk({"-j", path}).out, "vbr"));
    }
}

TEST(OtherEncoders, StrayHeadersInJunkAreJunk) {
    const bytes cbr = test::read_file(data_path("ffmpeg_cbr128.mp3"));
    const auto cut = static_cast<std::ptrdiff_t>(cbr128_frame_end(cbr, 40));
    test::temp_dir dir;
    // MPEG-2.5 at 32 kbit/s (209 bytes) and MPEG-2 at 8 kbit/s (24 bytes): both end among the
    // zeros, so neither is a frame, and the 314 bytes are one corrupt stretch.
    for (const bytes& stray : {bytes{0xFF, 0xEB, 0x42, 0xFF}, bytes{0xFF, 0xF3, 0x14, 0x00}}) {
        SCOPED_TRACE(static_cast<int>(stray[1]));
        bytes content(cbr.begin(), cbr.begin() + cut);
        test::append(content, test::concat({test::junk(10), stray, test::junk(300)}));
        content.insert(content.end(), cbr.begin() + cut, cbr.end());
        const std::string path = dir.file("junk.mp3");
        test::write_file(path, content);
        run_result r = run_tunelisk({"-x", "-F", "-p", "%u %b %r %m:%02s\n", path});
        EXPECT_EQ("79 1 128 0:02\n", r.out);
        EXPECT_EQ("128.0", run_tunelisk({"-F", "-r", "a", "-p", "%.1r", path}).out);
    }
}

TEST(OtherEncoders, JoinedFilesOfTwoRates) {
    // One 44.1 kHz file, then the 48 kHz file 15 times, each behind its own ID3v2 tag (one
    // corrupt stretch each): 79 x 1152 / 44100 = 2.064 s and 15 x 86 x 1152 / 48000 = 30.96 s
    // make 33.02 s; timed at 44.1 kHz alone, the 1369 frames would be 35.76 s.
    bytes content = test::read_file(data_path("ffmpeg_cbr128.mp3"));
    const bytes at_48k = test::read_file(data_path("ffmpeg_cbr128_48k.mp3"));
    for (int i = 0; i < 15; ++i) {
        test::append(content, at_48k);
    }
    test::temp_dir dir;
    const std::string path = dir.file("joined.mp3");
    test::write_file(path, content);
    run_result r = run_tunelisk({"-F", "-p", "%u %b %m:%02s %r", path});
    EXPECT_EQ("1369 15 0:33 128", r.out);
}

TEST(OtherEncoders, FalseXingWordIsUndoneByTheWalk) {
    // The Info frame's word (36 bytes into the frame at 45) made to read "Xing": the samples
    // take it for VBR, the walk finds one bit rate.
    bytes content = test::read_file(data_path("ffmpeg_cbr128.mp3"));
    ASSERT_EQ("Info", std::string(content.begin() + 81, content.begin() + 85));
    const std::string xing = "Xing";
    std::copy(xing.begin(), xing.end(), content.begin() + 81);
    test::temp_dir dir;
    const std::string path = dir.file("false_xing.mp3");
    test::write_file(path, content);
    EXPECT_EQ("128 KB/s, 44KHz (joint stereo)",
              line_after(run_tunelisk({"-x", path}).out, "Audio:       "));
    // Without a walk the word stands.
    EXPECT_EQ("Variable", run_tunelisk({"-p", "%r", path}).out);
}

}  // namespace
}  // namespace tunelisk
