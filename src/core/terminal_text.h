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

// How the bytes of a text stand for characters on a UTF-8 terminal.
enum class text_source : int {
    name = 0,  // a file's name: UTF-8 where it is well formed, any other byte a Latin-1 one
    tag = 1,   // an ID3 v1 text: every byte is the Latin-1 character it stands for
};

// The length of the well-formed UTF-8 sequence at the start of text[0, n), or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF, nothing cut short.
int utf8_sequence_bytes(const char* text, size_t n);

// How a zero-ended text reads as UTF-8. For beyond_latin1, `beyond` is its first character
// above U+00FF, beyond_bytes long; a text that is not well formed anywhere is not_utf8.
enum class utf8_reading : int { latin1 = 0, beyond_latin1 = 1, not_utf8 = 2 };
utf8_reading read_as_utf8(const char* text, const char*& beyond, int& beyond_bytes);
// Writes the Latin-1 form of a text read as utf8_reading::latin1, at most to_bytes bytes; the
// bytes written.
size_t latin1_from_utf8(const char* text, char* to, size_t to_bytes);

constexpr int max_shown_char_bytes = 4;

// One character as a terminal shows it.
struct shown_char {
    char bytes[max_shown_char_bytes];
    int byte_count;  // 1 to 4
    int cells;       // the columns it takes: 0 for a combining character, 2 for a wide one
};

// Shows the first character of text[0, n) (n >= 1) and returns how many input bytes it stood
// for. Every call shows exactly one character; raw and other terminals take one byte a cell.
int show_char(const char* text, size_t n, output_kind kind, text_source source, shown_char& c);

// The terminal cells text[0, n) takes; bytes for raw output.
int64_t shown_cells(const char* text, size_t n, output_kind kind, text_source source);

// Writes text[0, n) as it is shown on that output, the characters that fit in max_cells cells
// (all when negative); the cells written, bytes for raw output.
int64_t write_shown(std::FILE* out, const char* text, size_t n, output_kind kind,
                    text_source source, int64_t max_cells = -1);

// Writes a zero-ended text in a field of `width` cells, padded with spaces on the right when
// left_align, else on the left; precision (when not negative) cuts the text to the characters
// that fit in that many cells. Raw output counts bytes, as printf's %s does.
void write_shown_field(std::FILE* out, const char* text, output_kind kind, text_source source,
                       int32_t width, int32_t precision, int left_align);

// Prints a fixed message whose first "%s" stands for a file's name or a text from the command
// line, shown as that output shows a name, so that no byte of it can act on a terminal, and whose
// second "%s", if any, for `detail`, printed as it is (a system's reason).
void print_naming(std::FILE* out, output_kind kind, const char* message, const char* name,
                  const char* detail = "");
// As print_naming, with both "%s" texts shown as names are: text the user gave.
void print_showing_both(std::FILE* out, output_kind kind, const char* message, const char* first,
                        const char* second);

}  // namespace tunelisk
