#include "tag/tag_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/byte_stream.h"
#include "tag/genre_table.h"

namespace tunelisk {

namespace {

//  offset  0 "TAG"   3 title   33 artist   63 album   93 year   97 comment   127 genre
//  v1.1: offset 125 (comment byte 28) is 0 and offset 126 (comment byte 29) the track
constexpr int title_at = 3;
constexpr int artist_at = 33;
constexpr int album_at = 63;
constexpr int year_at = 93;
constexpr int comment_at = 97;
constexpr int genre_at = 127;
constexpr int v11_zero_byte = 28;  // within the comment
constexpr int v11_track_byte = 29;

constexpr uint8_t marker[3] = {'T', 'A', 'G'};

// The whole field is copied, so bytes behind an early zero stay in the buffer as state.
void take_field(const uint8_t* block, int at, char* field, int width) {
    std::memcpy(field, block + at, static_cast<size_t>(width));
    field[width] = 0;
}

void put_field(uint8_t* block, int at, char* field, int width) {
    space_pad(field, width);
    std::memcpy(block + at, field, static_cast<size_t>(width));
}

void parse_tag_block(const uint8_t* block, tag_v1& tag) {
    take_field(block, title_at, tag.title, tag_text_bytes);
    take_field(block, artist_at, tag.artist, tag_text_bytes);
    take_field(block, album_at, tag.album, tag_text_bytes);
    take_field(block, year_at, tag.year, tag_year_bytes);
    take_field(block, comment_at, tag.comment, tag_text_bytes);
    if (tag.comment[v11_zero_byte] == 0) {
        tag.track = static_cast<uint8_t>(tag.comment[v11_track_byte]);
    }
    tag.genre = block[genre_at];
    trim_trailing_space(tag.title);
    trim_trailing_space(tag.artist);
    trim_trailing_space(tag.album);
    trim_trailing_space(tag.year);
    trim_trailing_space(tag.comment);
}

// Pads the record's own texts: what is written is what the record then holds.
void build_tag_block(tag_v1& tag, uint8_t* block) {
    std::memcpy(block, marker, sizeof marker);
    put_field(block, title_at, tag.title, tag_text_bytes);
    put_field(block, artist_at, tag.artist, tag_text_bytes);
    put_field(block, album_at, tag.album, tag_text_bytes);
    put_field(block, year_at, tag.year, tag_year_bytes);
    put_field(block, comment_at, tag.comment, tag_text_bytes);
    block[genre_at] = tag.genre;
    if (tag.track != 0) {
        block[comment_at + v11_zero_byte] = 0;
        block[comment_at + v11_track_byte] = tag.track;
    }
}

// The bytes the record keeps of a file's end: a tag block's, or the whole of a shorter file.
int64_t tail_bytes(int64_t size_bytes) {
    return std::min<int64_t>(size_bytes, tag_block_bytes);
}

// Reads the tail of a file of size_bytes into `to`; the count read, short of tail_bytes when the
// file shrank since its size was taken or a read failed.
int64_t read_tail(byte_stream& s, int64_t size_bytes, uint8_t* to) {
    const int64_t n = tail_bytes(size_bytes);
    (void)skip_to(s, size_bytes - n);  // never negative
    return read_bytes(s, to, n);
}

}  // namespace

void load_tag(media_file& file) {
    file.tag.genre = static_cast<uint8_t>(genre_none);
    file.size_bytes = file.audio_bytes;
    // A block cut short (the file shrank since its size was taken) is no tag, and the write
    // that checks the size will find the change.
    uint8_t* block = file.last_bytes;
    if (read_tail(*file.stream, file.size_bytes, block) != tag_block_bytes ||
        std::memcmp(block, marker, sizeof marker) != 0) {
        return;
    }
    file.audio_bytes -= tag_block_bytes;
    file.tag_found = 1;
    parse_tag_block(block, file.tag);
}

namespace {

// Locks the file, then checks it is still the one inspected: its name, size and last bytes.
// 0, -1 with errno set, or tag_file_changed.
int check_unchanged(media_file& file) {
    byte_stream& s = *file.stream;
    if (lock_stream(s) != 0) {
        return -1;
    }
    int64_t size_now = 0;
    const int named = stream_is_at(s, file.path, size_now);
    if (named <= 0 || size_now != file.size_bytes) {
        return named < 0 ? -1 : tag_file_changed;
    }
    const int64_t tail = tail_bytes(file.size_bytes);
    uint8_t now[tag_block_bytes];
    if (read_tail(s, file.size_bytes, now) != tail) {
        if (stream_error(s) != 0) {
            errno = stream_error(s);
            return -1;
        }
        return tag_file_changed;
    }
    if (std::memcmp(now, file.last_bytes, static_cast<size_t>(tail)) != 0) {
        return tag_file_changed;
    }
    return 0;
}

// After a removal of our own, what the file now holds is what a later write through the record
// must find. The record's tag_found still tells what inspection found.
int take_new_end(media_file& file) {
    file.size_bytes = file.audio_bytes;
    (void)read_tail(*file.stream, file.size_bytes, file.last_bytes);  // a miss shows as a change
    return 0;
}

}  // namespace

int store_tag(media_file& file) {
    uint8_t block[tag_block_bytes];
    build_tag_block(file.tag, block);
    byte_stream& s = *file.stream;
    if (int checked = check_unchanged(file); checked != 0) {
        return checked;
    }
    if (write_at(s, file.audio_bytes, block, tag_block_bytes) == 0) {
        // What a later write through the record must find; tag_found still tells what
        // inspection found.
        file.size_bytes = file.audio_bytes + tag_block_bytes;
        std::memcpy(file.last_bytes, block, tag_block_bytes);
        return 0;
    }
    // Half a new tag over half the old one would be a third tag nobody wrote; the write's errno
    // is the news, whatever the repair meets.
    int write_errno = errno;
    if (file.tag_found) {
        (void)write_at(s, file.audio_bytes, file.last_bytes, tag_block_bytes);
    } else {
        (void)truncate_stream(s, file.audio_bytes);
    }
    errno = write_errno;
    return -1;
}

int remove_tag(media_file& file) {
    if (!file.tag_found) {
        return 0;
    }
    if (int checked = check_unchanged(file); checked != 0) {
        return checked;
    }
    if (truncate_stream(*file.stream, file.audio_bytes) != 0) {
        return -1;
    }
    return take_new_end(file);
}

void set_track(tag_v1& tag, uint8_t track) {
    tag.track = track;
    if (track == 0) {
        space_pad(tag.comment, tag_text_bytes);
    }
}

}  // namespace tunelisk
