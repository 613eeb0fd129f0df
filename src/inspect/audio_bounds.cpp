#include "inspect/audio_bounds.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_stream.h"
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

// The start of an APEv2 tag ending at end, or -1.
int64_t ape_tag_start(byte_stream& s, int64_t end) {
    uint8_t footer[ape_footer_bytes];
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
        int64_t start = ape_seen ? -1 : ape_tag_start(s, end);
        if (start >= 0) {
            ape_seen = 1;
            file.ape_bytes = end - start;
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

void read_front_id3v2(media_file& file) {
    if (file.id3v2_first_bytes == 0) {
        return;
    }
    file.id3v2.read = 1;
    // One buffer per file, of the tag's size, which skip_front_tags bounded by the file's.
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(file.id3v2_first_bytes)));
    if (bytes != nullptr &&
        read_at(*file.stream, file.id3v2_offset, bytes, file.id3v2_first_bytes)) {
        (void)read_id3v2_tag(bytes, file.id3v2_first_bytes, file.id3v2);  // readable tells
    }
    std::free(bytes);
}

}  // namespace tunelisk
