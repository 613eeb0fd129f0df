/*
 * Runs the program under test in a child process and captures its two outputs separately, each
 * through a pseudo-terminal or a pipe as the options ask. The channels are opened before the fork
 * so both processes hold them; the child then moves its ends onto descriptors 1 and 2, while the
 * parent reads until both close and only then collects the exit status.
 */
#include "support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace tunelisk::test {

namespace {

// The reading end in the parent and the end the child writes to.
struct channel {
    int read_end = -1;
    int write_end = -1;
};

bool open_channel(bool terminal, channel& c) {
    int ends[2];
    if (terminal) {
        // Raw mode turns off output processing, so a newline arrives as written and not as a
        // carriage return and newline.
        struct termios raw_mode = {};
        cfmakeraw(&raw_mode);
        if (openpty(&ends[0], &ends[1], nullptr, &raw_mode, nullptr) != 0) {
            return false;
        }
    } else if (pipe(ends) != 0) {
        return false;
    }
    c.read_end = ends[0];
    c.write_end = ends[1];
    return true;
}

void set_environment(const std::vector<std::string>& env) {
    // Locale settings inherited from the caller are removed first, so only those in env reach the
    // child.
    for (const char* name :
         {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_MESSAGES", "LANG", "LANGUAGE", "LOCPATH"}) {
        unsetenv(name);
    }
    for (const std::string& entry : env) {
        const size_t equals = entry.find('=');
        // The split is at the first equals sign, so a value may contain more of them.
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

}  // namespace

run_result run_on_pty(const std::vector<std::string>& args, const pty_options& options) {
    channel out;
    channel err;
    if (!open_channel(options.stdout_terminal, out) ||
        !open_channel(options.stderr_terminal, err)) {
        return {};
    }
    std::vector<std::string> argv_text = {"tunelisk"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers reach into argv_text, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out.write_end, 1);
        dup2(err.write_end, 2);
        close(out.read_end);
        close(err.read_end);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
            _exit(126);
        }
        set_environment(options.env);
        execv(TUNELISK_BINARY, argv.data());
        // Reached only if execv fails; _exit skips the parent's exit handlers and buffered output
        // copied by the fork.
        _exit(127);
    }
    // Once the child is gone, a terminal's reading end reports EIO and a pipe's the end.
    close(out.write_end);
    close(err.write_end);
    run_result result;
    pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        // Waiting on both channels at once keeps the child from blocking on a full one while the
        // other is read.
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still unread, so it leads to a read and not straight
            // to a close.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(got));
                } else {
                    close(fds[i].fd);
                    // poll ignores negative descriptors, so the closed channel stays quiet while
                    // the other drains.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as shells do: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace tunelisk::test
