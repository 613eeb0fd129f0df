#include "format/escapes.h"

#include <cctype>

namespace tunelisk {
namespace {

// Bytes of the single-letter escapes; the letters are case-sensitive.
int letter_escape(int e) {
    switch (e) {
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            return -1;
    }
}

int is_octal(int ch) {
    return ch >= '0' && ch <= '7';
}

// The escape whose letter is at `in`; returns the byte written and moves `in` past the escape.
int decode_one(const char*& in) {
    const int e = static_cast<unsigned char>(*in);
    const int letter = letter_escape(e);
    if (letter >= 0) {
        ++in;
        return letter;
    }
    if (e == 'x' || e == 'X') {
        ++in;
        int value = 0;
        for (int taken = 0; taken < 2 && std::isxdigit(static_cast<unsigned char>(*in)); ++taken) {
            value = 16 * value + digit_value(static_cast<unsigned char>(*in));
            ++in;
        }
        return value;
    }
    if (is_octal(e)) {
        int value = 0;
        for (int taken = 0; taken < 3 && is_octal(static_cast<unsigned char>(*in)); ++taken) {
            value = 8 * value + digit_value(static_cast<unsigned char>(*in));
            ++in;
        }
        return value % 256;
    }
    ++in;
    return e;
}

}  // namespace

void decode_escapes(char* text) {
    const char* in = text;
    char* out = text;
    for (;;) {
        const char c = *in;
        if (c == '\0') {
            break;
        }
        if (c != '\\') {
            *out++ = c;
            ++in;
            continue;
        }
        ++in;
        if (*in == '\0') {
            break;  // a trailing backslash is dropped
        }
        const int byte = decode_one(in);
        if (byte == 0) {
            break;  // every later reader stops at the first zero byte
        }
        *out++ = static_cast<char>(byte);
    }
    *out = '\0';
}

int digit_value(int ch) {
    const int upper = std::toupper(ch);
    if (upper <= '9') {
        return upper - '0';
    }
    return upper - 'A' + 10;
}

}  // namespace tunelisk
