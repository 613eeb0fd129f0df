#include "inspect/stream_check.h"

#include <algorithm>

#include "inspect/header_check.h"
#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

constexpr int64_t tlen_slack_ms = 1000;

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
    if (start > file.front_tags_bytes) {
        const problem_code code =
            file.check.leading_zeros ? problem_code::null_padding : problem_code::leading_junk;
        keep_in_order(list,
                      problem(code, file.front_tags_bytes, -1, start - file.front_tags_bytes));
    }
    if (file.check.reservoir_bytes > 0) {
        keep_in_order(list, problem(problem_code::reservoir, file.check.reservoir_offset,
                                    file.check.reservoir_frame, file.check.reservoir_bytes));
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
    if (h.kind == encoder_header_kind::none && audio_rate_varies(file)) {
        keep_problem(list, problem(problem_code::no_vbr_header, -1, -1, -1));
    }
    const gain_undo& g = file.gain;
    if (g.found && (g.left != 0 || g.right != 0)) {
        const stream_check& c = file.check;
        const int how = c.gain_clipped                         ? gain_clipped_values
                        : c.music_crc_checked && !c.gain_stale ? gain_checked
                                                               : gain_not_checked;
        keep_problem(list, {problem_code::gain_applied, -1, -1, -1, how, g.left, g.right});
    }
    header_mismatch found[mismatch_field_count];
    const int n = find_header_mismatches(file, found);
    for (int i = 0; i < n; ++i) {
        keep_problem(list, {problem_code::header_mismatch, -1, -1, -1,
                            static_cast<int>(found[i].field), found[i].header, found[i].stream});
    }
    // Taggers write TLEN from their own estimate: within a second of the walk it says nothing.
    const id3v2_fields& v2 = file.id3v2;
    if (v2.present & id3v2_length) {
        const int64_t walked_ms = measure_length(file).duration_ms;
        const int64_t off = v2.length_ms - walked_ms;
        if (off > tlen_slack_ms || off < -tlen_slack_ms) {
            keep_problem(list,
                         {problem_code::tlen_mismatch, -1, -1, -1, -1, v2.length_ms, walked_ms});
        }
    }
}

}  // namespace

problem_class class_of(const check_problem& p, const media_file& file) {
    const stream_check& c = file.check;
    switch (p.code) {
        case problem_code::junk:
            // Between two frames it is only bytes inserted between intact frames when the music
            // CRC verified the frames around it; frames past the CRC's range are unverified.
            if (p.frame >= 0 && !(c.music_crc_checked && c.music_crc_ok &&
                                  p.offset < file.stream_start + file.encoder.music_bytes)) {
                return problem_class::damage;
            }
            return problem_class::repairable;
        case problem_code::leading_junk:
        case problem_code::tag_crc:
        case problem_code::header_mismatch:
        case problem_code::no_vbr_header:
            return problem_class::repairable;
        case problem_code::null_padding:
        case problem_code::music_length:
        case problem_code::tlen_mismatch:
        case problem_code::gain_applied:
            return problem_class::note;
        case problem_code::frame_crc:
        case problem_code::cut:
        case problem_code::music_crc:
        case problem_code::no_audio:
        case problem_code::reservoir:
            break;
    }
    return problem_class::damage;
}

void finish_check(media_file& file) {
    add_layout_problems(file);
    stream_check& c = file.check;
    // The junk at the end was found by the walk, its zeros seen after it.
    check_problem* end = c.problems.items + c.problems.count;
    for (check_problem* p = c.problems.items; p != end; ++p) {
        if (p->code == problem_code::junk && p->frame < 0 && c.trailing_zeros) {
            p->code = problem_code::null_padding;
            p->field = padding_at_end;
        }
        p->kind = class_of(*p, file);
    }
    // A problem counted but not kept may be damage: the file is then damaged.
    int worst = c.problems.not_kept > 0 ? 0 : 3;
    for (const check_problem* p = c.problems.items; p != end; ++p) {
        worst = std::min(worst, static_cast<int>(p->kind));
    }
    constexpr check_verdict verdicts[] = {check_verdict::damaged, check_verdict::repairable,
                                          check_verdict::ok, check_verdict::ok};
    c.verdict = verdicts[worst];
}

}  // namespace tunelisk
