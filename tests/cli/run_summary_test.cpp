/*
 * Checks the closing line of a run in two halves: hand-filled tallies are turned into text and
 * compared whole, and tallies built up file by file are compared by their counters. The two halves
 * share no state, so a failure shows whether wording or counting broke.
 */
#include "cli/run_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace tunelisk {
namespace {

std::string text_of(const run_tally& t) {
    char text[512];
    // The string is built from the returned length, so a wrong length fails the comparison as
    // wrong text would.
    const size_t n = summary_text(t, text, sizeof text);
    return std::string(text, n);
}

// Parts that are 0 are left out; the verdicts share a group, each other part is one.
TEST(RunSummary, LineLeavesOutTheZeros) {
    struct summary_case {
        const char* name;
        run_tally tally;
        std::string text;
    };
    // Tallies are filled by position, so reordering the fields of run_tally changes what these
    // rows mean. The last number is seconds: 1228327 = 341 * 3600 + 12 * 60 + 7, shown as
    // 341:12:07.
    const summary_case cases[] = {
        {"all of it",
         {5000, 4990, 6, 3, 1, 2, 812, 1228327},
         "5000 files: 4990 ok, 6 repairable, 3 damaged; 1 could not be read; 2 not MPEG audio; "
         "812 with variable bit rate; playing time 341:12:07"},
        {"nothing but files", {7, 0, 0, 0, 0, 0, 0, 0}, "7 files"},
        {"one", {1, 0, 0, 0, 0, 0, 0, 3}, "1 file: playing time 0:00:03"},
        {"no run of files", {0, 0, 0, 0, 0, 0, 0, 0}, "0 files"},
        {"damaged alone", {2, 0, 0, 2, 0, 0, 0, 0}, "2 files: 2 damaged"},
        {"unread first",
         {3, 0, 0, 0, 2, 0, 1, 0},
         "3 files: 2 could not be read; 1 with variable bit rate"},
        {"ok then time", {2, 2, 0, 0, 0, 0, 0, 61}, "2 files: 2 ok; playing time 0:01:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, text_of(c.tally));
    }
}

TEST(RunSummary, VerdictsOnlyWhenChecked) {
    // Value-initialized, so header_found stays 0, which a scanned file needs to count under
    // no_stream.
    media_file no_stream{};
    media_file damaged{};
    damaged.header_found = 1;
    damaged.check.verdict = check_verdict::damaged;
    damaged.duration_s = 10;
    damaged.is_vbr = 1;
    run_tally checked;
    count_inspected(checked, no_stream, 1, 1);
    count_inspected(checked, damaged, 1, 1);
    EXPECT_EQ(2, checked.damaged);
    EXPECT_EQ(1, checked.no_stream);
    EXPECT_EQ(1, checked.vbr);
    EXPECT_EQ(10, checked.seconds);
    run_tally viewed;
    // The same damaged file with the last argument 0: its verdict is set but must not be counted.
    count_inspected(viewed, damaged, 1, 0);
    count_inspected(viewed, no_stream, 0, 0);  // not scanned: not known to hold no stream
    EXPECT_EQ(0, viewed.damaged);
    EXPECT_EQ(0, viewed.no_stream);
}

}  // namespace
}  // namespace tunelisk
