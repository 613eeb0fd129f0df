// Escape decoding in place, in a buffer of exactly the input's size so that a write past the
// terminator is caught; the result is compared with a plain model of the escape table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "format/escapes.h"
#include "fuzz_check.h"

using namespace tunelisk;
using tunelisk::fuzz::require;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int is_octal(char c) {
    return c >= '0' && c <= '7';
}

// The decoded text up to its first zero byte, written independently of the code under test.
std::string model_decode(const char* in) {
    static const char letters[] = "abfnrtv";
    static const char bytes_of[] = "\a\b\f\n\r\t\v";
    std::string out;
    while (*in != 0) {
        if (*in != '\\') {
            out += *in++;
            continue;
        }
        char e = in[1];
        in += 2;
        int value;
        if (e == 0) {
            return out;
        } else if (const char* hit = std::strchr(letters, e); hit != nullptr) {
            value = static_cast<unsigned char>(bytes_of[hit - letters]);
        } else if (e == 'x' || e == 'X') {
            value = 0;
            for (int i = 0; i < 2 && hex_value(*in) >= 0; ++i) {
                value = value * 16 + hex_value(*in++);
            }
        } else if (is_octal(e)) {
            value = e - '0';
            for (int i = 0; i < 2 && is_octal(*in); ++i) {
                value = value * 8 + (*in++ - '0');
            }
            value %= 256;
        } else {
            value = static_cast<unsigned char>(e);
        }
        if (value == 0) {
            return out;
        }
        out += static_cast<char>(value);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    const size_t length = std::strlen(text.get());
    const std::string before(text.get(), size + 1);
    const std::string want = model_decode(before.c_str());

    decode_escapes(text.get());

    const size_t decoded = strnlen(text.get(), size + 1);
    require(decoded <= length, "never longer than the input");
    require(std::string(text.get(), decoded) == want, "decoded as the escape table says");
    require(std::memcmp(text.get() + length, before.data() + length, size + 1 - length) == 0,
            "nothing written past the input's terminator");
    return 0;
}
