#include <gtest/gtest.h>

#include <vector>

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

// The verdict is the worst class among the problems: a problem the list could only count may be
// damage, and a file without audio is damaged by the problem that says so. Junk between frames
// is damage unless the music CRC verified a range that holds it; zeros at the end are a note.
TEST(FinishCheck, VerdictFromTheWorstClass) {
    struct walk_problem {
        problem_code code;
        int64_t offset;
        int64_t frame;  // -1: junk at the end of the audio
    };
    struct verdict_case {
        const char* name;
        int header_found;
        std::vector<walk_problem> walk;
        int64_t not_kept;
        int music_crc_ok;  // -1: not checked
        int trailing_zeros;
        check_verdict expected;
        std::vector<problem_class> classes;
    };
    const walk_problem crc = {problem_code::frame_crc, 100, 1};
    const walk_problem inside = {problem_code::junk, 900, 3};
    const walk_problem past = {problem_code::junk, 2100, 9};  // the CRC's range ends at 2000
    const walk_problem end = {problem_code::junk, 3000, -1};
    const auto damage = problem_class::damage;
    const auto repairable = problem_class::repairable;
    const auto note = problem_class::note;
    const verdict_case cases[] = {
        {"clean stream", 1, {}, 0, -1, 0, check_verdict::ok, {}},
        {"a problem kept", 1, {crc}, 0, -1, 0, check_verdict::damaged, {damage}},
        {"problems only counted", 1, {}, 3, -1, 0, check_verdict::damaged, {}},
        {"a note kept, others counted", 1, {end}, 3, -1, 1, check_verdict::damaged, {note}},
        {"no audio", 0, {}, 0, -1, 0, check_verdict::damaged, {damage}},
        {"junk inside, no music CRC", 1, {inside}, 0, -1, 0, check_verdict::damaged, {damage}},
        {"junk inside a verified range",
         1,
         {inside},
         0,
         1,
         0,
         check_verdict::repairable,
         {repairable}},
        {"junk past the verified range", 1, {past}, 0, 1, 0, check_verdict::damaged, {damage}},
        {"junk at the end", 1, {end}, 0, -1, 0, check_verdict::repairable, {repairable}},
        {"zeros at the end", 1, {end}, 0, -1, 1, check_verdict::ok, {note}},
        {"zeros at the end beside damage",
         1,
         {crc, end},
         0,
         -1,
         1,
         check_verdict::damaged,
         {damage, note}},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.name);
        media_file file = fresh_media_file();
        file.header_found = c.header_found;
        file.encoder.music_bytes = 2000;
        file.check.music_crc_checked = c.music_crc_ok >= 0;
        file.check.music_crc_ok = c.music_crc_ok > 0;
        file.check.trailing_zeros = c.trailing_zeros;
        for (const walk_problem& w : c.walk) {
            keep_problem(file.check.problems, {w.code, w.offset, w.frame, 50, -1, -1, -1});
        }
        file.check.problems.not_kept = c.not_kept;
        ASSERT_EQ(check_verdict::not_checked, file.check.verdict);
        finish_check(file);
        EXPECT_EQ(c.expected, file.check.verdict);
        const problem_list& list = file.check.problems;
        ASSERT_EQ(static_cast<int64_t>(c.classes.size()), list.count);
        for (int64_t i = 0; i < list.count; ++i) {
            EXPECT_EQ(c.classes[static_cast<size_t>(i)], list.items[i].kind) << i;
        }
        if (c.trailing_zeros) {
            EXPECT_EQ(problem_code::null_padding, list.items[list.count - 1].code);
        }
    }
}

}  // namespace
}  // namespace tunelisk
