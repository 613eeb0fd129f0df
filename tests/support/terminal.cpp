#include "support/terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tunelisk::test {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(50);

// tmux shows the alternate character set as these letters, or as box drawing characters when
// it thinks the client speaks UTF-8; tests compare the letters.
// clang-format off
const std::pair<const char*, char> box_letters[] = {
    {"\u250c", 'l'}, {"\u2510", 'k'}, {"\u2514", 'm'}, {"\u2518", 'j'}, {"\u2500", 'q'}, {"\u2502", 'x'},
};
// clang-format on

std::string as_letters(std::string row) {
    for (const auto& [box, letter] : box_letters) {
        const std::string from = box;
        for (size_t at = row.find(from); at != std::string::npos; at = row.find(from, at + 1)) {
            row.replace(at, from.size(), 1, letter);
        }
    }
    return row;
}

template <typename Condition>
bool wait_until(Condition condition, double timeout_s) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

}  // namespace

namespace {
// A server socket of its own for every session, so parallel runs never meet.
std::string fresh_socket_name() {
    static std::atomic<int> counter{0};
    return "tunelisk-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}
}  // namespace

terminal_session::terminal_session() : socket_(fresh_socket_name()) {}

terminal_session::~terminal_session() {
    (void)run_tmux({"kill-server"});
}

bool terminal_session::tmux_available() {
    terminal_session probe;
    return probe.run_tmux({"-V"}) == 0;
}

int terminal_session::run_tmux(const std::vector<std::string>& args, std::string* out) {
    // -u: the screen reads back in UTF-8 whatever the test's own locale.
    std::vector<std::string> words = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    int pipe_ends[2];
    // Close-on-exec, so that the tmux server, which outlives this call, does not hold the pipe
    // open and keep the read below waiting.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null_fd, 0);
        dup2(pipe_ends[1], 1);
        dup2(null_fd, 2);
        unsetenv("TMUX");  // a test run from inside tmux must not talk to that server
        execvp("tmux", argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    if (out) {
        *out = got;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool terminal_session::start(const std::string& folder, const std::string& script) {
    return run_tmux({"new-session", "-d", "-x", "80", "-y", "24", "-c", folder, "sh", "-c",
                     script}) == 0;
}

void terminal_session::type(const std::string& text) {
    (void)run_tmux({"send-keys", "-l", text});
}

void terminal_session::press(const std::string& key) {
    (void)run_tmux({"send-keys", key});
}

std::vector<std::string> terminal_session::screen() {
    std::string text;
    (void)run_tmux({"capture-pane", "-p"}, &text);
    std::vector<std::string> rows;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        rows.push_back(as_letters(text.substr(from, end - from)));
    }
    return rows;
}

std::string terminal_session::screen_text() {
    std::string text;
    for (const auto& row : screen()) {
        text += row + "\n";
    }
    return text;
}

bool terminal_session::wait_for_text(const std::string& text, double timeout_s) {
    return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout_s);
}

bool terminal_session::wait_for_row(size_t row, const std::string& text, double timeout_s) {
    return wait_until(
        [&] {
            const auto rows = screen();
            return row < rows.size() && rows[row] == text;
        },
        timeout_s);
}

bool terminal_session::wait_for_file(const std::string& path, double timeout_s) {
    struct stat info;
    return wait_until([&] { return stat(path.c_str(), &info) == 0; }, timeout_s);
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace tunelisk::test
