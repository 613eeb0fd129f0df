// Reports on the encoder's files in tests/data, checked against what ffprobe, mediainfo and the
// header bytes say about them (tests/data/README.md).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/run.h"

namespace tunelisk {
namespace {

using test::run_result;
using test::run_tunelisk;
using test::source_path;

struct real_file {
    const char* name;
    const char* media_type;
    const char* audio;       // the Audio line after a sampled scan
    const char* audio_full;  // and after walking every frame
    const char* crc;
    const char* start_padding;  // padding of the fourth frame from the stream's start
    int tagged;
    int64_t stream_start;
    int64_t audio_bytes;
    int frame_length;       // unpadded, for the sampled estimate; 0 for a variable bit rate
    int64_t frame_count;    // ffprobe's packets and the leading Info/Xing frame
    const char* mean_kbps;  // "%.1r" of the mean over all frames
    int median_kbps;
    int hz;
};

// Frame lengths: floor(144000 * kbit/s / Hz) for MPEG-1, floor(72000 * kbit/s / Hz) otherwise.
// Variable files show "Variable" after sampling, because the samples disagree and the report asks
// for a full scan then; the median is shown only on request.
const real_file real_files[] = {
    {"mpeg1_cbr128_stereo_v11.mp3", "MPEG 1.0 Layer III", "128 KB/s, 44KHz (stereo)",
     "128 KB/s, 44KHz (stereo)", "No", "Yes", 1, 0, 33145 - 128, 417, 79, "128.0", 128, 44100},
    {"mpeg1_vbr_joint.mp3", "MPEG 1.0 Layer III", "Variable KB/s, 44KHz (joint stereo)",
     "Variable KB/s, 44KHz (joint stereo)", "No", "No", 0, 0, 47585, 0, 79, "184.7", 192, 44100},
    {"mpeg2_cbr64_mono_crc_v10.mp3", "MPEG 2.0 Layer III", "64 KB/s, 22KHz (mono)",
     "64 KB/s, 22KHz (mono)", "Yes", "Yes", 1, 0, 16845 - 128, 208, 80, "64.0", 64, 22050},
    {"mpeg2_vbr_stereo.mp3", "MPEG 2.0 Layer III", "Variable KB/s, 24KHz (stereo)",
     "Variable KB/s, 24KHz (stereo)", "No", "No", 0, 0, 27096, 0, 87, "103.8", 96, 24000},
    {"mpeg25_cbr32_mono.mp3", "MPEG 2.5 Layer III", "32 KB/s, 11KHz (mono)",
     "32 KB/s, 11KHz (mono)", "No", "Yes", 0, 0, 8776, 208, 42, "32.0", 32, 11025},
    // The last two samples fall past the audio; that is no sign of a varying bit rate.
    {"late_start.mp3", "MPEG 1.0 Layer III", "96 KB/s, 44KHz (mono)", "96 KB/s, 44KHz (mono)", "No",
     "No", 0, 307200, 326008, 313, 60, "96.0", 96, 44100},
};

// The rest of the line that starts with `label`, or "(missing)".
std::string line_after(const std::string& out, const std::string& label) {
    size_t at = out.rfind("\n" + label);
    if (at != std::string::npos) {
        ++at;
    } else if (out.compare(0, label.size(), label) == 0) {
        at = 0;
    } else {
        return "(missing)";
    }
    size_t from = at + label.size();
    return out.substr(from, out.find('\n', from) - from);
}

std::string missing_tag_message(const std::string& path) {
    return path + " does not have an ID3 1.x tag.\n";
}

void expect_technical_lines(const std::string& out, const real_file& f, const char* audio) {
    EXPECT_EQ(f.media_type, line_after(out, "Media Type:  "));
    EXPECT_EQ(audio, line_after(out, "Audio:       "));
    EXPECT_EQ("none", line_after(out, "Emphasis:    "));
    EXPECT_EQ(f.crc, line_after(out, "CRC:         "));
    EXPECT_EQ("No", line_after(out, "Copyright:   "));
    EXPECT_EQ("Yes", line_after(out, "Original:    "));
    // Every file plays about two seconds (ffprobe: 1.54 to 2.14 s); by the frame arithmetic the
    // sampled and the full scan both come to 1.5 to 2.2 s, rounded to 2.
    EXPECT_EQ("0:02", line_after(out, "Length:      "));
}

TEST(RealFiles, TechnicalReport) {
    for (const auto& f : real_files) {
        SCOPED_TRACE(f.name);
        const std::string path = source_path(std::string("tests/data/") + f.name);
        run_result r = run_tunelisk({"-x", path});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0u, r.out.find("File: " + path + "\n"));
        expect_technical_lines(r.out, f, f.audio);
        if (f.frame_length == 0) {
            // Walked in full: the kept header is the stream's first run's fourth.
            EXPECT_EQ(f.start_padding, line_after(r.out, "Padding:     "));
        }
        EXPECT_EQ(f.tagged ? "" : missing_tag_message(path), r.err);
        EXPECT_EQ(f.tagged, r.out.find("\nTitle:   ") != std::string::npos);
    }
}

TEST(RealFiles, TechnicalReportAfterFullScan) {
    for (const auto& f : real_files) {
        SCOPED_TRACE(f.name);
        const std::string path = source_path(std::string("tests/data/") + f.name);
        run_result r = run_tunelisk({"-x", "-F", path});
        EXPECT_EQ(0, r.status);
        expect_technical_lines(r.out, f, f.audio_full);
        EXPECT_EQ(f.start_padding, line_after(r.out, "Padding:     "));
    }
}

TEST(RealFiles, FullScanCountsEveryFrame) {
    for (const auto& f : real_files) {
        SCOPED_TRACE(f.name);
        const std::string path = source_path(std::string("tests/data/") + f.name);
        // No junk lies between the frames, and the front block is before the stream.
        run_result r = run_tunelisk({"-F", "-p", "%u %b %S %Q %k\n", path});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::to_string(f.frame_count) + " 0 2 " + std::to_string(f.hz) + " " +
                      std::to_string(f.audio_bytes / 1024) + "\n",
                  r.out);
        EXPECT_EQ("", r.err);

        run_result mean = run_tunelisk({"-F", "-r", "a", "-p", "%.1r", path});
        EXPECT_EQ(f.mean_kbps, mean.out);
        run_result median = run_tunelisk({"-F", "-r", "m", "-p", "%r", path});
        EXPECT_EQ(std::to_string(f.median_kbps), median.out);
    }
}

TEST(RealFiles, SampledEstimateOfConstantBitRate) {
    for (const auto& f : real_files) {
        if (f.frame_length == 0) {
            continue;
        }
        SCOPED_TRACE(f.name);
        const std::string path = source_path(std::string("tests/data/") + f.name);
        run_result r = run_tunelisk({"-p", "%u %S %r", path});
        EXPECT_EQ(0, r.status);
        // (audio bytes - stream start) / frame length, the length padded or not as the one
        // header that the last sample found.
        const int64_t audio = f.audio_bytes - f.stream_start;
        long long frames = -1;
        int seconds = -1;
        char rate[16] = "";
        ASSERT_EQ(3, std::sscanf(r.out.c_str(), "%lld %d %15s", &frames, &seconds, rate)) << r.out;
        EXPECT_GE(frames, audio / (f.frame_length + 1));
        EXPECT_LE(frames, audio / f.frame_length);
        EXPECT_EQ(2, seconds);
        EXPECT_EQ(std::to_string(f.median_kbps), rate);
    }
}

TEST(RealFiles, TagsWrittenByTheEncoder) {
    const std::string v11 = source_path("tests/data/mpeg1_cbr128_stereo_v11.mp3");
    run_result r = run_tunelisk({v11});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("File: " + v11 +
                  "\n"
                  "Title:   Test Tone                      Track: 3\n"
                  "Artist:  Tunelisk\n"
                  "Album:   Fixtures                       Year:  2024\n"
                  "Comment: stereo tone                    Genre: Blues [0]\n"
                  "\n",
              r.out);

    // No track given: a v1.0 tag, whose first line ends after "Track: ".
    const std::string v10 = source_path("tests/data/mpeg2_cbr64_mono_crc_v10.mp3");
    r = run_tunelisk({"-p", "[%t] [%n] [%a] [%g] [%G]", v10});
    EXPECT_EQ("[Mono CRC] [] [Tunelisk] [Other] [12]", r.out);
}

}  // namespace
}  // namespace tunelisk
