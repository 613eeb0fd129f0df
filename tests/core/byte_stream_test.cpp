#include "core/byte_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;

bytes counting(int n) {
    bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    return b;
}

// The same reads and skips on a memory stream and on a file stream give the same bytes,
// including skips that cross the buffer's edge and reads at the end.
TEST(ByteStream, FileAndMemoryAgree) {
    bytes content = counting(3 * static_cast<int>(stream_buffer_bytes) + 1000);
    test::temp_dir dir;
    test::write_file(dir.file("f"), content);
    byte_stream file;
    ASSERT_EQ(0, open_file_stream(file, dir.file("f").c_str(), 0));
    byte_stream mem;
    open_memory_stream(mem, content);
    EXPECT_EQ(static_cast<int64_t>(content.size()), stream_size(file));
    const int64_t offsets[] = {0, 1, 16383, 16384, 100000, stream_buffer_bytes - 2,
                               2 * stream_buffer_bytes + 5, 10, static_cast<int64_t>(content.size()) - 3};
    for (int64_t at : offsets) {
        SCOPED_TRACE(at);
        ASSERT_EQ(0, skip_to(file, at));
        ASSERT_EQ(0, skip_to(mem, at));
        uint8_t a[8] = {};
        uint8_t b[8] = {};
        EXPECT_EQ(read_bytes(mem, b, 8), read_bytes(file, a, 8));
        EXPECT_EQ(0, memcmp(a, b, 8));
        EXPECT_EQ(position(mem), position(file));
        EXPECT_EQ(next_byte(mem), next_byte(file));
    }
    EXPECT_EQ(end_of_stream, next_byte(file));
    EXPECT_TRUE(at_end(file));
    EXPECT_EQ(0, close_stream(file));
}

TEST(ByteStream, WalkWithSkipsReadsEveryByteOnce) {
    bytes content = counting(2 * static_cast<int>(stream_buffer_bytes) + 77);
    test::temp_dir dir;
    test::write_file(dir.file("f"), content);
    byte_stream s;
    ASSERT_EQ(0, open_file_stream(s, dir.file("f").c_str(), 0));
    size_t at = 0;
    while (at < content.size()) {
        int b = next_byte(s);
        ASSERT_EQ(content[at], b) << at;
        at += 1 + at % 413;
        ASSERT_EQ(0, skip_forward(s, static_cast<int64_t>(at % 413)));
        at = static_cast<size_t>(position(s));
    }
    EXPECT_EQ(end_of_stream, next_byte(s));
    (void)close_stream(s);
}

// The byte search stops on the first match wherever the buffer's edges fall, and a failed search
// leaves the stream at the end, as reading byte by byte would.
TEST(ByteStream, SkipToByteFindsTheFirstMatch) {
    const int64_t size = 2 * stream_buffer_bytes + 100;
    const int64_t marks[] = {
        0, 4095, 4096, 16383, stream_buffer_bytes - 1, stream_buffer_bytes + 16383, size - 1};
    test::temp_dir dir;
    for (int64_t mark : marks) {
        SCOPED_TRACE(mark);
        bytes content(static_cast<size_t>(size), 0x41);
        content[static_cast<size_t>(mark)] = 0xFF;
        test::write_file(dir.file("f"), content);
        byte_stream file;
        ASSERT_EQ(0, open_file_stream(file, dir.file("f").c_str(), 0));
        byte_stream mem;
        open_memory_stream(mem, content);
        for (byte_stream* s : {&file, &mem}) {
            EXPECT_EQ(1, skip_to_byte(*s, 0xFF));
            EXPECT_EQ(mark, position(*s));
            EXPECT_EQ(0xFF, next_byte(*s));
            EXPECT_EQ(0, skip_to_byte(*s, 0xFF));
            EXPECT_EQ(size, position(*s));
            EXPECT_EQ(end_of_stream, next_byte(*s));
        }
        EXPECT_EQ(0, close_stream(file));
    }
}

TEST(ByteStream, WritesAndTruncatesThroughFileAndMemory) {
    test::temp_dir dir;
    test::write_file(dir.file("f"), bytes{1, 2, 3, 4});
    byte_stream s;
    ASSERT_EQ(0, open_file_stream(s, dir.file("f").c_str(), 1));
    EXPECT_EQ(1, next_byte(s));
    const uint8_t add[] = {9, 9};
    EXPECT_EQ(0, write_at(s, 4, add, 2));
    EXPECT_EQ(2, next_byte(s));  // the read position survives the write
    EXPECT_EQ(6, stream_size(s));
    EXPECT_EQ(0, truncate_stream(s, 3));
    EXPECT_EQ(0, close_stream(s));
    EXPECT_EQ((bytes{1, 2, 3}), test::read_file(dir.file("f")));

    bytes mem = {1, 2};
    open_memory_stream(s, mem);
    EXPECT_EQ(0, write_at(s, 1, add, 2));
    EXPECT_EQ((bytes{1, 9, 9}), mem);
    EXPECT_EQ(0, truncate_stream(s, 1));
    EXPECT_EQ((bytes{1}), mem);
}

TEST(ByteStream, RefusesWhatIsNotARegularFile) {
    test::temp_dir dir;
    byte_stream s;
    EXPECT_EQ(-1, open_file_stream(s, dir.path.c_str(), 0));
    EXPECT_EQ(EISDIR, errno);
    EXPECT_EQ(not_regular_file, open_file_stream(s, "/dev/zero", 0));
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(not_regular_file, open_file_stream(s, fifo.c_str(), 0));  // no writer needed
    EXPECT_EQ(-1, open_file_stream(s, dir.file("missing").c_str(), 0));
    EXPECT_EQ(ENOENT, errno);
}

}  // namespace
}  // namespace tunelisk
