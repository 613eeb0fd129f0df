#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tunelisk {

constexpr int end_of_stream = -1;
constexpr int64_t stream_buffer_bytes = int64_t{256} * 1024;
// A seek starts with a small read so that probing a file at a few points stays cheap;
// reading on doubles it up to the whole buffer. Inspection reads a file's tail in one of them.
constexpr int64_t first_read_bytes = int64_t{4} * 1024;

// Something that must see every byte of a range once, in order, as a stream passes it: a check
// that sums the whole audio. While a stream has one, a skip forward past its buffer reads on
// through the bytes skipped, and each buffer is shown to the watch before it is replaced. A hole
// that pass_hole steps over is shown as its count of zero bytes, never read.
struct byte_watch {
    void (*see)(byte_watch& w, const uint8_t* bytes, int64_t n);
    void (*see_zeros)(byte_watch& w, int64_t n) = nullptr;  // null: holes are read through
    int64_t seen_to;  // the bytes of the range before it were seen
    int64_t until;    // the range's end
};

// The open file's access and modification times, to be set back after a write.
struct stream_times {
    timespec access;
    timespec modification;
};

// Buffered reads over a file descriptor, or over bytes in memory, with 64-bit positions. Both go
// through the same buffer, so small in-memory inputs meet every edge a large file meets.
// A skip that lands inside the buffer only moves an index: the full scan skips every frame
// body, and a system call per skip would cost several times the whole read.
struct byte_stream {
    int fd = -1;
    std::vector<uint8_t>* memory = nullptr;  // the bytes of a memory stream, written in place
    const uint8_t* data = nullptr;           // the buffer
    int64_t data_start = 0;                  // stream offset of data[0]
    int64_t data_fill = 0;                   // valid bytes at data
    int64_t index = 0;                       // read position within data (may pass data_fill)
    int64_t next_read_bytes = 0;             // grows while reading on, so a probe reads little
    int64_t buffer_bytes = 0;                // size of buffer
    int read_errno = 0;                      // the first read error; reads then end the stream
    std::unique_ptr<uint8_t[]> buffer;       // kept across files so a run allocates it once
    // When set and nonzero, reads end the stream with ECANCELED: a run that ended stops its
    // readers.
    const std::atomic<int>* abandon = nullptr;
    byte_watch* watch = nullptr;  // set only while a check walks the stream
    // Its user's longest step, a frame for a scan: a skip past the buffer's end by no more than
    // this reads on at the grown size; a longer one is a seek and starts small again.
    int64_t longest_step_bytes = 0;
    // What the open's fstat said, so that nothing asks again: the size, the file's identity and
    // its times before any read.
    int64_t open_size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    stream_times open_times = {};
    timespec open_change_time = {};
    // 0 when the open's block count covers the size, as in a file without holes; a rare file
    // with blocks beyond its end and a hole too is then read through, as it always could be.
    int may_hold_holes = 0;
    // While set, reads first ask the kernel not to wait for the device (RWF_NOWAIT); the first
    // read that would wait, or that cannot be asked so, sets read_waited and ends the asking. Both
    // outlive the files the stream is opened on.
    int probe_waits = 0;
    int read_waited = 0;

    byte_stream() = default;
    byte_stream(const byte_stream&) = delete;
    byte_stream& operator=(const byte_stream&) = delete;
    ~byte_stream();  // closes the descriptor; a caller that wrote checks close_stream instead
};

constexpr int not_regular_file = -2;
// 0; -1 with errno set; or not_regular_file for a FIFO, device or socket, refused without
// blocking or reading. A directory gives -1 with EISDIR. Never creates or shortens a file.
// A writable stream is opened for writing only once a read-only descriptor of the name has shown
// a regular file, and from that descriptor, so that a device is never opened read-write. A
// descriptor the stream held is closed first. Reads go through a buffer of buffer_bytes; when it
// cannot be had, -1 with errno ENOMEM and nothing opened.
int open_file_stream(byte_stream& s, const char* path, int writable,
                     int64_t buffer_bytes = stream_buffer_bytes);
// 0, or -1 with errno set; the stream is closed either way.
int close_stream(byte_stream& s);
// A stream over `bytes`, read through a buffer of buffer_bytes; writes change and extend the
// vector. 0, or -1 with errno ENOMEM when the buffer cannot be had.
int open_memory_stream(byte_stream& s, std::vector<uint8_t>& bytes,
                       int64_t buffer_bytes = stream_buffer_bytes);

int next_byte(byte_stream& s);  // 0..255, or end_of_stream
// Moves to the next byte equal to value: 1 standing on it, or 0 at the end of the stream.
int skip_to_byte(byte_stream& s, uint8_t value);
int64_t read_bytes(byte_stream& s, uint8_t* to, int64_t n);  // the number actually read
int skip_to(byte_stream& s, int64_t offset);                 // 0, or -1 on a negative offset
int skip_forward(byte_stream& s, int64_t count);             // skip_to(position + count)
int64_t position(const byte_stream& s);
// The bytes already buffered from the position on, in place, and their count (0 when a read is
// due); nothing is read or consumed. A scan walks them and then moves on with skip_forward.
inline int64_t buffered_bytes(const byte_stream& s, const uint8_t*& bytes) {
    bytes = s.data + s.index;
    return s.index < s.data_fill ? s.data_fill - s.index : 0;
}
// Where a walk through junk has used up the buffer: in a file that may hold holes, moves on to
// the next data, or to `limit` when the hole runs there, as a read would pass the hole's zeros.
// The count of bytes passed; 0 with nothing asked of the file system when the file has no holes.
int64_t pass_hole(byte_stream& s, int64_t limit);
// Shows the watch the buffered bytes before offset that it has not seen, so that it can tell
// them from what follows: a walk that found junk there.
void show_watch_to(byte_stream& s, int64_t offset);
// Shows the watch the rest of its range, reading on to its end: after the walk, whose last skip
// may have passed bytes it did not read. The stream is left at the range's end.
void finish_watch(byte_stream& s);
// Tells the kernel that the file is read in order from here on; only a hint.
void hint_sequential(byte_stream& s);
// The errno of a read that failed (which then read as the end of the stream), or 0.
int stream_error(const byte_stream& s);

// The size the file system reports now, or -1 with errno set.
int64_t stream_size(const byte_stream& s);
// The size when the file was opened (a memory stream's size now).
int64_t size_at_open(const byte_stream& s);
// Writes all n bytes at offset; 0, or -1 with errno set. The read buffer is dropped.
int write_at(byte_stream& s, int64_t offset, const uint8_t* from, int64_t n);
// 0, or -1 with errno set.
int truncate_stream(byte_stream& s, int64_t length);
// Takes an exclusive flock on the open file, held until the stream is closed, waiting a few
// seconds at most for another holder; then drops the buffer, so that reads see the file as it is
// now. 0, or -1 with errno set. A memory stream has nothing to lock.
int lock_stream(byte_stream& s);
// A descriptor of the open file that outlives the stream, so that its data can be flushed to
// storage after the stream is closed; the stream's lock is released, as its close would release
// it. -1 with errno set, or -1 with errno 0 for a memory stream.
int keep_descriptor(byte_stream& s);
// Puts the data written through the stream on storage, with with_times the file's times too;
// 0, or -1 with errno set. A memory stream has nothing to flush.
int sync_stream(byte_stream& s, int with_times);
// 1 when path names the stream's open file (same device and inode), or the stream is in memory,
// with size_bytes its size now; 0 when path names another file or nothing, or -1 with errno set.
int stream_is_at(const byte_stream& s, const char* path, int64_t& size_bytes);

// The times when the file was opened: 0, or -1 with errno set. A memory stream has none: its
// times read as zero.
int read_stream_times(const byte_stream& s, stream_times& times);
// Sets the open file's times; 0, or -1 with errno set. A memory stream has nothing to set.
int set_stream_times(byte_stream& s, const stream_times& times);

}  // namespace tunelisk
