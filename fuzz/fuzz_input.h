#pragma once

#include <cstddef>
#include <cstdint>

namespace tunelisk::fuzz {

// The fuzzer's bytes taken in order; past their end every byte reads as 0, so any input fills
// a whole record.
struct input_reader {
    const uint8_t* at;
    size_t left;
    uint8_t take() {
        if (left == 0) {
            return 0;
        }
        --left;
        return *at++;
    }
    int64_t take_count() {  // up to 2^40, as large files give
        int64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            v = v << 8 | take();
        }
        return v;
    }
    // Exactly `width` bytes into a buffer of width + 1, zero-ended; a zero read ends the text.
    void take_text(char* field, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            field[i] = static_cast<char>(take());
        }
        field[width] = 0;
    }
};

}  // namespace tunelisk::fuzz
