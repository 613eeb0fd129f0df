/*
 * Merges what the layout and the encoder header reveal into the problem list the walk has filled,
 * then sorts it by offset. The scan must have run first, since its stream start, first frame and
 * CRC results are read here. A file without audio gets one problem and no further checks.
 */
#include "inspect/stream_check.h"

#include <algorithm>

#include "inspect/header_check.h"
#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

check_problem problem(problem_code code, int64_t offset, int64_t frame, int64_t bytes) {
    return {code, offset, frame, bytes, -1, -1, -1};
}

}  // namespace

void finish_check(media_file& file) {
    std::vector<check_problem>& list = file.check.problems;
    if (file.header_found == 0) {
        list.push_back(problem(problem_code::no_audio, -1, -1, -1));
        return;
    }
    const int64_t start = file.stream_start;
    if (start > file.id3v2_bytes) {
        list.push_back(
            problem(problem_code::leading_junk, file.id3v2_bytes, -1, start - file.id3v2_bytes));
    }
    const encoder_header& h = file.encoder;
    if (h.extension_found && !h.tag_crc_ok) {
        list.push_back(problem(problem_code::tag_crc, start, 1, -1));
    }
    // The music CRC covers the bytes after the encoder header's own frame, so a failure is placed
    // at that frame's end.
    if (file.check.music_crc_checked && !file.check.music_crc_ok) {
        list.push_back(
            problem(problem_code::music_crc, start + frame_bytes(file.first_frame), -1, -1));
    }
    // The walk's problems come in the order of their offsets already.
    std::stable_sort(list.begin(), list.end(), [](const check_problem& a, const check_problem& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.code < b.code;
    });
    // Mismatches carry offset -1 and would sort ahead of everything, so they are added after the
    // sort.
    header_mismatch found[mismatch_field_count];
    const int n = find_header_mismatches(file, found);
    for (int i = 0; i < n; ++i) {
        list.push_back({problem_code::header_mismatch, -1, -1, -1, static_cast<int>(found[i].field),
                        found[i].header, found[i].stream});
    }
}

}  // namespace tunelisk
