// Format analysis and rendering: a record filled from the input, then a format from the rest.
// Both are compared with a plain model of how conversions are delimited.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exit_bits.h"
#include "core/records.h"
#include "format/report_format.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "mpeg/frame_header.h"

using namespace tunelisk;
using tunelisk::fuzz::input_reader;
using tunelisk::fuzz::require;

namespace {

// What the model expects of both functions under test: warn, depth and rescan for
// scan_format_needs, the other three for expand_format. too_long and incomplete_long are never
// both set.
struct model_result {
    int warn = 0;
    scan_depth depth = scan_depth::none;
    int rescan = 0;
    int too_long = 0;         // a complete conversion of more than 1000 characters
    int64_t too_long_at = 0;  // its distance from the resume point
    int incomplete_long = 0;  // the format ends inside a conversion already over 1000
};

// ASCII letters only, whatever the locale. A byte of 0x80 or more does not end a conversion but
// lengthens it.
int is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Relies on the enumerators of scan_depth rising in value with the depth of the scan.
void raise(scan_depth& depth, scan_depth to) {
    if (static_cast<int>(to) > static_cast<int>(depth)) {
        depth = to;
    }
}

// The letter must not be zero, since strchr would then find the terminator and match the first
// group. F, f, k and unknown letters fall through and need nothing.
void apply_group(char letter, vbr_display display, model_result& m) {
    if (std::strchr("Gacglnty", letter)) {
        m.warn = 1;
    } else if (std::strchr("Smsu", letter)) {
        m.rescan = 1;
        raise(m.depth, scan_depth::sampled);
    } else if (letter == 'r') {
        // Only the word display of r does without a rescan, and it still needs the sampled scan.
        m.rescan |= display != vbr_display::word;
        raise(m.depth, scan_depth::sampled);
    } else if (std::strchr("CELOQeopqv", letter)) {
        raise(m.depth, scan_depth::sampled);
    } else if (letter == 'b' || letter == 'H') {  // the frame count and the hash walk
        m.depth = scan_depth::full;
    }
}

// A conversion runs from '%' to the next letter or '%', whatever stands between. The walk notes
// each one's needs and the first that is too long.
model_result model(const char* format, vbr_display display) {
    model_result m;
    const int64_t length = static_cast<int64_t>(std::strlen(format));
    int64_t resume = 0;
    int64_t at = 0;
    while (at < length) {
        if (format[at] != '%') {
            ++at;
            continue;
        }
        int64_t open = at;
        int64_t close = open + 1;
        while (close < length && format[close] != '%' && !is_letter(format[close])) {
            ++close;
        }
        // No closing character was found. Such a conversion adds no needs, and its length counts
        // only when no earlier one was too long.
        if (close >= length) {
            m.incomplete_long = m.too_long == 0 && length - open > 1000;
            return m;
        }
        // The length includes the '%' and the closing character, and exactly 1000 is still
        // accepted. In "%tab%" followed by 1000 digits and "s", the second conversion opens at 4
        // and is 1002 long; the resume point is 2, so too_long_at is 2.
        if (close - open + 1 > 1000 && m.too_long == 0) {
            m.too_long = 1;
            m.too_long_at = open - resume;
        }
        char letter = format[close];
        int known = letter == '%' || std::strchr("CEFGHLOQSabcefgklmnopqrstuvy", letter) != nullptr;
        // After an unknown letter the resume point is only two characters past the '%', though the
        // walk goes on behind the letter. After "%5z" a conversion at 3 is thus at distance 1,
        // after "%5s" at distance 0.
        resume = known ? close + 1 : open + 2;
        if (letter != '%') {
            apply_group(letter, display, m);
        }
        at = close + 1;
    }
    return m;
}

// path needs room for 47 characters and a terminator, and must outlive the record, which keeps the
// pointer.
void fill_record(input_reader& in, media_file& record, tag_v1& tag, char* path) {
    uint8_t flags = in.take();
    // These four bytes are taken even when the flag leaves the header out, so the later fields
    // start at the same input byte either way.
    uint8_t head[4] = {in.take(), in.take(), in.take(), in.take()};
    frame_fields h{};
    if ((flags & 1) && decode_header_bytes(head, h) > 0) {
        record.header_found = 1;
        record.header = h;
        if (flags & 2) {
            record.header.bitrate_index = 1 + in.take() % 14;  // a full scan's median index
        }
    }
    record.tag_found = (flags >> 2) & 1;
    record.is_vbr = (flags >> 3) & 1;
    record.audio_bytes = in.take_count();
    record.duration_s = in.take_count();
    record.frame_count = in.take_count();
    record.bad_frame_count = in.take_count();
    record.mean_bitrate = static_cast<float>(in.take_count() % 320000) / 1000.0f;
    in.take_text(tag.title, 30);
    in.take_text(tag.artist, 30);
    in.take_text(tag.album, 30);
    in.take_text(tag.year, 4);
    in.take_text(tag.comment, 30);
    tag.track = in.take();
    tag.genre = in.take();
    // The record gets a copy, so the tag has to be filled before this.
    record.tag = tag;
    in.take_text(path, in.take() % 48);
    record.path = path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    input_reader in{data + 1, size - 1};
    // The first byte holds all the starting settings, and some of its bits serve twice. 0x2C gives
    // display 44 % 3 = 2, warn 1, depth 5 % 3 = 2 and rescan 1.
    const vbr_display display = static_cast<vbr_display>(data[0] % 3);
    int warn = (data[0] >> 2) & 1;
    scan_depth depth = static_cast<scan_depth>((data[0] >> 3) % 3);
    int rescan = (data[0] >> 5) & 1;
    const int warn_before = warn;
    const scan_depth depth_before = depth;
    const int rescan_before = rescan;

    media_file record = fresh_media_file();
    tag_v1 tag{};
    char path[49];
    fill_record(in, record, tag, path);
    std::string format(reinterpret_cast<const char*>(in.at), in.left);
    format.resize(std::strlen(format.c_str()));  // a format ends at its first zero byte

    model_result want = model(format.c_str(), display);
    // scan_format_needs adds to the values it is given, so the model's result is merged with the
    // starting ones before the comparison.
    want.warn |= warn_before;
    want.rescan |= rescan_before;
    raise(want.depth, depth_before);
    scan_format_needs(format.c_str(), warn, depth, rescan, display);
    require(static_cast<int>(depth) >= static_cast<int>(depth_before), "depth only raised");
    require(warn >= warn_before && rescan >= rescan_before, "flags never cleared");
    require(warn == want.warn && depth == want.depth && rescan == want.rescan,
            "needs as the conversion letters' groups say");

    char* text = nullptr;
    size_t text_bytes = 0;
    std::FILE* out = open_memstream(&text, &text_bytes);
    require(out != nullptr, "memory stream opened");
    int result = expand_format(format.c_str(), record, display, out);
    // Closing the stream brings text and text_bytes up to date, so it comes before they are read.
    std::fclose(out);
    std::string printed(text, text_bytes);
    std::free(text);

    if (want.too_long) {
        require(result == exit_format_too_long, "a too-long conversion is refused");
        std::string message = "Format modifier beginning at position " +
                              std::to_string(want.too_long_at) + " too long!\n";
        // Only the end is compared, as the text before the refused conversion may already have
        // been printed.
        require(printed.size() >= message.size() &&
                    printed.compare(printed.size() - message.size(), message.size(), message) == 0,
                "the too-long message ends the output");
    } else if (!want.incomplete_long) {
        // A format that ends inside a conversion of over 1000 characters is left out: either
        // result is accepted for it.
        require(result == 0, "a format without too-long conversions renders");
    }
    if (format.find('%') == std::string::npos) {
        require(printed == format, "text without conversions is printed unchanged");
    }
    return 0;
}
