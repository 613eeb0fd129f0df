#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace tunelisk::test {

struct run_result {
    int status = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct run_options {
    std::string dir = {};                       // working folder; empty keeps the current one
    int64_t file_size_limit = -1;               // RLIMIT_FSIZE for the child
    int ignore_sigxfsz = 1;                     // with a limit: 0 leaves SIGXFSZ to the program
    std::vector<std::string> environment = {};  // NAME=value added for the child
    std::string stdout_path = {};  // stdout opened for writing on this file, not captured
    int close_stdout = 0;          // the child starts with descriptor 1 closed
    int close_stderr = 0;          // the child starts with descriptor 2 closed
    // Standard output or error on a pseudo-terminal in raw mode, so every byte arrives as sent.
    int stdout_terminal = 0;
    int stderr_terminal = 0;
    int stdin_terminal = 0;   // with stdout_terminal: standard input is the same terminal
    int run_as_uid = -1;      // when root: the child drops to this user before it starts
    std::string binary = {};  // the program to run; empty runs the one just built
};

// A user without rights over others' files, for tests that root's privileges would defeat.
constexpr int nobody_uid = 65534;

// Runs the real binary with these arguments (argv[0] is "tunelisk") and captures everything.
run_result run_tunelisk(const std::vector<std::string>& args, const run_options& options = {});

// A fresh folder, removed with everything in it when the object goes.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const bytes& content);
bytes read_file(const std::string& path);
std::string source_path(const std::string& relative);  // a file of the source tree

// A command of the test's own tools run by the shell: its exit status (-1 when it could not be
// run) and its standard output.
struct shell_result {
    int status = -1;
    std::string out;
};
shell_result run_shell(const std::string& command);

}  // namespace tunelisk::test
