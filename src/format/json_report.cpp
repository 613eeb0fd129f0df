/*
 * Writes one line of JSON per call: a file's full record, an error, or the result of a repair.
 * Each of the three print functions at the end makes its own json_line, passes it down through the
 * put functions and flushes it last, without which the end of the line would be lost. The put
 * functions append strictly in call order, and many key strings carry the comma, quote or brace
 * that closes what came before, so calls cannot be reordered without moving that punctuation.
 * Texts from ID3 v1 tags are written as Latin-1, file names and ID3v2 texts as UTF-8, and fixed
 * words are copied as they are.
 */
#include "format/json_report.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/terminal_text.h"
#include "format/check_report.h"
#include "inspect/header_check.h"
#include "mpeg/encoder_header.h"
#include "mpeg/frame_header.h"
#include "mpeg/frame_summary.h"
#include "tag/genre_table.h"
#include "tag/id3v2_tag.h"

namespace tunelisk {

namespace {

// A line is gathered here and written a buffer at a time; nothing is allocated.
struct json_line {
    // Must be set before the first put, because a full buffer is written to it at once.
    std::FILE* out = nullptr;
    // The bytes waiting in buffer, from 0 to its size; what lies beyond them is uninitialised and
    // is not written.
    size_t used = 0;
    char buffer[1024];
};

void flush(json_line& line) {
    // A failed write stays in the stream's error flag for whoever checks standard output.
    (void)std::fwrite(line.buffer, 1, line.used, line.out);
    // Reset after a failed write too, so that the next put still finds room.
    line.used = 0;
}

// Flushes first when the new bytes do not fit: with 1000 waiting and 30 to add, 1030 exceeds 1024,
// so the 1000 go out and the 30 start an empty buffer.
void put(json_line& line, const char* text, size_t n) {
    if (line.used + n > sizeof line.buffer) {
        flush(line);
    }
    // A text larger than the whole buffer goes straight out. The bytes before it were flushed just
    // above, as used + n was over the limit as well, so the order holds.
    if (n > sizeof line.buffer) {
        (void)std::fwrite(text, 1, n, line.out);
        return;
    }
    std::memcpy(line.buffer + line.used, text, n);
    line.used += n;
}

// Adds no quotes and escapes nothing, so the text must already be valid JSON at this point:
// punctuation, keys, formatted numbers or fixed words.
void put(json_line& line, const char* text) {
    put(line, text, std::strlen(text));
}

// Expects a code point up to U+00FF, which is what both callers pass; the last branch writes two
// bytes and could not hold anything above U+07FF.
void put_code_point(json_line& line, uint32_t cp) {
    char bytes[8];
    if (cp == '"' || cp == '\\') {
        bytes[0] = '\\';
        bytes[1] = static_cast<char>(cp);
        put(line, bytes, 2);
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        // Escaped so that no control character reaches a terminal even through a JSON dump.
        (void)std::snprintf(bytes, sizeof bytes, "\\u%04x", static_cast<unsigned>(cp));
        put(line, bytes, 6);
    } else if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        put(line, bytes, 1);
    } else {
        // The top bits go into the lead byte and the low six into the second: 0xE9 becomes C3 A9.
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        put(line, bytes, 2);
    }
}

// Each byte one character, as ID3 v1 texts are read.
void put_latin1_string(json_line& line, const char* text) {
    put(line, "\"", 1);
    for (const char* c = text; *c != '\0'; ++c) {
        // Without the cast a byte such as 0xE9 would be negative where char is signed and would
        // turn into a huge code point.
        put_code_point(line, static_cast<uint8_t>(*c));
    }
    put(line, "\"", 1);
}

// 1 when the name is well-formed UTF-8; each other byte is written as U+FFFD.
int put_name_string(json_line& line, const char* name) {
    const size_t n = std::strlen(name);
    int valid = 1;
    put(line, "\"", 1);
    for (size_t at = 0; at < n;) {
        const auto lead = static_cast<uint8_t>(name[at]);
        const int length = utf8_sequence_bytes(name + at, n - at);
        if (length == 0) {
            // One replacement character stands for one bad byte, and reading resumes at the very
            // next byte, so well-formed text after it is kept. The result of 0 tells
            // put_file_fields to add the exact bytes.
            put(line, "\xEF\xBF\xBD", 3);
            valid = 0;
            ++at;
        } else if (length == 1 || (length == 2 && lead == 0xC2)) {
            // ASCII, or U+0080..U+00FF, which may be a C1 control to escape.
            const uint32_t cp = length == 1 ? lead : static_cast<uint8_t>(name[at + 1]);
            put_code_point(line, cp);
            at += static_cast<size_t>(length);
        } else {
            // What is left stands for U+00C0 or above, where JSON needs no escape, so the sequence
            // is copied whole.
            put(line, name + at, static_cast<size_t>(length));
            at += static_cast<size_t>(length);
        }
    }
    put(line, "\"", 1);
    return valid;
}

// Two lower-case digits a byte, without separators: the bytes 61 FF give "61ff". This lets a
// reader recover a name whose bad bytes were replaced in "file".
void put_hex(json_line& line, const char* name) {
    constexpr char digits[] = "0123456789abcdef";
    put(line, "\"", 1);
    for (const char* c = name; *c != '\0'; ++c) {
        const auto b = static_cast<uint8_t>(*c);
        // There is no ending zero here, so the put that takes a length must be used.
        const char pair[2] = {digits[b >> 4], digits[b & 0x0F]};
        put(line, pair, 2);
    }
    put(line, "\"", 1);
}

// "file" and, for a name that is not UTF-8, its exact bytes in hex.
void put_file_fields(json_line& line, const char* path) {
    // Opens the record's object, which the calling print function closes.
    put(line, "{\"file\":");
    if (put_name_string(line, path) == 0) {
        put(line, ",\"file_bytes\":");
        put_hex(line, path);
    }
}

// key is copied as it stands, with its comma, quotes and colon. The longest 64-bit value takes 20
// characters with its sign, so 24 are enough.
void put_integer(json_line& line, const char* key, int64_t value) {
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    put(line, key);
    put(line, text, static_cast<size_t>(n));
}

void put_flag(json_line& line, const char* key, int yes) {
    put(line, key);
    put(line, yes != 0 ? "true" : "false");
}

// given, and not the value, decides on null, so a true zero is kept apart from an unknown number.
void put_integer_or_null(json_line& line, const char* key, int given, int64_t value) {
    if (given != 0) {
        put_integer(line, key, value);
    } else {
        put(line, key);
        put(line, "null");
    }
}

// Numbers with a fraction are written digit by digit: no locale can turn the point into a comma.
// Tenths of a dB, as the header stores a gain.
void put_tenths(json_line& line, const char* key, int given, int32_t tenths) {
    put(line, key);
    if (given == 0) {
        put(line, "null");
        return;
    }
    // The sign is written on its own because the division would lose it for small values: -5 / 10
    // is 0, yet the text must read -0.5.
    const int32_t magnitude = tenths < 0 ? -tenths : tenths;
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%s%d.%d", tenths < 0 ? "-" : "",
                                static_cast<int>(magnitude / 10), static_cast<int>(magnitude % 10));
    put(line, text, static_cast<size_t>(n));
}

// raw / 2^23 to eight decimals, half up: enough to tell every raw value from its neighbours.
void put_peak(json_line& line, uint32_t raw) {
    put(line, "\"peak\":");
    // A raw peak of zero is reported as no peak at all.
    if (raw == 0) {
        put(line, "null");
        return;
    }
    constexpr int64_t scale = 100000000;
    constexpr int64_t one = int64_t{1} << 23;
    // Doubling both sides lets half a unit be added in whole numbers: raw 1 gives 208388608 /
    // 16777216 = 12, that is 0.00000012. Even the largest 32-bit raw value stays near 8.6e17, well
    // inside 64 bits.
    const int64_t scaled = (int64_t{raw} * scale * 2 + one) / (2 * one);
    int64_t fraction = scaled % scale;
    int digits = 8;
    // Drops trailing zeros but keeps one digit, as JSON wants a digit after the point: a fraction
    // of 50000000 ends as 5 with one digit, and a fraction of 0 as a single 0.
    while (digits > 1 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    char text[40];
    // The padding to the remaining digits restores leading zeros; without it a fraction of 12 with
    // eight digits would read 0.12 instead of 0.00000012.
    const int n =
        std::snprintf(text, sizeof text, "%lld.%0*lld", static_cast<long long>(scaled / scale),
                      digits, static_cast<long long>(fraction));
    put(line, text, static_cast<size_t>(n));
}

// Indexed by the value of encoder_header_kind; put_encoder_header returns before the lookup when
// the kind is none.
constexpr const char* header_kind_names[4] = {"", "Xing", "Info", "VBRI"};

// The counts and the quality each have a flag of their own, while the fields of the extension are
// known or unknown together.
void put_encoder_header(json_line& line, const encoder_header& h) {
    if (h.kind == encoder_header_kind::none) {
        put(line, ",\"encoder_header\":null");
        return;
    }
    put(line, ",\"encoder_header\":{\"kind\":\"");
    put(line, header_kind_names[static_cast<int>(h.kind)]);
    put(line, "\"");
    put_integer_or_null(line, ",\"frames\":", h.frames_given, h.frames);
    put_integer_or_null(line, ",\"bytes\":", h.bytes_given, h.bytes);
    put_flag(line, ",\"toc\":", h.toc_given);
    put_integer_or_null(line, ",\"quality\":", h.quality_given, h.quality);
    const int ext = h.extension_found;
    put(line, ",\"encoder\":");
    if (ext != 0) {
        put_latin1_string(line, h.encoder);
    } else {
        put(line, "null");
    }
    put_integer_or_null(line, ",\"vbr_method\":", ext, h.vbr_method);
    put_integer_or_null(line, ",\"lowpass_hz\":", ext, h.lowpass_hz);
    put_integer_or_null(line, ",\"encoder_delay\":", ext, h.encoder_delay);
    put_integer_or_null(line, ",\"encoder_padding\":", ext, h.encoder_padding);
    put_integer_or_null(line, ",\"music_bytes\":", ext, h.music_bytes);
    // null when there is neither a peak nor a gain to tell; with at least one of them the object
    // is written and the others are null inside it.
    if (ext == 0 || (h.peak_raw == 0 && h.track_gain_given == 0 && h.album_gain_given == 0)) {
        put(line, ",\"replay_gain\":null");
    } else {
        put(line, ",\"replay_gain\":{");
        put_peak(line, h.peak_raw);
        put_tenths(line, ",\"track_db\":", h.track_gain_given, h.track_gain_tenths_db);
        put_tenths(line, ",\"album_db\":", h.album_gain_given, h.album_gain_tenths_db);
        put(line, "}");
    }
    if (ext != 0) {
        put_flag(line, ",\"tag_crc_ok\":", h.tag_crc_ok);
    } else {
        put(line, ",\"tag_crc_ok\":null");
    }
    put(line, "}");
}

// null says that the file was not walked in full, so nothing was compared; an empty list says that
// the comparison found no difference.
void put_mismatches(json_line& line, const media_file& file) {
    put(line, ",\"header_mismatch\":");
    if (file.scanned != scan_depth::full) {
        put(line, "null");
        return;
    }
    header_mismatch found[mismatch_field_count];
    const int n = find_header_mismatches(file, found);
    put(line, "[");
    for (int i = 0; i < n; ++i) {
        put(line, i == 0 ? "{\"field\":\"" : ",{\"field\":\"");
        put(line, mismatch_field_name(found[i].field));
        // The key starts with the quote that closes the field's name.
        put_integer(line, "\",\"header\":", found[i].header);
        put_integer(line, ",\"stream\":", found[i].stream);
        put(line, "}");
    }
    put(line, "]");
}

// The audio frames by bit rate, keys ascending.
void put_bitrates(json_line& line, const media_file& file) {
    put(line, ",\"bitrates\":");
    if (file.scanned != scan_depth::full) {
        put(line, "null");
        return;
    }
    // Serves as both opening brace and separator: it is "{" until the first rate is written and
    // "," from then on. Three frames at 128 and five at 320 give {"128":3,"320":5}.
    const char* open = "{";
    for (int i = 0; i < kbps_value_count; ++i) {
        if (file.counted.at_kbps[i] == 0) {
            continue;
        }
        char key[24];
        (void)std::snprintf(key, sizeof key, "%s\"%d\":", open, kbps_values[i]);
        put_integer(line, key, file.counted.at_kbps[i]);
        open = ",";
    }
    // Still "{" means that no rate had a frame, so the object has yet to be opened as well as
    // closed.
    put(line, *open == '{' ? "{}" : "}");
}

// A size of zero means that the file has no such block, and it is shown as null.
void put_bytes_or_null(json_line& line, const char* key, int64_t bytes) {
    put_integer_or_null(line, key, bytes != 0, bytes);
}

void put_id3v2_text(json_line& line, const char* key, const id3v2_fields& v2, uint32_t bit,
                    const char* text) {
    put(line, key);
    // The bit tells a missing field from an empty one: an empty text that is present comes out as
    // "" and not as null.
    if (v2.present & bit) {
        (void)put_name_string(line, text);  // the reader keeps well-formed UTF-8 only
    } else {
        put(line, "null");
    }
}

void put_id3v2_fields(json_line& line, const media_file& file) {
    const id3v2_fields& v2 = file.id3v2;
    if (!v2.readable) {
        // The same three keys are written as for a readable tag, so a reader finds them either
        // way.
        put(line, ",\"fields\":null,\"gain\":null,\"shadows\":[]");
        return;
    }
    put_id3v2_text(line, ",\"fields\":{\"title\":", v2, id3v2_title, v2.title);
    put_id3v2_text(line, ",\"artist\":", v2, id3v2_artist, v2.artist);
    put_id3v2_text(line, ",\"album\":", v2, id3v2_album, v2.album);
    put_id3v2_text(line, ",\"year\":", v2, id3v2_year, v2.year);
    put_integer_or_null(line, ",\"track\":", (v2.present & id3v2_track) != 0, v2.track);
    put_id3v2_text(line, ",\"genre\":", v2, id3v2_genre, v2.genre);
    put_id3v2_text(line, ",\"comment\":", v2, id3v2_comment, v2.comment);
    put_integer_or_null(line, ",\"length_ms\":", (v2.present & id3v2_length) != 0, v2.length_ms);
    // This key also closes "fields" and opens "gain", so it must follow the last field directly.
    put_id3v2_text(line, "},\"gain\":{\"mp3gain_undo\":", v2, id3v2_mp3gain_undo, v2.mp3gain_undo);
    put_id3v2_text(line, ",\"replaygain_track\":", v2, id3v2_replaygain_track, v2.replaygain_track);
    put_id3v2_text(line, ",\"replaygain_album\":", v2, id3v2_replaygain_album, v2.replaygain_album);
    put(line, "},\"shadows\":[");
    shadow_field shadows[shadow_field_count];
    // Shadows come from comparing the two tags, so without an ID3 v1 tag the list stays empty.
    const int n = file.tag_found ? find_shadows(file.tag, v2, shadows) : 0;
    for (int i = 0; i < n; ++i) {
        put(line, i == 0 ? "\"" : ",\"");
        put(line, shadow_field_name(shadows[i]));
        put(line, "\"");
    }
    put(line, "]");
}

// The tag's size and version from its header; its fields when the run read them.
void put_id3v2(json_line& line, const media_file& file) {
    if (file.id3v2_bytes == 0) {
        put(line, ",\"id3v2\":null");
        return;
    }
    char version[8];
    (void)std::snprintf(version, sizeof version, "2.%d", file.id3v2_version);
    put(line, ",\"id3v2\":{\"version\":\"");
    put(line, version);
    put_integer(line, "\",\"bytes\":", file.id3v2_bytes);
    // When the run did not read the tag's contents, "readable" and the keys after it are left out
    // altogether, not set to null.
    if (file.id3v2.read) {
        put_flag(line, ",\"readable\":", file.id3v2.readable);
        put_id3v2_fields(line, file);
    }
    put(line, "}");
}

// What the encoder header, the walk and the file's layout say; after the fields the reports
// share.
void put_exact_fields(json_line& line, const media_file& file) {
    const encoder_header& h = file.encoder;
    put_encoder_header(line, h);
    put(line, ",\"bitrate_mode\":\"");
    put(line, rate_mode_name(bitrate_mode(h, audio_rate_varies(file))));
    put(line, "\"");
    // One call supplies the samples, the gapless samples, the duration and both sources, so they
    // agree with each other.
    const exact_length l = measure_length(file);
    put_integer_or_null(line, ",\"samples\":", l.samples_given, l.samples);
    put_integer_or_null(line, ",\"gapless_samples\":", l.gapless_given, l.gapless_samples);
    const char* source = gapless_source_name(l.gapless_from);
    put(line, ",\"gapless_source\":");
    // The name's pointer decides between an opening quote and null; the closing quote is added
    // only in the first case.
    put(line, source != nullptr ? "\"" : "null");
    if (source != nullptr) {
        put(line, source);
        put(line, "\"");
    }
    put_integer(line, ",\"duration_ms\":", l.duration_ms);
    put(line, ",\"duration_source\":\"");
    put(line, length_source_name(l.source));
    put(line, "\"");
    put_mismatches(line, file);
    put_bitrates(line, file);
    put_integer(line, ",\"stream_start\":", file.stream_start);
    put_integer(line, ",\"audio_end\":", file.audio_end);
    // What lies between the tags at the front and the first frame: with 2048 bytes of tags and a
    // stream starting at 2100, it is 52.
    put_integer(line, ",\"leading_junk_bytes\":", file.stream_start - file.front_tags_bytes);
    put_id3v2(line, file);
    put_bytes_or_null(line, ",\"ape_bytes\":", file.ape_bytes);
    put_bytes_or_null(line, ",\"lyrics3_bytes\":", file.lyrics3_bytes);
    // Unlike the two sizes above, an absent block is written here as 0.
    put_integer(line, ",\"tag_plus_bytes\":", file.tag_plus_bytes);
}

void put_tag(json_line& line, const media_file& file) {
    if (file.tag_found == 0) {
        put(line, ",\"tag\":null");
        return;
    }
    const tag_v1& tag = file.tag;
    // load_tag takes a track only where comment byte 28 is zero; a zero track is v1.0.
    put(line, tag.track != 0 ? ",\"tag\":{\"version\":\"1.1\"" : ",\"tag\":{\"version\":\"1.0\"");
    put(line, ",\"title\":");
    put_latin1_string(line, tag.title);
    put(line, ",\"artist\":");
    put_latin1_string(line, tag.artist);
    put(line, ",\"album\":");
    put_latin1_string(line, tag.album);
    put(line, ",\"year\":");
    put_latin1_string(line, tag.year);
    put(line, ",\"comment\":");
    put_latin1_string(line, tag.comment);
    // The same test as for the version, so a 1.0 tag goes with a null track and a 1.1 tag with a
    // number.
    if (tag.track != 0) {
        put_integer(line, ",\"track\":", tag.track);
    } else {
        put(line, ",\"track\":null");
    }
    put_integer(line, ",\"genre\":", tag.genre);
    put(line, ",\"genre_name\":");
    // The number is written whatever it is; this test must come before the lookup, as a genre
    // without a name has no entry to read.
    if (genre_has_name(tag.genre)) {
        put_latin1_string(line, genre_names[tag.genre]);
    } else {
        put(line, "null");
    }
    put(line, "}");
}

void put_audio(json_line& line, const media_file& file) {
    // Without a frame header the whole object is null, and with it go the ID3v2, APE and layout
    // fields, which are nested inside it.
    if (file.header_found == 0) {
        put(line, ",\"audio\":null");
        return;
    }
    const frame_fields& h = file.header;
    // Only a walk knows the median and the corrupt frames.
    const int walked = file.scanned == scan_depth::full;
    char text[64];
    // The shortest form of the number: 1, 2 or 2.5.
    int n = std::snprintf(text, sizeof text, "%g", mpeg_version(h));
    put(line, ",\"audio\":{\"mpeg_version\":");
    put(line, text, static_cast<size_t>(n));
    put_integer(line, ",\"layer\":", layer_number(h));
    // A variable-rate file has no single bit rate to give, so readers should take the mean or the
    // median.
    if (file.is_vbr != 0) {
        put(line, ",\"bitrate_kbps\":null");
    } else {
        put_integer(line, ",\"bitrate_kbps\":", shown_kbps(file));
    }
    put_flag(line, ",\"vbr\":", file.is_vbr);
    // The text the bit-rate report prints for -r a, which is already in JSON's number form.
    const double mean = static_cast<double>(file.mean_bitrate);
    // JSON has no form for infinity or NaN, so such a mean sets n to 0 and is written as null. The
    // buffer can be used again because put has already copied the version out of it.
    n = std::isfinite(mean) ? std::snprintf(text, sizeof text, "%f", mean) : 0;
    put(line, ",\"mean_bitrate_kbps\":");
    put(line, n > 0 ? text : "null");
    if (walked != 0) {
        put_integer(line, ",\"median_bitrate_kbps\":", shown_kbps(file));
    } else {
        put(line, ",\"median_bitrate_kbps\":null");
    }
    put_integer(line, ",\"sampling_hz\":", sample_rate_hz(h));
    put(line, ",\"mode\":\"");
    put(line, mode_name(h));
    // The bit is inverted in MPEG audio: 0 means that a CRC follows the header.
    put_flag(line, "\",\"crc\":", h.protection_bit == 0);
    put_flag(line, ",\"copyright\":", h.copyright);
    put_flag(line, ",\"original\":", h.original);
    put_flag(line, ",\"padding\":", h.padding_bit);
    put(line, ",\"emphasis\":\"");
    put(line, emphasis_name(h));
    put_integer(line, "\",\"frames\":", file.frame_count);
    if (walked != 0) {
        put_integer(line, ",\"corrupt_frames\":", file.bad_frame_count);
    } else {
        put(line, ",\"corrupt_frames\":null");
    }
    put_integer(line, ",\"duration_s\":", file.duration_s);
    put(line, walked != 0 ? ",\"scan\":\"full\"" : ",\"scan\":\"sampled\"");
    put_exact_fields(line, file);
    put(line, "}");
}

void put_problem(json_line& line, const check_problem& p) {
    put(line, "{\"code\":\"");
    put(line, problem_code_name(p.code));
    put(line, "\",\"class\":\"");
    put(line, problem_class_name(p.kind));
    put(line, "\"");
    // A negative offset, frame or byte count means that the problem has none, while 0 is a real
    // value, such as the file's first byte.
    put_integer_or_null(line, ",\"offset\":", p.offset >= 0, p.offset);
    put_integer_or_null(line, ",\"frame\":", p.frame >= 0, p.frame);
    put_integer_or_null(line, ",\"bytes\":", p.bytes >= 0, p.bytes);
    // For this code header and stream hold the undo steps of the left and right channels. Their
    // values for other codes are not written here.
    if (p.code == problem_code::gain_applied) {
        put_integer(line, ",\"undo_left\":", p.header);
        put_integer(line, ",\"undo_right\":", p.stream);
    }
    put(line, ",\"field\":");
    // field names a header field for this code alone; for null_padding and gain_applied it holds
    // another kind of value, which must not be looked up as a name.
    if (p.code == problem_code::header_mismatch) {
        put(line, "\"");
        put(line, mismatch_field_name(static_cast<mismatch_field>(p.field)));
        put(line, "\"}");
    } else {
        put(line, "null}");
    }
}

// The check of -C, after the audio object.
void put_check(json_line& line, const stream_check& c) {
    // True for the verdict ok alone, so a repairable file gives false here and its reason in
    // "verdict".
    put_flag(line, ",\"check\":{\"ok\":", c.verdict == check_verdict::ok);
    put(line, ",\"verdict\":\"");
    put(line, verdict_name(c.verdict));
    put(line, "\"");
    put(line, ",\"problems\":[");
    for (int64_t i = 0; i < c.problems.count; ++i) {
        if (i != 0) {
            put(line, ",");
        }
        put_problem(line, c.problems.items[i]);
    }
    put_integer(line, "],\"problems_not_kept\":", c.problems.not_kept);
    put_integer(line, ",\"crc_frames\":", c.crc_frames);
    // null keeps a checksum that was not compared apart from one that failed.
    if (c.music_crc_checked != 0) {
        put_flag(line, ",\"music_crc_ok\":", c.music_crc_ok);
    } else {
        put(line, ",\"music_crc_ok\":null");
    }
    put(line, ",\"audio_xxh128\":");
    if (c.audio_hashed != 0) {
        char hex[40];
        // Both halves are padded to 16 digits, high half first. Without the padding a small low
        // half would shorten the text and shift its digits. With the quotes and the ending zero it
        // takes 35 of the 40 bytes.
        const int n = std::snprintf(hex, sizeof hex, "\"%016llx%016llx\"",
                                    static_cast<unsigned long long>(c.audio_hash_high),
                                    static_cast<unsigned long long>(c.audio_hash_low));
        put(line, hex, static_cast<size_t>(n));
    } else {
        put(line, "null");
    }
    put(line, "}");
}

// By header_field, as -j names them; the TOC has no values to list.
constexpr const char* header_field_names[header_field_count] = {"frames", "bytes", "music_bytes",
                                                                "padding", "tag_crc"};

// A negative offset or size and a null field are written as null; values_given covers from and to
// together, so either both are numbers or neither is.
void put_change(json_line& line, const char* code, int64_t offset, int64_t bytes, const char* field,
                int values_given, int64_t from, int64_t to) {
    put(line, "{\"code\":\"");
    put(line, code);
    put(line, "\"");
    put_integer_or_null(line, ",\"offset\":", offset >= 0, offset);
    put_integer_or_null(line, ",\"bytes\":", bytes >= 0, bytes);
    if (field != nullptr) {
        put(line, ",\"field\":\"");
        put(line, field);
        put(line, "\"");
    } else {
        put(line, ",\"field\":null");
    }
    put_integer_or_null(line, ",\"from\":", values_given, from);
    put_integer_or_null(line, ",\"to\":", values_given, to);
    put(line, "}");
}

void put_repair_changes(json_line& line, const media_file& input, const repair_result& r) {
    // Empty before the first change and "," after it, so whichever kind of change comes first is
    // written without a comma.
    const char* comma = "";
    const problem_list& found = input.check.problems;
    for (int64_t i = 0; i < found.count; ++i) {
        const check_problem& p = found.items[i];
        int64_t bytes = 0;
        // Only problems whose bytes the repair drops are listed, with the size that dropped_bytes
        // fills in, which may differ from the problem's own count.
        if (dropped_bytes(input, p, bytes)) {
            put(line, comma);
            put_change(line, problem_code_name(p.code), p.offset, bytes, nullptr, 0, 0, 0);
            comma = ",";
        }
    }
    for (int i = 0; i < r.header.count; ++i) {
        const header_change& c = r.header.items[i];
        // The header's own CRC has a code of its own; any other changed value is reported as a
        // mismatch.
        const char* code = c.field == header_field::tag_crc ? "tag_crc" : "header_mismatch";
        put(line, comma);
        put_change(line, code, -1, -1, header_field_names[static_cast<int>(c.field)], 1, c.from,
                   c.to);
        comma = ",";
    }
    if (r.header.toc_changed) {
        put(line, comma);
        put_change(line, "header_mismatch", -1, -1, "toc", 0, 0, 0);
        comma = ",";
    }
    // This is the last kind of change, so comma is not set again; a kind added after it would need
    // that.
    if (r.xing_added) {
        put(line, comma);
        put_change(line, "no_vbr_header", -1, -1, nullptr, 0, 0, 0);
    }
}

}  // namespace

void print_json_record(const media_file& file, std::FILE* out) {
    json_line line;
    line.out = out;
    put_file_fields(line, file.path != nullptr ? file.path : "");
    put_integer(line, ",\"size_bytes\":", file.size_bytes);
    put_tag(line, file);
    put_audio(line, file);
    // An unchecked file has no "check" key at all, which a reader must not take for a good
    // verdict.
    if (file.check.verdict != check_verdict::not_checked) {
        put_check(line, file.check);
    }
    put(line, "}\n", 2);
    flush(line);
}

// path must not be null: unlike the other two print functions, this one puts no empty name in its
// place. The reason is read as Latin-1, one character a byte.
void print_json_error(const char* path, const char* reason, std::FILE* out) {
    json_line line;
    line.out = out;
    put_file_fields(line, path);
    put(line, ",\"error\":");
    put_latin1_string(line, reason);
    put(line, "}\n", 2);
    flush(line);
}

void print_json_repair(const media_file& input, const repair_result& r, std::FILE* out) {
    json_line line;
    line.out = out;
    put_file_fields(line, input.path != nullptr ? input.path : "");
    // Both the state and a path are needed before a copy is named; otherwise "copy" is null, the
    // list of changes is empty and "after" is null.
    const int copied = r.state == repair_state::repaired && r.copy_path != nullptr;
    put(line, ",\"repair\":{\"copy\":");
    if (copied) {
        (void)put_name_string(line, r.copy_path);
    } else {
        put(line, "null");
    }
    put(line, ",\"changes\":[");
    if (copied) {
        put_repair_changes(line, input, r);
    }
    put(line, "],\"before\":\"");
    put(line, verdict_name(input.check.verdict));
    put(line, "\",\"after\":");
    // The verdict after the repair comes from the check of the copy itself, so it is null when
    // there is no record of the copy.
    if (copied && r.copy != nullptr) {
        put(line, "\"");
        put(line, verdict_name(r.copy->check.verdict));
        put(line, "\"");
    } else {
        put(line, "null");
    }
    // Closes both the repair object and the record that put_file_fields opened.
    put(line, "}}\n");
    flush(line);
}

}  // namespace tunelisk
