#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tunelisk {

// What a stream of text from files reaches, learnt once at start-up.
enum class output_kind : int {
    raw = 0,             // a pipe or a file: bytes pass unchanged
    utf8_terminal = 1,   // control bytes neutralised, stray bytes shown as Latin-1
    other_terminal = 2,  // control bytes neutralised, other bytes passed to the terminal
};

// 1 when the user's LC_CTYPE names UTF-8. The character classes are set back to the POSIX
// locale's before it returns, so no other code sees the user's locale.
int user_codeset_is_utf8();
// raw unless fd is a terminal; the codeset is asked for only when it is one.
output_kind output_kind_of(int fd);

// The length of the well-formed UTF-8 sequence at the start of text[0, n), or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF, nothing cut short.
int utf8_sequence_bytes(const char* text, size_t n);

constexpr int max_shown_char_bytes = 4;

// Shows the first character of text[0, n) (n >= 1): writes 1 to 4 bytes to `to` and returns how
// many input bytes it stood for. Every call shows exactly one character on the screen.
int show_char(const char* text, size_t n, output_kind kind, char* to, int& to_bytes);

// The number of characters text[0, n) shows as; bytes for raw output.
int64_t shown_chars(const char* text, size_t n, output_kind kind);

// Writes text[0, n) as it is shown on that output, at most max_chars characters (all when
// negative); the characters written.
int64_t write_shown(std::FILE* out, const char* text, size_t n, output_kind kind,
                    int64_t max_chars = -1);

// Writes a zero-ended text in a field of `width` characters on the screen, padded with spaces on
// the right when left_align, else on the left; precision (when not negative) cuts the text to
// that many characters. Raw output counts bytes, as printf's %s does.
void write_shown_field(std::FILE* out, const char* text, output_kind kind, int32_t width,
                       int32_t precision, int left_align);

// Prints a fixed message whose first "%s" stands for a file's name, shown as that output shows
// it, and whose second "%s", if any, for `detail`, printed as it is (a system's reason).
void print_naming(std::FILE* out, output_kind kind, const char* message, const char* name,
                  const char* detail = "");

}  // namespace tunelisk
