#pragma once

#include <string>
#include <vector>

namespace tunelisk::test {

// A detached tmux session of 80x24 on a server of its own, killed with everything in it when
// the object goes. The command runs in a real terminal, so curses programs can be driven.
class terminal_session {
   public:
    terminal_session();
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    static bool tmux_available();

    // Runs a shell script in folder; false when tmux could not start it.
    bool start(const std::string& folder, const std::string& script);
    void type(const std::string& text);  // literal characters
    void press(const std::string& key);  // a tmux key name: "Enter", "C-c"
    // The screen's rows, trailing blanks dropped, line-drawing characters as ASCII letters
    // (l q k x m j for the corners and lines).
    std::vector<std::string> screen();
    std::string screen_text();
    // Polls until the screen shows text, at most timeout_s seconds.
    bool wait_for_text(const std::string& text, double timeout_s = 20);
    // Polls until the screen's row (from 0) reads exactly text.
    bool wait_for_row(size_t row, const std::string& text, double timeout_s = 20);
    bool wait_for_file(const std::string& path, double timeout_s = 20);

   private:
    std::string socket_;
    int run_tmux(const std::vector<std::string>& args, std::string* out = nullptr);
};

// Single-quoted for sh.
std::string shell_quote(const std::string& text);

}  // namespace tunelisk::test
