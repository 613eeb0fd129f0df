#include "core/problem_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace tunelisk {
namespace {

check_problem crc_at(int64_t offset) {
    return {problem_code::frame_crc, offset, offset / 24 + 1, -1, -1, 0, 0xE70F};
}

// One problem per frame of a long file: every one is kept in order, through the list's growth,
// and a copy or a move carries them all.
TEST(ProblemList, KeepsEveryProblemWhileMemoryAllows) {
    constexpr int64_t n = 300000;
    problem_list list;
    for (int64_t i = 0; i < n; ++i) {
        keep_problem(list, crc_at(24 * i));
    }
    ASSERT_EQ(n, list.count);
    EXPECT_EQ(0, list.not_kept);
    for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(24 * i, list.items[i].offset) << i;
    }
    problem_list copy = list;
    ASSERT_EQ(n, copy.count);
    EXPECT_NE(list.items, copy.items);
    EXPECT_EQ(24 * (n - 1), copy.items[n - 1].offset);
    problem_list moved = std::move(list);
    EXPECT_EQ(n, moved.count);
    EXPECT_EQ(0, list.count);  // NOLINT(bugprone-use-after-move): the move empties it
    EXPECT_FALSE(any_problem(list));
    copy = std::move(moved);
    EXPECT_EQ(n, copy.count);
}

// A list that could grow no more counts every later problem, kept or not, and a copy made
// without memory counts what it could not copy: the file stays damaged either way.
TEST(ProblemList, ProblemsNotKeptAreCounted) {
    problem_list list;
    keep_problem(list, crc_at(0));
    list.not_kept = 1;  // as after a growth that failed
    keep_problem(list, crc_at(24));
    keep_problem(list, crc_at(48));
    EXPECT_EQ(1, list.count);
    EXPECT_EQ(3, list.not_kept);
    problem_list only_counted;
    only_counted.not_kept = 2;
    EXPECT_TRUE(any_problem(only_counted));
    EXPECT_FALSE(any_problem(problem_list{}));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The address space the process has mapped now.
long mapped_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = -1;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld", &pages) != 1) {
            pages = -1;
        }
        (void)std::fclose(f);
    }
    return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

// Fills a list of a million problems (about 56 MB) with the address space limited to a few MiB
// more than is mapped; exits 0 when the first ones were kept, in order, and the rest counted.
[[noreturn]] void fill_under_limit() {
    constexpr int64_t n = 1000000;
    const long now = mapped_bytes();
    const rlimit limit = {static_cast<rlim_t>(now + (8L << 20)),
                          static_cast<rlim_t>(now + (8L << 20))};
    if (now < 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(2);
    }
    problem_list list;
    for (int64_t i = 0; i < n; ++i) {
        keep_problem(list, crc_at(24 * i));
    }
    int in_order = 1;
    for (int64_t i = 0; i < list.count; ++i) {
        in_order &= list.items[i].offset == 24 * i ? 1 : 0;
    }
    const bool ok = list.count > 0 && list.count < n && list.count + list.not_kept == n && in_order;
    _exit(ok ? 0 : 1);
}

// Memory running short in the middle of a file: nothing throws, and the list says what it lost.
TEST(ProblemList, MemoryRunningShortKeepsTheFirst) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizer's shadow memory alone is far beyond any such limit";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fill_under_limit(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tunelisk
