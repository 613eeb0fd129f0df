// -j's exact lengths against the peers' readings in tests/data/README.md: mpg123's decoded
// samples, ffprobe's packets and mutagen's length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/run.h"

namespace tunelisk {
namespace {

std::string field(const std::string& line, const std::string& key) {
    return test::json_field(line, key);
}

std::string record(const std::string& path, bool walk) {
    auto args =
        walk ? std::vector<std::string>{"-j", "-F", path} : std::vector<std::string>{"-j", path};
    const test::run_result r = test::run_tunelisk(args);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

struct peer_reading {
    const char* file;
    int samples_per_frame;
    int rate_hz;
    const char* mpg123_samples;  // "null" where there is no delay and padding to trim
    int64_t ffprobe_packets;     // the audio frames (late_start.mp3: on the bytes from 307200)
    int64_t mutagen_ms;          // lame's files; 0 where mutagen ignores the extension or guesses
};

// clang-format off
constexpr peer_reading readings[] = {
    {"ape_tagged_cbr128.mp3", 1152, 44100, "88200", 78, 2000},
    {"mpeg1_cbr128_stereo_v11.mp3", 1152, 44100, "88200", 78, 2000},
    {"mpeg1_vbr_joint.mp3", 1152, 44100, "88200", 78, 2000},
    {"id3v2_picture_abr160.mp3", 1152, 44100, "132300", 116, 3000},
    {"late_start.mp3", 1152, 44100, "66150", 59, 1500},
    {"mpeg1_vbr_mono_no_header.mp3", 1152, 44100, "null", 59, 0},
    {"mpeg25_cbr32_mono.mp3", 576, 11025, "22050", 41, 2000},
    {"mpeg25_vbr_mono_30s.mp3", 576, 8000, "240000", 419, 30000},
    {"mpeg2_abr48_mono_gain.mp3", 576, 22050, "44100", 79, 2000},
    {"mpeg2_cbr64_mono_crc_v10.mp3", 576, 22050, "44100", 79, 2000},
    {"mpeg2_vbr_stereo.mp3", 576, 24000, "48000", 86, 2000},
    {"ffmpeg_mpeg1_vbr_mono.mp3", 1152, 44100, "88200", 78, 0},
    {"ffmpeg_mpeg25_cbr8_mono.mp3", 576, 8000, "16000", 30, 0},
    {"ffmpeg_mpeg2_cbr32_mono.mp3", 576, 22050, "44100", 79, 0},
    {"ffmpeg_abr160.mp3", 1152, 44100, "88200", 78, 0},
    {"ffmpeg_cbr128.mp3", 1152, 44100, "88200", 78, 0},
    {"ffmpeg_cbr128_48k.mp3", 1152, 48000, "96000", 85, 0},
    {"ffmpeg_mpeg25_cbr32_mono.mp3", 576, 11025, "22050", 41, 0},
    {"ffmpeg_mpeg2_vbr_24k.mp3", 576, 24000, "48000", 86, 0},
    {"ffmpeg_vbr_mono.mp3", 1152, 44100, "88200", 78, 0},
    {"ffmpeg_vbr_q0.mp3", 1152, 44100, "88200", 78, 0},
    {"sox_cbr128.mp3", 1152, 44100, "null", 78, 0},
    {"sox_vbr.mp3", 1152, 44100, "88200", 78, 2000},
};
// clang-format on

TEST(ExactLength, AgreesWithThePeersSampledAndWalked) {
    for (const peer_reading& p : readings) {
        for (const bool walk : {false, true}) {
            SCOPED_TRACE(std::string(p.file) + (walk ? " -F" : ""));
            const std::string line = record(test::source_path("tests/data/") + p.file, walk);
            const std::string walked = field(line, "scan") == "\"full\"" ? "walk" : "";
            // A sampled file without a header frame count knows no samples: only an estimate.
            const std::string samples = field(line, "samples");
            if (walked.empty() && samples == "null") {
                EXPECT_EQ("\"estimate\"", field(line, "duration_source"));
                EXPECT_EQ("null", field(line, "encoder_header"));
                continue;
            }
            EXPECT_EQ(std::to_string(p.ffprobe_packets * p.samples_per_frame), samples);
            EXPECT_EQ(p.mpg123_samples, field(line, "gapless_samples"));
            const int64_t exact = std::string(p.mpg123_samples) == "null"
                                      ? std::stoll(samples)
                                      : std::stoll(p.mpg123_samples);
            EXPECT_EQ(std::to_string((exact * 2000 + p.rate_hz) / (2 * p.rate_hz)),
                      field(line, "duration_ms"));
            if (p.mutagen_ms != 0) {
                EXPECT_EQ(std::to_string(p.mutagen_ms), field(line, "duration_ms"));
            }
            EXPECT_EQ(walked.empty() ? "\"header\"" : "\"walk\"", field(line, "duration_source"));
            EXPECT_EQ(walked.empty() ? "null" : "[]", field(line, "header_mismatch"));
        }
    }
}

TEST(ExactLength, CutFileShowsTheHeadersCountsAgainstTheWalk) {
    const std::string line = record(test::source_path("tests/data/cut_in_frame.mp3"), true);
    // ffprobe's 47 whole audio packets end at 20061; the Info frame says 78 and 33017 bytes.
    EXPECT_EQ(
        "[{\"field\":\"frames\",\"header\":78,\"stream\":47},"
        "{\"field\":\"bytes\",\"header\":33017,\"stream\":20061},"
        "{\"field\":\"music_bytes\",\"header\":33017,\"stream\":20061}]",
        field(line, "header_mismatch"));
    EXPECT_EQ(std::to_string(47 * 1152), field(line, "samples"));
    EXPECT_EQ("null", field(line, "gapless_samples"));  // the delay and padding are another file's
    // Sampled, the header's count is all there is.
    const std::string sampled = record(test::source_path("tests/data/cut_in_frame.mp3"), false);
    EXPECT_EQ("null", field(sampled, "header_mismatch"));
    EXPECT_EQ("88200", field(sampled, "gapless_samples"));
}

TEST(ExactLength, JoinedFileCountsBothHalves) {
    test::temp_dir dir;
    const test::bytes half = test::read_file(test::source_path("tests/data/mpeg1_vbr_joint.mp3"));
    test::write_file(dir.file("joined.mp3"), test::concat({half, half}));
    const std::string line = record(dir.file("joined.mp3"), true);
    // Each half: 78 audio packets and its Xing frame, which in the second half is audio to the
    // walk.
    EXPECT_EQ(
        "[{\"field\":\"frames\",\"header\":78,\"stream\":157},"
        "{\"field\":\"bytes\",\"header\":47585,\"stream\":95170},"
        "{\"field\":\"music_bytes\",\"header\":47585,\"stream\":95170}]",
        field(line, "header_mismatch"));
    EXPECT_EQ("null", field(line, "gapless_samples"));
    EXPECT_EQ(std::to_string((157 * 1152 * 2000 + 44100) / (2 * 44100)),
              field(line, "duration_ms"));
}

TEST(ExactLength, BitRatesLeaveTheHeaderFrameOut) {
    // ffprobe's packets by size, which leave the Xing frame out (tests/data/README.md).
    const std::string q0 = record(test::source_path("tests/data/ffmpeg_vbr_q0.mp3"), true);
    EXPECT_EQ("{\"160\":11,\"192\":53,\"224\":12,\"256\":1,\"320\":1}", field(q0, "bitrates"));
    const std::string abr = record(test::source_path("tests/data/id3v2_picture_abr160.mp3"), true);
    EXPECT_EQ("{\"128\":28,\"160\":81,\"192\":5,\"256\":2}", field(abr, "bitrates"));
    EXPECT_EQ("\"abr\"", field(abr, "bitrate_mode"));
    // ffmpeg's Info frame (24 kbit/s) has a rate of its own; the audio frames' rate is constant.
    const std::string cbr =
        record(test::source_path("tests/data/ffmpeg_mpeg25_cbr8_mono.mp3"), true);
    EXPECT_EQ("{\"8\":30}", field(cbr, "bitrates"));
    EXPECT_EQ("false", field(cbr, "vbr"));
    EXPECT_EQ("8.000000", field(cbr, "mean_bitrate_kbps"));
    EXPECT_EQ("\"cbr\"", field(cbr, "bitrate_mode"));
}

// A frame count that no stream of the file's bytes could hold is no length source: 2^32 - 1
// frames of at least 104 bytes (32 kbit/s at 44100 Hz) in ffmpeg_cbr128.mp3's 33017 bytes of
// frames. The estimate then gives every length: frames x frame bytes x 8 bits / 128 kbit/s.
TEST(ExactLength, ImpossibleHeaderCountIsNoSource) {
    test::bytes content = test::read_file(test::source_path("tests/data/ffmpeg_cbr128.mp3"));
    // The Info frame at 45: its header, 32 bytes of side information, "Info", the flags, the
    // count.
    ASSERT_EQ('I', content[45 + 4 + 32]);
    for (size_t i = 89; i < 93; ++i) {
        content[i] = 0xFF;
    }
    test::temp_dir dir;
    test::write_file(dir.file("claims.mp3"), content);
    const std::string line = record(dir.file("claims.mp3"), false);
    ASSERT_NE(std::string::npos, line.find("\"kind\":\"Info\",\"frames\":4294967295,")) << line;
    EXPECT_EQ("\"estimate\"", field(line, "duration_source"));
    EXPECT_EQ("null", field(line, "samples"));
    EXPECT_EQ("null", field(line, "gapless_samples"));
    const int64_t frames = std::stoll(field(line, "frames"));
    const int64_t frame_bytes = field(line, "padding") == "true" ? 418 : 417;
    EXPECT_EQ(std::to_string((frames * frame_bytes * 8 * 2 + 128) / 256),
              field(line, "duration_ms"));
    EXPECT_EQ("2", field(line, "duration_s"));
}

TEST(ExactLength, LayoutAroundTheFrames) {
    struct layout {
        const char* file;
        const char* stream_start;
        const char* audio_end;
        const char* leading_junk;
        const char* id3v2;
        const char* ape;
    };
    // Offsets from tests/data/README.md: the tags' sizes, and where ffprobe's packets start.
    const layout cases[] = {
        {"late_start.mp3", "307200", "326008", "307200", "null", "null"},
        // The fields as mutagen reads them (ID3(f, load_v1=False)): lame's TIT2 and TLEN, and
        // ffmpeg's TSSE alone; lame's v1.1 tag holds the same title.
        {"id3v2_picture_abr160.mp3", "123031", "182206", "0",
         "{\"version\":\"2.3\",\"bytes\":123031,\"readable\":true,\"fields\":{\"title\":"
         "\"Behind a picture\",\"artist\":null,\"album\":null,\"year\":null,\"track\":null,"
         "\"genre\":null,\"comment\":null,\"length_ms\":3000},\"gain\":{\"mp3gain_undo\":null,"
         "\"replaygain_track\":null,\"replaygain_album\":null},\"shadows\":[]}",
         "null"},
        {"ffmpeg_mpeg1_vbr_mono.mp3", "45", "9121", "0",
         "{\"version\":\"2.4\",\"bytes\":45,\"readable\":true,\"fields\":{\"title\":null,"
         "\"artist\":null,\"album\":null,\"year\":null,\"track\":null,\"genre\":null,"
         "\"comment\":null,\"length_ms\":null},\"gain\":{\"mp3gain_undo\":null,"
         "\"replaygain_track\":null,\"replaygain_album\":null},\"shadows\":[]}",
         "null"},
        {"ape_tagged_cbr128.mp3", "0", "33017", "0", "null", "140"},
    };
    for (const layout& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string line = record(test::source_path("tests/data/") + c.file, false);
        EXPECT_EQ(c.stream_start, field(line, "stream_start"));
        EXPECT_EQ(c.audio_end, field(line, "audio_end"));
        EXPECT_EQ(c.leading_junk, field(line, "leading_junk_bytes"));
        EXPECT_EQ(c.id3v2, field(line, "id3v2"));
        EXPECT_EQ(c.ape, field(line, "ape_bytes"));
        EXPECT_EQ("null", field(line, "lyrics3_bytes"));
    }
}

}  // namespace
}  // namespace tunelisk
