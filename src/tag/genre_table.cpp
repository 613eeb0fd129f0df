#include "tag/genre_table.h"

namespace tunelisk {
// placeholder until the genre table lands
const char* const genre_names[genre_count] = {};
const uint8_t genre_list_order[genre_count] = {};
void genre_name(uint8_t, char* out) { out[0] = 0; }
int genre_number(const char* text) { return text[0] ? 256 : 255; }
void print_genre_list(std::FILE*) {}
}  // namespace tunelisk
