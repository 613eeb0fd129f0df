// -C's verdict over every encoder's files in tests/data, as their users keep them (re-tagged by
// other programs, zero bytes after the ID3v2 tag) and with each kind of fault put in by
// tests/data/make_faults.py, whose own frame walk places it. What each encoder writes (an encoder
// header, a music CRC, frames that borrow main data) is read in tests/data/README.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::data_file;
// The table's own helper commands: only their status matters.
int run_status(const std::string& command) {
    return test::run_shell(command).status;
}

constexpr int damaged_exit_bit = 64;

struct encoded_file {
    const char* name;
    int music_crc;      // a LAME extension (LAME's or ffmpeg's) whose CRC covers the audio
    int header;         // an Info, Xing or VBRI frame that counts the frames and bytes
    int vbr_no_header;  // the bit rate varies and no encoder header gives the length
    int borrows;        // some frame's main data begins in the frame before it
};

// lame CBR, VBR, ABR, mono, MPEG-2 and 2.5, -p, -t (no header); ffmpeg's libmp3lame to a file
// and to a pipe (no header); shine through ffmpeg, which uses no bit reservoir; sox.
const encoded_file encoded_files[] = {
    {"mpeg1_cbr128_stereo_v11.mp3", 1, 1, 0, 1},
    {"mpeg1_vbr_joint.mp3", 1, 1, 0, 1},
    {"id3v2_picture_abr160.mp3", 1, 1, 0, 1},
    {"ape_tagged_cbr128.mp3", 1, 1, 0, 1},
    {"mpeg25_cbr32_mono.mp3", 1, 1, 0, 1},
    {"mpeg2_vbr_stereo.mp3", 1, 1, 0, 1},
    {"mpeg2_cbr64_mono_crc_v10.mp3", 1, 1, 0, 1},
    {"mpeg2_abr48_mono_gain.mp3", 1, 1, 0, 1},
    {"mpeg25_vbr_mono_30s.mp3", 1, 1, 0, 1},
    {"mpeg1_vbr_mono_no_header.mp3", 0, 0, 1, 1},
    {"lame_cbr128_s16.mp3", 1, 1, 0, 1},
    {"lame_vbr4_s16.mp3", 1, 1, 0, 1},
    {"ffmpeg_cbr128.mp3", 1, 1, 0, 1},
    {"ffmpeg_vbr_q4.mp3", 1, 1, 0, 1},
    {"ffmpeg_abr160.mp3", 1, 1, 0, 1},
    {"ffmpeg_mpeg2_vbr_24k.mp3", 1, 1, 0, 1},
    {"ffmpeg_mpeg25_cbr32_mono.mp3", 1, 1, 0, 1},
    {"ffmpeg_vbr_mono.mp3", 1, 1, 0, 1},
    {"ffmpeg_cbr128_s16.mp3", 1, 1, 0, 1},
    {"ffmpeg_vbr4_s16.mp3", 1, 1, 0, 1},
    {"ffmpeg_cbr128_s16_pipe.mp3", 0, 0, 0, 1},
    {"ffmpeg_vbr4_s16_pipe.mp3", 0, 0, 1, 1},
    {"shine_cbr128.mp3", 1, 1, 0, 0},
    {"sox_cbr128.mp3", 0, 0, 0, 1},
    {"sox_vbr.mp3", 1, 1, 0, 1},
};

const char* clean_verdict(const encoded_file& f) {
    return f.vbr_no_header ? "repairable" : "ok";
}

// The ID3v2 tag in front: 10 bytes, the syncsafe size, and a footer of 10 when its flag is set.
size_t id3v2_end(const test::bytes& b) {
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') {
        return 0;
    }
    const size_t size = size_t{b[6]} << 21 | size_t{b[7]} << 14 | size_t{b[8]} << 7 | b[9];
    return 10 + size + ((b[5] & 0x10) != 0 ? 10 : 0);
}

// The ways a kept file is changed while its audio stays as the encoder wrote it: each makes the
// state from a copy of the encoder's file at path, or returns 0 where it does not apply. `note`
// is the problem the state itself adds to a clean file's, or nullptr. Changes that a record lets
// the check undo (a gain tool's) are states too, with other audio bytes and so another hash.
struct kept_state {
    const char* name;
    int (*make)(const std::string& path, const encoded_file& f);
    const char* note;
    int same_audio = 1;  // the audio bytes are the encoder's: the hash stays
    int note_last = 0;   // the note has no offset: it follows no_vbr_header
};

int retag(const std::string& command, const std::string& path) {
    return run_status(command + " " + test::shell_quote(path) + " >/dev/null 2>&1") == 0;
}

// 1 when mp3gain ran with args and changed the gain: its record's steps are not both 0.
int level(const std::string& args, const std::string& path) {
    if (run_status("mp3gain -q " + args + " " + test::shell_quote(path) + " >/dev/null 2>&1") !=
        0) {
        return 0;
    }
    const test::bytes b = test::read_file(path);
    const std::string text(b.begin(), b.end());
    const std::string key("MP3GAIN_UNDO", sizeof "MP3GAIN_UNDO");  // with its zero byte
    const size_t at = text.find(key);
    return at != std::string::npos && text.compare(at + key.size(), 9, "+000,+000") != 0;
}

const kept_state kept_states[] = {
    {"as encoded", [](const std::string&, const encoded_file&) { return 1; }, nullptr},
    {"mid3v2", [](const std::string& p, const encoded_file&) { return retag("mid3v2 -t Kept", p); },
     nullptr},
    {"eyeD3",
     [](const std::string& p, const encoded_file&) { return retag("eyeD3 --quiet -t Kept", p); },
     nullptr},
    {"id3v2", [](const std::string& p, const encoded_file&) { return retag("id3v2 -t Kept", p); },
     nullptr},
    {"tunelisk",
     [](const std::string& p, const encoded_file&) {
         return test::run_tunelisk({"-t", "Kept", p}).status == 0 ? 1 : 0;
     },
     nullptr},
    // As CD rippers leave it: 2048 zero bytes after the ID3v2 tag (mid3v2 writes one where the
    // file has none), outside the tag's size.
    {"zero padding",
     [](const std::string& p, const encoded_file&) {
         if (!retag("mid3v2 -t Kept", p)) {
             return 0;
         }
         test::bytes b = test::read_file(p);
         const auto end = static_cast<std::ptrdiff_t>(id3v2_end(b));
         if (end == 0) {
             return 0;
         }
         b.insert(b.begin() + end, 2048, 0);
         test::write_file(p, b);
         return 1;
     },
     "null_padding"},
    // Levelled by mp3gain, which records how to undo its change. It refuses to analyse the
    // protected frames of lame -p, and where its analysis finds the gain right it changes nothing:
    // the state does not apply then.
    {"mp3gain -r -k", [](const std::string& p, const encoded_file&) { return level("-r -k", p); },
     "gain_applied", 0, 1},
    {"mp3gain -a -k", [](const std::string& p, const encoded_file&) { return level("-a -k", p); },
     "gain_applied", 0, 1},
    {"mp3gain -g 3", [](const std::string& p, const encoded_file&) { return level("-g 3", p); },
     "gain_applied", 0, 1},
    // Undone, the audio is the encoder's again and the record's steps are 0.
    {"mp3gain -u after -r",
     [](const std::string& p, const encoded_file&) -> int {
         return level("-r -k", p) != 0 &&
                run_status("mp3gain -q -u " + test::shell_quote(p) + " >/dev/null 2>&1") == 0;
     },
     nullptr},
};

// The faults make_faults.py writes, the problem -C must name among the file's, and the verdict;
// nullptr where the fault cannot show in that encoder's file.
struct fault {
    const char* file;
    const char* code;
    const char* (*verdict)(const encoded_file& f);
};

const fault faults[] = {
    // Only a checksum sees a changed byte of main data.
    {"changed_byte.mp3", "music_crc",
     [](const encoded_file& f) -> const char* { return f.music_crc ? "damaged" : nullptr; }},
    {"cut_end.mp3", "cut", [](const encoded_file&) -> const char* { return "damaged"; }},
    // Seen only through the first frame's main data: shine's frames borrow none.
    {"cut_start.mp3", "reservoir",
     [](const encoded_file& f) -> const char* { return f.borrows ? "damaged" : nullptr; }},
    // Junk put in between intact frames is only bytes added when the music CRC verifies the
    // frames around it; without one it may hide lost audio.
    {"junk_inserted.mp3", "junk",
     [](const encoded_file& f) -> const char* { return f.music_crc ? "repairable" : "damaged"; }},
    {"junk_over.mp3", "junk", [](const encoded_file&) -> const char* { return "damaged"; }},
    // Two encodes joined: every audio byte is there, the header's counts are the first's. Without
    // a header the joined stream is as good as either half.
    {"joined.mp3", "header_mismatch",
     [](const encoded_file& f) -> const char* { return f.header ? "repairable" : nullptr; }},
    {"leading_junk.mp3", "leading_junk",
     [](const encoded_file&) -> const char* { return "repairable"; }},
};

// The problems' codes of a -j -C record, in order, comma-separated.
std::string problem_codes(const std::string& record) {
    std::string codes;
    const std::string key = "\"code\":\"";
    for (size_t at = record.find(key); at != std::string::npos; at = record.find(key, at)) {
        at += key.size();
        codes += (codes.empty() ? "" : ",") + record.substr(at, record.find('"', at) - at);
    }
    return codes;
}

std::string audio_hash(const std::string& path) {
    return test::json_field(test::run_tunelisk({"-j", "-C", path}).out, "audio_xxh128");
}

class VerdictMatrix : public testing::TestWithParam<encoded_file> {};

TEST_P(VerdictMatrix, KeptFilesAreCleanAndFaultsAreNamed) {
    const encoded_file& f = GetParam();
    const std::string source = data_file(f.name);
    const std::string hash = audio_hash(source);
    ASSERT_NE("null", hash);
    test::temp_dir dir;
    for (const kept_state& state : kept_states) {
        SCOPED_TRACE(state.name);
        const std::string path = dir.file(f.name);
        test::write_file(path, test::read_file(source));
        if (state.make(path, f) == 0) {
            continue;
        }
        const test::run_result text = test::run_tunelisk({"-C", path});
        EXPECT_EQ(0, text.status) << text.err;
        EXPECT_TRUE(text.out.starts_with(path + ": " + clean_verdict(f) + "\n")) << text.out;
        const std::string record = test::run_tunelisk({"-j", "-C", path}).out;
        std::vector<std::string> expected_codes;
        if (state.note != nullptr) {
            expected_codes.emplace_back(state.note);
        }
        if (f.vbr_no_header) {
            expected_codes.insert(
                state.note_last != 0 ? expected_codes.begin() : expected_codes.end(),
                "no_vbr_header");
        }
        std::string codes;
        for (const std::string& code : expected_codes) {
            codes += (codes.empty() ? "" : ",") + code;
        }
        EXPECT_EQ(codes, problem_codes(test::json_field(record, "check")));
        if (state.same_audio != 0) {
            EXPECT_EQ(hash, test::json_field(record, "audio_xxh128"));
        }

        const std::string faulty = dir.file("faults");
        ASSERT_EQ(0, run_status("python3 " + data_file("make_faults.py") + " " +
                                test::shell_quote(path) + " " + faulty));
        for (const fault& x : faults) {
            SCOPED_TRACE(x.file);
            const std::string faulty_path = faulty + "/" + x.file;
            const char* verdict = x.verdict(f);
            if (std::string(x.file) == "cut_start.mp3" && !f.borrows) {
                EXPECT_EQ(0, run_status("test ! -e " + faulty_path));  // no frame to cut at
                continue;
            }
            const test::run_result r = test::run_tunelisk({"-j", "-C", faulty_path});
            const std::string check = test::json_field(r.out, "check");
            const std::string expected = verdict != nullptr ? verdict : clean_verdict(f);
            EXPECT_EQ("\"" + expected + "\"", test::json_field(check, "verdict")) << check;
            EXPECT_EQ(expected == "damaged" ? damaged_exit_bit : 0, r.status) << r.err;
            if (verdict != nullptr) {
                const std::string named = "," + problem_codes(check) + ",";
                EXPECT_NE(std::string::npos, named.find("," + std::string(x.code) + ",")) << check;
            }
        }
        ASSERT_EQ(0, run_status("rm -r " + faulty));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEncoder, VerdictMatrix, testing::ValuesIn(encoded_files),
                         [](const testing::TestParamInfo<encoded_file>& param) {
                             std::string name = param.param.name;
                             name.resize(name.size() - 4);  // ".mp3"
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
}  // namespace tunelisk
