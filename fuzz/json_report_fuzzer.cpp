// JSON records from a record filled by the input: one line of well-formed UTF-8 without a raw
// control character, whose tag strings decode back to the tag's bytes read as Latin-1 and whose
// file name decodes to the name (each byte that is not UTF-8 as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/terminal_text.h"
#include "format/json_report.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

using namespace tunelisk;
using tunelisk::fuzz::input_reader;
using tunelisk::fuzz::require;

namespace {

// Appends the code point in the shortest of the four UTF-8 lengths. For 0xE9 the second branch
// gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The JSON string that follows `"key":` in the line, decoded to UTF-8; false if it is missing
// or malformed.
bool string_field(const std::string& line, const char* key, std::string& value) {
    // The search text includes the value's opening quote, so a key followed by null or a number is
    // not found. The first match in the line is used. A quote inside a text carries a backslash,
    // so a title that itself spells such a key does not match.
    const std::string start = std::string("\"") + key + "\":\"";
    size_t at = line.find(start);
    if (at == std::string::npos) {
        return false;
    }
    // Cleared here so that a caller can pass the same string for one key after another. After a
    // false return it may hold part of a value.
    value.clear();
    for (at += start.size(); at < line.size(); ++at) {
        const char c = line[at];
        // An escaped quote never gets here, because the branches below step over the character
        // after a backslash.
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash at the very end of the line gives 0, which matches no escape and so ends in
        // false.
        const char e = at + 1 < line.size() ? line[at + 1] : 0;
        if (e == '"' || e == '\\') {
            value += e;
            ++at;
        } else if (e == 'u' && at + 5 < line.size()) {
            uint32_t cp = 0;
            for (int i = 2; i < 6; ++i) {
                const int d = hex(line[at + static_cast<size_t>(i)]);
                if (d < 0) {
                    return false;
                }
                cp = cp << 4 | static_cast<uint32_t>(d);
            }
            put_utf8(value, cp);
            // Five here and one from the loop step over the six characters of the escape.
            at += 5;
        } else {
            return false;
        }
    }
    // The line ended before a closing quote.
    return false;
}

std::string latin1_as_utf8(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        // The cast matters where char is signed: byte E9 would otherwise widen to 0xFFFFFFE9 and
        // be written as four wrong bytes instead of C3 A9.
        put_utf8(out, static_cast<uint8_t>(*c));
    }
    return out;
}

// The name with every byte that does not start a well-formed sequence as U+FFFD.
std::string name_as_utf8(const std::string& name) {
    std::string out;
    for (size_t at = 0; at < name.size();) {
        const int n = utf8_sequence_bytes(name.data() + at, name.size() - at);
        if (n == 0) {
            // U+FFFD in UTF-8. Only one byte is skipped, so each bad byte gets its own replacement
            // and a good sequence right after it is kept: 'a', FF, 'b' becomes 'a', EF BF BD, 'b'.
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(name, at, static_cast<size_t>(n));
            at += static_cast<size_t>(n);
        }
    }
    return out;
}

}  // namespace

// Fills a record from the input, prints it into memory and parses the line back with string_field,
// comparing it with what the two *_as_utf8 helpers expect. The order of the in.take calls decides
// which input byte sets which field, so moving one changes what existing inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input_reader in{data, size};
    const uint8_t flags = in.take();
    media_file m = fresh_media_file();
    m.tag_found = flags & 1;
    m.header_found = (flags >> 1) & 1;
    // header_found is 0 or 1 and masks the shifted flags, so a record without a header is never
    // VBR: flags 0x06 gives 1, flags 0x04 gives 0.
    m.is_vbr = m.header_found & (flags >> 2);
    in.take_text(m.tag.title, 30);
    in.take_text(m.tag.artist, 30);
    in.take_text(m.tag.album, 30);
    in.take_text(m.tag.year, 4);
    in.take_text(m.tag.comment, 30);
    m.tag.track = in.take();
    m.tag.genre = in.take();
    if (m.header_found) {
        const uint8_t h = in.take();
        // A braced list is evaluated from left to right, so its in.take calls use up the input in
        // a fixed order. 1 + x % 14 stays within 1 to 14.
        m.header = frame_fields{0xFFE,
                                h % 3,
                                1,
                                (h >> 2) & 1,
                                1 + in.take() % 14,
                                in.take() % 3,
                                (h >> 3) & 1,
                                0,
                                (h >> 4) & 3,
                                0,
                                (h >> 6) & 1,
                                h >> 7,
                                in.take() % 4};
        // From 0 to 765 / 7, about 109.3, and mostly not a whole number.
        m.mean_bitrate = static_cast<float>(in.take() * 3) / 7.0F;
        m.frame_count = in.take();
        // The encoder header, walk sums and layout: any values, even ones no file gives.
        encoder_header& e = m.encoder;
        const uint8_t given = in.take();
        e.kind = static_cast<encoder_header_kind>(given % 4);
        e.frames_given = (given >> 2) & 1;
        e.bytes_given = (given >> 3) & 1;
        e.toc_given = (given >> 4) & 1;
        e.quality_given = (given >> 5) & 1;
        // A vbri header never gets the extension, whatever bit 6 says, so the encoder text check
        // near the end does not apply to it.
        e.extension_found = e.kind != encoder_header_kind::vbri && (given >> 6) & 1;
        e.frames = in.take_count();
        e.bytes = in.take_count();
        e.quality = static_cast<int32_t>(in.take_count());
        in.take_text(e.encoder, encoder_text_bytes);
        e.vbr_method = in.take() & 0x0F;
        e.lowpass_hz = in.take() * 100;
        e.encoder_delay = in.take() << 4;
        e.encoder_padding = in.take() << 4;
        e.music_bytes = in.take_count();
        e.peak_raw = static_cast<uint32_t>(in.take_count());
        const uint8_t gains = in.take();
        e.track_gain_given = gains & 1;
        e.album_gain_given = (gains >> 1) & 1;
        e.tag_crc_ok = (gains >> 2) & 1;
        // The signed cast lets gains be negative: from -512 to 508 tenths, or -51.2 to 50.8 dB.
        e.track_gain_tenths_db = static_cast<int8_t>(in.take()) * 4;
        e.album_gain_tenths_db = static_cast<int8_t>(in.take()) * 4;
        m.first_frame = m.header;
        const int version = in.take() % version_count;
        // The remainders keep both indices inside the table. Since C++17 the right side of an
        // assignment is evaluated first, so the count is read from the input before the index
        // byte.
        m.counted.at_rate[version][in.take() % sampling_rate_count] = in.take_count();
        m.walk_end = in.take_count();
        m.counted.at_kbps[in.take() % kbps_value_count] = in.take_count();
        m.counted.header_frame = in.take() & 1;
        m.stream_start = in.take_count();
        m.id3v2_bytes = in.take_count();
        m.id3v2_version = in.take() % 3 + 2;
        m.ape_bytes = in.take_count();
        m.lyrics3_bytes = in.take_count();
    }
    m.size_bytes = in.take();
    // The name is what is left of the input up to its first zero byte. The input has no terminator
    // of its own, so strnlen must stop at in.left.
    const std::string path(reinterpret_cast<const char*>(in.at),
                           strnlen(reinterpret_cast<const char*>(in.at), in.left));
    // The record only borrows this pointer, so path has to stay alive and unchanged until the
    // record is printed.
    m.path = path.c_str();
    m.scanned = (flags & 8) ? scan_depth::full : scan_depth::sampled;

    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    print_json_record(m, out);
    // buffer and length are only dependable after a flush or close, so the stream is closed before
    // they are read. The buffer then belongs to this function, which copies and frees it.
    std::fclose(out);
    const std::string line(buffer, length);
    std::free(buffer);

    require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, "one line");
    // Stops before the final newline, which the check above allows. This also keeps line[at + 1]
    // in range below.
    for (size_t at = 0; at + 1 < line.size();) {
        const auto b = static_cast<uint8_t>(line[at]);
        require(b >= 0x20 && b != 0x7F, "no raw C0 control or DEL");
        const int n = utf8_sequence_bytes(line.data() + at, line.size() - at);
        require(n > 0, "well-formed UTF-8");
        // U+0080 to U+009F are written as C2 80 to C2 9F, so the single-byte check above lets them
        // through: C2 85 is refused here, C2 A0 passes.
        require(!(n == 2 && b == 0xC2 && static_cast<uint8_t>(line[at + 1]) < 0xA0),
                "no raw C1 control");
        at += static_cast<size_t>(n);
    }
    std::string value;
    require(string_field(line, "file", value) && value == name_as_utf8(path),
            "the name decodes back");
    if (m.tag_found) {
        const std::pair<const char*, const char*> texts[] = {{"title", m.tag.title},
                                                             {"artist", m.tag.artist},
                                                             {"album", m.tag.album},
                                                             {"year", m.tag.year},
                                                             {"comment", m.tag.comment}};
        for (const auto& [key, text] : texts) {
            require(string_field(line, key, value) && value == latin1_as_utf8(text),
                    "a tag text decodes back to its Latin-1 bytes");
        }
    } else {
        require(line.find("\"tag\":null") != std::string::npos, "no tag is null");
    }
    // The encoder text is required only when the record has an extension and a kind other than
    // none.
    if (m.header_found && m.encoder.extension_found &&
        m.encoder.kind != encoder_header_kind::none) {
        require(string_field(line, "encoder", value) && value == latin1_as_utf8(m.encoder.encoder),
                "the encoder text decodes back");
    }
    require(line.find("lyrics3_bytes") != std::string::npos || !m.header_found,
            "the audio object is complete");
    return 0;
}
