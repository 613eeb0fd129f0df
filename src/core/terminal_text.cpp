#include "core/terminal_text.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>

namespace tunelisk {

namespace {

constexpr char neutral = '?';

uint8_t byte_at(const char* text, size_t i) {
    return static_cast<uint8_t>(text[i]);
}

int is_c0_or_del(uint8_t b) {
    return b < 0x20 || b == 0x7F;
}

int is_c1(uint8_t b) {
    return b >= 0x80 && b <= 0x9F;
}

int is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// U+202A-U+202E and U+2066-U+2069, which reorder the text around them on the screen: a name
// could show as another.
int is_bidi_control(const char* text, int length) {
    if (length != 3 || byte_at(text, 0) != 0xE2) {
        return 0;
    }
    const uint8_t second = byte_at(text, 1);
    const uint8_t third = byte_at(text, 2);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// The code point of a well-formed sequence of `length` bytes.
uint32_t code_point(const char* text, int length) {
    constexpr uint8_t lead_bits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = byte_at(text, 0) & lead_bits[length];
    for (int i = 1; i < length; ++i) {
        cp = (cp << 6) | (byte_at(text, static_cast<size_t>(i)) & 0x3F);
    }
    return cp;
}

int names_utf8(const char* codeset);

// The named LC_CTYPE, copied while it is the global one, when it is UTF-8; null otherwise.
// Copied rather than made with newlocale, which leaks its search path when LOCPATH is set.
locale_t utf8_ctype_named(const char* name) {
    // Set back afterwards: the editor draws in the user's locale, the rest of the program in C.
    char was[256] = "C";
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current != nullptr && std::strlen(current) < sizeof was) {
        std::memcpy(was, current, std::strlen(current) + 1);
    }
    locale_t copy = static_cast<locale_t>(nullptr);
    if (std::setlocale(LC_CTYPE, name) != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        if (codeset != nullptr && names_utf8(codeset) != 0) {
            copy = duplocale(LC_GLOBAL_LOCALE);
        }
    }
    (void)std::setlocale(LC_CTYPE, was);  // a name it gave, so it is known
    return copy;
}

// wcwidth reads the thread's locale, and the program keeps the POSIX one: the widths come from
// the user's LC_CTYPE, or from C.UTF-8 where that is not UTF-8 (a test that asks for the UTF-8
// display in another locale). Made once, for the run, on the first call: at start-up, before
// any reader thread runs, or in the editor, where none runs; so a plain flag serves, and the
// editor module needs no C++ runtime for a guarded static. Null when neither exists.
locale_t width_locale() {
    static int made = 0;
    static locale_t widths = static_cast<locale_t>(nullptr);
    if (made == 0) {
        widths = utf8_ctype_named("");
        if (widths == static_cast<locale_t>(nullptr)) {
            widths = utf8_ctype_named("C.UTF-8");
        }
        made = 1;
    }
    return widths;
}

// The cells a character above ASCII takes; -1 for one the terminal would not print.
int cell_width(uint32_t cp) {
    const locale_t widths = width_locale();
    if (widths == static_cast<locale_t>(nullptr)) {
        return 1;
    }
    const locale_t before = uselocale(widths);
    const int cells = wcwidth(static_cast<wchar_t>(cp));
    (void)uselocale(before);  // the program's own locale, which was in use a moment ago
    return cells;
}

void set_neutral(shown_char& c) {
    c.bytes[0] = neutral;
    c.byte_count = 1;
    c.cells = 1;
}

// A character above ASCII, given as its UTF-8 bytes; '?' when the terminal would not print it.
void set_wide_char(shown_char& c, const char* utf8, int length, uint32_t cp) {
    const int cells = cell_width(cp);
    if (cells < 0) {
        set_neutral(c);
        return;
    }
    std::memcpy(c.bytes, utf8, static_cast<size_t>(length));
    c.byte_count = length;
    c.cells = cells;
}

// A byte shown as the Latin-1 character it stands for, by the ID3 v1 convention.
void set_latin1(shown_char& c, uint8_t b) {
    if (is_c1(b)) {
        set_neutral(c);
        return;
    }
    const char utf8[2] = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
    set_wide_char(c, utf8, 2, b);
}

int show_utf8_char(const char* text, size_t n, text_source source, shown_char& c) {
    const uint8_t lead = byte_at(text, 0);
    if (is_c0_or_del(lead)) {
        set_neutral(c);
        return 1;
    }
    if (lead < 0x80) {
        c.bytes[0] = static_cast<char>(lead);
        c.byte_count = 1;
        c.cells = 1;
        return 1;
    }
    const int length = source == text_source::name ? utf8_sequence_bytes(text, n) : 0;
    if (length == 2 && lead == 0xC2 && byte_at(text, 1) < 0xA0) {
        // A C1 control: its second byte, met alone next, is neutralised too.
        set_neutral(c);
        return 1;
    }
    if (is_bidi_control(text, length)) {
        set_neutral(c);
        return length;
    }
    if (length > 0) {
        set_wide_char(c, text, length, code_point(text, length));
        return length;
    }
    set_latin1(c, lead);
    return 1;
}

// Names UTF-8 in any case, with or without the hyphen, read as ASCII whatever the locale.
int names_utf8(const char* codeset) {
    const char* want = "utf8";
    for (const char* c = codeset; *c != '\0'; ++c) {
        if (*c == '-') {
            continue;
        }
        const char lower = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
        if (*want == '\0' || lower != *want) {
            return 0;
        }
        ++want;
    }
    return *want == '\0' ? 1 : 0;
}

void write_spaces(std::FILE* out, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        (void)std::fputc(' ', out);  // a failed write stays in the stream's error flag
    }
}

}  // namespace

int utf8_sequence_bytes(const char* text, size_t n) {
    const uint8_t lead = byte_at(text, 0);
    int length = 0;
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (n < static_cast<size_t>(length)) {
        return 0;
    }
    const uint8_t second = byte_at(text, 1);
    if (second < second_low || second > second_high) {
        return 0;
    }
    for (int i = 2; i < length; ++i) {
        if (!is_continuation(byte_at(text, static_cast<size_t>(i)))) {
            return 0;
        }
    }
    return length;
}

utf8_reading read_as_utf8(const char* text, const char*& beyond, int& beyond_bytes) {
    const size_t n = std::strlen(text);
    utf8_reading reading = utf8_reading::latin1;
    for (size_t at = 0; at < n;) {
        const int length = utf8_sequence_bytes(text + at, n - at);
        if (length == 0) {
            return utf8_reading::not_utf8;
        }
        if (length > 2 || (length == 2 && byte_at(text, at) > 0xC3)) {
            if (reading == utf8_reading::latin1) {
                reading = utf8_reading::beyond_latin1;
                beyond = text + at;
                beyond_bytes = length;
            }
        }
        at += static_cast<size_t>(length);
    }
    return reading;
}

size_t latin1_from_utf8(const char* text, char* to, size_t to_bytes) {
    size_t used = 0;
    for (const char* at = text; *at != '\0' && used < to_bytes; ++used) {
        const uint8_t lead = static_cast<uint8_t>(*at);
        // Two-byte forms here lead with C2 or C3: U+0080-U+00FF.
        to[used] = lead < 0x80 ? static_cast<char>(lead)
                               : static_cast<char>(((lead & 0x03) << 6) | (byte_at(at, 1) & 0x3F));
        at += lead < 0x80 ? 1 : 2;
    }
    return used;
}

int user_codeset_is_utf8() {
    int utf8 = 0;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset != nullptr ? names_utf8(codeset) : 0;
    }
    // Back to the POSIX classes: toupper, strtol's white space and curses' idea of a printable
    // byte must not change with the user's locale; the display does its own decoding.
    (void)std::setlocale(LC_CTYPE, "C");
    return utf8;
}

output_kind output_kind_of(int fd) {
    if (isatty(fd) == 0) {
        return output_kind::raw;
    }
    if (user_codeset_is_utf8() == 0) {
        return output_kind::other_terminal;
    }
    // Made now, at start-up, since making it sets the global locale for a moment: later, reader
    // threads may be running.
    (void)width_locale();
    return output_kind::utf8_terminal;
}

int show_char(const char* text, size_t n, output_kind kind, text_source source, shown_char& c) {
    const uint8_t lead = byte_at(text, 0);
    if (kind == output_kind::utf8_terminal) {
        return show_utf8_char(text, n, source, c);
    }
    const int neutralise =
        kind == output_kind::other_terminal && (is_c0_or_del(lead) || is_c1(lead));
    c.bytes[0] = neutralise ? neutral : static_cast<char>(lead);
    c.byte_count = 1;
    c.cells = 1;
    return 1;
}

namespace {

// The cells of the characters at the start of text[0, n) that fit in max_cells (all when
// negative), as write_shown takes them.
int64_t cells_that_fit(const char* text, size_t n, output_kind kind, text_source source,
                       int64_t max_cells) {
    int64_t cells = 0;
    shown_char c;
    for (size_t at = 0; at < n; cells += c.cells) {
        at += static_cast<size_t>(show_char(text + at, n - at, kind, source, c));
        if (max_cells >= 0 && cells + c.cells > max_cells) {
            break;
        }
    }
    return cells;
}

}  // namespace

int64_t shown_cells(const char* text, size_t n, output_kind kind, text_source source) {
    if (kind != output_kind::utf8_terminal) {
        return static_cast<int64_t>(n);
    }
    return cells_that_fit(text, n, kind, source, -1);
}

int64_t write_shown(std::FILE* out, const char* text, size_t n, output_kind kind,
                    text_source source, int64_t max_cells) {
    if (kind == output_kind::raw) {
        const size_t count = max_cells >= 0 && static_cast<size_t>(max_cells) < n
                                 ? static_cast<size_t>(max_cells)
                                 : n;
        (void)std::fwrite(text, 1, count, out);
        return static_cast<int64_t>(count);
    }
    char buffer[256];
    size_t used = 0;
    int64_t cells = 0;
    shown_char c;
    for (size_t at = 0; at < n;) {
        const int taken = show_char(text + at, n - at, kind, source, c);
        if (max_cells >= 0 && cells + c.cells > max_cells) {
            break;  // a wide character that would cross the limit is left out whole
        }
        if (used > sizeof buffer - max_shown_char_bytes) {
            (void)std::fwrite(buffer, 1, used, out);
            used = 0;
        }
        std::memcpy(buffer + used, c.bytes, static_cast<size_t>(c.byte_count));
        used += static_cast<size_t>(c.byte_count);
        cells += c.cells;
        at += static_cast<size_t>(taken);
    }
    if (used > 0) {
        (void)std::fwrite(buffer, 1, used, out);
    }
    return cells;
}

void write_shown_field(std::FILE* out, const char* text, output_kind kind, text_source source,
                       int32_t width, int32_t precision, int left_align) {
    const size_t n = std::strlen(text);
    const int64_t limit = precision >= 0 ? precision : -1;
    // The cells written, which a precision can leave short of it by a wide character.
    const int64_t cells = kind == output_kind::utf8_terminal
                              ? cells_that_fit(text, n, kind, source, limit)
                              : static_cast<int64_t>(limit >= 0 && static_cast<size_t>(limit) < n
                                                         ? static_cast<size_t>(limit)
                                                         : n);
    const int64_t pad = width > cells ? width - cells : 0;
    if (!left_align) {
        write_spaces(out, pad);
    }
    (void)write_shown(out, text, n, kind, source, limit);
    if (left_align) {
        write_spaces(out, pad);
    }
}

namespace {

// Fills the message's "%s" places in order: the first shown_count values as names are shown,
// the rest as they are.
void print_filled(std::FILE* out, output_kind kind, const char* message, const char* first,
                  const char* second, int shown_count) {
    if (kind == output_kind::raw) {
        // One write, as before, on an unbuffered standard error.
        (void)std::fprintf(out, message, first, second);
        return;
    }
    const char* values[2] = {first, second};
    int used = 0;
    const char* from = message;
    for (const char* at = std::strstr(from, "%s"); at != nullptr && used < 2;
         at = std::strstr(from, "%s")) {
        (void)std::fwrite(from, 1, static_cast<size_t>(at - from), out);
        const char* value = values[used] != nullptr ? values[used] : "";
        if (used < shown_count) {
            (void)write_shown(out, value, std::strlen(value), kind, text_source::name);
        } else {
            (void)std::fputs(value, out);
        }
        ++used;
        from = at + 2;
    }
    (void)std::fputs(from, out);
}

}  // namespace

void print_naming(std::FILE* out, output_kind kind, const char* message, const char* name,
                  const char* detail) {
    print_filled(out, kind, message, name, detail, 1);
}

void print_showing_both(std::FILE* out, output_kind kind, const char* message, const char* first,
                        const char* second) {
    print_filled(out, kind, message, first, second, 2);
}

}  // namespace tunelisk
