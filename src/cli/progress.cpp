#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "cli/stop_signals.h"

namespace tunelisk {

namespace {

constexpr int64_t first_draw_ms = 1000;
constexpr int64_t redraw_ms = 100;
constexpr int widest_line = 255;  // columns; a wider terminal gets a line no longer
constexpr int unknown_width = 80;

// A carriage return and enough spaces to blank the widest line.
struct blank_line {
    char text[widest_line + 1] = {};
    constexpr blank_line() {
        text[0] = '\r';
        for (int i = 1; i <= widest_line; ++i) {
            text[i] = ' ';
        }
    }
};
constexpr blank_line blanks;

// The run's one line. Read by the signal handler too, hence the atomic type.
volatile std::sig_atomic_t shown_columns = 0;  // drawn and not erased
int active = 0;
int64_t total_files = -1;
int64_t started_ms = 0;
int64_t drawn_ms = 0;

int64_t now_ms() {
    timespec t = {};
    (void)clock_gettime(CLOCK_MONOTONIC, &t);  // cannot fail for this clock
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The terminal's columns, asked at every draw so that a resize is followed.
int terminal_width() {
    winsize size = {};
    if (ioctl(2, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return unknown_width;
    }
    return size.ws_col;
}

// Writes n bytes to standard error; async-signal-safe. A failed write leaves the screen as it
// is, and there is nowhere to say so.
void put_bytes(const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t put = write(2, bytes, n);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        bytes += put;
        n -= static_cast<size_t>(put);
    }
}

void erase_line() {
    const auto columns = static_cast<size_t>(shown_columns);
    if (columns == 0) {
        return;
    }
    put_bytes(blanks.text, columns + 1);
    put_bytes("\r", 1);
    shown_columns = 0;
}

// H:MM:SS, or M:SS under an hour.
int put_duration(char* text, size_t text_bytes, int64_t seconds) {
    const int64_t hours = seconds / 3600;
    if (hours > 0) {
        return std::snprintf(text, text_bytes, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                             static_cast<long long>(seconds / 60 % 60),
                             static_cast<long long>(seconds % 60));
    }
    return std::snprintf(text, text_bytes, "%lld:%02lld", static_cast<long long>(seconds / 60),
                         static_cast<long long>(seconds % 60));
}

void draw_line(int64_t done, int64_t now) {
    char text[widest_line + 1];
    const size_t n = progress_text(done, total_files, now - started_ms,
                                   std::min(terminal_width(), widest_line + 1), text, sizeof text);
    // Over the line drawn before, blanking what the shorter text leaves of it.
    char line[2 * (widest_line + 1)];
    line[0] = '\r';
    std::copy_n(text, n, line + 1);
    const size_t old = static_cast<size_t>(shown_columns);
    const size_t pad = old > n ? old - n : 0;
    std::fill_n(line + 1 + n, pad, ' ');
    put_bytes(line, 1 + n + pad);
    shown_columns = static_cast<std::sig_atomic_t>(n + pad);
    drawn_ms = now;
}

}  // namespace

size_t progress_text(int64_t done, int64_t total, int64_t elapsed_ms, int width, char* text,
                     size_t text_bytes) {
    int n = 0;
    if (total < 0) {
        n = std::snprintf(text, text_bytes,
                          done == 1 ? "tunelisk: %lld file" : "tunelisk: %lld files",
                          static_cast<long long>(done));
    } else {
        n = std::snprintf(text, text_bytes, "tunelisk: %lld of %lld files",
                          static_cast<long long>(done), static_cast<long long>(total));
        if (done > 0 && done < total && n > 0 && static_cast<size_t>(n) < text_bytes) {
            // As fast as the files so far: rounded up, so that no time is left only at the end.
            const double left_ms = static_cast<double>(elapsed_ms) *
                                   static_cast<double>(total - done) / static_cast<double>(done);
            char left[32];
            (void)put_duration(left, sizeof left, static_cast<int64_t>(left_ms + 999) / 1000);
            n += std::snprintf(text + n, text_bytes - static_cast<size_t>(n), ", %s left", left);
        }
    }
    if (n < 0) {
        return 0;
    }
    const size_t room = std::min(text_bytes - 1, static_cast<size_t>(std::max(width - 1, 0)));
    return std::min(static_cast<size_t>(n), room);
}

void start_progress(int interactive, int64_t total) {
    active = !interactive && isatty(2) != 0 && isatty(1) == 0;
    total_files = total;
    started_ms = now_ms();
    drawn_ms = 0;
}

void note_progress(int64_t done) {
    if (!active || stop_signal() != 0) {
        return;
    }
    const int64_t now = now_ms();
    if (now - started_ms < first_draw_ms || (drawn_ms != 0 && now - drawn_ms < redraw_ms)) {
        return;
    }
    draw_line(done, now);
}

void end_progress() {
    erase_line();
    active = 0;
}

std::FILE* message_stream() {
    erase_line();
    return stderr;
}

void erase_progress_at_signal() {
    const int saved = errno;  // the code the signal cut into may be about to read it
    erase_line();
    errno = saved;
}

}  // namespace tunelisk
