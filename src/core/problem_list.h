#pragma once

#include <cstdint>

namespace tunelisk {

// What -C finds wrong, by kind; the order is the one of problems at the same offset.
enum class problem_code : int {
    frame_crc = 0,
    junk = 1,
    cut = 2,
    leading_junk = 3,
    tag_crc = 4,
    music_crc = 5,
    header_mismatch = 6,
    no_audio = 7,
    null_padding = 8,
    no_vbr_header = 9,
    reservoir = 10,
    music_length = 11,
    tlen_mismatch = 12,
    gain_applied = 13,
};

// What a problem means for the file: lost or changed audio, framing that a rewrite fixes, or a
// harmless fact.
enum class problem_class : int { damage = 0, repairable = 1, note = 2 };

constexpr int padding_at_end = 1;

// What a gain_applied's audio was checked by.
enum gain_check : int { gain_not_checked = 0, gain_checked = 1, gain_clipped_values = 2 };

// A value of -1: the problem has none.
struct check_problem {
    problem_code code;
    int64_t offset;
    int64_t frame;   // from 1, the header frame included
    int64_t bytes;   // the junk's length, the bytes a cut frame misses, the leading bytes, the
                     // music length's error
    int field;       // a header_mismatch's mismatch_field; padding_at_end for such null_padding;
                     // a gain_applied's gain_check
    int64_t header;  // a header_mismatch's counts, a frame's stored and computed CRC, or a
                     // gain record's left and right steps
    int64_t stream;
    problem_class kind = problem_class::damage;  // set once the check is complete
};

// A file's problems, in memory taken without throwing: a file can have one per frame, and a run
// short of memory keeps what it can, counts the rest and still calls the file damaged. A copy
// that cannot have its memory keeps none and counts them all; the destructor frees the items.
struct problem_list {
    check_problem* items = nullptr;
    int64_t count = 0;
    int64_t room = 0;      // items allocated
    int64_t not_kept = 0;  // found after the list could grow no more

    problem_list() = default;
    problem_list(const problem_list& other);
    problem_list(problem_list&& other) noexcept;
    problem_list& operator=(problem_list other) noexcept;
    ~problem_list();
};

// Appends p, or counts it in not_kept when there is no memory for it. Once one is not kept, no
// later one is, so the kept ones are the first found.
void keep_problem(problem_list& list, const check_problem& p);
// 1 when any problem was found, kept or not.
inline int any_problem(const problem_list& list) {
    return list.count > 0 || list.not_kept > 0;
}

}  // namespace tunelisk
