/*
 * Starts a program as a child process, gathers its standard output and error into strings, and
 * turns its wait status into one number. run_tunelisk opens both channels and builds the argument
 * list before the fork; the child then applies the options in a fixed order and execs, while the
 * parent drains both channels until they end and only then waits for the child. The rest serves
 * the tests around such a run: a temporary folder tied to an object's lifetime, whole-file reads
 * and writes, and a shell command whose output is captured.
 */
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tunelisk::test {

namespace {

// A pipe, or a pseudo-terminal whose raw mode passes every byte unchanged; [0] is read.
bool open_channel(int terminal, int ends[2]) {
    if (terminal == 0) {
        return pipe(ends) == 0;
    }
    struct termios raw_mode = {};
    // Raw mode turns output processing off; with it on, a terminal would send "\n" as "\r\n".
    cfmakeraw(&raw_mode);
    return openpty(&ends[0], &ends[1], nullptr, &raw_mode, nullptr) == 0;
}

}  // namespace

run_result run_tunelisk(const std::vector<std::string>& args, const run_options& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (!open_channel(options.stdout_terminal, out_pipe) ||
        !open_channel(options.stderr_terminal, err_pipe)) {
        return {};
    }
    std::vector<std::string> argv_text = {"tunelisk"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once argv_text has its final size; adding a string later could move
    // the others and leave them dangling.
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        // Without a terminal, input is /dev/null, so a read ends at once instead of waiting on the
        // tester's keyboard.
        dup2(options.stdin_terminal && options.stdout_terminal ? out_pipe[1] : null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // Failed steps have their own statuses: 126 for the folder, 124 for the output file, 125
        // for the user, 127 for the exec.
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
            _exit(126);
        }
        // Opened after the chdir, so a relative path counts from options.dir. Without O_CREAT the
        // file has to exist already.
        if (!options.stdout_path.empty()) {
            int out = open(options.stdout_path.c_str(), O_WRONLY);
            if (out < 0 || dup2(out, 1) < 0) {
                _exit(124);
            }
        }
        if (options.close_stdout) {
            close(1);
        }
        if (options.close_stderr) {
            close(2);
        }
        for (const auto& setting : options.environment) {
            putenv(const_cast<char*>(setting.c_str()));  // the child execs at once
        }
        if (options.file_size_limit >= 0) {
            // An ignored signal stays ignored across exec, so a write past the limit fails with
            // EFBIG; by default the signal kills the program.
            signal(SIGXFSZ, options.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
            struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.run_as_uid >= 0 && geteuid() == 0) {
            // The group goes first: once setuid has given up root, setgid would be refused.
            if (setgid(static_cast<gid_t>(options.run_as_uid)) != 0 ||
                setuid(static_cast<uid_t>(options.run_as_uid)) != 0) {
                _exit(125);
            }
        }
        execv(options.binary.empty() ? TUNELISK_BINARY : options.binary.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held these write ends, its reads would never see the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    // Both channels are watched together, so a child that fills one is not stuck while the parent
    // reads the other.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Once the child is gone a terminal reports EIO where a pipe reports its end.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(got));
                } else {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so the finished channel drops out while the
                    // other goes on.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 11, for example, gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

temp_dir::temp_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tunelisk-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const bytes& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

bytes read_file(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string source_path(const std::string& relative) {
    return std::string(TUNELISK_SOURCE_DIR) + "/" + relative;
}

shell_result run_shell(const std::string& command) {
    shell_result r;
    FILE* p = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the test's own tools
    if (p == nullptr) {
        return r;
    }
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
        r.out.append(buffer, got);
    }
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace tunelisk::test
