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
    int64_t stream_start;  // the first frame, after any ID3v2 tag
    int64_t audio_bytes;
    int64_t frames_end;   // the last whole frame's end, before an APE tag or a cut frame
    int frame_length;     // unpadded, for the sampled estimate; 0 for a variable bit rate
    int64_t frame_count;  // ffprobe's whole packets and the leading Info/Xing frame
    int64_t bad_frame_count;
    const char* length;     // frames x 1152 / Hz (576 in MPEG-2 and 2.5), half up
    const char* mean_kbps;  // "%.1r" of the mean over the audio frames, the Xing frame left out
    int median_kbps;
    int hz;
};

// Frame lengths: floor(144000 * kbit/s / Hz) for MPEG-1, floor(72000 * kbit/s / Hz) otherwise.
// Variable files show "Variable" after sampling, because the samples disagree and the report asks
// for a full scan then; the median is shown only on request.
const real_file real_files[] = {
    {"mpeg1_cbr128_stereo_v11.mp3", "MPEG 1.0 Layer III", "128 KB/s, 44KHz (stereo)",
     "128 KB/s, 44KHz (stereo)", "No", "Yes", 1, 0, 33145 - 128, 33017, 417, 79, 0, "0:02", "128.0",
     128, 44100},
    {"mpeg1_vbr_joint.mp3", "MPEG 1.0 Layer III", "Variable KB/s, 44KHz (joint stereo)",
     "Variable KB/s, 44KHz (joint stereo)", "No", "No", 0, 0, 47585, 47585, 0, 79, 0, "0:02",
     "185.4", 192, 44100},
    {"mpeg2_cbr64_mono_crc_v10.mp3", "MPEG 2.0 Layer III", "64 KB/s, 22KHz (mono)",
     "64 KB/s, 22KHz (mono)", "Yes", "Yes", 1, 0, 16845 - 128, 16717, 208, 80, 0, "0:02", "64.0",
     64, 22050},
    {"mpeg2_vbr_stereo.mp3", "MPEG 2.0 Layer III", "Variable KB/s, 24KHz (stereo)",
     "Variable KB/s, 24KHz (stereo)", "No", "No", 0, 0, 27096, 27096, 0, 87, 0, "0:02", "104.3", 96,
     24000},
    {"mpeg25_cbr32_mono.mp3", "MPEG 2.5 Layer III", "32 KB/s, 11KHz (mono)",
     "32 KB/s, 11KHz (mono)", "No", "Yes", 0, 0, 8776, 8776, 208, 42, 0, "0:02", "32.0", 32, 11025},
    // The samples lie within the stream, so none falls past the audio.
    {"late_start.mp3", "MPEG 1.0 Layer III", "96 KB/s, 44KHz (mono)", "96 KB/s, 44KHz (mono)", "No",
     "No", 0, 307200, 326008, 326008, 313, 60, 0, "0:02", "96.0", 96, 44100},
    // The stream starts after the ID3v2 tag's 123031 bytes; its Xing frame says VBR.
    {"id3v2_picture_abr160.mp3", "MPEG 1.0 Layer III", "Variable KB/s, 44KHz (joint stereo)",
     "Variable KB/s, 44KHz (joint stereo)", "No", "No", 1, 123031, 182334 - 128, 182206, 0, 117, 0,
     "0:03", "155.3", 160, 44100},
    // 140 bytes of APE tag between the audio and the ID3 v1 tag.
    {"ape_tagged_cbr128.mp3", "MPEG 1.0 Layer III", "128 KB/s, 44KHz (stereo)",
     "128 KB/s, 44KHz (stereo)", "No", "Yes", 1, 0, 33285 - 128, 33017, 417, 79, 0, "0:02", "128.0",
     128, 44100},
    // The last frame, at 20061, has 171 of its 418 bytes: one corrupt frame, not counted.
    {"cut_in_frame.mp3", "MPEG 1.0 Layer III", "128 KB/s, 44KHz (stereo)",
     "128 KB/s, 44KHz (stereo)", "No", "Yes", 0, 0, 20232, 20061, 417, 48, 1, "0:01", "128.0", 128,
     44100},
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
    // The sampled estimate of the constant-rate files rounds to the same whole second.
    EXPECT_EQ(f.length, line_after(out, "Length:      "));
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
        run_result r = run_tunelisk({"-F", "-p", "%u %b %m:%02s %Q %k\n", path});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::to_string(f.frame_count) + " " + std::to_string(f.bad_frame_count) + " " +
                      f.length + " " + std::to_string(f.hz) + " " +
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
        run_result r = run_tunelisk({"-p", "%u %m:%02s %r", path});
        EXPECT_EQ(0, r.status);
        // (end of the whole frames - stream start) / frame length, the length padded or not as
        // the one header that the last sample found; a cut frame's bytes add less than one.
        const int64_t audio = f.frames_end - f.stream_start;
        long long frames = -1;
        char length[16] = "";
        char rate[16] = "";
        ASSERT_EQ(3, std::sscanf(r.out.c_str(), "%lld %15s %15s", &frames, length, rate)) << r.out;
        EXPECT_GE(frames, audio / (f.frame_length + 1));
        EXPECT_LE(frames, audio / f.frame_length);
        EXPECT_STREQ(f.length, length);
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

// Ten-minute VBR streams made at test time from the encoder's frames (tests/data/README.md): the
// audio frames of a fixture repeated, after its Xing frame or without it. The length comes from
// the frame count, whichever bit rates and padding the frames have.
TEST(RealFiles, LongVariableStreams) {
    struct long_case {
        const char* source;
        int64_t xing_bytes;  // the leading Xing frame
        int keep_xing;
        int repeats;
        int64_t frame_count;
        const char* length;
    };
    const long_case cases[] = {
        // 295 x 78 = 23010 frames x 1152 / 44100 = 601.08 s
        {"mpeg1_vbr_joint.mp3", 417, 0, 295, 23010, "10:01"},
        {"mpeg1_vbr_joint.mp3", 417, 1, 295, 23011, "10:01"},  // 601.10 s
        // 291 x 86 = 25026 frames x 576 / 24000 = 600.62 s
        {"mpeg2_vbr_stereo.mp3", 192, 0, 291, 25026, "10:01"},
        // 900 x 86 = 77400 frames x 576 / 24000 = 1857.6 s
        {"mpeg2_vbr_stereo.mp3", 192, 1, 900, 77401, "30:58"},  // 1857.62 s
    };
    test::temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.keep_xing ? " with Xing" : " without Xing"));
        const test::bytes source =
            test::read_file(source_path(std::string("tests/data/") + c.source));
        test::bytes content(source.begin(), source.begin() + (c.keep_xing ? c.xing_bytes : 0));
        for (int i = 0; i < c.repeats; ++i) {
            content.insert(content.end(), source.begin() + c.xing_bytes, source.end());
        }
        const std::string path = dir.file("long.mp3");
        test::write_file(path, content);
        for (const char* depth : {"-x", "-F"}) {
            SCOPED_TRACE(depth);
            run_result r = run_tunelisk({depth, "-p", "%u %b %m:%02s %r\n", path});
            EXPECT_EQ(0, r.status);
            EXPECT_EQ(std::to_string(c.frame_count) + " 0 " + c.length + " Variable\n", r.out);
        }
        run_result x = run_tunelisk({"-x", path});
        EXPECT_EQ(std::string(c.length), line_after(x.out, "Length:      "));
        EXPECT_EQ(0u, line_after(x.out, "Audio:       ").find("Variable KB/s"));
    }
}

}  // namespace
}  // namespace tunelisk
