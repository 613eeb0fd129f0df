// The walk over files with holes, made at test time from the protected fixture: its 80 frames
// (16717 bytes, 208 x 3 and 209 x 77, each with a CRC; the Info frame first, whose LAME
// extension covers bytes 208 to 16717), a hole, the same frames again, and its tag.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/reference_crc.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;

constexpr int64_t audio_bytes = 16717;
constexpr int64_t header_frame_bytes = 208;
constexpr int damaged_bit = 64;

bytes fixture() {
    return test::read_file(test::source_path("tests/data/mpeg2_cbr64_mono_crc_v10.mp3"));
}

bytes fixture_audio() {
    bytes b = fixture();
    b.resize(audio_bytes);
    return b;
}

bytes fixture_tag() {
    const bytes b = fixture();
    return bytes(b.begin() + audio_bytes, b.end());
}

struct piece {
    int64_t offset;
    bytes content;
};

void put_be(bytes& b, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        b[at + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
    }
}

// The file of `size` bytes holding the pieces, everything else zeros: written out, or with the
// zeros left as a hole. "" when made as asked, else why the test cannot go on.
std::string lay_out(const std::string& path, int64_t size, const std::vector<piece>& pieces,
                    bool dense) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return "cannot create " + path;
    }
    std::string why;
    if (dense) {
        bytes all(static_cast<size_t>(size), 0);
        for (const piece& p : pieces) {
            std::memcpy(all.data() + p.offset, p.content.data(), p.content.size());
        }
        if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
            why = "cannot write " + path;
        }
    } else if (ftruncate(fd, size) != 0) {
        why = "this file system cannot hold a file of " + std::to_string(size) + " bytes";
    }
    for (const piece& p : pieces) {
        if (why.empty() && !dense &&
            pwrite(fd, p.content.data(), p.content.size(), p.offset) !=
                static_cast<ssize_t>(p.content.size())) {
            why = "cannot write " + path;
        }
    }
    struct stat st;
    if (why.empty() && !dense &&
        (fstat(fd, &st) != 0 || st.st_blocks * 512 >= size / 2 ||
         lseek(fd, audio_bytes, SEEK_HOLE) >= size - 2 * audio_bytes)) {
        why = "this file system keeps no hole in " + path;
    }
    close(fd);
    return why;
}

// The fixture's frames at 0 and again so as to end at size - 128, then the tag.
std::vector<piece> frames_around_a_hole(int64_t size, const bytes& first) {
    return {{0, first}, {size - 128 - audio_bytes, fixture_audio()}, {size - 128, fixture_tag()}};
}

run_result run_in(const std::string& dir, std::vector<std::string> args) {
    args.emplace_back("a.mp3");
    return test::run_tunelisk(args, {.dir = dir});
}

// Holes of a few MiB, between frames and at the end, give what a file with the same bytes
// written out gives: the hole is junk of its length. The encoder header's music CRC is made to
// cover the hole, set to the dense file's CRC, so that the check holds only when the zeros are
// carried over exactly; the hash leaves the hole out, as it leaves out the dense file's zeros.
TEST(SparseWalk, HoleCountsAsTheZerosOfADenseCopy) {
    constexpr int64_t size = int64_t{6} << 20;
    const int64_t audio_end = size - 128;
    bytes first = fixture_audio();
    const size_t lame = 133;  // "LAME" in the Info frame
    ASSERT_EQ(0, std::memcmp(first.data() + lame, "LAME", 4));
    bytes dense_audio(static_cast<size_t>(audio_end), 0);
    std::memcpy(dense_audio.data(), first.data(), first.size());
    std::memcpy(dense_audio.data() + audio_end - audio_bytes, first.data(), first.size());
    put_be(first, lame + 28, static_cast<uint32_t>(audio_end), 4);
    put_be(first, lame + 32,
           test::reflected_crc_by_bits(0, dense_audio.data() + header_frame_bytes,
                                       static_cast<size_t>(audio_end - header_frame_bytes)),
           2);
    put_be(first, lame + 34, test::reflected_crc_by_bits(0, first.data(), lame + 34), 2);

    struct layout_case {
        const char* name;
        int64_t size;
        std::vector<piece> pieces;
        std::string frames_junk_seconds;
        const char* verdict;
    };
    const layout_case cases[] = {
        {"frames after the hole", size, frames_around_a_hole(size, first), "160 1 4\n",
         "\"repairable\""},
        // 80 x 576 / 22050 = 2.09 s; the fixture's own music CRC, over its frames
        {"a hole to the end", size, {{0, fixture_audio()}}, "80 1 2\n", "\"ok\""},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir sparse;
        test::temp_dir dense;
        const std::string why = lay_out(sparse.file("a.mp3"), c.size, c.pieces, false);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ("", lay_out(dense.file("a.mp3"), c.size, c.pieces, true));
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"-x", "-F"}, {"-C"}, {"-F", "-r", "a", "-p", "%u %b %S %r %Q\\n"}}) {
            SCOPED_TRACE(args[0]);
            const run_result s = run_in(sparse.path, args);
            const run_result d = run_in(dense.path, args);
            EXPECT_EQ(d.status, s.status);
            EXPECT_EQ(d.out, s.out);
            EXPECT_EQ(d.err, s.err);
        }
        EXPECT_EQ(c.frames_junk_seconds, run_in(sparse.path, {"-F", "-p", "%u %b %S\\n"}).out);

        const run_result s = run_in(sparse.path, {"-j", "-C"});
        const run_result d = run_in(dense.path, {"-j", "-C"});
        // The music CRC verifies the frames around the hole, so its zeros are no damage; a hole
        // to the end is zero padding.
        EXPECT_EQ(0, s.status);
        EXPECT_EQ(c.verdict, test::json_field(s.out, "verdict"));
        for (const char* key : {"frames", "corrupt_frames", "duration_s", "bitrates", "problems",
                                "crc_frames", "music_crc_ok", "audio_xxh128"}) {
            EXPECT_EQ(test::json_field(d.out, key), test::json_field(s.out, key)) << key;
        }
        EXPECT_EQ("true", test::json_field(s.out, "music_crc_ok"));
        EXPECT_EQ(34u, test::json_field(d.out, "audio_xxh128").size());  // 32 digits, quoted
    }
}

// 4 GiB and 1 TiB with the frames on both sides of the hole: counts worked out from the
// fixture (80 frames twice; the hole and the zeros around it one stretch of junk; the encoder
// header counts its 79 audio frames and 16717 bytes), the time from 160 x 576 / 22050 = 4.18 s.
TEST(SparseWalk, HugeHoleIsOneStretchOfJunk) {
    for (const int64_t size : {int64_t{4} << 30, int64_t{1} << 40}) {
        SCOPED_TRACE(size);
        test::temp_dir dir;
        const std::string why =
            lay_out(dir.file("a.mp3"), size, frames_around_a_hole(size, fixture_audio()), false);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        const int64_t audio_end = size - 128;
        const std::string junk = std::to_string(audio_end - 2 * audio_bytes);

        EXPECT_EQ("160 1 4\n", run_in(dir.path, {"-F", "-p", "%u %b %S\\n"}).out);
        const run_result x = run_in(dir.path, {"-x", "-F"});
        EXPECT_EQ(0, x.status);
        EXPECT_NE(std::string::npos, x.out.find("Length:      0:04\n")) << x.out;

        const run_result c = run_in(dir.path, {"-C"});
        EXPECT_EQ(damaged_bit, c.status);
        const std::string end = std::to_string(audio_end);
        EXPECT_EQ("a.mp3: damaged\n  byte 16717: " + junk +
                      " bytes of junk before frame 81\n"
                      "  the encoder header counts 79 audio frames, the stream holds 159\n"
                      "  the encoder header counts 16717 bytes, the stream holds " +
                      end + "\n  the encoder header counts 16717 music bytes, the stream holds " +
                      end + "\n",
                  c.out);

        const run_result j = run_in(dir.path, {"-j", "-C"});
        EXPECT_EQ("160", test::json_field(j.out, "frames"));
        EXPECT_EQ("1", test::json_field(j.out, "corrupt_frames"));
        EXPECT_EQ("160", test::json_field(j.out, "crc_frames"));
        EXPECT_EQ("true", test::json_field(j.out, "music_crc_ok"));  // over the first frames only
        // The hole is junk: the same frames with a little junk between hash alike.
        test::temp_dir small;
        test::write_file(small.file("a.mp3"), test::concat({fixture_audio(), bytes(64, 0),
                                                            fixture_audio(), fixture_tag()}));
        const std::string hash = test::json_field(j.out, "audio_xxh128");
        EXPECT_EQ(34u, hash.size());
        EXPECT_EQ(test::json_field(run_in(small.path, {"-j", "-C"}).out, "audio_xxh128"), hash);
    }
}

// A format too long to print ends the run at the first report, status 5, and no later file is
// read, though the loop's reads seem to wait (which starts the readers in any other run): after
// the walk of a terabyte file with a hole, and after a file that failed to read, whose report
// is no report. A read of a later file would move its access time, set before its change time;
// where reading moves no access time that is not seen.
TEST(SparseWalk, TooLongFormatReadsNoLaterFile) {
    const int64_t size = int64_t{1} << 40;
    const std::string too_long = "%" + std::string(1000, '9') + "u";
    const std::string message = "Format modifier beginning at position 0 too long!\n";
    const std::vector<std::string> reads_wait = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                                                 "ASAN_OPTIONS=verify_asan_link_order=0",
                                                 "FAULT_READS_WAIT=1"};
    struct first_case {
        const char* name;
        std::vector<std::string> environment;
        std::string err;
    };
    const first_case cases[] = {
        {"a terabyte with a hole", reads_wait, ""},
        // Reads fail from 2^39 on: the big file's tail, never a later file's bytes.
        {"a file that failed to read",
         [&] {
             std::vector<std::string> e = reads_wait;
             e.emplace_back("FAULT_READ_AT=549755813888");
             return e;
         }(),
         "Error reading a.mp3: " + std::string(std::strerror(EIO)) + "\n"},
    };
    for (const first_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        const std::string why =
            lay_out(dir.file("a.mp3"), size, frames_around_a_hole(size, fixture_audio()), false);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        const timespec long_ago[2] = {{1000000000, 0}, {UTIME_OMIT, 0}};
        for (const char* name : {"b.mp3", "c.mp3", "d.mp3", "e.mp3", "control.mp3"}) {
            test::write_file(dir.file(name), fixture());
            ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file(name).c_str(), long_ago, 0));
        }
        const auto read_since = [&](const std::string& name) {
            struct stat st;
            return stat(dir.file(name).c_str(), &st) == 0 &&
                   st.st_atim.tv_sec != long_ago[0].tv_sec;
        };
        (void)test::read_file(dir.file("control.mp3"));
        const int reads_seen = read_since("control.mp3");

        const run_result r =
            test::run_tunelisk({"-F", "-p", too_long, "a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"},
                               {.dir = dir.path, .environment = c.environment});
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(message, r.out);
        EXPECT_EQ(c.err, r.err);
        for (const char* name : {"c.mp3", "d.mp3", "e.mp3"}) {
            EXPECT_FALSE(reads_seen && read_since(name)) << name << " was read";
        }
    }
}

}  // namespace
}  // namespace tunelisk
