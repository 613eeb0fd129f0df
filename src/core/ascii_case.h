#pragma once

#include <cstddef>

namespace tunelisk {

// Keys and names are matched by their ASCII letters only: the tool sets no locale, and bytes
// 0x80 and above stand for themselves.
inline unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// 1 when the n bytes at a and the zero-ended b are the same text, letters without regard to case.
inline int equal_ignoring_case(const char* a, size_t n, const char* b) {
    for (size_t i = 0; i < n; ++i, ++b) {
        if (*b == '\0' || ascii_lower(static_cast<unsigned char>(a[i])) !=
                              ascii_lower(static_cast<unsigned char>(*b))) {
            return 0;
        }
    }
    return *b == '\0';
}

// The same for two zero-ended texts.
inline int equal_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (ascii_lower(static_cast<unsigned char>(*a)) !=
            ascii_lower(static_cast<unsigned char>(*b))) {
            return 0;
        }
        if (*a == '\0') {
            return 1;
        }
    }
}

}  // namespace tunelisk
