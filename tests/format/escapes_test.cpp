/*
 * Checks decode_escapes, which turns typed backslash escapes into bytes within the same buffer,
 * and digit_value. A table of typed texts goes through a helper that copies, decodes and reads
 * back each one, and a separate test watches the bytes behind the terminator.
 */
#include "format/escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace tunelisk {
namespace {

// The argument is a copy because decoding overwrites its buffer. The result is read up to the
// first zero byte, so an escape that yields zero cuts off what follows it.
std::string decoded(std::string typed) {
    typed.push_back('\0');
    decode_escapes(typed.data());
    return std::string(typed.c_str());
}

struct escape_case {
    const char* typed;
    std::string expected;
};

// Inputs as typed on a shell line; expected bytes written out independently.
const escape_case escape_cases[] = {
    {"", ""},
    {"plain %t text", "plain %t text"},
    {"%t\\n", "%t\n"},
    {"\\a\\b\\f\\n\\r\\t\\v", "\x07\x08\x0c\x0a\x0d\x09\x0b"},
    {"a\\\\b", "a\\b"},
    {"\\%t", "%t"},
    {"\\x41\\x42", "AB"},
    {"\\X41", "A"},
    {"\\x414", "A4"},
    {"\\x4g", "\x04g"},
    {"\\xfF", "\xff"},
    {"\\x417", "A7"},
    {"\\x41\\n", "A\n"},
    {"\\101", "A"},
    {"\\1011", "A1"},
    {"\\12", "\n"},
    {"\\777", "\xff"},
    {"\\401", "\x01"},
    {"\\8\\9", "89"},
    {"\\q", "q"},
    {"\\N\\A\\T", "NAT"},
    {"ab\\", "ab"},
    {"ab\\0cd", "ab"},
    {"ab\\400cd", "ab"},
    {"ab\\x00cd", "ab"},
    {"ab\\xZZ", "ab"},
    {"ab\\x", "ab"},
    {"\\\xe9", "\xe9"},
};

TEST(Escapes, DecodeTable) {
    for (const auto& c : escape_cases) {
        SCOPED_TRACE(c.typed);
        // Octal escapes keep the low byte: \401 is 257 and gives 1, while \400 is 256, gives 0 and
        // ends the text.
        EXPECT_EQ(c.expected, decoded(c.typed));
    }
}

// Decoding in place must never overrun what it has not yet read.
TEST(Escapes, WritesNoFurtherThanItReads) {
    char text[] = "\\x41\\102\\nZ\0guard";
    decode_escapes(text);
    EXPECT_STREQ("AB\nZ", text);
    EXPECT_STREQ("guard", text + 12);  // 11 typed characters, then the zero
}

TEST(Escapes, DigitValue) {
    // Paired with values by position, so a digit added here needs its value at the same place
    // there.
    const char digits[] = "0123456789ABCDEFabcdef";
    const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                          11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (int i = 0; digits[i] != '\0'; ++i) {
        SCOPED_TRACE(digits[i]);
        EXPECT_EQ(values[i], digit_value(digits[i]));
    }
}

}  // namespace
}  // namespace tunelisk
