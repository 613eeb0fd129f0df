#include "tag/genre_table.h"

#include <cstdint>
#include <cstdio>

#include "core/ascii_case.h"
#include "core/posix_space.h"

namespace tunelisk {

const char* const genre_names[genre_count] = {
#include "tag/genre_names.inc"
};

namespace {

// Names sorted byte-wise as unsigned values, with a name that begins a longer name placed after
// the longer one.
// clang-format off
constexpr uint8_t genre_list_order[genre_count] = {
    123,  74,  73,  34,  99,  40,  20,  26, 145,  90,
    116,  41, 135,  85,  96, 138,  89,   0, 107, 132,
     65,  88, 104, 102,  97, 136,  61, 141,   1,  32,
    128, 112,  57, 140,   2, 139,  58, 125,   3,  50,
     22,   4,  55, 127, 122, 120,  98,  52,  48, 124,
     25,  54,  84,  81, 115,  80, 119,   5,  30,  36,
     59, 126,  38,  91,  49,   6,  79, 129, 137,   7,
     35, 100, 131,  19,  46,  47,  33, 146,  29,   8,
     63,  86,  71,  45, 142,   9,  77,  82,  64, 133,
     10,  66,  39,  11, 103,  12,  75, 134,  53,  62,
     13, 109, 117,  23, 108,  92,  93,  67, 121,  43,
     14,  15,  68,  16,  76,  87, 118,  78,  17, 143,
    114, 110,  69,  21, 111,  95, 105,  42,  37,  24,
     56,  44, 101,  83,  94, 106, 147, 113,  51,  18,
    130, 144,  60,  70,  31,  72,  27,  28,
};
// clang-format on

constexpr int list_rows = 50;
constexpr int list_columns = 3;
constexpr const char* list_heading = "Extended MP3 ID3 Genres\n=======================\n";
constexpr const char* list_entry = "%3d %-21s ";
constexpr const char* unknown_genre = "(UNKNOWN) [%d]";

// Reads a number as an unsigned 32-bit formatted scan does: a magnitude too large saturates
// (and then ignores the sign), a minus sign negates modulo 2^32, no digits reads as 0.
uint32_t scan_unsigned32(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (is_posix_space(*p)) {
        ++p;
    }
    int negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    auto v = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

int match_genre_name(const char* text) {
    for (int i = 0; i < genre_count; ++i) {
        if (equal_ignoring_case(text, genre_names[i])) {
            return i;
        }
    }
    return genre_invalid;
}

}  // namespace

void genre_name(uint8_t genre, char* out) {
    if (genre_has_name(genre)) {
        std::snprintf(out, genre_name_bytes, "%s", genre_names[genre]);
    } else if (genre == genre_none) {
        out[0] = 0;
    } else {
        std::snprintf(out, genre_name_bytes, unknown_genre, genre);
    }
}

int genre_number(const char* text) {
    if (text[0] == 0) {
        return genre_none;
    }
    uint32_t value = scan_unsigned32(text);
    if (value != 0) {
        // Past INT_MAX the number turns negative, which names no genre either.
        const auto number = static_cast<int>(value);
        return genre_has_name(number) ? number : genre_invalid;
    }
    // "-0" and " 0" read as zero too, but only a leading digit zero chooses genre 0.
    if (text[0] == '0') {
        return 0;
    }
    return match_genre_name(text);
}

void print_genre_list(std::FILE* out) {
    std::fputs(list_heading, out);
    for (int r = 0; r < list_rows; ++r) {
        for (int c = 0; c < list_columns; ++c) {
            int p = r + list_rows * c;
            if (p < genre_count) {
                int genre = genre_list_order[p];
                std::fprintf(out, list_entry, genre, genre_names[genre]);
            }
        }
        std::fputc('\n', out);
    }
}

}  // namespace tunelisk
