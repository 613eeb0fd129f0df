/*
 * Reads the text frames of an ID3v2.2, 2.3 or 2.4 tag held in memory into one id3v2_fields record,
 * and compares that record with a v1 tag. read_id3v2_tag checks the tag header, undoes tag-wide
 * unsynchronisation and hands the frame area to read_frames, which settles how sizes are written,
 * walks the frames and passes the data of known ones through read_frame to the keep_ functions.
 * Whatever the stored encoding, text becomes UTF-8 in fixed buffers, and the bits in present
 * record which fields were found. Decoding may rewrite the caller's buffer in place. find_shadows
 * then lists the fields whose v2 value the v1 tag does not show, so it needs a record that was
 * read successfully.
 */
#include "tag/id3v2_tag.h"

#include <cstring>

#include "core/ascii_case.h"
#include "core/terminal_text.h"
#include "tag/genre_table.h"

namespace tunelisk {

namespace {

// Header: "ID3", major version, revision, flags, then four 7-bit bytes counting what follows.
//   flags: 0x80 unsynchronised, 0x40 extended header (compression in 2.2), 0x10 footer
constexpr int header_bytes = 10;

// The top bit of each byte is masked off rather than checked, so the result stays below 2^28.
// Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
int64_t syncsafe_value(const uint8_t* b) {
    return int64_t{b[0] & 0x7F} << 21 | int64_t{b[1] & 0x7F} << 14 | int64_t{b[2] & 0x7F} << 7 |
           (b[3] & 0x7F);
}

// Big-endian, for sizes that use all eight bits of a byte: 00 00 02 01 gives 513 here, where
// syncsafe_value gives 257. With n up to 4 the result is never negative.
int64_t plain_value(const uint8_t* b, int n) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = v << 8 | b[i];
    }
    return v;
}

// Each FF 00 pair loses its 00; the length left.
int64_t undo_unsync(uint8_t* b, int64_t n) {
    // The write position never passes the read position, so the buffer can be compacted in place.
    // Only the 00 straight after an FF goes: FF 00 00 becomes FF 00, and an FF at the very end
    // stays as it is.
    int64_t out = 0;
    for (int64_t i = 0; i < n; ++i) {
        b[out++] = b[i];
        if (b[i] == 0xFF && i + 1 < n && b[i + 1] == 0x00) {
            ++i;
        }
    }
    return out;
}

// UTF-8 gathered into a fixed buffer; a character that does not fit ends the text there.
struct text_out {
    char* to;
    int64_t cap;  // with the terminator
    int64_t used;
    int full;
};

// Terminates the buffer at once, so a text with no characters is still a valid empty string. cap
// must be at least 1.
text_out text_into(char* to, int64_t cap) {
    to[0] = '\0';
    return {to, cap, 0, 0};
}

void put_code_point(text_out& o, uint32_t cp) {
    char b[4];
    int n = 0;
    if (cp < 0x80) {
        b[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        b[n++] = static_cast<char>(0xC0 | cp >> 6);
        b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        b[n++] = static_cast<char>(0xE0 | cp >> 12);
        b[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        b[n++] = static_cast<char>(0xF0 | cp >> 18);
        b[n++] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        b[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    // The terminator's byte is kept free: with cap 8 and 6 bytes used, a two-byte character is
    // refused. full then stays set, so a shorter character further on cannot slip in after the
    // gap. Decoders carry on regardless, which keeps their returned position right even when the
    // text was cut.
    if (o.full || o.used + n >= o.cap) {
        o.full = 1;
        return;
    }
    std::memcpy(o.to + o.used, b, static_cast<size_t>(n));
    o.used += n;
    o.to[o.used] = '\0';
}

constexpr uint32_t replacement = 0xFFFD;

enum text_encoding : int { latin1 = 0, utf16 = 1, utf16be = 2, utf8 = 3 };

const uint8_t* decode_utf8(const uint8_t* p, const uint8_t* end, text_out& o) {
    while (p < end && *p != 0) {
        const int n =
            utf8_sequence_bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
        // A malformed byte becomes one replacement character and decoding resumes at the next
        // byte, so bad input costs a character and not the rest of the text.
        if (n <= 1) {
            put_code_point(o, n == 1 ? *p : replacement);
            ++p;
            continue;
        }
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. For C3 A9 this gives 3, and the loop makes it 3 << 6 | 0x29 =
        // 0xE9.
        uint32_t cp = p[0] & (0xFF >> (n + 1));
        for (int i = 1; i < n; ++i) {
            cp = cp << 6 | (p[i] & 0x3F);
        }
        put_code_point(o, cp);
        p += n;
    }
    return p < end ? p + 1 : end;
}

// Without a byte order mark, UTF-16 is read little-endian, as the x86 writers of such tags did.
const uint8_t* decode_utf16(const uint8_t* p, const uint8_t* end, int big_endian, int bom,
                            text_out& o) {
    auto unit = [&](const uint8_t* at) {
        return big_endian ? uint32_t{at[0]} << 8 | at[1] : uint32_t{at[1]} << 8 | at[0];
    };
    // The mark is looked for at the start of each string, so a description and the value after it
    // may differ in byte order. A mark found here is skipped and never reaches the output.
    if (bom && end - p >= 2) {
        if (p[0] == 0xFE && p[1] == 0xFF) {
            big_endian = 1;
            p += 2;
        } else if (p[0] == 0xFF && p[1] == 0xFE) {
            big_endian = 0;
            p += 2;
        }
    }
    while (end - p >= 2) {
        const uint32_t u = unit(p);
        p += 2;
        if (u == 0) {
            return p;
        }
        // A high surrogate followed by a low one forms a single character: D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate becomes the replacement character and
        // consumes only its own unit, so the unit after it is decoded afresh.
        if (u >= 0xD800 && u < 0xDC00 && end - p >= 2 && unit(p) >= 0xDC00 && unit(p) < 0xE000) {
            put_code_point(o, 0x10000 + ((u - 0xD800) << 10) + (unit(p) - 0xDC00));
            p += 2;
        } else {
            put_code_point(o, u >= 0xD800 && u < 0xE000 ? replacement : u);
        }
    }
    // An odd last byte is dropped, and the whole range counts as consumed.
    return end;
}

// Decodes one NUL-ended string into o; where the next string starts.
const uint8_t* decode_text(const uint8_t* p, const uint8_t* end, int encoding, text_out& o) {
    // Values outside the enumerators would be read as UTF-8; read_frame turns them away before
    // they get here.
    switch (encoding) {
        case latin1:
            while (p < end && *p != 0) {
                put_code_point(o, *p++);
            }
            return p < end ? p + 1 : end;
        case utf16:
            return decode_utf16(p, end, 0, 1, o);
        case utf16be:
            return decode_utf16(p, end, 1, 0, o);
        default:
            return decode_utf8(p, end, o);
    }
}

// The frames this reader keeps, by their 2.3/2.4 and 2.2 names.
enum class frame_kind : int {
    title,
    artist,
    album,
    recording_time,
    year,
    track,
    genre,
    comment,
    length,
    user_text,
    other
};

struct frame_name {
    const char* id;
    const char* id22;
    frame_kind kind;
};

// clang-format off
constexpr frame_name frame_names[] = {
    {"TIT2", "TT2", frame_kind::title},
    {"TPE1", "TP1", frame_kind::artist},
    {"TALB", "TAL", frame_kind::album},
    {"TDRC", "",    frame_kind::recording_time},
    {"TYER", "TYE", frame_kind::year},
    {"TRCK", "TRK", frame_kind::track},
    {"TCON", "TCO", frame_kind::genre},
    {"COMM", "COM", frame_kind::comment},
    {"TLEN", "TLE", frame_kind::length},
    {"TXXX", "TXX", frame_kind::user_text},
};
// clang-format on

frame_kind kind_of(const uint8_t* id, int id_bytes) {
    // The length is compared first because memcmp reads id_bytes bytes from the table's name as
    // well. id_bytes is 3 for 2.2 names and 4 for the later ones.
    for (const frame_name& f : frame_names) {
        const char* name = id_bytes == 3 ? f.id22 : f.id;
        if (std::strlen(name) == static_cast<size_t>(id_bytes) &&
            std::memcmp(name, id, static_cast<size_t>(id_bytes)) == 0) {
            return f.kind;
        }
    }
    return frame_kind::other;
}

int valid_id(const uint8_t* id, int id_bytes) {
    for (int i = 0; i < id_bytes; ++i) {
        if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) {
            return 0;
        }
    }
    return 1;
}

// A number as the whole text, spaces around it allowed; -1 when it is none.
int64_t whole_number(const char* text, char stop = '\0') {
    const char* c = text;
    while (*c == ' ') {
        ++c;
    }
    int64_t n = 0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        // Eighteen digits always fit in int64_t, so the sum below cannot overflow. Leading zeros
        // count as digits too.
        if (++digits > 18) {
            return -1;
        }
        n = n * 10 + (*c - '0');
    }
    while (*c == ' ') {
        ++c;
    }
    return digits > 0 && (*c == '\0' || *c == stop) ? n : -1;
}

// A genre given as "(17)", "17" or a name, by name; "(RX)" and "(CR)" are the two words the
// format reserves, and "((" starts a name that begins with a parenthesis.
void genre_from_text(const char* text, char* out) {
    text_out o = text_into(out, id3v2_text_bytes);
    const char* name = text;
    char number[8] = {};
    if (text[0] == '(' && text[1] != '(') {
        const char* close = std::strchr(text, ')');
        const size_t n = close != nullptr ? static_cast<size_t>(close - text - 1) : 0;
        // At most seven characters are copied, so the zeroed array stays terminated. With
        // "(17)Rock" only "17" is used and the rest is ignored; with empty or longer brackets,
        // name still points at the whole text.
        if (close != nullptr && n > 0 && n < sizeof number) {
            std::memcpy(number, text + 1, n);
            name = number;
        }
    } else if (text[0] == '(') {
        name = text + 1;
    }
    if (std::strcmp(name, "RX") == 0) {
        name = "Remix";
    } else if (std::strcmp(name, "CR") == 0) {
        name = "Cover";
    } else {
        // Comparing the pointer name with number tells whether the value came out of brackets.
        // "(17)" becomes the table's name for 17, while "(200)", which has no name, is restored
        // with its brackets. Plain text that is no number passes through unchanged.
        const int64_t g = whole_number(name);
        if (g >= 0 && genre_has_name(static_cast<int>(g))) {
            name = genre_names[g];
        } else if (name == number) {
            name = text;  // a number with no name stays as it was written
        }
    }
    (void)decode_utf8(reinterpret_cast<const uint8_t*>(name),
                      reinterpret_cast<const uint8_t*>(name) + std::strlen(name), o);
}

// " 00000000 DELAY PADDING SAMPLES ..." in hex; 1 when the first four words are hex numbers.
int read_itunsmpb(const char* text, id3v2_fields& out) {
    // All four words are parsed before the record is touched, so a malformed text leaves it as it
    // was. The first word must be valid hex but its value is not kept.
    int64_t words[4] = {};
    const char* c = text;
    for (int64_t& w : words) {
        while (*c == ' ') {
            ++c;
        }
        int digits = 0;
        for (;; ++c, ++digits) {
            const char d = *c;
            int v = -1;
            if (d >= '0' && d <= '9') {
                v = d - '0';
            } else if ((d | 0x20) >= 'a' && (d | 0x20) <= 'f') {
                // Setting bit 0x20 folds upper case to lower, so 'B' becomes 'b' and gives 11.
                v = (d | 0x20) - 'a' + 10;
            }
            if (v < 0) {
                break;
            }
            if ((w >> 36) != 0) {
                return 0;  // 2^40 samples are years of audio; more would overflow the times
            }
            w = w << 4 | v;
        }
        if (digits == 0 || (*c != ' ' && *c != '\0')) {
            return 0;
        }
    }
    out.itunsmpb_delay = words[1];
    out.itunsmpb_padding = words[2];
    out.itunsmpb_samples = words[3];
    return 1;
}

// The reader's state beside the record: the year's source, which TDRC outranks.
struct reading {
    // A reference to the caller's record, so each kept value lands there directly.
    id3v2_fields& out;
    int year_from_recording_time;
};

// The field must have room for id3v2_text_bytes. Only the first string of the frame is taken, and
// an empty one still sets the bit, so it also shuts out later frames of that kind.
void keep_text(reading& r, uint32_t bit, char* field, const uint8_t* p, const uint8_t* end,
               int encoding) {
    if (r.out.present & bit) {
        return;  // the first frame's value
    }
    text_out o = text_into(field, id3v2_text_bytes);
    (void)decode_text(p, end, encoding, o);
    r.out.present |= bit;
}

// The first year frame wins among its own kind, but the first recording time replaces it,
// whichever order they come in. Once a recording time is kept, nothing replaces it.
void keep_year(reading& r, const uint8_t* p, const uint8_t* end, int encoding, int recording) {
    if (((r.out.present & id3v2_year) && !recording) || r.year_from_recording_time) {
        return;
    }
    char text[id3v2_text_bytes];
    text_out o = text_into(text, sizeof text);
    (void)decode_text(p, end, encoding, o);
    // The first four characters; a year is four ASCII digits, so no character is cut.
    size_t n = 0;
    // Both limits apply, characters and bytes, because the field is sized in bytes. "2004-05-12"
    // gives "2004"; a text with multi-byte characters ends before the one that would cross the
    // byte limit.
    int chars = 0;
    while (text[n] != '\0' && chars < id3v2_year_bytes) {
        const int length = utf8_sequence_bytes(text + n, std::strlen(text + n));
        if (n + static_cast<size_t>(length) > id3v2_year_bytes) {
            break;
        }
        n += static_cast<size_t>(length);
        ++chars;
    }
    std::memcpy(r.out.year, text, n);
    r.out.year[n] = '\0';
    r.out.present |= id3v2_year;
    r.year_from_recording_time = recording;
}

// Unlike keep_text, a value that does not parse leaves the bit clear, so a later frame of the same
// kind can still supply the number. A text too long for the buffer is refused, since its cut-off
// digits would read as a smaller number. With stop '/', "5/12" gives 5.
void keep_number(reading& r, uint32_t bit, int64_t& field, const uint8_t* p, const uint8_t* end,
                 int encoding, char stop) {
    if (r.out.present & bit) {
        return;
    }
    char text[64];
    text_out o = text_into(text, sizeof text);
    (void)decode_text(p, end, encoding, o);
    const int64_t n = o.full ? -1 : whole_number(text, stop);
    if (n >= 0) {
        field = n;
        r.out.present |= bit;
    }
}

// TXXX: encoding, description, value.
void keep_user_text(reading& r, const uint8_t* p, const uint8_t* end, int encoding) {
    static constexpr struct {
        const char* description;
        uint32_t bit;
    } items[] = {{"MP3GAIN_UNDO", id3v2_mp3gain_undo},
                 {"MP3GAIN_MINMAX", id3v2_mp3gain_minmax},
                 {"REPLAYGAIN_TRACK_GAIN", id3v2_replaygain_track},
                 {"REPLAYGAIN_ALBUM_GAIN", id3v2_replaygain_album}};
    // Runs parallel to items: the same index picks the description, the bit and the destination,
    // so an entry added to one must be added at the same place in the other.
    char* const values[] = {r.out.mp3gain_undo, r.out.mp3gain_minmax, r.out.replaygain_track,
                            r.out.replaygain_album};
    char description[id3v2_item_bytes];
    text_out d = text_into(description, sizeof description);
    // p moves on to the value, which starts right after the description's terminator.
    p = decode_text(p, end, encoding, d);
    for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) {
        if (equal_ignoring_case(description, items[i].description) &&
            !(r.out.present & items[i].bit)) {
            text_out v = text_into(values[i], id3v2_item_bytes);
            (void)decode_text(p, end, encoding, v);
            r.out.present |= items[i].bit;
        }
    }
}

// COMM: encoding, language, description, text.
void keep_comment(reading& r, const uint8_t* p, const uint8_t* end, int encoding) {
    if (end - p < 3) {
        return;
    }
    // Skips the three language bytes, which are neither kept nor compared.
    p += 3;
    char description[id3v2_item_bytes];
    text_out d = text_into(description, sizeof description);
    p = decode_text(p, end, encoding, d);
    // Only a comment without a description is the user's comment. Programs store their own data in
    // comments with one, and of those just the gapless playback numbers are read.
    if (description[0] == '\0') {
        keep_text(r, id3v2_comment, r.out.comment, p, end, encoding);
    } else if (equal_ignoring_case(description, "iTunSMPB") && !(r.out.present & id3v2_itunsmpb)) {
        char text[256];
        text_out o = text_into(text, sizeof text);
        (void)decode_text(p, end, encoding, o);
        // The bit is set only if the numbers parse, so a malformed frame does not block a good one
        // after it.
        if (read_itunsmpb(text, r.out)) {
            r.out.present |= id3v2_itunsmpb;
        }
    }
}

// The first data byte names the encoding for every string in the frame. Frames without data, or
// with an encoding byte above 3, leave the record unchanged.
void read_frame(reading& r, frame_kind kind, const uint8_t* p, const uint8_t* end) {
    if (kind == frame_kind::other || p >= end) {
        return;
    }
    const int encoding = *p++;
    if (encoding > utf8) {
        return;  // no text this reader knows
    }
    id3v2_fields& out = r.out;
    switch (kind) {
        case frame_kind::title:
            return keep_text(r, id3v2_title, out.title, p, end, encoding);
        case frame_kind::artist:
            return keep_text(r, id3v2_artist, out.artist, p, end, encoding);
        case frame_kind::album:
            return keep_text(r, id3v2_album, out.album, p, end, encoding);
        case frame_kind::recording_time:
        case frame_kind::year:
            return keep_year(r, p, end, encoding, kind == frame_kind::recording_time);
        case frame_kind::track:
            return keep_number(r, id3v2_track, out.track, p, end, encoding, '/');
        case frame_kind::length:
            return keep_number(r, id3v2_length, out.length_ms, p, end, encoding, '\0');
        case frame_kind::genre:
            if (!(out.present & id3v2_genre)) {
                // Decoded into a buffer of its own first, because genre_from_text may replace the
                // whole text with a name from the table.
                char text[id3v2_text_bytes];
                text_out o = text_into(text, sizeof text);
                (void)decode_text(p, end, encoding, o);
                genre_from_text(text, out.genre);
                out.present |= id3v2_genre;
            }
            return;
        case frame_kind::comment:
            return keep_comment(r, p, end, encoding);
        case frame_kind::user_text:
            return keep_user_text(r, p, end, encoding);
        case frame_kind::other:
            break;
    }
}

// How a version lays out a frame header: id, size, then flags.
struct frame_layout {
    int id_bytes;
    int size_bytes;
    int header_bytes;
    int syncsafe;
};

int64_t frame_size(const uint8_t* h, const frame_layout& l) {
    return l.syncsafe ? syncsafe_value(h + l.id_bytes) : plain_value(h + l.id_bytes, l.size_bytes);
}

// How far frames chain from start with the layout's sizes: the frames with a valid id, and how
// far past end the last one claims to reach (0 or less: it ends inside, or padding follows).
struct chain {
    int64_t frames;
    int64_t past;
};

// A dry run that changes nothing, so both size readings can be tried on the same bytes. Invalid
// ids are stepped over without being counted: a wrong size lands in the middle of some frame's
// data, which shows as a lower count. Each step advances by at least a header, so the walk ends.
chain follow_frames(const uint8_t* b, int64_t start, int64_t end, const frame_layout& l) {
    static constexpr uint8_t empty[header_bytes] = {};
    chain c{0, 0};
    int64_t at = start;
    while (at < end - l.header_bytes) {
        // An all-zero header is padding, and past stays 0 because the chain ended inside the tag.
        if (std::memcmp(b + at, empty, header_bytes) == 0) {
            return c;
        }
        const int64_t size = frame_size(b + at, l);
        c.frames += valid_id(b + at, l.id_bytes);
        at += l.header_bytes + size;
    }
    c.past = at - end;
    return c;
}

// Some writers put plain sizes in 2.4 tags: those are taken when they chain more frames, or as
// many where the syncsafe reading runs past the tag and the plain one does not.
int plain_sizes_chain_better(const uint8_t* b, int64_t start, int64_t end) {
    // Sizes below 128 read the same either way; larger ones differ. 00 00 01 00 is 128 syncsafe
    // but 256 plain, so the wrong reading misses the next frame's id and the count drops.
    const chain safe = follow_frames(b, start, end, {4, 4, header_bytes, 1});
    const chain plain = follow_frames(b, start, end, {4, 4, header_bytes, 0});
    return plain.frames > safe.frames ||
           (plain.frames == safe.frames && safe.past >= 1 && plain.past <= 1);
}

// Frame flags, second byte: 2.3 %ijk00000 (compressed, encrypted, grouped);
// 2.4 %0h00kmnp (grouped, compressed, encrypted, unsynchronised, data length given).
void read_frames(reading& r, uint8_t* b, int64_t start, int64_t end, int version, int tag_unsync) {
    // A 2.2 frame header has three bytes of id, three of size and no flags. Only version 4 can
    // have syncsafe sizes, so the trial walk is run for that version alone.
    frame_layout l = version == 2 ? frame_layout{3, 3, 6, 0} : frame_layout{4, 4, header_bytes, 0};
    l.syncsafe = version == 4 && !plain_sizes_chain_better(b, start, end);
    int64_t at = start;
    while (end - at >= l.header_bytes && b[at] != 0 && valid_id(b + at, l.id_bytes)) {
        const int64_t size = frame_size(b + at, l);
        // Compared before any pointer is formed from size, so p and data_end below stay within the
        // tag.
        if (size > end - at - l.header_bytes) {
            return;  // a frame cut short ends what can be trusted
        }
        const frame_kind kind = kind_of(b + at, l.id_bytes);
        const uint8_t flags = version == 2 ? 0 : b[at + 9];
        uint8_t* p = b + at + l.header_bytes;
        uint8_t* data_end = p + size;
        // Moved on before any of the checks below, so each continue goes to the next frame. The
        // flags byte had to be read first, as it is found relative to the old position.
        at += l.header_bytes + size;
        if (kind == frame_kind::other) {
            continue;
        }
        if (version == 3) {
            if (flags & 0xC0) {
                continue;  // compressed or encrypted: not inflated here
            }
            p += (flags & 0x20) ? 1 : 0;
        } else if (version == 4) {
            if (flags & 0x0C) {
                continue;
            }
            // The group byte and the four-byte data length stand ahead of the frame's content and
            // are not text. In a very short frame they can carry p past data_end, which is why p
            // is compared again before use.
            p += ((flags & 0x40) ? 1 : 0) + ((flags & 0x01) ? 4 : 0);
            if (p < data_end && ((flags & 0x02) || tag_unsync)) {
                // Only this frame's bytes are compacted; at already holds the next frame's stored
                // position, so the walk is not disturbed.
                data_end = p + undo_unsync(p, data_end - p);
            }
        }
        if (p < data_end) {
            read_frame(r, kind, p, data_end);
        }
    }
}

}  // namespace

// -1 when the id has a character other than A-Z or 0-9, 1 for a frame this reader keeps, 0 for a
// well-formed id it passes over.
int id3v2_frame_use(const uint8_t* id, int id_bytes) {
    if (!valid_id(id, id_bytes)) {
        return -1;
    }
    return kind_of(id, id_bytes) != frame_kind::other ? 1 : 0;
}

// Returns 1 when the tag's layout could be followed, even if no known frame was in it. The record
// is reset first, and read is set on failure too, so read with readable clear means a tag was
// looked for but not understood. bytes may be changed, so it should not be taken for the file's
// content afterwards.
int read_id3v2_tag(uint8_t* bytes, int64_t size, id3v2_fields& out) {
    out = id3v2_fields{};
    out.read = 1;
    if (size < header_bytes || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] < 2 || bytes[3] > 4) {
        return 0;
    }
    const int version = bytes[3];
    const uint8_t flags = bytes[5];
    const int64_t claimed = header_bytes + syncsafe_value(bytes + 6);
    if (claimed > size || (version == 2 && (flags & 0x40))) {
        return 0;  // cut short, or 2.2's compression, which no writer defined
    }
    int64_t end = claimed;
    int64_t start = header_bytes;
    // Before 2.4 the whole body is unsynchronised and the sizes inside count the restored bytes,
    // so this must come before the extended header and the frames are measured. In 2.4 frame sizes
    // count stored bytes, so read_frames undoes it frame by frame.
    if ((flags & 0x80) && version < 4) {
        end = header_bytes + undo_unsync(bytes + header_bytes, end - header_bytes);
    }
    if ((flags & 0x40) && end - start >= 4) {
        // 2.3 counts the extended header's size without its own four bytes; 2.4 with them.
        start += version == 3 ? 4 + plain_value(bytes + start, 4) : syncsafe_value(bytes + start);
        // The extended header's size comes from the tag itself, so it may point past the end; then
        // no frames are read.
        if (start > end) {
            return 0;
        }
    }
    reading r{out, 0};
    read_frames(r, bytes, start, end, version, version == 4 && (flags & 0x80));
    out.readable = 1;
    return 1;
}

namespace {

// This table and shadow_bits are indexed by the value of shadow_field, so both must keep the
// enumerators' order.
constexpr const char* shadow_names[shadow_field_count] = {"title",   "artist", "album", "year",
                                                          "comment", "track",  "genre"};
constexpr uint32_t shadow_bits[shadow_field_count] = {
    id3v2_title, id3v2_artist, id3v2_album, id3v2_year, id3v2_comment, id3v2_track, id3v2_genre};

size_t trimmed_length(const char* text, size_t n) {
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) {
        --n;
    }
    return n;
}

// Whether the v1 text shows the v2 one: the v2 text in Latin-1, cut to the field's bytes.
int text_shows(const char* v1, const char* v2, size_t field_bytes) {
    // Sized for the widest v1 field; field_bytes must not exceed it, as the loop fills up to that
    // many bytes.
    char latin1[tag_text_bytes];
    size_t n = 0;
    const size_t v2_bytes = std::strlen(v2);
    for (size_t at = 0; at < v2_bytes && n < field_bytes;) {
        const int length = utf8_sequence_bytes(v2 + at, v2_bytes - at);
        const auto lead = static_cast<uint8_t>(v2[at]);
        if (length == 1) {
            // Lead bytes up to C3 cover U+0080 to U+00FF: C3 A9 becomes E9. Characters past the
            // field's width are never looked at, so one beyond Latin-1 counts only if it falls
            // within the part a v1 field could show.
            latin1[n++] = v2[at];
        } else if (length == 2 && lead <= 0xC3) {
            latin1[n++] = static_cast<char>((lead & 0x1F) << 6 | (v2[at + 1] & 0x3F));
        } else {
            return 0;  // beyond Latin-1, which no v1 text can hold
        }
        at += static_cast<size_t>(length);
    }
    const size_t v1_bytes = trimmed_length(v1, std::strlen(v1));
    // Trimmed after the cut, because cutting can leave a space at the end that the v1 side has
    // already lost to its own trimming.
    n = trimmed_length(latin1, n);
    return n == v1_bytes && std::memcmp(latin1, v1, n) == 0;
}

int field_shows(const tag_v1& tag, const id3v2_fields& v2, shadow_field f) {
    switch (f) {
        case shadow_field::title:
            return text_shows(tag.title, v2.title, tag_text_bytes);
        case shadow_field::artist:
            return text_shows(tag.artist, v2.artist, tag_text_bytes);
        case shadow_field::album:
            return text_shows(tag.album, v2.album, tag_text_bytes);
        case shadow_field::year:
            return text_shows(tag.year, v2.year, tag_year_bytes);
        case shadow_field::comment:
            // A v1.1 tag keeps its last two comment bytes for the track.
            return text_shows(tag.comment, v2.comment,
                              tag.track != 0 ? tag_text_bytes - 2 : tag_text_bytes);
        case shadow_field::track:
            // A v1 track of 0 means none, so it never shows a v2 track. The comparison is made at
            // full width: a v2 track of 300 matches no byte.
            return tag.track != 0 && tag.track == v2.track;
        case shadow_field::genre:
            return genre_has_name(tag.genre) && std::strcmp(genre_names[tag.genre], v2.genre) == 0;
    }
    return 1;
}

}  // namespace

const char* shadow_field_name(shadow_field f) {
    return shadow_names[static_cast<int>(f)];
}

uint32_t shadow_field_bit(shadow_field f) {
    return shadow_bits[static_cast<int>(f)];
}

// Writes the shadowed fields to out in enumerator order and returns how many there are. Fields the
// v2 tag lacks are not listed, and a tag that could not be read gives 0.
int find_shadows(const tag_v1& tag, const id3v2_fields& v2,
                 shadow_field (&out)[shadow_field_count]) {
    if (!v2.readable) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < shadow_field_count; ++i) {
        const auto f = static_cast<shadow_field>(i);
        if ((v2.present & shadow_bits[i]) && !field_shows(tag, v2, f)) {
            out[n++] = f;
        }
    }
    return n;
}

}  // namespace tunelisk
