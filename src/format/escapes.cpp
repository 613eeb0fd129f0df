#include "format/escapes.h"

namespace tunelisk {
// placeholder until escape decoding lands
void decode_escapes(char*) {}
int digit_value(int ch) { return ch - '0'; }
}  // namespace tunelisk
