#include "core/terminal_text.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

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

int show_utf8_char(const char* text, size_t n, char* to, int& to_bytes) {
    const uint8_t lead = byte_at(text, 0);
    to_bytes = 1;
    if (is_c0_or_del(lead)) {
        to[0] = neutral;
        return 1;
    }
    if (lead < 0x80) {
        to[0] = static_cast<char>(lead);
        return 1;
    }
    const int length = utf8_sequence_bytes(text, n);
    if (length == 2 && lead == 0xC2 && byte_at(text, 1) < 0xA0) {
        // A C1 control: its second byte, met alone next, is neutralised too.
        to[0] = neutral;
        return 1;
    }
    if (is_bidi_control(text, length)) {
        to[0] = neutral;
        return length;
    }
    if (length > 0) {
        std::memcpy(to, text, static_cast<size_t>(length));
        to_bytes = length;
        return length;
    }
    if (is_c1(lead)) {
        to[0] = neutral;
        return 1;
    }
    // Not UTF-8: the byte is the Latin-1 character it stands for, by the ID3 v1 convention.
    to[0] = static_cast<char>(0xC0 | (lead >> 6));
    to[1] = static_cast<char>(0x80 | (lead & 0x3F));
    to_bytes = 2;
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
    return user_codeset_is_utf8() != 0 ? output_kind::utf8_terminal : output_kind::other_terminal;
}

int show_char(const char* text, size_t n, output_kind kind, char* to, int& to_bytes) {
    const uint8_t lead = byte_at(text, 0);
    if (kind == output_kind::utf8_terminal) {
        return show_utf8_char(text, n, to, to_bytes);
    }
    to_bytes = 1;
    const int neutralise =
        kind == output_kind::other_terminal && (is_c0_or_del(lead) || is_c1(lead));
    to[0] = neutralise ? neutral : static_cast<char>(lead);
    return 1;
}

int64_t shown_chars(const char* text, size_t n, output_kind kind) {
    if (kind != output_kind::utf8_terminal) {
        return static_cast<int64_t>(n);
    }
    int64_t chars = 0;
    char scratch[max_shown_char_bytes];
    for (size_t at = 0; at < n; ++chars) {
        int bytes = 0;
        at += static_cast<size_t>(show_char(text + at, n - at, kind, scratch, bytes));
    }
    return chars;
}

int64_t write_shown(std::FILE* out, const char* text, size_t n, output_kind kind,
                    int64_t max_chars) {
    if (kind == output_kind::raw) {
        const size_t count = max_chars >= 0 && static_cast<size_t>(max_chars) < n
                                 ? static_cast<size_t>(max_chars)
                                 : n;
        (void)std::fwrite(text, 1, count, out);
        return static_cast<int64_t>(count);
    }
    char buffer[256];
    size_t used = 0;
    int64_t chars = 0;
    for (size_t at = 0; at < n && (max_chars < 0 || chars < max_chars); ++chars) {
        if (used > sizeof buffer - max_shown_char_bytes) {
            (void)std::fwrite(buffer, 1, used, out);
            used = 0;
        }
        int bytes = 0;
        at += static_cast<size_t>(show_char(text + at, n - at, kind, buffer + used, bytes));
        used += static_cast<size_t>(bytes);
    }
    if (used > 0) {
        (void)std::fwrite(buffer, 1, used, out);
    }
    return chars;
}

void write_shown_field(std::FILE* out, const char* text, output_kind kind, int32_t width,
                       int32_t precision, int left_align) {
    const size_t n = std::strlen(text);
    int64_t chars = shown_chars(text, n, kind);
    if (precision >= 0 && chars > precision) {
        chars = precision;
    }
    const int64_t pad = width > chars ? width - chars : 0;
    if (!left_align) {
        write_spaces(out, pad);
    }
    (void)write_shown(out, text, n, kind, chars);
    if (left_align) {
        write_spaces(out, pad);
    }
}

void print_naming(std::FILE* out, output_kind kind, const char* message, const char* name,
                  const char* detail) {
    if (kind == output_kind::raw) {
        // One write, as before, on an unbuffered standard error.
        (void)std::fprintf(out, message, name, detail);
        return;
    }
    const char* values[2] = {name, detail};
    int used = 0;
    const char* from = message;
    for (const char* at = std::strstr(from, "%s"); at != nullptr && used < 2;
         at = std::strstr(from, "%s")) {
        (void)std::fwrite(from, 1, static_cast<size_t>(at - from), out);
        const char* value = values[used] != nullptr ? values[used] : "";
        if (used == 0) {
            (void)write_shown(out, value, std::strlen(value), kind);
        } else {
            (void)std::fputs(value, out);
        }
        ++used;
        from = at + 2;
    }
    (void)std::fputs(from, out);
}

}  // namespace tunelisk
