#include "core/byte_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int64_t offsets[] = {0,
                               1,
                               16383,
                               16384,
                               100000,
                               stream_buffer_bytes - 2,
                               2 * stream_buffer_bytes + 5,
                               10,
                               static_cast<int64_t>(content.size()) - 3};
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

// A skip past the buffer's end by no more than the user's longest step reads on at the grown
// size; a longer one, or any with no step set, starts small again as a seek does.
TEST(ByteStream, ShortSkipPastTheBufferReadsOnAtTheGrownSize) {
    bytes content = counting(100000);
    const struct {
        int64_t step, past_end, next_fill;
    } cases[] = {
        {1441, 1, 2 * first_read_bytes},
        {1441, 1441, 2 * first_read_bytes},
        {1441, 1442, first_read_bytes},
        {0, 1, first_read_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.past_end);
        byte_stream s;
        open_memory_stream(s, content);
        s.longest_step_bytes = c.step;
        ASSERT_NE(end_of_stream, next_byte(s));
        ASSERT_EQ(first_read_bytes, s.data_fill);
        ASSERT_EQ(0, skip_to(s, first_read_bytes + c.past_end));
        const int64_t at = position(s);
        ASSERT_EQ(content[static_cast<size_t>(at)], next_byte(s));
        EXPECT_EQ(c.next_fill, s.data_fill);
    }
}

struct copying_watch : byte_watch {
    bytes seen;
};

void copy_seen(byte_watch& w, const uint8_t* b, int64_t n) {
    auto& c = static_cast<copying_watch&>(w);
    EXPECT_EQ(static_cast<int64_t>(c.seen.size()) + 100, w.seen_to);  // in order, no gap
    c.seen.insert(c.seen.end(), b, b + n);
}

// A watch over bytes 100 to size - 50 sees each of them once, in order, however the walk skips:
// forward past the buffer by less and more than a buffer, back out of it, and on to the end.
TEST(ByteStream, WatchSeesEveryByteOfItsRangeOnce) {
    bytes content = counting(200000);
    const int64_t until = static_cast<int64_t>(content.size()) - 50;
    for (const int64_t buffer :
         {int64_t{1}, int64_t{7}, int64_t{64}, int64_t{4096}, stream_buffer_bytes}) {
        SCOPED_TRACE(buffer);
        byte_stream s;
        open_memory_stream(s, content, buffer);
        ASSERT_EQ(0, skip_to(s, 100));
        copying_watch w;
        w.see = copy_seen;
        w.seen_to = 100;
        w.until = until;
        s.watch = &w;
        int64_t at = 100;
        for (int step = 0; at < until - 3000; ++step) {
            ASSERT_EQ(content[static_cast<size_t>(at)], next_byte(s)) << at;
            const int64_t skip = step % 5 == 4 ? 1500 : step % 3 * 97;
            ASSERT_EQ(0, skip_forward(s, skip));
            if (step % 7 == 6) {  // a step back, as a look ahead returns
                ASSERT_EQ(0, skip_to(s, position(s) - 60));
            }
            at = position(s);
        }
        finish_watch(s);
        s.watch = nullptr;
        EXPECT_EQ(bytes(content.begin() + 100, content.begin() + until), w.seen);
    }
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

// Tiny buffers put every read, skip and search across a buffer edge; the bytes read must be the
// vector's own, whatever the buffer's size.
TEST(ByteStream, SmallBuffersGiveTheSameBytes) {
    bytes content(300);
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<uint8_t>(i % 251);  // no 0xFF but the two below
    }
    content[150] = 0xFF;
    content[151] = 0xFF;
    for (int64_t buffer_bytes : {1, 2, 3, 4, 5, 7, 64, 299, 300, 301}) {
        SCOPED_TRACE(buffer_bytes);
        byte_stream s;
        open_memory_stream(s, content, buffer_bytes);
        EXPECT_EQ(content[0], next_byte(s));
        ASSERT_EQ(0, skip_to(s, 0));  // back inside the window
        EXPECT_EQ(content[0], next_byte(s));
        uint8_t got[40] = {};
        ASSERT_EQ(40, read_bytes(s, got, 40));
        EXPECT_EQ(0, memcmp(got, content.data() + 1, 40));
        ASSERT_EQ(0, skip_forward(s, 9));  // to 50
        EXPECT_EQ(content[50], next_byte(s));
        ASSERT_EQ(1, skip_to_byte(s, 0xFF));
        EXPECT_EQ(150, position(s));
        ASSERT_EQ(0, skip_forward(s, 1));
        ASSERT_EQ(1, skip_to_byte(s, 0xFF));  // standing on a match finds it
        EXPECT_EQ(151, position(s));
        ASSERT_EQ(0, skip_to(s, 20));  // back, before the window
        EXPECT_EQ(content[20], next_byte(s));
        ASSERT_EQ(0, skip_to(s, 295));
        EXPECT_EQ(5, read_bytes(s, got, 40));  // cut short by the end
        EXPECT_EQ(0, memcmp(got, content.data() + 295, 5));
        EXPECT_EQ(end_of_stream, next_byte(s));
        EXPECT_EQ(300, position(s));
        ASSERT_EQ(0, skip_to(s, 400));  // past the end reads as the end
        EXPECT_EQ(end_of_stream, next_byte(s));
        EXPECT_EQ(0, stream_error(s));
    }
}

// A failed read ends the stream where it happened and is kept for the caller to ask about; the
// next file starts clean.
TEST(ByteStream, ReadErrorIsCarriedNotTakenForTheEnd) {
    bytes content = counting(10000);
    test::temp_dir dir;
    test::write_file(dir.file("f"), content);
    byte_stream s;
    ASSERT_EQ(0, open_file_stream(s, dir.file("f").c_str(), 0));
    EXPECT_EQ(content[0], next_byte(s));  // the first read takes 4096 bytes
    int pipe_ends[2];
    ASSERT_EQ(0, pipe(pipe_ends));
    ASSERT_EQ(s.fd, dup2(pipe_ends[0], s.fd));  // pread on a pipe fails with ESPIPE
    ASSERT_EQ(0, skip_to(s, 4000));
    uint8_t got[200];
    EXPECT_EQ(96, read_bytes(s, got, 200));  // what the buffer held, then the failure
    EXPECT_EQ(ESPIPE, stream_error(s));
    EXPECT_EQ(end_of_stream, next_byte(s));
    ASSERT_EQ(0, skip_to(s, 0));  // no read is tried after a failure, anywhere
    EXPECT_EQ(0, skip_to_byte(s, content[0]));
    EXPECT_EQ(end_of_stream, next_byte(s));
    EXPECT_EQ(ESPIPE, stream_error(s));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    ASSERT_EQ(0, open_file_stream(s, dir.file("f").c_str(), 0));
    EXPECT_EQ(0, stream_error(s));
    ASSERT_EQ(0, skip_to(s, 9999));
    EXPECT_EQ(content[9999], next_byte(s));
}

// A buffer that cannot be had fails the open with ENOMEM, opens nothing, and throws nothing;
// the stream opens again once the buffer can be had.
TEST(ByteStream, BufferThatCannotBeHadFailsTheOpen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation";
#endif
    const int64_t too_large = int64_t{1} << 60;
    bytes content = counting(100);
    test::temp_dir dir;
    test::write_file(dir.file("f"), content);
    byte_stream s;
    errno = 0;
    EXPECT_EQ(-1, open_file_stream(s, dir.file("f").c_str(), 1, too_large));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(-1, s.fd);
    errno = 0;
    EXPECT_EQ(-1, open_memory_stream(s, content, too_large));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(end_of_stream, next_byte(s));
    ASSERT_EQ(0, open_file_stream(s, dir.file("f").c_str(), 0));
    ASSERT_EQ(0, skip_to(s, 99));
    EXPECT_EQ(content[99], next_byte(s));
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

// Only a file whose blocks fall short of its size is searched with the file system's help; a
// search through the hole still stops on the first byte after it.
TEST(ByteStream, OnlyAFileWithAHoleIsAskedWhereDataStarts) {
    test::temp_dir dir;
    const int64_t hole = int64_t{1} << 30;
    const bytes data = {0x41, 0xFF, 0x42};
    const int fd = open(dir.file("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, pwrite(fd, data.data(), data.size(), static_cast<off_t>(hole)));
    ASSERT_EQ(0, close(fd));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("sparse").c_str(), &st));
    if (st.st_blocks * 512 >= st.st_size) {
        GTEST_SKIP() << "this file system keeps no holes";
    }
    test::write_file(dir.file("dense"), data);
    byte_stream sparse;
    ASSERT_EQ(0, open_file_stream(sparse, dir.file("sparse").c_str(), 0));
    EXPECT_EQ(1, sparse.may_hold_holes);
    EXPECT_EQ(1, skip_to_byte(sparse, 0xFF));
    EXPECT_EQ(hole + 1, position(sparse));
    byte_stream dense;
    ASSERT_EQ(0, open_file_stream(dense, dir.file("dense").c_str(), 0));
    EXPECT_EQ(0, dense.may_hold_holes);
    EXPECT_EQ(1, skip_to_byte(dense, 0xFF));
    EXPECT_EQ(1, position(dense));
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
