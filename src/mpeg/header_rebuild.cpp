/*
 * Corrects a stream's Xing or Info header in place, or writes a new one, from counts the caller
 * supplies. For the TOC, start_toc comes first, add_toc_frame runs for each audio frame and
 * finish_toc scales the running sums to bytes. In a rebuild, the setters write a field and log it
 * only when its stored value differs, and the tag CRC goes last because it covers the other
 * fields. A new frame is sized by new_xing_frame_bytes, which build_xing_frame calls again to find
 * the same bit rate.
 */
#include "mpeg/header_rebuild.h"

#include <cmath>
#include <cstring>

#include "core/crc16.h"
#include "mpeg/encoder_header.h"
#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

// The Xing header's layout, after the side information: "Xing" or "Info", 4 bytes of flags,
// then the fields they announce (bit 0 frames, bit 1 bytes, bit 2 the TOC, bit 3 quality). The
// LAME extension follows: padding in the low 12 bits of its bytes 21-23, the music length at 28,
// the music CRC at 32, the tag CRC at 34 over every byte of the frame before it.
constexpr int word_bytes = 4;
constexpr int count_bytes = 4;
constexpr int all_fields_bytes = word_bytes + 4 + count_bytes * 3 + toc_entries;
constexpr int extension_bytes = 36;
constexpr int gap_at = 21;
constexpr int music_length_at = 28;
constexpr int tag_crc_at = 34;

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Counts past 32 bits cannot be stored; the field then says as much as it can.
uint32_t stored_count(int64_t n) {
    return n < 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(n);
}

// Logs the value as clamped by stored_count. A rebuild sets each header_field at most once, so the
// five places in items are enough.
void set_count(uint8_t* p, header_field field, int64_t to, header_changes& out) {
    const uint32_t from = be32(p);
    const uint32_t value = stored_count(to);
    if (from != value) {
        out.items[out.count++] = {field, from, value};
        put_be32(p, value);
    }
}

void set_padding(uint8_t* e, int32_t padding, header_changes& out) {
    const uint32_t gap = uint32_t{e[gap_at]} << 16 | uint32_t{e[gap_at + 1]} << 8 | e[gap_at + 2];
    const uint32_t from = gap & 0xFFF;
    // Only 12 bits are stored and the upper 12 belong to another value, so they are kept: bytes 24
    // 04 5A with padding 576 (0x240) become 24 02 40.
    const uint32_t to = static_cast<uint32_t>(padding) & 0xFFF;
    if (from == to) {
        return;
    }
    out.items[out.count++] = {header_field::padding, from, to};
    const uint32_t now = (gap & 0xFFF000) | to;
    e[gap_at] = static_cast<uint8_t>(now >> 16);
    e[gap_at + 1] = static_cast<uint8_t>(now >> 8);
    e[gap_at + 2] = static_cast<uint8_t>(now);
}

void set_extension(uint8_t* frame, int at, const header_counts& counts, header_changes& out) {
    uint8_t* e = frame + at;
    set_padding(e, counts.padding, out);
    set_count(e + music_length_at, header_field::music_bytes, counts.music_bytes, out);
    const uint16_t from = static_cast<uint16_t>(e[tag_crc_at] << 8 | e[tag_crc_at + 1]);
    // Runs from the frame's first byte, so the frame count, byte count, TOC, padding and music
    // length must all be final by now.
    const uint16_t to = crc16_reflected(0, frame, at + tag_crc_at);
    if (from != to) {
        out.items[out.count++] = {header_field::tag_crc, from, to};
        e[tag_crc_at] = static_cast<uint8_t>(to >> 8);
        e[tag_crc_at + 1] = static_cast<uint8_t>(to);
    }
}

}  // namespace

void start_toc(toc_builder& t) {
    t = {};
    t.want = 1;
}

void add_toc_frame(toc_builder& t, int kbps) {
    t.sum += kbps;
    if (++t.seen < t.want) {
        return;
    }
    if (t.count < toc_samples) {
        t.sums[t.count++] = t.sum;
        t.seen = 0;
    }
    // Keeps the odd places: with `want` 1 they hold the sums after 2, 4, ... 400 frames, now
    // places 0 to 199. The next sample falls after frame 402, so the spacing stays even, and count
    // is below toc_samples again before the next write.
    if (t.count == toc_samples) {
        for (int i = 1; i < toc_samples; i += 2) {
            t.sums[i / 2] = t.sums[i];
        }
        t.want *= 2;
        t.count /= 2;
    }
}

void finish_toc(const toc_builder& t, uint8_t (&toc)[toc_entries]) {
    std::memset(toc, 0, sizeof toc);
    if (t.count <= 0 || t.sum <= 0) {
        return;
    }
    for (int i = 1; i < toc_entries; ++i) {
        // In single precision, as the encoder picks the sample.
        const float share = static_cast<float>(i) / static_cast<float>(toc_entries);
        // With 200 samples from 200 frames of equal rate, entry 50 takes sums[100], the sum after
        // 101 frames: 256 x 101 / 200 gives 129.
        int at = static_cast<int>(std::floor(share * static_cast<float>(t.count)));
        at = at > t.count - 1 ? t.count - 1 : at;
        const double point = 256.0 * static_cast<double>(t.sums[at]) / static_cast<double>(t.sum);
        // A sample equal to the whole sum gives 256, which a byte cannot hold; after a single
        // frame, entries 1 to 99 are all 255.
        toc[i] = static_cast<uint8_t>(point > 255 ? 255 : static_cast<int>(point));
    }
}

int rebuild_xing_frame(uint8_t* frame, int length, const frame_fields& f,
                       const header_counts& counts, header_changes& out) {
    out = {};
    encoder_header h;
    if (decode_encoder_header(frame, length, f, length, h) == 0 ||
        (h.kind != encoder_header_kind::xing && h.kind != encoder_header_kind::info)) {
        return 0;
    }
    const int at = xing_offset(f);
    const uint32_t flags = be32(frame + at + word_bytes);
    int next = at + word_bytes + 4;
    // Measured before anything is written, so a failure leaves the frame untouched. Quality is
    // never changed, but its bytes count because the extension starts after them.
    const int fields_end = next + ((flags & 1) ? count_bytes : 0) +
                           ((flags & 2) ? count_bytes : 0) + ((flags & 4) ? toc_entries : 0) +
                           ((flags & 8) ? count_bytes : 0);
    if (fields_end > length) {
        return 0;
    }
    if (flags & 1) {
        set_count(frame + next, header_field::frames, counts.audio_frames, out);
        next += count_bytes;
    }
    if (flags & 2) {
        set_count(frame + next, header_field::bytes, counts.stream_bytes, out);
        next += count_bytes;
    }
    if (flags & 4) {
        out.toc_changed = std::memcmp(frame + next, counts.toc, toc_entries) != 0;
        std::memcpy(frame + next, counts.toc, toc_entries);
    }
    if (h.extension_found && fields_end + extension_bytes <= length) {
        set_extension(frame, fields_end, counts, out);
    }
    return 1;
}

// For MPEG-1 stereo at 44100 Hz the header starts at 36 and needs 120 bytes: 32 and 40 kbit/s give
// 104 and 130 bytes, 48 gives exactly 156.
int new_xing_frame_bytes(const frame_fields& first) {
    frame_fields f = first;
    f.padding_bit = 0;
    for (f.bitrate_index = 1; f.bitrate_index < bitrate_indexes; ++f.bitrate_index) {
        if (frame_bytes(f) >= xing_offset(f) + all_fields_bytes) {
            return frame_bytes(f);
        }
    }
    return 0;  // no Layer III frame is that short: the tables' longest holds them all
}

void build_xing_frame(const frame_fields& first, const header_counts& counts, uint8_t* out) {
    const int length = new_xing_frame_bytes(first);
    std::memset(out, 0, static_cast<size_t>(length));
    frame_fields f = first;
    f.padding_bit = 0;
    // Finds the bit-rate index behind that length; it ends because the padding bit is cleared here
    // as it was in the search.
    for (f.bitrate_index = 1; frame_bytes(f) != length; ++f.bitrate_index) {
    }
    // The version's two bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer III, no CRC.
    constexpr uint8_t version_bits[version_count] = {2, 3, 0};
    out[0] = 0xFF;
    // MPEG-1 gives 0xE0 | 0x18 | 2 | 1 = 0xFB; the last bit set means no CRC word follows.
    out[1] = static_cast<uint8_t>(0xE0 | version_bits[f.version_id] << 3 | 1 << 1 | 1);
    out[2] = static_cast<uint8_t>(f.bitrate_index << 4 | f.sampling_index << 2);
    out[3] = static_cast<uint8_t>(f.mode << 6);
    uint8_t* x = out + xing_offset(f);
    std::memcpy(x, "Xing", word_bytes);
    // Announces all four fields; quality, after the TOC, stays 0 from the memset.
    put_be32(x + 4, 0x0F);
    put_be32(x + 8, stored_count(counts.audio_frames));
    put_be32(x + 12, stored_count(counts.stream_bytes));
    std::memcpy(x + 16, counts.toc, toc_entries);
}

}  // namespace tunelisk
