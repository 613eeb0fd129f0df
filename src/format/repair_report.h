#pragma once

#include <cstdint>
#include <cstdio>

#include "core/records.h"
#include "core/terminal_text.h"
#include "mpeg/header_rebuild.h"

namespace tunelisk {

// What -R did with one file. No copy: nothing to repair, or a header it cannot rebuild.
enum class repair_state : int { nothing_to_repair = 0, repaired = 1, not_copied = 2 };

struct repair_result {
    repair_state state = repair_state::nothing_to_repair;
    const char* copy_path = nullptr;  // the copy's name, once it has one
    header_changes header = {};
    int xing_added = 0;
    const media_file* copy = nullptr;  // the copy as the run inspected it
};

// 1 when the input's problem p names bytes the copy leaves out, with their count in bytes: junk
// around or between the frames, and a cut frame.
int dropped_bytes(const media_file& input, const check_problem& p, int64_t& bytes);
// The copy's problem that its verdict line names: the first of the verdict's class; null when
// the copy checks ok.
const check_problem* copy_verdict_problem(const media_file& copy);

// The text block of one file: "NAME -> COPY: repaired" and a line per change, two spaces in,
// then the copy's own verdict; or "NAME: nothing to repair". Names shown as that output shows
// them.
void print_repair_lines(const media_file& input, const repair_result& r, std::FILE* out,
                        output_kind shown);

}  // namespace tunelisk
