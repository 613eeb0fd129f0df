#pragma once

#include <string>
#include <vector>

#include "support/run.h"

namespace tunelisk::test {

struct pty_options {
    bool stdout_terminal = true;   // a pseudo-terminal in raw mode, so every byte arrives as sent
    bool stderr_terminal = false;  // otherwise a pipe
    std::vector<std::string> env = {};  // NAME=value, set after every locale variable is cleared
    std::string dir = {};
};

// Runs the real binary with standard output and standard error on a pseudo-terminal or a pipe.
run_result run_on_pty(const std::vector<std::string>& args, const pty_options& options = {});

}  // namespace tunelisk::test
