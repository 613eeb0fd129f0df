/*
 * Turns the outcome of one repair into indented text lines. print_repair_lines drives it: a result
 * with no repaired copy gets at most one line, while a repaired one gets a headline, the bytes
 * left out, the encoder header edits and last the copy's own verdict. The dropped bytes come from
 * the input's problem list and the verdict from the copy's, so both records must still be alive
 * when it runs. dropped_bytes and copy_verdict_problem make the selections and print nothing.
 */
#include "format/repair_report.h"

#include "format/check_report.h"
#include "inspect/header_check.h"

namespace tunelisk {

namespace {

long long ll(int64_t n) {
    return static_cast<long long>(n);
}

// By header_field, as the lines name them.
constexpr const char* field_words[header_field_count] = {"frames", "bytes", "music length",
                                                         "padding", "tag CRC"};

void print_drop(const check_problem& p, int64_t bytes, std::FILE* out) {
    if (p.code == problem_code::cut) {
        std::fprintf(out, "  dropped cut frame %lld (%lld bytes)\n", ll(p.frame), ll(bytes));
    } else if (p.code == problem_code::junk && p.frame >= 0) {
        // A frame number of 0 or more places the junk ahead of that frame; a negative one means no
        // frame follows, which the next branch reports as the end of the audio.
        std::fprintf(out, "  dropped %lld bytes of junk before frame %lld\n", ll(bytes),
                     ll(p.frame));
    } else if (p.code == problem_code::junk || p.field == padding_at_end) {
        std::fprintf(out, "  dropped %lld bytes at the end of the audio\n", ll(bytes));
    } else {
        std::fprintf(out, "  dropped %lld bytes before the first frame\n", ll(bytes));
    }
}

void print_header_change(const header_change& c, std::FILE* out) {
    // The enum value is the index, so field_words must keep header_field's order; an entry without
    // a word would hand a null pointer to %s.
    const char* word = field_words[static_cast<int>(c.field)];
    if (c.field == header_field::tag_crc) {
        // The CRC is shown as at least four hex digits, so 31 prints as 001F; the other fields are
        // decimal counts.
        std::fprintf(out, "  encoder header: %s %04llX -> %04llX\n", word, ll(c.from), ll(c.to));
    } else {
        std::fprintf(out, "  encoder header: %s %lld -> %lld\n", word, ll(c.from), ll(c.to));
    }
}

// The copy keeps the ID3v2 tag byte for byte, so what its iTunSMPB item counts stays wrong.
int in_kept_tags(const check_problem& p) {
    return p.code == problem_code::header_mismatch &&
           p.field == static_cast<int>(mismatch_field::itunsmpb_samples);
}

constexpr const char kept_tag_words[] = "the ID3v2 tag is kept as it is";

// The verdict line names one problem; one the copy kept with the tags is never left unsaid.
void print_copy_verdict(const media_file& copy, std::FILE* out) {
    const check_problem* p = copy_verdict_problem(copy);
    if (p == nullptr) {
        std::fputs("  the copy checks ok\n", out);
        return;
    }
    char text[128];
    (void)describe_problem(*p, text, sizeof text);
    const char* what =
        copy.check.verdict == check_verdict::damaged ? "is damaged" : "is repairable";
    if (in_kept_tags(*p)) {
        std::fprintf(out, "  the copy %s: %s (%s)\n", what, text, kept_tag_words);
    } else {
        std::fprintf(out, "  the copy %s: %s\n", what, text);
    }
    // A second pass over the list finds kept-tag mismatches that the verdict line did not name.
    const problem_list& found = copy.check.problems;
    for (int64_t i = 0; i < found.count; ++i) {
        // Compares addresses, not contents: p points into this same list, so just the entry
        // already printed is skipped.
        if (&found.items[i] != p && in_kept_tags(found.items[i])) {
            (void)describe_problem(found.items[i], text, sizeof text);
            std::fprintf(out, "  %s: %s\n", kept_tag_words, text);
        }
    }
}

}  // namespace

// Writes bytes only when it returns 1; on 0 the caller's value stays as it was.
int dropped_bytes(const media_file& input, const check_problem& p, int64_t& bytes) {
    switch (p.code) {
        case problem_code::cut:
            // With audio_end 5000 and the cut frame at offset 4800, 200 bytes are dropped.
            bytes = input.audio_end - p.offset;  // the frame runs to the audio's end
            return 1;
        case problem_code::junk:
        case problem_code::leading_junk:
        case problem_code::null_padding:
            bytes = p.bytes;
            return 1;
        default:
            return 0;
    }
}

const check_problem* copy_verdict_problem(const media_file& copy) {
    const stream_check& c = copy.check;
    if (c.verdict == check_verdict::ok || c.verdict == check_verdict::not_checked) {
        return nullptr;
    }
    const problem_class worst =
        c.verdict == check_verdict::damaged ? problem_class::damage : problem_class::repairable;
    // The first match in list order wins, so reordering the problems changes which one is named.
    for (int64_t i = 0; i < c.problems.count; ++i) {
        if (c.problems.items[i].kind == worst) {
            return &c.problems.items[i];
        }
    }
    // Reached when no listed problem has the verdict's class; the first entry stands in, or null
    // for an empty list.
    return c.problems.count > 0 ? &c.problems.items[0] : nullptr;
}

void print_repair_lines(const media_file& input, const repair_result& r, std::FILE* out,
                        output_kind shown) {
    const char* name = input.path != nullptr ? input.path : "";
    if (r.state != repair_state::repaired) {
        if (r.state == repair_state::nothing_to_repair) {
            print_naming(out, shown, "%s: nothing to repair\n", name);
        }
        return;
    }
    // Without an inspected copy this is 0, so the headline is the plain one and no verdict line
    // follows.
    const int damaged = r.copy != nullptr && r.copy->check.verdict == check_verdict::damaged;
    print_showing_both(
        out, shown, damaged ? "%s -> %s: repaired, audio still damaged\n" : "%s -> %s: repaired\n",
        name, r.copy_path);
    const problem_list& found = input.check.problems;
    for (int64_t i = 0; i < found.count; ++i) {
        int64_t bytes = 0;
        if (dropped_bytes(input, found.items[i], bytes)) {
            print_drop(found.items[i], bytes, out);
        }
    }
    for (int i = 0; i < r.header.count; ++i) {
        print_header_change(r.header.items[i], out);
    }
    if (r.header.toc_changed) {
        std::fputs("  encoder header: TOC rebuilt\n", out);
    }
    if (r.xing_added) {
        std::fputs("  added a Xing header\n", out);
    }
    if (r.copy != nullptr) {
        print_copy_verdict(*r.copy, out);
    }
}

}  // namespace tunelisk
