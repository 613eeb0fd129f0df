#include "tag/tag_file.h"

#include <cstring>

#include "core/posix_space.h"

// Apart from tag_file.cpp so that the editor module can use them without the byte stream.
namespace tunelisk {

char* space_pad(char* text, int width) {
    auto n = static_cast<int>(std::strlen(text));
    if (n < width) {
        std::memset(text + n, ' ', static_cast<size_t>(width - n));
        text[width] = 0;
    }
    return text;
}

char* trim_trailing_space(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && is_posix_space(static_cast<unsigned char>(text[n - 1]))) {
        text[--n] = 0;
    }
    return text;
}

}  // namespace tunelisk
