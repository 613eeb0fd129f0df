// -C on real files damaged at test time by tests/data/make_damaged.py, against the offsets of
// ffprobe's packets and mp3check's CRC values in tests/data/README.md.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/reference_crc.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

constexpr int damaged_bit = 64;

std::string data(const std::string& name) {
    return test::source_path("tests/data/") + name;
}

int shell(const std::string& command) {
    return std::system(command.c_str());  // NOLINT(cert-env33-c): the test's own helpers
}

struct damaged_dir {
    test::temp_dir dir;
    damaged_dir() {
        EXPECT_EQ(0, shell("python3 " + data("make_damaged.py") + " " + data("") + " " + dir.path));
    }
};

std::string field(const std::string& line, const std::string& key) {
    return test::json_field(line, key);
}

struct check_case {
    const char* file;
    const char* verdict;
    const char* lines;  // after "NAME: VERDICT"
};

// Offsets and frames from ffprobe's packets (packet k is frame k + 1); the CRC values are
// mp3check's; the counts are the encoder header's against the frames the README lists. Lost or
// changed audio is damage; junk, stale counts and a bad encoder header leave every audio byte
// there; zeros around the frames are only noted.
const check_case check_cases[] = {
    {"side_info_bit.mp3", "damaged",
     // Any audio byte changed also fails LAME's music CRC, which starts after the 208-byte Info
     // frame.
     "  byte 208: the audio fails the encoder header's checksum\n"
     "  byte 1670: frame 9 fails its CRC (stored 66E6, computed E085)\n"},
    {"audio_byte.mp3", "damaged", "  byte 417: the audio fails the encoder header's checksum\n"},
    {"lame_tag_byte.mp3", "repairable", "  byte 0: the encoder header fails its CRC\n"},
    // The junk is inserted between intact frames: the music CRC over the frames holds, so only
    // bytes were inserted.
    {"junk_middle.mp3", "repairable",
     "  byte 16299: 1000 bytes of junk before frame 40\n"
     "  the encoder header counts 33017 bytes, the stream holds 34017\n"
     "  the encoder header counts 33017 music bytes, the stream holds 34017\n"},
    {"junk_at_end.mp3", "repairable", "  byte 33017: 300 bytes of junk at the end of the audio\n"},
    {"zeros_at_end.mp3", "ok", "  byte 33017: 300 zero bytes at the end of the audio\n"},
    // 522 - 300 bytes missing; 39 audio frames (2 to 40) end where frame 41 starts.
    {"cut_vbr.mp3", "damaged",
     "  byte 24105: frame 41 is cut: 222 bytes missing\n"
     "  the encoder header counts 78 audio frames, the stream holds 39\n"
     "  the encoder header counts 47585 bytes, the stream holds 24105\n"
     "  the encoder header counts 47585 music bytes, the stream holds 24105\n"},
    {"junk_in_front.mp3", "repairable", "  byte 0: 500 bytes before the first frame\n"},
    {"zeros_in_front.mp3", "ok", "  byte 0: 500 zero bytes before the first frame\n"},
    {"junk_after_id3v2.mp3", "repairable", "  byte 123031: 300 bytes before the first frame\n"},
    // 78 + 79 audio frames, the second file's Xing frame among them; 33017 + 47585 bytes.
    {"joined.mp3", "repairable",
     "  the encoder header counts 78 audio frames, the stream holds 157\n"
     "  the encoder header counts 33017 bytes, the stream holds 80602\n"
     "  the encoder header counts 33017 music bytes, the stream holds 80602\n"},
    // 128 to 192 kbit/s and nothing to give the length.
    {"no_xing.mp3", "repairable", "  the bit rate varies and no encoder header gives the length\n"},
};

TEST(StreamCheck, NamesEachProblemAndOnlyDamageSetsTheBit) {
    damaged_dir d;
    test::run_options in_dir;
    in_dir.dir = d.dir.path;
    for (const check_case& c : check_cases) {
        SCOPED_TRACE(c.file);
        const test::run_result r = test::run_tunelisk({"-C", c.file}, in_dir);
        EXPECT_EQ(std::string(c.verdict) == "damaged" ? damaged_bit : 0, r.status) << r.err;
        EXPECT_EQ(std::string(c.file) + ": " + c.verdict + "\n" + c.lines, r.out);
        EXPECT_EQ("", r.err);
        const test::run_result j = test::run_tunelisk({"-j", "-C", c.file}, in_dir);
        EXPECT_EQ("\"" + std::string(c.verdict) + "\"", field(j.out, "verdict"));
        EXPECT_EQ(std::string(c.verdict) == "ok" ? "true" : "false", field(j.out, "ok"));
    }
}

// A stream cut out of a longer one: its first frame's main data begins in a frame the cut left
// out, as many bytes back as the frame's side information says.
TEST(StreamCheck, CutStreamNeedsAnEarlierFrame) {
    damaged_dir d;
    const test::bytes cut = test::read_file(d.dir.file("cut_from_frame_300.mp3"));
    ASSERT_GE(cut.size(), 6U);
    ASSERT_EQ(0xFF, cut[0]);
    ASSERT_EQ(0xE0, cut[1] & 0xF8);  // MPEG-2.5: main_data_begin is the side information's byte 0
    const int side = 4 + ((cut[1] & 1) != 0 ? 0 : 2);
    const std::string needed = std::to_string(cut[side]);
    ASSERT_NE("0", needed);
    const test::run_result r = test::run_tunelisk({"-C", d.dir.file("cut_from_frame_300.mp3")});
    EXPECT_EQ(damaged_bit, r.status);
    EXPECT_EQ(d.dir.file("cut_from_frame_300.mp3") + ": damaged\n  byte 0: frame 1 needs " +
                  needed +
                  " bytes of an earlier frame that the file does not hold\n"
                  "  the bit rate varies and no encoder header gives the length\n",
              r.out);
    const test::run_result j =
        test::run_tunelisk({"-j", "-C", d.dir.file("cut_from_frame_300.mp3")});
    EXPECT_NE(std::string::npos,
              j.out.find("{\"code\":\"reservoir\",\"class\":\"damage\",\"offset\":0,"
                         "\"frame\":1,\"bytes\":" +
                         needed + ",\"field\":null}"))
        << j.out;
    EXPECT_NE(std::string::npos,
              j.out.find("{\"code\":\"no_vbr_header\",\"class\":\"repairable\","));
}

TEST(StreamCheck, CleanFilesAreOk) {
    const std::vector<std::string> clean = {
        "mpeg1_cbr128_stereo_v11.mp3",
        "mpeg1_vbr_joint.mp3",
        "mpeg2_cbr64_mono_crc_v10.mp3",
        "mpeg2_vbr_stereo.mp3",
        "mpeg25_cbr32_mono.mp3",
        "id3v2_picture_abr160.mp3",
        "ape_tagged_cbr128.mp3",
        "mpeg2_abr48_mono_gain.mp3",
        "mpeg25_vbr_mono_30s.mp3",
        "ffmpeg_abr160.mp3",
        "ffmpeg_cbr128.mp3",
        "ffmpeg_cbr128_48k.mp3",
        "ffmpeg_mpeg1_vbr_mono.mp3",
        "ffmpeg_mpeg25_cbr32_mono.mp3",
        "ffmpeg_mpeg25_cbr8_mono.mp3",
        "ffmpeg_mpeg2_cbr32_mono.mp3",
        "ffmpeg_mpeg2_vbr_24k.mp3",
        "ffmpeg_vbr_mono.mp3",
        "ffmpeg_vbr_q0.mp3",
        "ffmpeg_vbr_q4.mp3",
        "ffmpeg_vbr_q9.mp3",
        "sox_cbr128.mp3",
        "sox_vbr.mp3",
    };
    std::vector<std::string> args = {"-C"};
    std::string expected;
    for (const std::string& name : clean) {
        args.push_back(data(name));
        expected += data(name) + ": ok\n";
    }
    // Made without an encoder header, though its bit rate varies.
    args.push_back(data("mpeg1_vbr_mono_no_header.mp3"));
    expected += data("mpeg1_vbr_mono_no_header.mp3") +
                ": repairable\n  the bit rate varies and no encoder header gives the length\n";
    const test::run_result r = test::run_tunelisk(args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(expected, r.out);
    // The CRC file's 80 frames are all checked; LAME and ffmpeg write the music CRC.
    const test::run_result j =
        test::run_tunelisk({"-j", "-C", data("mpeg2_cbr64_mono_crc_v10.mp3")});
    EXPECT_EQ("80", field(j.out, "crc_frames"));
    EXPECT_EQ("true", field(j.out, "music_crc_ok"));
    const test::run_result f = test::run_tunelisk({"-j", "-C", data("ffmpeg_vbr_q4.mp3")});
    EXPECT_EQ("true", field(f.out, "music_crc_ok"));
    // Other bits stay: a file that does not open beside a damaged one.
    const test::run_result both =
        test::run_tunelisk({"-C", "missing.mp3", data("cut_in_frame.mp3")});
    EXPECT_EQ(damaged_bit | 1, both.status);
}

TEST(StreamCheck, NoAudio) {
    test::temp_dir dir;
    test::write_file(dir.file("text.mp3"), test::text_bytes("not a stream at all\n"));
    const test::run_result r = test::run_tunelisk({"-C", dir.file("text.mp3")});
    EXPECT_EQ(damaged_bit | 2, r.status);
    EXPECT_EQ(dir.file("text.mp3") + ": damaged\n  no MPEG audio stream\n", r.out);
    const test::run_result j = test::run_tunelisk({"-j", "-C", dir.file("text.mp3")});
    EXPECT_EQ(
        "{\"ok\":false,\"verdict\":\"damaged\",\"problems\":[{\"code\":\"no_audio\","
        "\"class\":\"damage\",\"offset\":null,\"frame\":null,"
        "\"bytes\":null,\"field\":null}],\"problems_not_kept\":0,\"crc_frames\":0,"
        "\"music_crc_ok\":null,"
        "\"audio_xxh128\":null}",
        field(j.out, "check"));
}

TEST(StreamCheck, JsonGivesTheTextsProblems) {
    damaged_dir d;
    const test::run_result r = test::run_tunelisk({"-j", "-C", d.dir.file("junk_middle.mp3")});
    EXPECT_EQ(0, r.status);  // repairable: no bit
    EXPECT_EQ(
        "{\"ok\":false,\"verdict\":\"repairable\",\"problems\":["
        "{\"code\":\"junk\",\"class\":\"repairable\",\"offset\":16299,\"frame\":40,"
        "\"bytes\":1000,\"field\":null},"
        "{\"code\":\"header_mismatch\",\"class\":\"repairable\",\"offset\":null,"
        "\"frame\":null,\"bytes\":null,\"field\":\"bytes\"},"
        "{\"code\":\"header_mismatch\",\"class\":\"repairable\",\"offset\":null,"
        "\"frame\":null,\"bytes\":null,\"field\":\"music_bytes\"}],"
        "\"problems_not_kept\":0,\"crc_frames\":0,\"music_crc_ok\":true,",
        field(r.out, "check").substr(0, field(r.out, "check").find("\"audio_xxh128\"")));
    const test::run_result cut = test::run_tunelisk({"-j", "-C", d.dir.file("cut_vbr.mp3")});
    EXPECT_NE(
        std::string::npos,
        cut.out.find(
            "{\"code\":\"cut\",\"class\":\"damage\",\"offset\":24105,\"frame\":41,\"bytes\":222,"
            "\"field\":null}"));
    EXPECT_EQ("null", field(cut.out, "music_crc_ok"));  // its range runs past the cut
    // The record is valid JSON that the checker reads back.
    test::write_file(d.dir.file("records.jsonl"), test::text_bytes(r.out + cut.out));
    EXPECT_EQ(0, shell("python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' " +
                       d.dir.file("records.jsonl")));
}

TEST(StreamCheck, FollowsTheOtherReports) {
    damaged_dir d;
    const std::string path = d.dir.file("lame_tag_byte.mp3");
    const std::string lines = path + ": repairable\n  byte 0: the encoder header fails its CRC\n";
    const test::run_result x = test::run_tunelisk({"-x", "-C", path});
    const test::run_result plain = test::run_tunelisk({"-x", path});
    ASSERT_GE(plain.out.size(), 1U);
    // Before the empty line that ends the file's report.
    EXPECT_EQ(plain.out.substr(0, plain.out.size() - 1) + lines + "\n", x.out);
    const test::run_result p = test::run_tunelisk({"-p", "%u\\n", "-C", path});
    EXPECT_EQ("79\n" + lines, p.out);
    // An edit run checks nothing.
    const test::run_result edit = test::run_tunelisk({"-C", "-t", "x", path});
    EXPECT_EQ(0, edit.status);
    EXPECT_EQ("", edit.out);
}

std::string audio_hash(const std::string& path) {
    return field(test::run_tunelisk({"-j", "-C", path}).out, "audio_xxh128");
}

// xxhsum -H2 over the counted frames after the encoder header frame, as a walk of its own cuts
// them out of the stream's bounds.
std::string xxhsum_of_audio(const std::string& path, const test::temp_dir& dir) {
    const std::string line = test::run_tunelisk({"-j", "-C", path}).out;
    const std::string frames = dir.file("frames.bin");
    EXPECT_EQ(0,
              shell("python3 " + data("counted_frames.py") + " " + test::shell_quote(path) + " " +
                    field(line, "stream_start") + " " + field(line, "audio_end") + " " + frames));
    const std::string sum = dir.file("sum.txt");
    EXPECT_EQ(0, shell("xxhsum -H2 " + frames + " > " + sum + " 2>/dev/null"));
    const test::bytes text = test::read_file(sum);
    return "\"" + std::string(text.begin(), text.begin() + 32) + "\"";
}

TEST(StreamCheck, AudioHashIgnoresTheTags) {
    test::temp_dir dir;
    const std::string path = dir.file("song.mp3");
    test::write_file(path, test::read_file(data("id3v2_picture_abr160.mp3")));
    const std::string before = audio_hash(path);
    EXPECT_EQ(xxhsum_of_audio(path, dir), before);
    ASSERT_EQ(0, test::run_tunelisk({"-t", "Retitled", path}).status);
    EXPECT_EQ(before, audio_hash(path));
    // mutagen rewrites the ID3 v2 tag; then an APEv2 tag of its making goes before the ID3 v1
    // tag, where readers look for it (mutagen itself would append it after the ID3 v1 tag).
    ASSERT_EQ(0, shell("mid3v2 -t 'Another title' " + path));
    EXPECT_EQ(before, audio_hash(path));
    test::bytes whole = test::read_file(path);
    const test::bytes tag(whole.end() - 128, whole.end());
    whole.resize(whole.size() - 128);
    test::write_file(path, whole);
    ASSERT_EQ(0, shell("/usr/bin/python3 -c 'import mutagen.apev2,sys; t=mutagen.apev2.APEv2(); "
                       "t[\"Title\"]=\"APE\"; t.save(sys.argv[1])' " +
                       path));
    test::write_file(path, test::concat({test::read_file(path), tag}));
    const std::string line = test::run_tunelisk({"-j", "-C", path}).out;
    EXPECT_NE("null", field(line, "ape_bytes"));
    EXPECT_EQ(before, field(line, "audio_xxh128"));
    EXPECT_EQ(xxhsum_of_audio(path, dir), before);
}

// The hash takes the counted frames only: no encoder header frame, junk, or cut frame.
TEST(StreamCheck, AudioHashIsTheCountedFramesAlone) {
    damaged_dir d;
    const std::string files[] = {
        data("mpeg1_vbr_joint.mp3"),
        data("mpeg1_cbr128_stereo_v11.mp3"),
        data("mpeg2_cbr64_mono_crc_v10.mp3"),
        data("mpeg1_vbr_mono_no_header.mp3"),
        data("cut_in_frame.mp3"),
        d.dir.file("junk_middle.mp3"),
        d.dir.file("junk_at_end.mp3"),
        d.dir.file("junk_in_front.mp3"),
        d.dir.file("cut_vbr.mp3"),
        d.dir.file("joined.mp3"),
    };
    test::temp_dir dir;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_EQ(xxhsum_of_audio(f, dir), audio_hash(f));
    }
    // A header rebuilt: the same audio frames without their Info frame, and with junk before
    // them, hash alike; the first file's junk in the middle changes nothing either.
    const test::bytes whole = test::read_file(data("mpeg1_cbr128_stereo_v11.mp3"));
    const std::string line =
        test::run_tunelisk({"-j", "-C", data("mpeg1_cbr128_stereo_v11.mp3")}).out;
    ASSERT_NE("null", field(line, "encoder_header")) << line;
    const size_t start = std::stoul(field(line, "stream_start"));
    const size_t info_bytes = 417;  // 128 kbit/s at 44.1 kHz, no padding: the Info frame
    ASSERT_EQ(0, std::memcmp(whole.data() + start + 36, "Info", 4));
    const auto cut_at = static_cast<std::ptrdiff_t>(start + info_bytes);
    test::write_file(dir.file("bare.mp3"), test::bytes(whole.begin() + cut_at, whole.end()));
    test::write_file(
        dir.file("junk.mp3"),
        test::concat({test::bytes(100, 0x20), test::bytes(whole.begin() + cut_at, whole.end())}));
    EXPECT_EQ(audio_hash(data("mpeg1_cbr128_stereo_v11.mp3")), audio_hash(dir.file("bare.mp3")));
    EXPECT_EQ(audio_hash(dir.file("bare.mp3")), audio_hash(dir.file("junk.mp3")));
}

// One source encoded by the lame program, by ffmpeg's libmp3lame to a file and to a pipe, and by
// gstreamer: the same audio frames behind other header frames and tags, so one hash.
TEST(StreamCheck, AudioHashIsOneForEveryEncodeOfOneSource) {
    const std::vector<std::vector<std::string>> sources = {
        {"lame_cbr128_s16.mp3", "ffmpeg_cbr128_s16.mp3", "ffmpeg_cbr128_s16_pipe.mp3"},
        {"lame_vbr4_s16.mp3", "ffmpeg_vbr4_s16.mp3", "ffmpeg_vbr4_s16_pipe.mp3",
         "gst_xingmux_vbr.mp3"},
    };
    test::temp_dir dir;
    std::vector<std::string> hashes;
    for (const auto& encodes : sources) {
        const std::string expected = xxhsum_of_audio(data(encodes[0]), dir);
        for (const std::string& name : encodes) {
            SCOPED_TRACE(name);
            EXPECT_EQ(expected, audio_hash(data(name)));
            EXPECT_EQ(expected, xxhsum_of_audio(data(name), dir));
        }
        hashes.push_back(expected);
    }
    EXPECT_NE(hashes[0], hashes[1]);
}

// %H prints the hash as xxhsum -H2 prints a file's, with no check lines or check bit; a file
// with no audio prints an empty hash.
TEST(StreamCheck, HashLetterPrintsXxhsumLines) {
    damaged_dir d;
    test::temp_dir dir;
    const std::string clean = data("mpeg1_vbr_joint.mp3");
    const std::string junk = d.dir.file("junk_middle.mp3");
    test::write_file(dir.file("text.mp3"), test::text_bytes("not a stream at all\n"));
    const test::run_result r =
        test::run_tunelisk({"-p", "%H  %F\\n", "--", clean, junk, dir.file("text.mp3")});
    EXPECT_EQ(2, r.status);  // no audio; the damage is not the report's
    const auto digits = [](const std::string& quoted) { return quoted.substr(1, 32); };
    EXPECT_EQ(digits(xxhsum_of_audio(clean, dir)) + "  " + clean + "\n" +
                  digits(xxhsum_of_audio(junk, dir)) + "  " + junk + "\n" + "  " +
                  dir.file("text.mp3") + "\n",
              r.out);
}

// Some encoders store a music length off by some bytes while the CRC covers the frames: the
// field patched 128 bytes short and long, its tag CRC made anew, still verifies the audio.
TEST(StreamCheck, MusicCrcOverTheFramesWhenTheLengthIsOff) {
    const test::bytes whole = test::read_file(data("mpeg1_vbr_joint.mp3"));
    const std::string line = test::run_tunelisk({"-j", "-C", data("mpeg1_vbr_joint.mp3")}).out;
    ASSERT_EQ("true", field(line, "music_crc_ok"));
    const size_t start = std::stoul(field(line, "stream_start"));
    const size_t lame = std::string(whole.begin(), whole.end()).find("LAME", start);
    ASSERT_LT(lame, start + 200);
    const auto at = [&](size_t i) { return static_cast<uint32_t>(whole[i]); };
    const uint32_t length =
        at(lame + 28) << 24 | at(lame + 29) << 16 | at(lame + 30) << 8 | at(lame + 31);
    test::temp_dir dir;
    for (const int64_t off : {-128, 128}) {
        SCOPED_TRACE(off);
        test::bytes patched = whole;
        const auto field_value = static_cast<uint32_t>(length + off);
        for (int i = 0; i < 4; ++i) {
            patched[lame + 28 + i] = static_cast<uint8_t>(field_value >> (24 - 8 * i));
        }
        const uint16_t tag_crc =
            test::reflected_crc_by_bits(0, patched.data() + start, lame + 34 - start);
        patched[lame + 34] = static_cast<uint8_t>(tag_crc >> 8);
        patched[lame + 35] = static_cast<uint8_t>(tag_crc);
        const std::string path = dir.file("off.mp3");
        test::write_file(path, patched);
        const test::run_result j = test::run_tunelisk({"-j", "-C", path});
        EXPECT_EQ("true", field(j.out, "music_crc_ok"));
        EXPECT_NE(std::string::npos,
                  j.out.find("{\"code\":\"music_length\",\"class\":\"note\",\"offset\":" +
                             std::to_string(start) + ",\"frame\":1,\"bytes\":128,"))
            << j.out;
        EXPECT_EQ(audio_hash(data("mpeg1_vbr_joint.mp3")), field(j.out, "audio_xxh128"));
        const test::run_result c = test::run_tunelisk({"-C", path});
        EXPECT_NE(std::string::npos,
                  c.out.find("  byte " + std::to_string(start) +
                             ": the encoder header's music length is 128 bytes off\n"))
            << c.out;
        EXPECT_EQ(std::string::npos, c.out.find("checksum")) << c.out;
        // The audio is verified, but the field is wrong: a rewrite sets it to the frames'.
        EXPECT_TRUE(c.out.starts_with(path + ": repairable\n")) << c.out;
        EXPECT_NE(std::string::npos,
                  c.out.find("  the encoder header counts " + std::to_string(47585 + off) +
                             " music bytes, the stream holds 47585\n"))
            << c.out;
    }
}

// gstreamer's xingmux counts its own frame: 79 against the 78 audio frames of ffprobe's packets,
// so that ffprobe and mutagen give 79 x 1152 / 44100 s for 78 frames of sound. Stale, not lost.
TEST(StreamCheck, HeaderCountingItsOwnFrameIsStale) {
    const std::string path = data("gst_xingmux_vbr.mp3");
    const test::run_result r = test::run_tunelisk({"-C", path});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(
        path + ": repairable\n  the encoder header counts 79 audio frames, the stream holds 78\n",
        r.out);
    const test::run_result j = test::run_tunelisk({"-j", "-C", path});
    EXPECT_NE(std::string::npos,
              j.out.find("{\"code\":\"header_mismatch\",\"class\":\"repairable\","
                         "\"offset\":null,\"frame\":null,\"bytes\":null,"
                         "\"field\":\"frames\"}"))
        << j.out;
}

// Bit at a time from the polynomial 0x8005 and 0xFFFF, as the man page gives the frame CRC.
int frame_crc_by_bits(const test::bytes& covered) {
    unsigned crc = 0xFFFF;
    for (uint8_t b : covered) {
        crc ^= static_cast<unsigned>(b) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return static_cast<int>(crc);
}

// A problem in each of 300,000 frames, under limits on the address space: the first problems
// are printed, in order, and the rest counted on the last line; the file is damaged and the run
// ends normally. 14 MB cannot hold the 300,000 problems at all, 40 MB may.
TEST(StreamCheck, ProblemsBeyondMemoryAreCounted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory alone is far beyond any such limit";
#endif
    // The smallest protected frame, MPEG-2 Layer III at 8 kbit/s and 24 kHz (72 * 8000 / 24000
    // = 24 bytes), its CRC word 0000 and the 17 bytes of side information zeros.
    const test::header_spec smallest = {
        .version_id = 0, .protection_bit = 0, .bitrate_index = 1, .sampling_index = 1};
    ASSERT_EQ(24, test::expected_frame_bytes(smallest));
    constexpr int64_t frames = 300000;
    test::temp_dir dir;
    test::write_file(dir.file("crc.mp3"), test::frames(frames, smallest));
    const auto header = test::header_bytes(smallest);
    test::bytes covered = {header[2], header[3]};
    covered.resize(2 + 17);
    char computed[8];
    (void)std::snprintf(computed, sizeof computed, "%04X", frame_crc_by_bits(covered));
    for (const char* limit : {"40000", "14000"}) {
        SCOPED_TRACE(limit);
        const std::string limited = std::string("ulimit -v ") + limit + "; exec " +
                                    test::shell_quote(TUNELISK_BINARY) + " ";
        const test::run_options in_dir = {.dir = dir.path, .binary = "/bin/sh"};
        const test::run_result r = test::run_tunelisk({"-c", limited + "-C crc.mp3"}, in_dir);
        EXPECT_EQ(damaged_bit, r.status) << r.err;
        EXPECT_EQ("", r.err);
        const std::string first_line = "crc.mp3: damaged\n";
        ASSERT_EQ(first_line, r.out.substr(0, first_line.size()));
        size_t at = first_line.size();
        int64_t kept = 0;
        for (size_t end; (end = r.out.find('\n', at)) != std::string::npos && kept < frames;
             at = end + 1) {
            const std::string line = r.out.substr(at, end - at);
            if (!line.starts_with("  byte ")) {
                break;
            }
            char expected[96];
            (void)std::snprintf(expected, sizeof expected,
                                "  byte %lld: frame %lld fails its CRC (stored 0000, computed %s)",
                                static_cast<long long>(24 * kept), static_cast<long long>(kept + 1),
                                computed);
            ASSERT_EQ(expected, line);
            ++kept;
        }
        const std::string rest = r.out.substr(at);
        long long more = 0;
        if (kept < frames) {
            char end_mark = 0;
            ASSERT_EQ(2, std::sscanf(rest.c_str(), "  and %lld more problems%c", &more, &end_mark))
                << rest.substr(0, 200);
            EXPECT_EQ('\n', end_mark);
            EXPECT_EQ(rest.find('\n') + 1, rest.size());
        } else {
            EXPECT_EQ("", rest);
        }
        EXPECT_EQ(frames, kept + more);
        if (std::string(limit) == "14000") {
            EXPECT_GT(more, 0);
        }
        const test::run_result j = test::run_tunelisk({"-c", limited + "-j -C crc.mp3"}, in_dir);
        EXPECT_EQ(damaged_bit, j.status) << j.err;
        ASSERT_EQ('\n', j.out.back());
        EXPECT_EQ(j.out.size() - 1, j.out.find('\n'));  // one line
        const std::string check = field(j.out, "check");
        EXPECT_TRUE(check.starts_with("{\"ok\":false,"));
        int64_t listed = 0;
        for (size_t p = 0; (p = check.find("\"code\":\"frame_crc\"", p)) != std::string::npos;
             ++p) {
            ++listed;
        }
        EXPECT_EQ(frames, listed + std::stoll(field(check, "problems_not_kept")));
        const test::run_result x = test::run_tunelisk({"-c", limited + "-x -F crc.mp3"}, in_dir);
        EXPECT_EQ(0, x.status) << x.err;
    }
}

}  // namespace
}  // namespace tunelisk
