#pragma once

namespace tunelisk {

// Replaces backslash escapes in place; a zero byte produced by an escape ends the text.
void decode_escapes(char* text);
// The value of one hexadecimal or octal digit character.
int digit_value(int ch);

}  // namespace tunelisk
