#include <gtest/gtest.h>

#include "core/records.h"
#include "inspect/stream_check.h"

namespace tunelisk {
namespace {

// A stream 500 bytes in, with the walk's two CRC failures kept; the leading junk that the layout
// adds belongs before them. When the walk had already filled the list, the junk still takes the
// first place and the last CRC failure is counted instead, so that the lines kept stay the
// report's first.
TEST(FinishCheck, LayoutProblemsTakeTheirPlaceInAFullList) {
    struct full_case {
        const char* name;
        int64_t not_kept_before;
        int64_t offsets[3];  // of the problems kept, -1 past the last
        int64_t not_kept;
    };
    const full_case cases[] = {
        {"room for all", 0, {0, 600, 700}, 0},
        {"list full", 5, {0, 600, -1}, 6},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(c.name);
        media_file file = fresh_media_file();
        file.header_found = 1;
        file.stream_start = 500;
        for (int64_t at : {600, 700}) {
            keep_problem(file.check.problems,
                         {problem_code::frame_crc, at, at / 100, -1, -1, 0, 1});
        }
        file.check.problems.not_kept = c.not_kept_before;
        finish_check(file);
        const problem_list& list = file.check.problems;
        int64_t kept = 0;
        for (int64_t at : c.offsets) {
            kept += at >= 0 ? 1 : 0;
        }
        ASSERT_EQ(kept, list.count);
        for (int64_t i = 0; i < kept; ++i) {
            EXPECT_EQ(c.offsets[i], list.items[i].offset) << i;
        }
        EXPECT_EQ(problem_code::leading_junk, list.items[0].code);
        EXPECT_EQ(500, list.items[0].bytes);
        EXPECT_EQ(c.not_kept, list.not_kept);
    }
}

// The verdict is the one every report reads: a problem the list could only count still makes
// the file damaged, and a file without audio is damaged by the problem that says so.
TEST(FinishCheck, VerdictFromEveryProblem) {
    struct verdict_case {
        const char* name;
        int header_found;
        int64_t kept;  // the walk's CRC failures, kept
        int64_t not_kept;
        check_verdict expected;
    };
    const verdict_case cases[] = {
        {"clean stream", 1, 0, 0, check_verdict::ok},
        {"a problem kept", 1, 1, 0, check_verdict::damaged},
        {"problems only counted", 1, 0, 3, check_verdict::damaged},
        {"no audio", 0, 0, 0, check_verdict::damaged},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.name);
        media_file file = fresh_media_file();
        file.header_found = c.header_found;
        for (int64_t i = 0; i < c.kept; ++i) {
            keep_problem(file.check.problems, {problem_code::frame_crc, 100, 1, -1, -1, 0, 1});
        }
        file.check.problems.not_kept = c.not_kept;
        ASSERT_EQ(check_verdict::not_checked, file.check.verdict);
        finish_check(file);
        EXPECT_EQ(c.expected, file.check.verdict);
    }
}

}  // namespace
}  // namespace tunelisk
