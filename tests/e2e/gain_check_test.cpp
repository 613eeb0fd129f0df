// -C on copies of the LAME fixtures levelled by mp3gain at test time: the audio is checked
// through mp3gain's undo record, as tests/data/undo_gain_crc.py undoes it on its own, and
// mp3gain -u gives the original bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/run.h"

namespace tunelisk {
namespace {

constexpr int damaged_bit = 64;

std::string data(const std::string& name) {
    return test::source_path("tests/data/" + name);
}

// The record as mp3gain stored it, read from the file's bytes: "+004,+004" and the two steps.
struct stored_record {
    std::string steps;
    int left = 0;
    int right = 0;
};

stored_record read_record(const std::string& path) {
    const test::bytes b = test::read_file(path);
    const std::string text(b.begin(), b.end());
    const std::string key("MP3GAIN_UNDO", sizeof "MP3GAIN_UNDO");  // with its zero byte
    const size_t at = text.find(key);
    stored_record r;
    if (at == std::string::npos) {
        return r;
    }
    const std::string value = text.substr(at + key.size(), 11);
    r.steps = value.substr(0, 9);
    (void)std::sscanf(value.c_str(), "%d,%d", &r.left, &r.right);
    return r;
}

struct levelled_copy {
    test::temp_dir dir;
    std::string path;
    levelled_copy(const std::string& fixture, const std::string& mp3gain_args) {
        path = dir.file(fixture);
        test::write_file(path, test::read_file(data(fixture)));
        EXPECT_EQ(0, test::run_shell("mp3gain -q " + mp3gain_args + " '" + path + "' 2>&1").status)
            << fixture << " " << mp3gain_args;
    }
};

struct levelling {
    const char* fixture;
    const char* mp3gain_args;
};

// MPEG-1 stereo and mono, MPEG-2 and 2.5, CBR, VBR and ABR; the protected frames of the -p
// fixture, which mp3gain's analysis refuses, take a gain given.
const levelling levellings[] = {
    {"mpeg1_vbr_joint.mp3", "-r -k"},         {"mpeg1_cbr128_stereo_v11.mp3", "-a -k"},
    {"ffmpeg_mpeg1_vbr_mono.mp3", "-r -k"},   {"mpeg2_abr48_mono_gain.mp3", "-g 3"},
    {"mpeg2_vbr_stereo.mp3", "-r -k"},        {"mpeg25_vbr_mono_30s.mp3", "-r -k"},
    {"mpeg2_cbr64_mono_crc_v10.mp3", "-g 2"},
};

TEST(GainCheck, LevelledFilesAreCheckedThroughTheUndoRecord) {
    for (const levelling& l : levellings) {
        SCOPED_TRACE(l.fixture);
        levelled_copy copy(l.fixture, l.mp3gain_args);
        const stored_record record = read_record(copy.path);
        ASSERT_FALSE(record.steps.empty());
        ASSERT_TRUE(record.left != 0 || record.right != 0) << "mp3gain left the gain as it was";
        // The undo done by an independent script gives the stored music CRC.
        const std::string crcs =
            test::run_shell("python3 " + data("undo_gain_crc.py") + " '" + copy.path + "'").out;
        const std::string stored = crcs.substr(copy.path.size() + 8, 4);
        EXPECT_EQ(copy.path + " stored " + stored + " undone " + stored + "\n", crcs);

        const test::run_result r = test::run_tunelisk({"-C", "--", copy.path});
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_EQ(copy.path + ": ok\n  mp3gain changed the gain (undo record " + record.steps +
                      "); the audio was checked through it\n",
                  r.out);
        const test::run_result j = test::run_tunelisk({"-j", "-C", "--", copy.path});
        EXPECT_NE(std::string::npos,
                  j.out.find("{\"code\":\"gain_applied\",\"class\":\"note\",\"offset\":null,"
                             "\"frame\":null,\"bytes\":null,\"undo_left\":" +
                             std::to_string(record.left) +
                             ",\"undo_right\":" + std::to_string(record.right) + ","))
            << j.out;
        EXPECT_EQ("true", test::json_field(j.out, "music_crc_ok")) << j.out;
    }
}

// Told to, mp3gain keeps its record in the ID3v2 tag in front (a TXXX item), as many tagging
// programs want it; the audio is checked through it as through the APEv2 one.
TEST(GainCheck, UndoRecordInTheId3v2TagIsReadToo) {
    for (const char* fixture : {"mpeg1_vbr_joint.mp3", "mpeg2_vbr_stereo.mp3"}) {
        SCOPED_TRACE(fixture);
        levelled_copy copy(fixture, "-s i -r -k");
        const test::run_result j = test::run_tunelisk({"-j", "--", copy.path});
        EXPECT_EQ("null", test::json_field(j.out, "ape_bytes")) << j.out;  // no APEv2 record
        const stored_record record = read_record(copy.path);
        ASSERT_FALSE(record.steps.empty());
        const test::run_result r = test::run_tunelisk({"-C", "--", copy.path});
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_EQ(copy.path + ": ok\n  mp3gain changed the gain (undo record " + record.steps +
                      "); the audio was checked through it\n",
                  r.out);
    }
}

TEST(GainCheck, ChangedAudioFailsThroughTheUndoRecord) {
    for (const char* fixture : {"mpeg1_vbr_joint.mp3", "mpeg2_abr48_mono_gain.mp3"}) {
        SCOPED_TRACE(fixture);
        levelled_copy copy(fixture, "-g 2");
        test::bytes b = test::read_file(copy.path);
        b[b.size() / 2] ^= 0x10;
        test::write_file(copy.path, b);
        const test::run_result r = test::run_tunelisk({"-C", "--", copy.path});
        EXPECT_EQ(damaged_bit, r.status & damaged_bit) << r.out;
        EXPECT_NE(std::string::npos,
                  r.out.find(": the audio fails the encoder header's checksum\n"))
            << r.out;
        EXPECT_NE(std::string::npos,
                  r.out.find("  mp3gain changed the gain (undo record -002,-002); the audio was "
                             "checked through it\n"))
            << r.out;
    }
}

// A record that outlived the change it undoes (copied by a tagger, or the gain put back by a tool
// that left the record): the audio bytes are the encoder's, which the music CRC verifies as they
// are, so the record is only noted. Changed audio still fails.
TEST(GainCheck, StaleRecordOverTheEncodersAudio) {
    struct stale_case {
        const char* fixture;
        const char* mp3gain_args;
        int changed;  // one audio byte changed after the audio was put back
    };
    const stale_case cases[] = {
        {"mpeg1_vbr_joint.mp3", "-r -k", 0},
        {"mpeg2_cbr64_mono_crc_v10.mp3", "-g 2", 0},  // protected frames: their CRC words too
        {"mpeg1_cbr128_stereo_v11.mp3", "-g 60", 0},  // clipped as levelled, not as it is now
        {"mpeg1_vbr_joint.mp3", "-r -k", 1},
    };
    for (const stale_case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.mp3gain_args);
        levelled_copy copy(c.fixture, c.mp3gain_args);
        const test::bytes original = test::read_file(data(c.fixture));
        test::bytes b = test::read_file(copy.path);
        const size_t before_tags = original.size() - (test::has_tag_block(original) ? 128 : 0);
        ASSERT_GE(b.size(), before_tags);
        ASSERT_FALSE(std::equal(original.begin(), original.begin() + before_tags, b.begin()));
        std::copy(original.begin(), original.begin() + before_tags, b.begin());
        if (c.changed != 0) {
            b[before_tags / 2] ^= 0x10;
        }
        test::write_file(copy.path, b);
        const stored_record record = read_record(copy.path);
        ASSERT_TRUE(record.left != 0 || record.right != 0);
        const std::string note = "  mp3gain changed the gain (undo record " + record.steps + ")";
        const test::run_result r = test::run_tunelisk({"-C", "--", copy.path});
        const test::run_result j = test::run_tunelisk({"-j", "-C", "--", copy.path});
        if (c.changed == 0) {
            EXPECT_EQ(0, r.status) << r.out;
            EXPECT_EQ(copy.path + ": ok\n" + note + "\n", r.out);
            EXPECT_EQ("true", test::json_field(j.out, "music_crc_ok")) << j.out;
        } else {
            EXPECT_EQ(damaged_bit, r.status & damaged_bit) << r.out;
            EXPECT_NE(std::string::npos,
                      r.out.find(": the audio fails the encoder header's checksum\n"))
                << r.out;
            EXPECT_EQ("false", test::json_field(j.out, "music_crc_ok")) << j.out;
        }
    }
}

// A large gain with nothing to stop it: values that reach 0 are stopped there, and the change
// can be undone only where the record lets them wrap around.
TEST(GainCheck, ClippedValuesLeaveTheAudioUnchecked) {
    struct clip_case {
        const char* mp3gain_args;
        const char* ending;
        const char* music_crc_ok;
    };
    const clip_case cases[] = {
        {"-g 60", "the audio cannot be checked: mp3gain clipped some values", "null"},
        {"-g 60 -w", "the audio was checked through it", "true"},
    };
    for (const clip_case& c : cases) {
        SCOPED_TRACE(c.mp3gain_args);
        levelled_copy copy("mpeg1_cbr128_stereo_v11.mp3", c.mp3gain_args);
        const test::run_result r = test::run_tunelisk({"-C", "--", copy.path});
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(copy.path + ": ok\n  mp3gain changed the gain (undo record -060,-060); " +
                      c.ending + "\n",
                  r.out);
        const test::run_result j = test::run_tunelisk({"-j", "-C", "--", copy.path});
        EXPECT_EQ(c.music_crc_ok, test::json_field(j.out, "music_crc_ok")) << j.out;
    }
}

// The records' shape, read back by Python's strict json and jq (json_check.py).
TEST(GainCheck, JsonRecordsHoldTheSteps) {
    levelled_copy checked("mpeg2_vbr_stereo.mp3", "-r -k");
    levelled_copy clipped("mpeg1_cbr128_stereo_v11.mp3", "-g 60");
    const test::shell_result r =
        test::run_shell("python3 " + test::source_path("tests/e2e/json_check.py") +
                        " " TUNELISK_BINARY " '" + checked.path + "' '" + clipped.path + "' 2>&1");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("2 records -F -C: checked")) << r.out;
}

// mp3gain -u leaves its tag with a +000 record, which says nothing.
TEST(GainCheck, UndoneFilesHoldTheOriginalAudio) {
    for (const levelling& l : levellings) {
        SCOPED_TRACE(l.fixture);
        levelled_copy copy(l.fixture, l.mp3gain_args);
        ASSERT_EQ(0, test::run_shell("mp3gain -q -u '" + copy.path + "' 2>&1").status);
        const test::bytes original = test::read_file(data(l.fixture));
        const test::bytes undone = test::read_file(copy.path);
        const size_t before_tags = original.size() - (test::has_tag_block(original) ? 128 : 0);
        ASSERT_GE(undone.size(), before_tags);
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + before_tags, undone.begin()));
        EXPECT_EQ("+000,+000", read_record(copy.path).steps);
        const test::run_result r = test::run_tunelisk({"-C", "--", copy.path});
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(copy.path + ": ok\n", r.out);
    }
}

}  // namespace
}  // namespace tunelisk
