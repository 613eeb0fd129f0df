// Genre lookup by text: any text gives a genre, "none" or "invalid"; a table name in any letter
// case gives its own index.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "tag/genre_table.h"

using namespace tunelisk;
using tunelisk::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int any = genre_number(text.c_str());
    require((any >= 0 && any < genre_count) || any == genre_none || any == genre_invalid,
            "result is a genre, none or invalid");
    require(text.c_str()[0] != 0 || any == genre_none, "empty text is no genre");

    if (size == 0) {
        return 0;
    }
    const int index = data[0] % genre_count;
    std::string name = genre_names[index];
    // The remaining bytes flip the case of the name's letters, one bit per letter.
    for (size_t i = 0; i < name.size(); ++i) {
        size_t bit_byte = 1 + i / 8;
        int flip = bit_byte < size && ((data[bit_byte] >> (i % 8)) & 1);
        char& c = name[i];
        if (flip && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (flip && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    require(genre_number(name.c_str()) == index, "a name in any case gives its index");
    return 0;
}
