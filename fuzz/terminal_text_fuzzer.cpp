// Text from a file shown on each kind of output: a terminal never receives a control byte (C0,
// DEL, C1) and, in a UTF-8 locale, only well-formed UTF-8; a pipe receives the input unchanged.
// Field padding and the character limit are checked against a count of what was written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/terminal_text.h"
#include "fuzz_check.h"

using namespace tunelisk;
using tunelisk::fuzz::require;

namespace {

std::string shown(const char* text, size_t n, output_kind kind, int64_t max_chars, int64_t& chars) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    chars = write_shown(out, text, n, kind, max_chars);
    std::fclose(out);
    std::string result(data, size);
    std::free(data);
    return result;
}

std::string field(const char* text, output_kind kind, int32_t width, int32_t precision, int left) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    write_shown_field(out, text, kind, width, precision, left);
    std::fclose(out);
    std::string result(data, size);
    std::free(data);
    return result;
}

// The code points of well-formed UTF-8, or -1; decoded from the code point ranges, not from the
// lead byte tables of the code under test.
int64_t utf8_code_points(const std::string& s, bool& has_control) {
    int64_t count = 0;
    has_control = false;
    for (size_t i = 0; i < s.size(); ++count) {
        const auto b = static_cast<uint8_t>(s[i]);
        int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > s.size()) {
            return -1;
        }
        uint32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                return -1;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return -1;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            has_control = true;
        }
        i += static_cast<size_t>(length);
    }
    return count;
}

int64_t spaces_at(const std::string& s, bool at_end) {
    int64_t n = 0;
    while (n < static_cast<int64_t>(s.size()) &&
           s[at_end ? s.size() - 1 - static_cast<size_t>(n) : static_cast<size_t>(n)] == ' ') {
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto kind = static_cast<output_kind>(data[0] % 3);
    const int64_t max_chars = data[1] < 128 ? data[1] : -1;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const size_t n = size - 2;

    int64_t chars = 0;
    const std::string all = shown(text, n, kind, -1, chars);
    require(chars == shown_chars(text, n, kind), "the count agrees with what is written");
    if (kind == output_kind::raw) {
        require(all == std::string(text, n), "a pipe gets the bytes unchanged");
    } else if (kind == output_kind::other_terminal) {
        for (char c : all) {
            const auto b = static_cast<uint8_t>(c);
            require(b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F), "no control byte");
        }
        require(static_cast<int64_t>(all.size()) == chars, "one byte a character");
    } else {
        bool has_control = false;
        require(utf8_code_points(all, has_control) == chars, "well-formed UTF-8, one a character");
        require(!has_control, "no control character");
    }

    int64_t cut_chars = 0;
    const std::string cut = shown(text, n, kind, max_chars, cut_chars);
    require(cut_chars == (max_chars >= 0 && max_chars < chars ? max_chars : chars),
            "the limit counts characters");
    require(all.compare(0, cut.size(), cut) == 0, "a cut text is the start of the whole");

    // Fields take a zero-ended text; the width pads to characters on the screen.
    const std::string zero_ended(text, n);
    const char* c_text = zero_ended.c_str();
    const int64_t text_chars = shown_chars(c_text, std::char_traits<char>::length(c_text), kind);
    const int32_t width = data[1] % 40;
    const int32_t precision = data[1] >= 200 ? data[1] - 200 : -1;
    const int left = data[0] & 0x80 ? 1 : 0;
    const std::string f = field(c_text, kind, width, precision, left);
    const int64_t body = precision >= 0 && precision < text_chars ? precision : text_chars;
    const int64_t pad = width > body ? width - body : 0;
    int64_t got_pad = spaces_at(f, left != 0);
    require(got_pad >= pad, "padded to the width");
    const std::string inner = left ? f.substr(0, f.size() - static_cast<size_t>(pad))
                                   : f.substr(static_cast<size_t>(pad));
    int64_t inner_chars = 0;
    require(inner == shown(c_text, std::char_traits<char>::length(c_text), kind, body, inner_chars),
            "the field holds the shown text");
    return 0;
}
