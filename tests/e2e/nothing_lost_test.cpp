#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/hostile_files.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;

struct named_file {
    std::string name;
    bytes content;
};

std::vector<named_file> real_files() {
    std::vector<named_file> files;
    for (const auto& entry : std::filesystem::directory_iterator(test::source_path("tests/data"))) {
        if (entry.path().extension() == ".mp3") {
            files.push_back({entry.path().filename().string(), test::read_file(entry.path())});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const named_file& a, const named_file& b) { return a.name < b.name; });
    return files;
}

bool is_posix_space(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// An old tag field as a new tag carries it on: read up to its first zero byte, trailing white
// space dropped, then filled with spaces again.
bytes carried_field(const bytes& old_tag, size_t offset, size_t width) {
    if (old_tag.empty()) {
        return bytes(width, ' ');
    }
    bytes text(old_tag.begin() + static_cast<std::ptrdiff_t>(offset),
               old_tag.begin() + static_cast<std::ptrdiff_t>(offset + width));
    text.resize(static_cast<size_t>(std::find(text.begin(), text.end(), 0) - text.begin()));
    while (!text.empty() && is_posix_space(text.back())) {
        text.pop_back();
    }
    text.resize(width, ' ');
    return text;
}

bytes slice(const bytes& b, size_t from, size_t count) {
    return bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Edits, then removes, the tag of one file: the audio bytes before the tag never change, the
// size moves by exactly 0 or 128, and the fields not edited are carried over.
void edit_and_remove(const test::temp_dir& dir, const named_file& f) {
    SCOPED_TRACE(f.name);
    const bytes& original = f.content;
    const bool tagged = test::has_tag_block(original);
    const size_t audio_bytes = original.size() - (tagged ? 128 : 0);
    const bytes audio = slice(original, 0, audio_bytes);
    const bytes old_tag = tagged ? slice(original, audio_bytes, 128) : bytes{};
    test::write_file(dir.file(f.name), original);

    run_result edit = test::run_tunelisk(
        {"-f", "-t", "Nothing Lost", "-n", "7", "-c", "kept", "-g", "Rock", f.name},
        {.dir = dir.path});
    EXPECT_EQ(0, edit.status) << edit.err;
    bytes edited = test::read_file(dir.file(f.name));
    ASSERT_EQ(audio_bytes + 128, edited.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), edited.begin()));
    bytes want_tag = test::tag_block("Nothing Lost", "", "", "", "kept", 7, 17);
    std::copy_n(carried_field(old_tag, 33, 30).begin(), 30, want_tag.begin() + 33);  // artist
    std::copy_n(carried_field(old_tag, 63, 30).begin(), 30, want_tag.begin() + 63);  // album
    std::copy_n(carried_field(old_tag, 93, 4).begin(), 4, want_tag.begin() + 93);    // year
    EXPECT_EQ(want_tag, slice(edited, audio_bytes, 128));

    // Removal needs no -f: a file without a stream still loses its tag.
    run_result removed = test::run_tunelisk({"-d", f.name}, {.dir = dir.path});
    EXPECT_EQ(0, removed.status & ~2) << removed.err;
    EXPECT_EQ(audio, test::read_file(dir.file(f.name)));

    run_result again = test::run_tunelisk({"-f", "-d", f.name}, {.dir = dir.path});
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ(audio, test::read_file(dir.file(f.name)));
}

TEST(NothingLost, RealFilesKeepTheirAudio) {
    std::vector<named_file> files = real_files();
    if (files.empty()) {
        GTEST_SKIP() << "no encoder files under tests/data";
    }
    test::temp_dir dir;
    for (const auto& f : files) {
        edit_and_remove(dir, f);
    }
}

TEST(NothingLost, HostileFilesKeepTheirBytesUnderForce) {
    test::temp_dir dir;
    for (const auto& h : test::hostile_files()) {
        edit_and_remove(dir, {h.name, h.content});
    }
}

// An append that the file system refuses, at once or after part of the tag, is reported and
// leaves the file as it was; the file-size limit's signal does not end the run.
TEST(NothingLost, RefusedAppendLeavesTheFileAlone) {
    const bytes audio = test::frames(10);
    const bytes tagged = test::concat({test::frames(4), test::tag_block("Old")});
    const int64_t size = static_cast<int64_t>(audio.size());
    test::temp_dir dir;
    for (int64_t limit : {size, size + 50}) {
        SCOPED_TRACE(limit);
        test::write_file(dir.file("song.mp3"), audio);
        test::write_file(dir.file("next.mp3"), tagged);
        run_result r =
            test::run_tunelisk({"-t", "Too Big", "song.mp3", "next.mp3"},
                               {.dir = dir.path, .file_size_limit = limit, .ignore_sigxfsz = 0});
        EXPECT_EQ(16, r.status);
        EXPECT_EQ("Error writing ID3 tag to song.mp3: " + std::string(std::strerror(EFBIG)) + "\n",
                  r.err);
        EXPECT_EQ(audio, test::read_file(dir.file("song.mp3")));
        EXPECT_EQ(test::concat({test::frames(4), test::tag_block("Too Big")}),
                  test::read_file(dir.file("next.mp3")));
    }
}

}  // namespace
}  // namespace tunelisk
