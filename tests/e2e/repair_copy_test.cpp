// -R on real files damaged at test time by tests/data/make_damaged.py: what each copy holds,
// against the files the damage was made from, and what is never written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/reference_crc.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::bytes;

constexpr int write_failed_bit = 16;
constexpr int damaged_bit = 64;

std::string data(const std::string& name) {
    return test::source_path("tests/data/") + name;
}

// The damaged files in one folder, an empty folder for the copies.
struct repair_dirs {
    test::temp_dir in;
    test::temp_dir out;
    repair_dirs() {
        EXPECT_EQ(
            0, std::system(("python3 " + data("make_damaged.py") + " " + data("") + " " + in.path)
                               .c_str()));  // NOLINT(cert-env33-c): the test's own tool
    }
    std::vector<std::string> entries() const {
        const test::shell_result r = test::run_shell("ls -A " + test::shell_quote(out.path));
        std::vector<std::string> names;
        size_t from = 0;
        for (size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1) {
            names.push_back(r.out.substr(from, end - from));
        }
        return names;
    }
};

bytes slice(const bytes& b, size_t from, size_t to) {
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

struct repair_case {
    const char* file;
    const char* first_line;  // after "NAME -> COPY: "
    const char* lines;       // every line after it, in order
    const char* source;      // the file the damage was made from, which the copy must equal
};

// The bytes dropped are those make_damaged.py put in; frame 40 is ffprobe's packet 39 after the
// Info frame. Nothing dropped and a verified music CRC leave the header as the encoder wrote it,
// so the copy is the file the damage was made from, byte for byte.
const repair_case repair_cases[] = {
    {"junk_in_front.mp3", "repaired",
     "  dropped 500 bytes before the first frame\n  the copy checks ok\n", "mpeg1_vbr_joint.mp3"},
    {"zeros_junk_in_front.mp3", "repaired",
     "  dropped 500 bytes before the first frame\n  the copy checks ok\n", "mpeg1_vbr_joint.mp3"},
    {"crc_junk_in_front.mp3", "repaired",
     "  dropped 500 bytes before the first frame\n  the copy checks ok\n",
     "mpeg2_cbr64_mono_crc_v10.mp3"},
    {"junk_after_id3v2.mp3", "repaired",
     "  dropped 300 bytes before the first frame\n  the copy checks ok\n",
     "id3v2_picture_abr160.mp3"},
    {"junk_middle.mp3", "repaired",
     "  dropped 1000 bytes of junk before frame 40\n  the copy checks ok\n",
     "mpeg1_cbr128_stereo_v11.mp3"},
    {"junk_at_end.mp3", "repaired",
     "  dropped 300 bytes at the end of the audio\n  the copy checks ok\n",
     "mpeg1_cbr128_stereo_v11.mp3"},
    // A changed audio byte is kept and its music CRC with it: the copy fails as the input did.
    {"audio_byte.mp3", "repaired, audio still damaged",
     "  the copy is damaged: the audio fails the encoder header's checksum\n", nullptr},
    {"side_info_bit.mp3", "repaired, audio still damaged",
     "  the copy is damaged: the audio fails the encoder header's checksum\n", nullptr},
    // The cut frame 41 at 24105 keeps 300 bytes; 40 frames before it, the Info frame one of them.
    // The encoder's padding of 1080 no longer ends the stream: the decoder's 529 does.
    {"cut_vbr.mp3", "repaired, audio still damaged",
     "  dropped cut frame 41 (300 bytes)\n"
     "  encoder header: frames 78 -> 39\n"
     "  encoder header: bytes 47585 -> 24105\n"
     "  encoder header: padding 1080 -> 529\n"
     "  encoder header: music length 47585 -> 24105\n",
     nullptr},
    // The first file's 78 frames, then the second's 79 with its Xing frame, 47585 bytes.
    {"joined.mp3", "repaired",
     "  encoder header: frames 78 -> 157\n"
     "  encoder header: bytes 33017 -> 80602\n"
     "  encoder header: padding 1080 -> 529\n",
     nullptr},
    {"no_xing.mp3", "repaired", "  added a Xing header\n  the copy checks ok\n", nullptr},
};

// Every line of `want` appears in `got`, in the same order.
void expect_lines_in_order(const std::string& got, const std::string& want) {
    size_t at = 0;
    size_t from = 0;
    for (size_t end; (end = want.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = want.substr(from, end - from + 1);
        const size_t found = got.find(line, at);
        EXPECT_NE(std::string::npos, found) << "missing: " << line << "in:\n" << got;
        at = found == std::string::npos ? at : found + line.size();
    }
}

// What the report says of one file after "HEAD" (which may end inside its first line): up to the
// next line that is not two spaces in; "<none>" when HEAD is not there.
std::string report_block(const std::string& out, const std::string& head) {
    const size_t at = out.find(head);
    if (at == std::string::npos) {
        return "<none>";
    }
    size_t end = out.find('\n', at + head.size() - 1) + 1;  // past the head's own line
    while (end < out.size() && out.compare(end, 2, "  ") == 0) {
        end = out.find('\n', end) + 1;
    }
    return out.substr(at + head.size(), end - at - head.size());
}

// mp3val's warnings on a file, but those on tags it does not find.
std::string mp3val_problems(const std::string& path) {
    const test::shell_result r = test::run_shell("mp3val " + test::shell_quote(path));
    if (r.status != 0) {
        return "mp3val is needed";
    }
    std::string problems;
    size_t from = 0;
    for (size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = r.out.substr(from, end - from);
        if (line.rfind("WARNING", 0) == 0 && line.find("No supported tags") == std::string::npos) {
            problems += line + "\n";
        }
    }
    return problems;
}

struct file_state {
    bytes content;
    timespec mtime;
    timespec ctime;
};

file_state state_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(0, stat(path.c_str(), &st));
    return {test::read_file(path), st.st_mtim, st.st_ctim};
}

TEST(RepairCopy, EachCopyHoldsTheFramesUnderAHeaderThatAgrees) {
    repair_dirs d;
    std::vector<std::string> args = {"-R", d.out.path, "--"};
    std::vector<file_state> before;
    for (const repair_case& c : repair_cases) {
        args.push_back(d.in.file(c.file));
        before.push_back(state_of(d.in.file(c.file)));
    }
    const test::run_result r = test::run_tunelisk(args);
    EXPECT_EQ(damaged_bit, r.status) << r.err;  // copies that stay damaged; the inputs add none
    EXPECT_EQ("", r.err);
    for (size_t i = 0; i < std::size(repair_cases); ++i) {
        const repair_case& c = repair_cases[i];
        SCOPED_TRACE(c.file);
        const std::string copy = d.out.file(c.file);
        const std::string head = d.in.file(c.file) + " -> " + copy + ": " + c.first_line + "\n";
        const std::string block = report_block(r.out, head);
        ASSERT_NE("<none>", block) << r.out;
        expect_lines_in_order(block, c.lines);
        if (c.source != nullptr) {
            EXPECT_EQ(test::read_file(data(c.source)), test::read_file(copy));
        }
        // Never written, never touched: reading may only move the access time.
        const file_state after = state_of(d.in.file(c.file));
        EXPECT_EQ(before[i].content, after.content);
        EXPECT_EQ(before[i].mtime.tv_nsec, after.mtime.tv_nsec);
        EXPECT_EQ(before[i].ctime.tv_sec, after.ctime.tv_sec);
        EXPECT_EQ(before[i].ctime.tv_nsec, after.ctime.tv_nsec);
        // The copy's own check, by a run of its own, says what the report said of it.
        const test::run_result check = test::run_tunelisk({"-C", "--", copy});
        const char* verdict = block.find("the copy checks ok") != std::string::npos ? ": ok\n"
                              : block.find("the copy is damaged") != std::string::npos
                                  ? ": damaged\n"
                                  : ": repairable\n";
        EXPECT_EQ(0u, check.out.find(copy + verdict)) << check.out;
    }
    EXPECT_EQ(std::size(repair_cases), d.entries().size());  // no temporary name left behind
}

// What the copy holds around a dropped or added frame: the frames byte for byte after the
// header frame, the header's counts and a tag CRC an independent CRC agrees with.
TEST(RepairCopy, DroppedAndAddedFramesLeaveTheOthersByteForByte) {
    repair_dirs d;
    const test::run_result r = test::run_tunelisk(
        {"-R", d.out.path, "--", d.in.file("cut_vbr.mp3"), d.in.file("no_xing.mp3")});
    ASSERT_EQ(damaged_bit, r.status) << r.err;
    const bytes vbr = test::read_file(data("mpeg1_vbr_joint.mp3"));
    const bytes cut = test::read_file(d.out.file("cut_vbr.mp3"));
    // The Info frame is 417 bytes; the frames after it run to the cut frame's start at 24105.
    ASSERT_EQ(24105u, cut.size());
    EXPECT_EQ(slice(vbr, 417, 24105), slice(cut, 417, 24105));
    const std::string cut_text(cut.begin(), cut.begin() + 417);
    const size_t lame = cut_text.find("LAME");
    ASSERT_NE(std::string::npos, lame);
    const uint16_t tag_crc = static_cast<uint16_t>(cut[lame + 34] << 8 | cut[lame + 35]);
    EXPECT_EQ(test::reflected_crc_by_bits(0, cut.data(), lame + 34), tag_crc);
    // Padding in the low 12 bits of the extension's bytes 21 to 23.
    EXPECT_EQ(529, (cut[lame + 22] & 0x0F) << 8 | cut[lame + 23]);
    // The music CRC is the encoder's, never one made over the copy: an independent CRC over the
    // copy's frames fails it, as the copy's own check says.
    const uint16_t music_crc = static_cast<uint16_t>(cut[lame + 32] << 8 | cut[lame + 33]);
    EXPECT_EQ(test::read_file(data("mpeg1_vbr_joint.mp3"))[lame + 32], cut[lame + 32]);
    EXPECT_NE(test::reflected_crc_by_bits(0, cut.data() + 417, cut.size() - 417), music_crc);

    // MPEG-1 joint stereo at 44.1 kHz: the side information is 32 bytes, the Xing fields 120, so
    // the shortest frame to hold them is 48 kbit/s: 144 x 48000 / 44100 = 156 bytes.
    const bytes added = test::read_file(d.out.file("no_xing.mp3"));
    ASSERT_EQ(vbr.size() - 417 + 156, added.size());
    EXPECT_EQ(slice(vbr, 417, vbr.size()), slice(added, 156, added.size()));
    EXPECT_EQ(0, std::memcmp(added.data() + 36, "Xing\0\0\0\x0F", 8));
    const uint32_t frames =
        static_cast<uint32_t>(added[44] << 24 | added[45] << 16 | added[46] << 8 | added[47]);
    const uint32_t total =
        static_cast<uint32_t>(added[48] << 24 | added[49] << 16 | added[50] << 8 | added[51]);
    EXPECT_EQ(78u, frames);  // the input's Xing header counted 78 audio frames
    EXPECT_EQ(added.size(), total);

    // Readers that trust the header agree with the frames the copy holds: mutagen's length is
    // the frames' samples, 1152 each, at 44.1 kHz.
    const test::shell_result length = test::run_shell(
        "/usr/bin/python3 -c 'import sys; from mutagen.mp3 import MP3; "
        "print(round(MP3(sys.argv[1]).info.length * 44100))' " +
        test::shell_quote(d.out.file("no_xing.mp3")));
    ASSERT_EQ(0, length.status) << "python3-mutagen is needed";
    EXPECT_EQ(std::to_string(78 * 1152) + "\n", length.out);
}

// mpg123 -t warns of nothing in a copy, and mpg123 and ffmpeg decode the samples its header
// gives, frames x 1152 - delay - padding (the readings in tests/data/README.md). An added Xing
// header has no LAME extension: ffmpeg gives every sample the frames hold, mpg123 trims its 529.
TEST(RepairCopy, DecodersAgreeOnTheCopies) {
    struct decode_case {
        const char* file;
        int channels;
        long long ffmpeg_samples;
        long long mpg123_samples;
    };
    const decode_case cases[] = {
        {"junk_in_front.mp3", 2, 88200, 88200},  // 78 x 1152 - 576 - 1080
        {"zeros_junk_in_front.mp3", 2, 88200, 88200},
        {"junk_middle.mp3", 2, 88200, 88200},
        {"crc_junk_in_front.mp3", 1, 44100, 44100},  // 2 s at 22.05 kHz
        {"cut_vbr.mp3", 2, 43823, 43823},            // 39 x 1152 - 576 - 529
        {"joined.mp3", 2, 179759, 179759},           // 157 x 1152 - 576 - 529
        {"no_xing.mp3", 2, 89856, 89327},            // 78 x 1152
    };
    repair_dirs d;
    std::vector<std::string> args = {"-R", d.out.path, "--"};
    for (const decode_case& c : cases) {
        args.push_back(d.in.file(c.file));
    }
    (void)test::run_tunelisk(args);
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string copy = test::shell_quote(d.out.file(c.file));
        const test::shell_result r = test::run_shell(
            "mpg123 -t " + copy + " 2>&1 | grep -ci -e warning -e frankenstein; mpg123 -q -s " +
            copy + " 2>/dev/null | wc -c; ffmpeg -v error -i " + copy +
            " -f s16le - 2>/dev/null | wc -c");
        long long warnings = -1;
        long long mpg123_bytes = -1;
        long long ffmpeg_bytes = -1;
        ASSERT_EQ(3, std::sscanf(r.out.c_str(), "%lld %lld %lld", &warnings, &mpg123_bytes,
                                 &ffmpeg_bytes))
            << r.out << "mpg123 and ffmpeg are needed";
        EXPECT_EQ(0, warnings);
        EXPECT_EQ(c.mpg123_samples, mpg123_bytes / 2 / c.channels);
        EXPECT_EQ(c.ffmpeg_samples, ffmpeg_bytes / 2 / c.channels);
    }
}

// mp3val finds nothing wrong with the copies that check ok, but their tags.
TEST(RepairCopy, MpegValidatorFindsNothingInTheCopies) {
    repair_dirs d;
    std::vector<std::string> args = {"-R", d.out.path, "--"};
    for (const char* name : {"junk_in_front.mp3", "junk_middle.mp3", "junk_at_end.mp3",
                             "joined.mp3", "no_xing.mp3", "cut_vbr.mp3", "lame_tag_byte.mp3"}) {
        args.push_back(d.in.file(name));
    }
    (void)test::run_tunelisk(args);
    for (const std::string& name : d.entries()) {
        EXPECT_EQ("", mp3val_problems(d.out.file(name))) << name;
    }
}

// The undo record mp3gain wrote after the audio: where its APEv2 tag starts, and its steps.
struct undo_record {
    size_t at = std::string::npos;
    std::string steps;  // "+006,+006"
};

undo_record find_record(const bytes& b) {
    const std::string text(b.begin(), b.end());
    const std::string key("MP3GAIN_UNDO", sizeof "MP3GAIN_UNDO");  // with its zero byte
    undo_record r;
    r.at = text.find("APETAGEX");
    const size_t k = text.find(key);
    if (k != std::string::npos) {
        r.steps = text.substr(k + key.size(), 9);
    }
    return r;
}

struct levelled_case {
    const char* file;
    const char* mp3gain_args;
    const char* check;  // the copy's own -C after "COPY: "; {gain} is the undo record's line
};

// Levelling moves no frame, so each copy holds what the unlevelled file's copy holds but the
// gain. Where the input's music CRC verified the frames kept, the copy's is verified through the
// record it keeps; a join's CRC covers its first half, a cut's no longer matches what is left.
// mp3gain refuses to analyse protected frames: a gain is given.
const levelled_case levelled_cases[] = {
    {"junk_in_front.mp3", "-r -k", "ok\n  {gain}\n"},
    {"zeros_junk_in_front.mp3", "-r -k", "ok\n  {gain}\n"},
    {"junk_middle.mp3", "-r -k", "ok\n  {gain}\n"},
    {"crc_junk_in_front.mp3", "-g 2", "ok\n  {gain}\n"},
    {"joined.mp3", "-r -k",
     "repairable\n  {gain}\n  the encoder header counts 33017 music bytes, the stream holds "
     "80602\n"},
    {"cut_vbr.mp3", "-r -k",
     "damaged\n  byte 417: the audio fails the encoder header's checksum\n  {gain}\n"},
};

TEST(RepairCopy, LevelledCopiesKeepTheUndoRecordAndAreCheckedThroughIt) {
    repair_dirs d;
    test::temp_dir levelled;
    test::temp_dir plain;  // the copies of the files before levelling
    std::vector<std::string> args = {"-R", d.out.path, "--"};
    std::vector<std::string> plain_args = {"-R", plain.path, "--"};
    for (const levelled_case& c : levelled_cases) {
        const std::string in = levelled.file(c.file);
        test::write_file(in, test::read_file(d.in.file(c.file)));
        ASSERT_EQ(0, test::run_shell(std::string("mp3gain -q ") + c.mp3gain_args + " " +
                                     test::shell_quote(in) + " 2>&1")
                         .status)
            << c.file;
        args.push_back(in);
        plain_args.push_back(d.in.file(c.file));
    }
    const test::run_result r = test::run_tunelisk(args);
    EXPECT_EQ(damaged_bit, r.status) << r.err;  // the cut's copy
    EXPECT_EQ("", r.err);
    const test::run_result p = test::run_tunelisk(plain_args);
    for (const levelled_case& c : levelled_cases) {
        SCOPED_TRACE(c.file);
        const std::string in = levelled.file(c.file);
        const std::string copy = d.out.file(c.file);
        const std::string block = report_block(r.out, in + " -> " + copy + ": ");
        ASSERT_NE("<none>", block) << r.out;
        EXPECT_EQ(report_block(p.out, d.in.file(c.file) + " -> " + plain.file(c.file) + ": "),
                  block);
        const bytes input = test::read_file(in);
        const bytes copied = test::read_file(copy);
        const undo_record record = find_record(input);
        ASSERT_NE(std::string::npos, record.at);
        ASSERT_FALSE(record.steps.empty());
        // The record and the ID3 v1 tag after it, byte for byte.
        const size_t tail = input.size() - record.at;
        ASSERT_GE(copied.size(), tail);
        EXPECT_EQ(slice(input, record.at, input.size()),
                  slice(copied, copied.size() - tail, copied.size()));

        std::string want = c.check;
        const std::string gain = "mp3gain changed the gain (undo record " + record.steps +
                                 "); the audio was checked through it";
        want.replace(want.find("{gain}"), 6, gain);
        const test::run_result check = test::run_tunelisk({"-C", "--", copy});
        EXPECT_EQ(copy + ": " + want, check.out);
        EXPECT_EQ(want.rfind("damaged", 0) == 0 ? damaged_bit : 0, check.status);
        EXPECT_EQ("", mp3val_problems(copy));

        // mp3gain -u gives the unlevelled file's copy back, its APEv2 tag left with a +000
        // record before the ID3 v1 tag.
        const std::string undone = levelled.file("undone.mp3");
        test::write_file(undone, copied);
        ASSERT_EQ(0,
                  test::run_shell("mp3gain -q -u " + test::shell_quote(undone) + " 2>&1").status);
        const bytes back = test::read_file(undone);
        const bytes unlevelled = test::read_file(plain.file(c.file));
        const undo_record left = find_record(back);
        EXPECT_EQ("+000,+000", left.steps);
        EXPECT_EQ(unlevelled.size() - (test::has_tag_block(unlevelled) ? 128 : 0), left.at);
        ASSERT_LE(left.at, unlevelled.size());
        EXPECT_EQ(slice(unlevelled, 0, left.at), slice(back, 0, left.at));
    }
}

// The copy keeps the ID3v2 tag byte for byte, so an iTunSMPB item that counts other samples than
// the stream holds stays so in the copy: its report says it. The item here is LAME's count of
// mpeg1_vbr_joint.mp3's 78 frames, 576 + 88200 + 1080 samples, or one sample more.
TEST(RepairCopy, WhatTheKeptTagsSayIsNamedNotMended) {
    repair_dirs d;
    struct smpb_case {
        const char* from;
        const char* name;
        int samples;
        const char* lines;
    };
    const smpb_case cases[] = {
        // 157 frames of 1152 samples.
        {"joined.mp3", "smpb_joined.mp3", 88200,
         "  the copy is repairable: the encoder header counts 33017 music bytes, the stream holds "
         "80602\n"
         "  the ID3v2 tag is kept as it is: the iTunSMPB item counts 89856 samples, the stream "
         "holds 180864\n"},
        {"junk_in_front.mp3", "smpb_junk.mp3", 88200, "  the copy checks ok\n"},
        {"zeros_in_front.mp3", "smpb_one_more.mp3", 88201,
         "  the copy is repairable: the iTunSMPB item counts 89857 samples, the stream holds 89856 "
         "(the ID3v2 tag is kept as it is)\n"},
    };
    std::vector<std::string> args = {"-R", d.out.path, "--"};
    for (const smpb_case& c : cases) {
        char smpb[96];
        (void)std::snprintf(smpb, sizeof smpb, " 00000000 %08X %08X %016X 00000000", 576, 1080,
                            c.samples);
        const std::string script =
            "import shutil, sys; from mutagen.id3 import ID3, COMM; "
            "shutil.copyfile(sys.argv[1], sys.argv[2]); t = ID3(); "
            "t.add(COMM(encoding=0, lang='eng', desc='iTunSMPB', text=sys.argv[3])); "
            "t.save(sys.argv[2], v2_version=3)";
        ASSERT_EQ(
            0, test::run_shell("/usr/bin/python3 -c " + test::shell_quote(script) + " " +
                               test::shell_quote(d.in.file(c.from)) + " " +
                               test::shell_quote(d.in.file(c.name)) + " " + test::shell_quote(smpb))
                   .status)
            << "python3-mutagen is needed";
        args.push_back(d.in.file(c.name));
    }
    const test::run_result r = test::run_tunelisk(args);
    EXPECT_EQ(0, r.status) << r.err;
    for (const smpb_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string block =
            report_block(r.out, d.in.file(c.name) + " -> " + d.out.file(c.name) + ": repaired\n");
        ASSERT_NE("<none>", block) << r.out;
        EXPECT_EQ(c.lines, block.substr(block.find("  the copy ")));
        // The tag as the input holds it: its 10-byte header and the syncsafe size it gives.
        const bytes input = test::read_file(d.in.file(c.name));
        const bytes copy = test::read_file(d.out.file(c.name));
        ASSERT_EQ(0, std::memcmp(input.data(), "ID3", 3));
        const size_t tag = 10 + (size_t{input[6]} << 21 | size_t{input[7]} << 14 |
                                 size_t{input[8]} << 7 | input[9]);
        ASSERT_GE(copy.size(), tag);
        EXPECT_EQ(slice(input, 0, tag), slice(copy, 0, tag));
    }
}

TEST(RepairCopy, NothingToRepairMakesNoCopy) {
    repair_dirs d;
    const std::string zeros = d.in.file("zeros_in_front.mp3");
    const test::run_result r = test::run_tunelisk({"-R", d.out.path, "--", zeros});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(zeros + ": nothing to repair\n", r.out);
    EXPECT_TRUE(d.entries().empty());
}

TEST(RepairCopy, JsonRecordsSayWhatChanged) {
    repair_dirs d;
    const test::run_result r =
        test::run_tunelisk({"-j", "-R", d.out.path, "--", d.in.file("junk_in_front.mp3"),
                            d.in.file("zeros_at_end.mp3")});
    ASSERT_EQ(0, r.status) << r.err;
    const size_t newline = r.out.find('\n');
    ASSERT_NE(std::string::npos, newline);
    const std::string first = r.out.substr(0, newline);
    const std::string second = r.out.substr(newline + 1);
    EXPECT_EQ("\"" + d.out.file("junk_in_front.mp3") + "\"", test::json_field(first, "copy"));
    EXPECT_EQ(
        "[{\"code\":\"leading_junk\",\"offset\":0,\"bytes\":500,\"field\":null,"
        "\"from\":null,\"to\":null}]",
        test::json_field(first, "changes"));
    EXPECT_EQ("\"repairable\"", test::json_field(first, "before"));
    EXPECT_EQ("\"ok\"", test::json_field(first, "after"));
    EXPECT_EQ("null", test::json_field(second, "copy"));
    EXPECT_EQ("[]", test::json_field(second, "changes"));
    EXPECT_EQ("\"ok\"", test::json_field(second, "before"));
    EXPECT_EQ("null", test::json_field(second, "after"));
    const test::shell_result valid =
        test::run_shell("printf '%s' " + test::shell_quote(r.out) + " | jq -e -c .");
    EXPECT_EQ(0, valid.status) << valid.out;
}

// Names from a list, a second's wait among them so that the progress line is drawn, and the
// summary: the same records, messages and copies as the same names given as arguments. Two
// names with one last component: the second copy finds the first's name taken.
TEST(RepairCopy, ListedNamesRepairAsArgumentsDo) {
    repair_dirs d;
    const std::string names[] = {"junk_in_front.mp3", "zeros_in_front.mp3",    "gone.mp3",
                                 "cut_vbr.mp3",       "sub/junk_in_front.mp3", "text.mp3"};
    ASSERT_EQ(0, mkdir(d.in.file("sub").c_str(), 0755));
    test::write_file(d.in.file("sub/junk_in_front.mp3"),
                     test::read_file(d.in.file("junk_middle.mp3")));
    test::write_file(d.in.file("text.mp3"), test::text_bytes("no audio here"));
    const std::string script = "{ printf '%s\\0%s\\0' " + names[0] + " " + names[1] +
                               "; sleep 1.1; printf '%s\\0' " + names[2] + " " + names[3] + " " +
                               names[4] + " " + names[5] + "; } | \"$0\" -R out " +
                               "--summary --files0-from=-";
    test::run_options listed_options{.dir = d.in.path, .binary = "/bin/sh"};
    listed_options.stderr_terminal = 1;
    ASSERT_EQ(0, mkdir(d.in.file("out").c_str(), 0755));
    const test::run_result listed =
        test::run_tunelisk({"-c", script, TUNELISK_BINARY}, listed_options);
    ASSERT_EQ(0, rename(d.in.file("out").c_str(), d.in.file("listed").c_str()));
    ASSERT_EQ(0, mkdir(d.in.file("out").c_str(), 0755));
    std::vector<std::string> args = {"-R", "out", "--summary", "--"};
    args.insert(args.end(), std::begin(names), std::end(names));
    const test::run_result given = test::run_tunelisk(args, {.dir = d.in.path});

    EXPECT_EQ(given.status, listed.status);
    EXPECT_EQ(1 | write_failed_bit | damaged_bit,
              given.status & (1 | write_failed_bit | damaged_bit));
    EXPECT_EQ(given.out, listed.out);
    const std::regex progress("\rtunelisk: [0-9]+ files?(\r +\r)?");
    EXPECT_TRUE(std::regex_search(listed.err, std::regex("\rtunelisk: [0-9]+ files?\r")))
        << listed.err;
    const std::string progress_erased = std::regex_replace(listed.err, progress, "");
    EXPECT_EQ(given.err, progress_erased);
    EXPECT_NE(std::string::npos,
              given.err.find("Error writing repaired copy out/junk_in_front.mp3: File exists\n"))
        << given.err;
    EXPECT_NE(std::string::npos, given.err.find("tunelisk: 6 files: 1 ok, 2 repairable, 2 damaged; "
                                                "1 could not be read; 1 not MPEG audio; "))
        << given.err;
    // The copies: the same names, the same bytes.
    const test::shell_result made = test::run_shell(
        "cd " + test::shell_quote(d.in.path) +
        " && ls -A listed out && cmp listed/junk_in_front.mp3 "
        "out/junk_in_front.mp3 && cmp listed/cut_vbr.mp3 out/cut_vbr.mp3 && echo same");
    EXPECT_EQ(
        "listed:\ncut_vbr.mp3\njunk_in_front.mp3\n\nout:\ncut_vbr.mp3\njunk_in_front.mp3\nsame\n",
        made.out);
}

// The copy keeps the input's permission bits, less set-user-id, and its times.
TEST(RepairCopy, CopyCarriesModeAndTimes) {
    repair_dirs d;
    const std::string in = d.in.file("junk_middle.mp3");
    ASSERT_EQ(0, chmod(in.c_str(), 04751));
    const timespec times[2] = {{981173106, 123456789}, {978307200, 987654321}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, in.c_str(), times, 0));
    ASSERT_EQ(0, test::run_tunelisk({"-R", d.out.path, "--", in}).status);
    struct stat st = {};
    ASSERT_EQ(0, stat(d.out.file("junk_middle.mp3").c_str(), &st));
    EXPECT_EQ(0751u, st.st_mode & 07777);
    EXPECT_EQ(times[0].tv_sec, st.st_atim.tv_sec);
    EXPECT_EQ(times[0].tv_nsec, st.st_atim.tv_nsec);
    EXPECT_EQ(times[1].tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(times[1].tv_nsec, st.st_mtim.tv_nsec);
}

TEST(RepairCopy, RefusedBeforeAnyFileIsOpened) {
    repair_dirs d;
    const std::string in = d.in.file("junk_in_front.mp3");
    const bytes before = test::read_file(in);
    const test::run_result edit = test::run_tunelisk({"-R", d.out.path, "-t", "T", "--", in});
    EXPECT_EQ(6, edit.status);
    EXPECT_EQ(
        "tunelisk: -R cannot be combined with options that change tags\n"
        "Try 'tunelisk -h' for more information.\n",
        edit.err);
    const test::run_result file = test::run_tunelisk({"-R", in, "--", in});
    EXPECT_EQ(6, file.status);
    EXPECT_EQ("tunelisk: '" + in + "' is not a directory\n", file.err);
    const test::run_result none = test::run_tunelisk({"-R", d.out.file("none"), "--", in});
    EXPECT_EQ(6, none.status);
    EXPECT_EQ("", edit.out + file.out + none.out);
    EXPECT_EQ(before, test::read_file(in));
    EXPECT_TRUE(d.entries().empty());
}

test::run_options with_faults(std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return {.environment = settings};
}

// A name that exists is never replaced, and a copy that fails or is interrupted leaves nothing:
// one made after its input's check (junk in the middle) or begun during it (junk in front).
class RepairFailures : public testing::TestWithParam<const char*> {};

TEST_P(RepairFailures, LeaveNothingAndReplaceNothing) {
    repair_dirs d;
    const std::string in = d.in.file(GetParam());
    const std::string copy = d.out.file(GetParam());
    test::write_file(copy, bytes{'k', 'e', 'e', 'p'});
    const test::run_result exists = test::run_tunelisk({"-R", d.out.path, "--", in});
    EXPECT_EQ(write_failed_bit, exists.status);
    EXPECT_EQ("Error writing repaired copy " + copy + ": File exists\n", exists.err);
    EXPECT_EQ((bytes{'k', 'e', 'e', 'p'}), test::read_file(copy));
    EXPECT_EQ(std::vector<std::string>{GetParam()}, d.entries());
    ASSERT_EQ(0, unlink(copy.c_str()));

    struct fault {
        std::vector<std::string> settings;
        int status;
        std::string reason;
    };
    const fault faults[] = {
        {{"FAULT_WRITE_AFTER=10000"}, write_failed_bit, std::strerror(EIO)},
        {{"FAULT_WRITE_AFTER=0", "FAULT_WRITE_ERRNO=28"}, write_failed_bit, std::strerror(ENOSPC)},
        {{"FAULT_CREATE_EACCES=1"}, write_failed_bit, std::strerror(EACCES)},
        // A stop signal while the frames are copied: the run ends, the copy is never named.
        {{"FAULT_BEFORE_WRITE=kill -TERM $PPID"}, 128 + SIGTERM, std::strerror(EINTR)},
        // Another program writes to the input after it was checked: the copy would not hold
        // what the check read.
        {{"FAULT_BEFORE_WRITE=printf x >>" + test::shell_quote(in)},
         write_failed_bit,
         "the file changed while it was being copied"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.settings[0]);
        const test::run_result r =
            test::run_tunelisk({"-R", d.out.path, "--", in}, with_faults(f.settings));
        EXPECT_EQ(f.status, r.status);
        EXPECT_EQ("Error writing repaired copy " + copy + ": " + f.reason + "\n", r.err);
        EXPECT_TRUE(d.entries().empty());
    }
    // The input cannot be read to its end: no copy is made of it.
    const test::run_result unread =
        test::run_tunelisk({"-R", d.out.path, "--", in}, with_faults({"FAULT_READ_AT=20000"}));
    EXPECT_EQ(1, unread.status) << unread.err;
    EXPECT_TRUE(d.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(RepairCopy, RepairFailures,
                         testing::Values("junk_middle.mp3", "junk_in_front.mp3"));

// A run short of memory keeps only some of the problems of a file with one in every frame: its
// copy is then made by a walk of its own, which drops the same junk. 300,000 protected frames
// with CRC words of 0000, 1,000 bytes of junk in their middle, and a second file with 500 more in
// front, whose copy is begun as it is checked: each copy is the frames without the junk under
// either limit, and still damaged.
TEST(RepairCopy, ProblemsBeyondMemoryGiveTheSameCopy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory alone is far beyond any such limit";
#endif
    const test::header_spec smallest = {
        .version_id = 0, .protection_bit = 0, .bitrate_index = 1, .sampling_index = 1};
    const bytes clean = test::frames(300000, smallest);
    bytes junked = slice(clean, 0, clean.size() / 2);
    junked.insert(junked.end(), 1000, 'U');
    junked.insert(junked.end(), clean.begin() + static_cast<long>(clean.size() / 2), clean.end());
    test::temp_dir dir;
    test::write_file(dir.file("crc.mp3"), junked);
    test::write_file(dir.file("front.mp3"), test::concat({test::junk(500, 0x55), junked}));
    ASSERT_EQ(0, mkdir(dir.file("out").c_str(), 0755));
    const test::run_options in_dir = {.dir = dir.path, .binary = "/bin/sh"};
    for (const char* limit : {"", "ulimit -v 24000; ", "ulimit -v 18000; "}) {
        for (const std::string name : {"crc.mp3", "front.mp3"}) {
            SCOPED_TRACE(limit + name);
            const std::string run =
                std::string(limit) + "exec " + test::shell_quote(TUNELISK_BINARY);
            if (limit[0] != '\0') {
                const test::run_result j =
                    test::run_tunelisk({"-c", run + " -j -C " + name}, in_dir);
                EXPECT_NE("0", test::json_field(j.out, "problems_not_kept"));  // the limit bites
            }
            (void)unlink(dir.file("out/" + name).c_str());
            const test::run_result r = test::run_tunelisk({"-c", run + " -R out " + name}, in_dir);
            EXPECT_EQ(damaged_bit, r.status) << r.err;
            EXPECT_EQ(clean, test::read_file(dir.file("out/" + name)));
        }
    }
}

}  // namespace
}  // namespace tunelisk

namespace tunelisk {
namespace {

void put_be32(bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

// A VBRI header is the encoder's own layout, with a TOC of its own: one whose counts the stream
// contradicts is not rebuilt, and nothing is written. A constant-rate stream without a header
// gets none.
TEST(RepairCopy, VbriIsRefusedAndConstantRateGetsNoHeader) {
    test::temp_dir dir;
    test::temp_dir out;
    bytes vbri = test::frame({});
    const char word[] = "VBRI";
    std::copy(word, word + 4, vbri.begin() + 36);
    put_be32(vbri, 36 + 10, 999999);  // bytes
    put_be32(vbri, 36 + 14, 99);      // frames: the stream holds 8 after it
    test::write_file(dir.file("vbri.mp3"), test::concat({vbri, test::frames(8)}));
    const test::run_result refused =
        test::run_tunelisk({"-R", out.path, "--", dir.file("vbri.mp3")});
    EXPECT_EQ(write_failed_bit, refused.status);
    EXPECT_EQ(dir.file("vbri.mp3") + ": cannot rebuild a VBRI header\n", refused.err);
    EXPECT_EQ("", refused.out);
    const test::run_result json =
        test::run_tunelisk({"-j", "-R", out.path, "--", dir.file("vbri.mp3")});
    EXPECT_EQ("null", test::json_field(json.out, "copy"));
    EXPECT_EQ("\"repairable\"", test::json_field(json.out, "before"));

    const bytes cbr = test::concat({test::frames(8), test::tag_block("T")});
    test::write_file(dir.file("cbr.mp3"), test::concat({test::junk(100, 0x55), cbr}));
    const test::run_result r = test::run_tunelisk({"-R", out.path, "--", dir.file("cbr.mp3")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(dir.file("cbr.mp3") + " -> " + out.file("cbr.mp3") +
                  ": repaired\n  dropped 100 bytes before the first frame\n  the copy checks ok\n",
              r.out);
    EXPECT_EQ(cbr, test::read_file(out.file("cbr.mp3")));
}

}  // namespace
}  // namespace tunelisk
