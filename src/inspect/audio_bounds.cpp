#include "inspect/audio_bounds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ascii_case.h"
#include "core/byte_stream.h"
#include "mpeg/gain_undo.h"
#include "tag/id3v2_tag.h"

namespace tunelisk {

namespace {

int same_bytes(const uint8_t* at, const char* text) {
    return std::memcmp(at, text, std::strlen(text)) == 0;
}

// 1 when all n bytes at offset were read into `to`.
int read_at(byte_stream& s, int64_t offset, uint8_t* to, int64_t n) {
    return skip_to(s, offset) == 0 && read_bytes(s, to, n) == n;
}

// APEv2 footer: "APETAGEX", version, size of the items and footer, item count, flags, reserved;
// all little-endian. Flag bit 31 says a 32-byte header precedes the items.
constexpr int ape_footer_bytes = 32;

int64_t little_endian_32(const uint8_t* b) {
    return static_cast<int64_t>(b[0]) | static_cast<int64_t>(b[1]) << 8 |
           static_cast<int64_t>(b[2]) << 16 | static_cast<int64_t>(b[3]) << 24;
}

// The start of an APEv2 tag ending at end, or -1, with its footer.
int64_t ape_tag_start(byte_stream& s, int64_t end, uint8_t (&footer)[ape_footer_bytes]) {
    if (end < ape_footer_bytes || !read_at(s, end - ape_footer_bytes, footer, ape_footer_bytes) ||
        !same_bytes(footer, "APETAGEX")) {
        return -1;
    }
    int64_t size = little_endian_32(footer + 12);
    if (footer[23] & 0x80) {
        size += ape_footer_bytes;
    }
    return size >= ape_footer_bytes && size <= end ? end - size : -1;
}

// The items of an APEv2 tag run from its size field's start to the footer; mp3gain's undo
// record is the item MP3GAIN_UNDO. Each item is read through a window that holds its value
// size, flags and key, and the record's value.
constexpr int64_t ape_item_window = ape_item_head_bytes + ape_key_most + 1 + 64;

// A tag of more items than this is not searched further.
constexpr int64_t most_ape_items = 1024;

void read_gain_record(media_file& file, int64_t tag_end,
                      const uint8_t (&footer)[ape_footer_bytes]) {
    byte_stream& s = *file.stream;
    const int64_t items_end = tag_end - ape_footer_bytes;
    int64_t at = tag_end - little_endian_32(footer + 12);
    const int64_t items = std::min(little_endian_32(footer + 16), most_ape_items);
    uint8_t window[ape_item_window];
    for (int64_t n = 0; n < items && at < items_end; ++n) {
        const int64_t room = items_end - at;
        const int64_t want = room < ape_item_window ? room : ape_item_window;
        ape_item item;
        if (!read_at(s, at, window, want) || read_ape_item(window, want, room, item) != 0) {
            return;
        }
        if (same_key(item, "MP3GAIN_UNDO")) {
            if (item.value_at + item.value_bytes <= want) {
                (void)parse_gain_undo(reinterpret_cast<const char*>(window + item.value_at),
                                      static_cast<size_t>(item.value_bytes), &file.gain);
            }
            return;
        }
        at += item.item_bytes;
    }
}

// Lyrics3 v2 ends in six decimal digits and "LYRICS200"; the digits count the bytes from
// "LYRICSBEGIN" up to them.
constexpr int lyrics_end_bytes = 15;
constexpr int lyrics_begin_bytes = 11;

// The start of a Lyrics3 v2 block ending at end, or -1.
int64_t lyrics3_start(byte_stream& s, int64_t end) {
    uint8_t tail[lyrics_end_bytes];
    if (end < lyrics_end_bytes || !read_at(s, end - lyrics_end_bytes, tail, lyrics_end_bytes) ||
        !same_bytes(tail + 6, "LYRICS200")) {
        return -1;
    }
    int64_t size = 0;
    for (int i = 0; i < 6; ++i) {
        if (tail[i] < '0' || tail[i] > '9') {
            return -1;
        }
        size = size * 10 + (tail[i] - '0');
    }
    const int64_t start = end - lyrics_end_bytes - size;
    uint8_t begin[lyrics_begin_bytes];
    if (size < lyrics_begin_bytes || start < 0 || !read_at(s, start, begin, lyrics_begin_bytes) ||
        !same_bytes(begin, "LYRICSBEGIN")) {
        return -1;
    }
    return start;
}

// ID3v2 header: "ID3", version, revision, flags, then a 28-bit size in four 7-bit bytes that
// counts what follows the header, less a 10-byte footer (flag 0x10).
constexpr int id3v2_header_bytes = 10;

// The bytes of the ID3v2 tag at offset, header and footer included, or 0; version its major one.
int64_t id3v2_tag_bytes(byte_stream& s, int64_t offset, int& version) {
    uint8_t h[id3v2_header_bytes];
    if (!read_at(s, offset, h, id3v2_header_bytes) || !same_bytes(h, "ID3") || h[3] == 0xFF ||
        h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return 0;
    }
    version = h[3];
    const int64_t size = int64_t{h[6]} << 21 | int64_t{h[7]} << 14 | int64_t{h[8]} << 7 | h[9];
    return id3v2_header_bytes + size + ((h[5] & 0x10) ? id3v2_header_bytes : 0);
}

// An APEv2 header is laid out as the footer, with flag bit 29 set; its size counts the items and
// the footer but not the header itself.
// The bytes of the APEv2 tag whose header is at offset, or 0.
int64_t ape_header_tag_bytes(byte_stream& s, int64_t offset) {
    uint8_t h[ape_footer_bytes];
    if (!read_at(s, offset, h, ape_footer_bytes) || !same_bytes(h, "APETAGEX") ||
        (h[23] & 0x20) == 0) {
        return 0;
    }
    const int64_t size = little_endian_32(h + 12);
    return size >= ape_footer_bytes ? ape_footer_bytes + size : 0;
}

// The extended block that some taggers put right before an ID3 v1 tag: "TAG+" and 223 bytes.
constexpr int tag_plus_block_bytes = 227;

// Tags in front beyond this many are left to the search for the first frame, so that a file of
// tiny tags costs no more than its junk would.
constexpr int most_front_tags = 32;

}  // namespace

int read_ape_item(const uint8_t* bytes, int64_t held, int64_t room, ape_item& item) {
    item = ape_item{};
    if (held > room || held < ape_item_head_bytes + 2) {
        return -1;
    }
    const int64_t value_bytes = little_endian_32(bytes);
    const int64_t key_most = std::min<int64_t>(held - ape_item_head_bytes, ape_key_most + 1);
    const uint8_t* key = bytes + ape_item_head_bytes;
    const void* end = std::memchr(key, 0, static_cast<size_t>(key_most));
    if (end == nullptr) {
        return -1;
    }
    const int64_t key_bytes = static_cast<const uint8_t*>(end) - key;
    const int64_t value_at = ape_item_head_bytes + key_bytes + 1;
    if (key_bytes == 0 || value_bytes > room - value_at) {
        return -1;
    }
    item.key = key;
    item.key_bytes = static_cast<int>(key_bytes);
    item.value_at = value_at;
    item.value_bytes = value_bytes;
    item.item_bytes = value_at + value_bytes;
    return 0;
}

int same_key(const ape_item& item, const char* key) {
    return equal_ignoring_case(reinterpret_cast<const char*>(item.key),
                               static_cast<size_t>(item.key_bytes), key);
}

int64_t find_audio_end(media_file& file) {
    byte_stream& s = *file.stream;
    int64_t end = file.audio_bytes;
    // Without the ID3 v1 tag after it, the same bytes are no such block.
    if (file.tag_found && end >= tag_plus_block_bytes) {
        uint8_t marker[4];
        if (read_at(s, end - tag_plus_block_bytes, marker, sizeof marker) &&
            same_bytes(marker, "TAG+")) {
            file.tag_plus_bytes = tag_plus_block_bytes;
            end -= tag_plus_block_bytes;
        }
    }
    int ape_seen = 0;
    int lyrics_seen = 0;
    // Each kind at most once, in either order.
    for (int round = 0; round < 2; ++round) {
        uint8_t footer[ape_footer_bytes];
        int64_t start = ape_seen ? -1 : ape_tag_start(s, end, footer);
        if (start >= 0) {
            ape_seen = 1;
            file.ape_bytes = end - start;
            read_gain_record(file, end, footer);
        } else if (!lyrics_seen && (start = lyrics3_start(s, end)) >= 0) {
            lyrics_seen = 1;
            file.lyrics3_bytes = end - start;
        } else {
            break;
        }
        end = start;
    }
    return end;
}

int64_t skip_front_tags(media_file& file) {
    byte_stream& s = *file.stream;
    int64_t offset = 0;
    int64_t id3v2 = 0;
    for (int n = 0; n < most_front_tags; ++n) {
        int version = 0;
        const int64_t id3v2_length = id3v2_tag_bytes(s, offset, version);
        const int64_t length = id3v2_length != 0 ? id3v2_length : ape_header_tag_bytes(s, offset);
        // A tag that claims more than the audio holds is not trusted to be one.
        if (length == 0 || length > file.audio_end - offset) {
            break;
        }
        if (id3v2_length == 0) {
            file.ape_bytes += length;
        } else {
            if (id3v2 == 0) {
                file.id3v2_version = version;
                file.id3v2_offset = offset;
                file.id3v2_first_bytes = length;
            }
            id3v2 += length;
        }
        offset += length;
    }
    file.id3v2_bytes = id3v2;
    file.front_tags_bytes = offset;
    return offset;
}

namespace {

// Larger tags (pictures, mostly) are read frame by frame, keeping only the frames that hold
// fields, so that memory stays bounded.
constexpr int64_t whole_tag_bytes = int64_t{1} << 16;
constexpr int64_t kept_tag_bytes = int64_t{1} << 20;  // the kept frames' room
constexpr int64_t kept_frame_bytes = int64_t{1} << 16;

// The ID3v2 tag at offset, `length` bytes, rebuilt in to[0, room) of its header and
// the frames the reader keeps; the bytes built, or 0 when its frames cannot be followed by their
// headers alone (unsynchronised or extended in 2.2/2.3, or frames that do not chain).
int64_t frames_kept(byte_stream& s, int64_t offset, int64_t length, uint8_t* to, int64_t room) {
    if (!read_at(s, offset, to, id3v2_header_bytes) || to[3] < 2 || to[3] > 4 ||
        (to[5] & 0xC0) != 0) {
        return 0;
    }
    const int version = to[3];
    const int id_bytes = version == 2 ? 3 : 4;
    const int header_bytes = version == 2 ? 6 : 10;
    const int size_bytes = version == 2 ? 3 : 4;
    const int bits = version == 4 ? 7 : 8;  // 2.4's sizes are syncsafe
    const int64_t end = offset + length - ((to[5] & 0x10) ? id3v2_header_bytes : 0);
    int64_t used = id3v2_header_bytes;
    for (int64_t at = offset + id3v2_header_bytes; end - at >= header_bytes;) {
        uint8_t* h = to + used;
        if (used + header_bytes > room || !read_at(s, at, h, header_bytes)) {
            return 0;
        }
        const int use = h[0] == 0 ? 2 : id3v2_frame_use(h, id_bytes);
        if (use < 0) {
            return 0;
        }
        int64_t size = 0;
        for (int i = 0; i < size_bytes; ++i) {
            size = size << bits | (h[id_bytes + i] & ((1 << bits) - 1));
        }
        if (use == 2 || size > end - at - header_bytes) {
            break;  // padding, or a frame cut short: the reader stops there too
        }
        // A kept frame is cut to its first kept_frame_bytes, which hold its first value.
        const int64_t kept = size < kept_frame_bytes ? size : kept_frame_bytes;
        if (use == 1 && used + header_bytes + kept <= room &&
            read_at(s, at + header_bytes, h + header_bytes, kept)) {
            for (int i = size_bytes - 1, shift = 0; i >= 0; --i, shift += bits) {
                h[id_bytes + i] = static_cast<uint8_t>(kept >> shift & ((1 << bits) - 1));
            }
            used += header_bytes + kept;
        }
        at += header_bytes + size;
    }
    const int64_t body = used - id3v2_header_bytes;
    to[5] &= static_cast<uint8_t>(~0x10);
    to[6] = static_cast<uint8_t>(body >> 21 & 0x7F);
    to[7] = static_cast<uint8_t>(body >> 14 & 0x7F);
    to[8] = static_cast<uint8_t>(body >> 7 & 0x7F);
    to[9] = static_cast<uint8_t>(body & 0x7F);
    return used;
}

}  // namespace

void read_front_id3v2(media_file& file) {
    if (file.id3v2_first_bytes == 0) {
        return;
    }
    file.id3v2.read = 1;
    byte_stream& s = *file.stream;
    const int64_t length = file.id3v2_first_bytes;
    // One buffer per file, at most of the tag's size, which skip_front_tags bounded by the file's.
    const int64_t room = length < kept_tag_bytes ? length : kept_tag_bytes;
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(room)));
    int64_t got = 0;
    if (bytes != nullptr && length > whole_tag_bytes) {
        got = frames_kept(s, file.id3v2_offset, length, bytes, room);
        if (got == 0) {
            std::free(bytes);
            bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        }
    }
    if (bytes != nullptr && got == 0 && read_at(s, file.id3v2_offset, bytes, length)) {
        got = length;
    }
    if (got > 0) {
        (void)read_id3v2_tag(bytes, got, file.id3v2);  // readable tells
    }
    std::free(bytes);
}

}  // namespace tunelisk
