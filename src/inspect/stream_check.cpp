#include "inspect/stream_check.h"

#include <algorithm>

#include "inspect/header_check.h"
#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

check_problem problem(problem_code code, int64_t offset, int64_t frame, int64_t bytes) {
    return {code, offset, frame, bytes, -1, -1, -1};
}

// The report's order of the problems that have an offset; at one offset, by code.
bool comes_before(const check_problem& a, const check_problem& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.code < b.code;
}

// Places p among the walk's problems, which come in the report's order already. When the list
// could not hold them all, p takes the last one's place if it comes before it, so that the lines
// kept are always the report's first.
void keep_in_order(problem_list& list, const check_problem& p) {
    const int64_t had = list.count;
    keep_problem(list, p);
    if (list.count == had) {
        if (had == 0 || !comes_before(p, list.items[had - 1])) {
            return;
        }
        list.items[had - 1] = p;  // the one it displaced is counted instead
    }
    check_problem* end = list.items + list.count;
    std::rotate(std::upper_bound(list.items, end - 1, p, comes_before), end - 1, end);
}

void add_layout_problems(media_file& file) {
    problem_list& list = file.check.problems;
    if (file.header_found == 0) {
        keep_problem(list, problem(problem_code::no_audio, -1, -1, -1));
        return;
    }
    const int64_t start = file.stream_start;
    if (start > file.id3v2_bytes) {
        keep_in_order(list, problem(problem_code::leading_junk, file.id3v2_bytes, -1,
                                    start - file.id3v2_bytes));
    }
    const encoder_header& h = file.encoder;
    if (h.extension_found && !h.tag_crc_ok) {
        keep_in_order(list, problem(problem_code::tag_crc, start, 1, -1));
    }
    if (file.check.music_crc_checked && !file.check.music_crc_ok) {
        keep_in_order(
            list, problem(problem_code::music_crc, start + frame_bytes(file.first_frame), -1, -1));
    }
    if (file.check.music_length_off > 0) {
        keep_in_order(list,
                      problem(problem_code::music_length, start, 1, file.check.music_length_off));
    }
    // Without an offset, after all the others.
    header_mismatch found[mismatch_field_count];
    const int n = find_header_mismatches(file, found);
    for (int i = 0; i < n; ++i) {
        keep_problem(list, {problem_code::header_mismatch, -1, -1, -1,
                            static_cast<int>(found[i].field), found[i].header, found[i].stream});
    }
}

}  // namespace

void finish_check(media_file& file) {
    add_layout_problems(file);
    // A problem counted but not kept still makes the file damaged.
    file.check.verdict =
        any_problem(file.check.problems) ? check_verdict::damaged : check_verdict::ok;
}

}  // namespace tunelisk
