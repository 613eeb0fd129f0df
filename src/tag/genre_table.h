#pragma once

#include <cstdint>
#include <cstdio>

namespace tunelisk {

constexpr int genre_count = 148;
constexpr int genre_none = 255;
constexpr int genre_invalid = 256;
constexpr int genre_name_bytes = 23;  // the longest display text and its terminator

extern const char* const genre_names[genre_count];  // by genre byte

// Whether a genre byte has a name in the table.
constexpr int genre_has_name(int genre) {
    return genre >= 0 && genre < genre_count;
}
// Whether a genre_number result can be stored as a genre byte: a genre, or none.
constexpr int genre_number_valid(int number) {
    return number != genre_invalid;
}

// The display text of a genre byte into out (at least genre_name_bytes).
void genre_name(uint8_t genre, char* out);
// 0..147 a genre, 255 for empty text, 256 for text that names no genre.
int genre_number(const char* text);
void print_genre_list(std::FILE* out = stdout);

}  // namespace tunelisk
