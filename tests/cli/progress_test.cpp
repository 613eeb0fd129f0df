#include "cli/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace tunelisk {
namespace {

std::string line(int64_t done, int64_t total, int64_t elapsed_ms, int width = 80) {
    char text[256];
    const size_t n = progress_text(done, total, elapsed_ms, width, text, sizeof text);
    return std::string(text, n);
}

TEST(Progress, LineSaysHowFarAndHowLong) {
    struct line_case {
        const char* name;
        int64_t done, total, elapsed_ms;
        int width;
        std::string text;
    };
    const line_case cases[] = {
        // 42 s for 1234 files: 3766 more take 42 * 3766 / 1234 = 128.2 s, shown as 2:09.
        {"of a total", 1234, 5000, 42000, 80, "tunelisk: 1234 of 5000 files, 2:09 left"},
        {"nothing done yet", 0, 5000, 1500, 80, "tunelisk: 0 of 5000 files"},
        // 3600 s for 1 file, 2 to go: 7200 s.
        {"hours", 1, 3, 3600000, 80, "tunelisk: 1 of 3 files, 2:00:00 left"},
        // A millisecond a file over 99 files to go is still a second to wait.
        {"rounded up", 1000, 1099, 1000, 80, "tunelisk: 1000 of 1099 files, 0:01 left"},
        {"all done", 5, 5, 1200, 80, "tunelisk: 5 of 5 files"},
        {"a list", 1234, -1, 42000, 80, "tunelisk: 1234 files"},
        {"one of a list", 1, -1, 1000, 80, "tunelisk: 1 file"},
        // The last column is left free, so that the terminal never wraps the line.
        {"narrow", 1234, 5000, 42000, 20, "tunelisk: 1234 of 5"},
        {"no room", 1234, 5000, 42000, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, line(c.done, c.total, c.elapsed_ms, c.width));
    }
}

}  // namespace
}  // namespace tunelisk
