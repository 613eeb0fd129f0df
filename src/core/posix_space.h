#pragma once

namespace tunelisk {

// The tool sets no locale: white space is the POSIX set, and bytes 0x80 and above are never it.
inline int is_posix_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace tunelisk
