#pragma once

namespace tunelisk {

// Bits of the exit status, ORed by the driver; bad_option and format_too_long end a run alone.
enum exit_bit : int {
    exit_open_failed = 1,
    exit_no_audio = 2,
    exit_no_files = 8,
    exit_write_failed = 16,
    exit_stdout_failed = 32,
    exit_damaged = 64,  // -C found a problem
};
constexpr int exit_format_too_long = 5;
constexpr int exit_bad_option = 6;

}  // namespace tunelisk
