/*
 * Prints a message piece by piece, passing each value through write_shown where its %s stands.
 */
#include "cli/shown_words.h"

#include <cstring>

namespace tunelisk {

void print_shown(std::FILE* out, output_kind kind, const char* message,
                 std::initializer_list<const char*> values) {
    const char* from = message;
    for (const char* value : values) {
        const char* at = std::strstr(from, "%s");
        // Surplus values are dropped; a %s left without a value prints literally.
        if (at == nullptr) {
            break;
        }
        (void)std::fwrite(from, 1, static_cast<size_t>(at - from), out);
        (void)write_shown(out, value, std::strlen(value), kind, text_source::name, -1);
        // Only the message is searched, so a %s inside a value stays text.
        from = at + 2;
    }
    (void)std::fputs(from, out);
}

}  // namespace tunelisk
