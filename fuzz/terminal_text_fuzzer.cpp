// Text from a file shown on each kind of output: a terminal never receives a control byte (C0,
// DEL, C1) and, in a UTF-8 locale, only well-formed UTF-8; a pipe receives the input unchanged.
// Field padding and the cell limit are checked against a count of what was written.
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

std::string shown(const char* text, size_t n, output_kind kind, text_source source,
                  int64_t max_cells, int64_t& cells) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    cells = write_shown(out, text, n, kind, source, max_cells);
    std::fclose(out);
    std::string result(data, size);
    std::free(data);
    return result;
}

std::string field(const char* text, output_kind kind, text_source source, int32_t width,
                  int32_t precision, int left) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    write_shown_field(out, text, kind, source, width, precision, left);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto kind = static_cast<output_kind>(data[0] % 3);
    const auto source = data[0] & 0x40 ? text_source::tag : text_source::name;
    const int64_t max_cells = data[1] < 128 ? data[1] : -1;
    const char* text = reinterpret_cast<const char*>(data + 2);
    const size_t n = size - 2;

    int64_t cells = 0;
    const std::string all = shown(text, n, kind, source, -1, cells);
    require(cells == shown_cells(text, n, kind, source), "the count agrees with what is written");
    if (kind == output_kind::raw) {
        require(all == std::string(text, n), "a pipe gets the bytes unchanged");
    } else if (kind == output_kind::other_terminal) {
        for (char c : all) {
            const auto b = static_cast<uint8_t>(c);
            require(b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F), "no control byte");
        }
        require(static_cast<int64_t>(all.size()) == cells, "one byte a cell");
    } else {
        bool has_control = false;
        const int64_t chars = utf8_code_points(all, has_control);
        require(chars >= 0, "well-formed UTF-8");
        require(!has_control, "no control character");
        require(cells <= 2 * chars, "at most two cells a character");
    }

    int64_t cut_cells = 0;
    const std::string cut = shown(text, n, kind, source, max_cells, cut_cells);
    require(max_cells < 0 || cut_cells <= max_cells, "the limit counts cells");
    require(all.compare(0, cut.size(), cut) == 0, "a cut text is the start of the whole");

    // Fields take a zero-ended text; the width pads to cells on the screen.
    const std::string zero_ended(text, n);
    const char* c_text = zero_ended.c_str();
    const size_t c_length = std::char_traits<char>::length(c_text);
    const int32_t width = data[1] % 40;
    const int32_t precision = data[1] >= 200 ? data[1] - 200 : -1;
    const int left = data[0] & 0x80 ? 1 : 0;
    const std::string f = field(c_text, kind, source, width, precision, left);
    int64_t inner_cells = 0;
    const std::string inner = shown(c_text, c_length, kind, source, precision, inner_cells);
    const std::string pad(static_cast<size_t>(width > inner_cells ? width - inner_cells : 0), ' ');
    require(f == (left ? inner + pad : pad + inner), "the field holds the shown text, padded");
    return 0;
}
