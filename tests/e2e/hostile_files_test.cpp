#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/hostile_files.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;

std::string pad30(const std::string& text) {
    return text + std::string(30 - text.size(), ' ');
}

// The tag report for a tag whose artist, year and track are empty.
std::string tag_report(const std::string& title, const std::string& genre_text) {
    return "Title:   " + pad30(title) + " Track: \nArtist:  \nAlbum:   " + pad30("") +
           " Year:  \nComment: " + pad30("") + " Genre: " + genre_text + "\n";
}

std::string no_stream(const std::string& name) {
    return name + " is corrupt or is not a standard MP3 file.\n";
}

std::string no_tag(const std::string& name) {
    return name + " does not have an ID3 1.x tag.\n";
}

run_result run_in(const test::temp_dir& dir, const std::vector<std::string>& args) {
    return test::run_tunelisk(args, {.dir = dir.path});
}

// Whatever the bytes, the run ends and each file without a stream is reported as such, at both
// depths; the files that keep a tag still show it.
TEST(HostileFiles, NoStreamReportedAtEveryDepth) {
    struct tagged_case {
        const char* name;
        std::string report;
    };
    const tagged_case tagged[] = {
        {"marker_128", tag_report("", "Blues [0]")},  // genre byte 0, track byte 0
        {"tagged_129", tag_report("One", " [255]")},
        {"all_ff_tagged", tag_report("Ones", " [255]")},
    };
    test::temp_dir dir;
    for (const auto& f : test::hostile_files()) {
        if (f.has_stream) {
            continue;
        }
        test::write_file(dir.file(f.name), f.content);
        std::string out = "\n";
        std::string err = no_stream(f.name) + no_tag(f.name);
        for (const auto& t : tagged) {
            if (f.name == t.name) {
                out = "File: " + f.name + "\n" + t.report + "\n";
                err = no_stream(f.name);
            }
        }
        for (const char* depth : {"-x", "-F"}) {
            SCOPED_TRACE(f.name + " " + depth);
            run_result r = run_in(dir, {"-x", depth, f.name});
            EXPECT_EQ(2, r.status);
            EXPECT_EQ(out, r.out);
            EXPECT_EQ(err, r.err);
        }
    }
}

// Streams damaged at their end: the frames before the damage are counted, and junk after the
// last frame, or a last frame cut short by the end of the audio, is one bad frame.
TEST(HostileFiles, DamagedEndsCountedByFullScan) {
    struct count_case {
        const char* name;
        const char* counts;
        int tagged;
    };
    const count_case cases[] = {
        {"fourth_frame_cut", "3 1 \n", 0},     // 20 of its 417 bytes
        {"stray_header_at_end", "5 1 \n", 0},  // three bytes are too few for a header
        {"ff_before_tag", "6 1 Edge\n", 1},    // the 0xFF alone: the tag is never read
    };
    test::temp_dir dir;
    for (const auto& f : test::hostile_files()) {
        test::write_file(dir.file(f.name), f.content);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_result r = run_in(dir, {"-F", "-p", "%u %b %t\\n", c.name});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.counts, r.out);
        EXPECT_EQ(c.tagged ? "" : no_tag(c.name), r.err);
    }
}

// The stream starts so late that no sample after the first finds four frames; that is no
// evidence of a varying bit rate, so the constant 128 kbit/s is shown.
TEST(HostileFiles, LateStreamIsNotVariable) {
    test::temp_dir dir;
    test::write_file(dir.file("late.mp3"), test::concat({test::junk(8000), test::frames(8)}));
    run_result r = run_in(dir, {"-x", "late.mp3"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(no_tag("late.mp3"), r.err);
    // 8 frames of 417 bytes: 3336 bytes at 16000 bytes per second round to 0 seconds.
    EXPECT_EQ(
        "File: late.mp3\n"
        "Media Type:  MPEG 1.0 Layer III\n"
        "Audio:       128 KB/s, 44KHz (joint stereo)\n"
        "Emphasis:    none\n"
        "CRC:         No\n"
        "Copyright:   No\n"
        "Original:    Yes\n"
        "Padding:     No\n"
        "Length:      0:00\n"
        "\n",
        r.out);
}

// Names that are not regular files are refused without blocking or reading, and the next
// name is handled, in view mode and in edit mode.
TEST(HostileFiles, NotRegularFilesRefused) {
    test::temp_dir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder.mp3").c_str(), 0755));
    ASSERT_EQ(0, mkfifo(dir.file("pipe.mp3").c_str(), 0644));  // nobody ever writes to it
    const bytes good = test::concat({test::frames(10), test::tag_block("Next")});
    test::write_file(dir.file("good.mp3"), good);
    struct name_case {
        std::string name;
        std::string reason;
    };
    const std::string folder_hint =
        "tunelisk: to read the files under a folder: find folder.mp3 -type f -name '*.mp3' "
        "-print0 | tunelisk --files0-from=- ...\n";
    const name_case names[] = {
        {"folder.mp3", std::strerror(EISDIR) + std::string("\n") + folder_hint},
        {"pipe.mp3", "Not a regular file\n"},
        {"/dev/zero", "Not a regular file\n"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        run_result r = run_in(dir, {n.name, "good.mp3"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Error opening MP3: " + n.name + ": " + n.reason, r.err);
        EXPECT_EQ("File: good.mp3\n" + tag_report("Next", " [255]") + "\n", r.out);
    }
    run_result edit =
        run_in(dir, {"-t", "Edited", "folder.mp3", "pipe.mp3", "/dev/zero", "good.mp3"});
    EXPECT_EQ(1, edit.status);
    EXPECT_EQ("Error opening MP3: folder.mp3: " + std::string(std::strerror(EISDIR)) + "\n" +
                  folder_hint +
                  "Error opening MP3: pipe.mp3: Not a regular file\n"
                  "Error opening MP3: /dev/zero: Not a regular file\n",
              edit.err);
    EXPECT_EQ(test::concat({test::frames(10), test::tag_block("Edited")}),
              test::read_file(dir.file("good.mp3")));
}

// A sparse file of 5 GiB: frames at its start and at the points the sampled scan probes, zero
// bytes elsewhere, and a tag in its last 128 bytes.
class LargeFile : public ::testing::Test {
   protected:
    static constexpr int64_t five_gib = 5LL * 1024 * 1024 * 1024;
    test::temp_dir dir;

    // Lays out the file; false when the file system cannot hold it sparsely.
    bool make(const std::string& name, int tagged) {
        struct statvfs fs;
        if (statvfs(dir.path.c_str(), &fs) != 0 ||
            static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) < (64 << 20)) {
            return false;
        }
        int fd = open(dir.file(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, five_gib) != 0) {
            return false;
        }
        struct stat st;
        bool sparse = fstat(fd, &st) == 0 && st.st_blocks * 512 < (16 << 20);
        const int64_t audio_bytes = tagged ? five_gib - 128 : five_gib;
        const bytes run = test::frames(5);
        bool written = sparse;
        for (int k = 0; k < 4 && written; ++k) {
            written = put(fd, k * (audio_bytes / 4 + 1), run);
        }
        if (written && tagged) {
            written = put(fd, five_gib - 128, test::tag_block("Far Away"));
        }
        close(fd);
        return written;
    }

    static bool put(int fd, int64_t offset, const bytes& b) {
        return pwrite(fd, b.data(), b.size(), offset) == static_cast<ssize_t>(b.size());
    }

    int64_t size_of(const std::string& name) {
        struct stat st;
        return stat(dir.file(name).c_str(), &st) == 0 ? st.st_size : -1;
    }

    bytes bytes_at(const std::string& name, int64_t offset, size_t count) {
        bytes b(count);
        int fd = open(dir.file(name).c_str(), O_RDONLY);
        ssize_t got = fd < 0 ? -1 : pread(fd, b.data(), count, offset);
        close(fd);
        b.resize(got < 0 ? 0 : static_cast<size_t>(got));
        return b;
    }
};

TEST_F(LargeFile, ViewedMeasuredRetaggedAndCut) {
    if (!make("big.mp3", 1)) {
        GTEST_SKIP() << "no room for a sparse 5 GiB file";
    }
    run_result view = test::run_tunelisk({"big.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, view.status);
    EXPECT_EQ("File: big.mp3\n" + tag_report("Far Away", " [255]") + "\n", view.out);

    // audio 5368708992 bytes: 5242879 KiB, 12874601 frames of 417 bytes; 5368708617 bytes as
    // a float are 5368708608, over 16000 bytes a second 335544.28 s, that is 5592:24.
    run_result measured =
        test::run_tunelisk({"-p", "%k %u %S %m:%02s %r\\n", "big.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, measured.status);
    EXPECT_EQ("5242879 12874601 335544 5592:24 128\n", measured.out);
    run_result technical = test::run_tunelisk({"-x", "big.mp3"}, {.dir = dir.path});
    EXPECT_NE(std::string::npos, technical.out.find("Length:      5592:24\n")) << technical.out;

    run_result retitled = test::run_tunelisk({"-t", "Near", "big.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, retitled.status);
    EXPECT_EQ(five_gib, size_of("big.mp3"));
    EXPECT_EQ(test::tag_block("Near"), bytes_at("big.mp3", five_gib - 128, 128));
    EXPECT_EQ(test::frames(5), bytes_at("big.mp3", 0, test::frames(5).size()));

    run_result cut = test::run_tunelisk({"-d", "big.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, cut.status);
    EXPECT_EQ(five_gib - 128, size_of("big.mp3"));
}

TEST_F(LargeFile, UntaggedGetsTagAppended) {
    if (!make("bare.mp3", 0)) {
        GTEST_SKIP() << "no room for a sparse 5 GiB file";
    }
    run_result r = test::run_tunelisk({"-t", "Added", "bare.mp3"}, {.dir = dir.path});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(five_gib + 128, size_of("bare.mp3"));
    EXPECT_EQ(test::tag_block("Added"), bytes_at("bare.mp3", five_gib, 128));
    EXPECT_EQ(bytes(128, 0), bytes_at("bare.mp3", five_gib - 128, 128));
}

}  // namespace
}  // namespace tunelisk
