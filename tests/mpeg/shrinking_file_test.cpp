#include <gtest/gtest.h>
#include <unistd.h>

#include "core/byte_stream.h"
#include "core/records.h"
#include "mpeg/stream_scan.h"
#include "support/fixtures.h"
#include "support/frame_walk.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;

// The file is cut while the stream stands at its first frame, past what the buffer holds.
TEST(ShrinkingFile, FileTruncatedDuringTheWalk) {
    const int frame_count = 2500;   // 417 bytes each: about 1 MB, several buffers
    const int64_t cut_at = 100000;  // 239 whole frames and 337 bytes of the 240th
    test::temp_dir dir;
    test::write_file(dir.file("shrinking.mp3"), test::frames(frame_count));
    byte_stream s;
    ASSERT_EQ(0, open_file_stream(s, dir.file("shrinking.mp3").c_str(), 0));
    media_file file = fresh_media_file();
    file.path = "shrinking.mp3";
    file.stream = &s;
    file.audio_bytes = stream_size(s);
    file.audio_end = file.audio_bytes;
    ASSERT_EQ(1, find_stream_start(file, 0));
    ASSERT_EQ(0, truncate(dir.file("shrinking.mp3").c_str(), cut_at));
    int64_t counted = test::walk_frames(file);
    EXPECT_GE(counted, 239);
    EXPECT_LE(counted, 240);
    EXPECT_LE(file.bad_frame_count, 1);
    EXPECT_EQ(0, close_stream(s));
}

}  // namespace
}  // namespace tunelisk
