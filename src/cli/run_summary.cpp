/*
 * Adds inspected files to a run's tally, then turns the tally into one line of text.
 * count_inspected leaves files and unread alone, so those two must be counted elsewhere before
 * summary_text runs. All the line's pieces are written through one shared offset, l.used, so they
 * land end to end and a short buffer cuts the line.
 */
#include "cli/run_summary.h"

#include <cstdio>

namespace tunelisk {

namespace {

// Appends printf's output at text[used]; used stays within the text.
template <typename... values>
void append(char* text, size_t text_bytes, size_t& used, const char* format, values... v) {
    if (used + 1 >= text_bytes) {
        return;
    }
    const int n = std::snprintf(text + used, text_bytes - used, format, v...);
    if (n > 0) {
        // snprintf returns the length it wanted, not what fitted: with 10 bytes, 6 used and n = 7,
        // used becomes 9, the terminator's place, and later appends do nothing.
        used += static_cast<size_t>(n) < text_bytes - used ? static_cast<size_t>(n)
                                                           : text_bytes - used - 1;
    }
}

long long shown(int64_t n) {
    return static_cast<long long>(n);
}

// One of the line's parts: ": " before the first, "; " before the others in a new group and
// ", " inside one.
struct part_list {
    char* text;
    size_t text_bytes;
    size_t used;
    int parts = 0;
    int group = -1;
};

// A zero count returns before parts and group change, so it leaves no stray separator: 3 ok and 1
// unread of 4 give "4 files: 3 ok; 1 could not be read".
void add_part(part_list& l, int group, const char* format, int64_t n) {
    if (n == 0) {
        return;
    }
    const char* before = l.parts == 0 ? ": " : (group == l.group ? ", " : "; ");
    append(l.text, l.text_bytes, l.used, "%s", before);
    append(l.text, l.text_bytes, l.used, format, shown(n));
    ++l.parts;
    l.group = group;
}

}  // namespace

void count_inspected(run_tally& tally, const media_file& file, int scanned, int checked) {
    if (checked) {
        switch (file.check.verdict) {
            case check_verdict::ok:
                ++tally.ok;
                break;
            case check_verdict::repairable:
                ++tally.repairable;
                break;
            case check_verdict::damaged:
                ++tally.damaged;
                break;
            case check_verdict::not_checked:
                // A file without a stream has nothing to check: no audio is damage.
                tally.damaged += file.header_found ? 0 : 1;
                break;
        }
    }
    // Independent of the verdict: a file without a stream that was both scanned and checked counts
    // here and as damaged.
    if (scanned && !file.header_found) {
        ++tally.no_stream;
    }
    if (file.header_found) {
        tally.vbr += file.is_vbr ? 1 : 0;
        tally.seconds += file.duration_s;
    }
}

size_t summary_text(const run_tally& tally, char* text, size_t text_bytes) {
    if (text_bytes == 0) {
        return 0;
    }
    text[0] = '\0';
    part_list l{text, text_bytes, 0};
    append(text, text_bytes, l.used, tally.files == 1 ? "%lld file" : "%lld files",
           shown(tally.files));
    add_part(l, 0, "%lld ok", tally.ok);
    add_part(l, 0, "%lld repairable", tally.repairable);
    add_part(l, 0, "%lld damaged", tally.damaged);
    add_part(l, 1, "%lld could not be read", tally.unread);
    add_part(l, 2, "%lld not MPEG audio", tally.no_stream);
    add_part(l, 3, "%lld with variable bit rate", tally.vbr);
    if (tally.seconds > 0) {
        // Hours are not wrapped into days: 3725 gives 1:02:05, 90000 gives 25:00:00.
        const int64_t s = tally.seconds;
        char time[48];
        (void)std::snprintf(time, sizeof time, "playing time %lld:%02lld:%02lld", shown(s / 3600),
                            shown(s / 60 % 60), shown(s % 60));
        const char* before = l.parts == 0 ? ": " : "; ";
        append(text, text_bytes, l.used, "%s%s", before, time);
    }
    return l.used;
}

}  // namespace tunelisk
