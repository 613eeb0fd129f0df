/*
 * Puts the outcome of a file's check into words. print_check_lines writes the verdict with the
 * file's name, then has describe_problem turn each kept problem into a sentence, which it prints
 * after the problem's byte offset. The three name functions give short fixed words that the JSON
 * report uses as well. Two of them look the word up by the enum's value, so those tables must stay
 * in the order of their enums.
 */
#include "format/check_report.h"

#include "core/terminal_text.h"
#include "inspect/header_check.h"

namespace tunelisk {

namespace {

// By problem_code.
constexpr const char* code_names[] = {
    "frame_crc",       "junk",        "cut",          "leading_junk",  "tag_crc",   "music_crc",
    "header_mismatch", "no_audio",    "null_padding", "no_vbr_header", "reservoir", "music_length",
    "tlen_mismatch",   "gain_applied"};
// This holds the table at one name per code up to gain_applied. It compares counts alone: two
// names swapped would still compile and mislabel both problems.
static_assert(sizeof code_names / sizeof code_names[0] ==
              static_cast<int>(problem_code::gain_applied) + 1);

// By problem_class.
constexpr const char* class_names[] = {"damage", "repairable", "note"};

// By mismatch_field, as the line counts them.
constexpr const char* counted_things[mismatch_field_count] = {"audio frames", "bytes",
                                                              "music bytes", "samples"};

// The cast gives %lld exactly the type it reads, since int64_t is plain long on some platforms.
long long ll(int64_t n) {
    return static_cast<long long>(n);
}

}  // namespace

const char* problem_code_name(problem_code code) {
    return code_names[static_cast<int>(code)];
}

const char* problem_class_name(problem_class kind) {
    return class_names[static_cast<int>(kind)];
}

// A file that was not checked reads "ok" too, so a caller that must tell the two apart tests the
// verdict first, as print_json_record does.
const char* verdict_name(check_verdict verdict) {
    switch (verdict) {
        case check_verdict::damaged:
            return "damaged";
        case check_verdict::repairable:
            return "repairable";
        case check_verdict::ok:
        case check_verdict::not_checked:
            break;
    }
    return "ok";
}

// The meaning of header, stream and field changes with the code: header and stream are a stored
// and a computed CRC for frame_crc, two counts for header_mismatch, milliseconds for tlen_mismatch
// and undo steps for gain_applied.
int describe_problem(const check_problem& p, char* text, size_t size) {
    switch (p.code) {
        case problem_code::frame_crc:
            return std::snprintf(text, size,
                                 "frame %lld fails its CRC (stored %04llX, computed %04llX)",
                                 ll(p.frame), ll(p.header), ll(p.stream));
        case problem_code::junk:
            // A negative frame means that no frame follows the junk.
            if (p.frame < 0) {
                return std::snprintf(text, size, "%lld bytes of junk at the end of the audio",
                                     ll(p.bytes));
            }
            return std::snprintf(text, size, "%lld bytes of junk before frame %lld", ll(p.bytes),
                                 ll(p.frame));
        case problem_code::cut:
            return std::snprintf(text, size, "frame %lld is cut: %lld bytes missing", ll(p.frame),
                                 ll(p.bytes));
        case problem_code::leading_junk:
            return std::snprintf(text, size, "%lld bytes before the first frame", ll(p.bytes));
        case problem_code::tag_crc:
            return std::snprintf(text, size, "the encoder header fails its CRC");
        case problem_code::music_crc:
            return std::snprintf(text, size, "the audio fails the encoder header's checksum");
        case problem_code::header_mismatch:
            // This count comes from the iTunSMPB item and not from the encoder header, so it gets
            // its own sentence before field is used as an index into counted_things.
            if (p.field == static_cast<int>(mismatch_field::itunsmpb_samples)) {
                return std::snprintf(text, size,
                                     "the iTunSMPB item counts %lld samples, the stream holds %lld",
                                     ll(p.header), ll(p.stream));
            }
            return std::snprintf(text, size,
                                 "the encoder header counts %lld %s, the stream holds %lld",
                                 ll(p.header), counted_things[p.field], ll(p.stream));
        case problem_code::no_audio:
            return std::snprintf(text, size, "no MPEG audio stream");
        case problem_code::null_padding:
            if (p.field == padding_at_end) {
                return std::snprintf(text, size, "%lld zero bytes at the end of the audio",
                                     ll(p.bytes));
            }
            return std::snprintf(text, size, "%lld zero bytes before the first frame", ll(p.bytes));
        case problem_code::no_vbr_header:
            return std::snprintf(text, size,
                                 "the bit rate varies and no encoder header gives the length");
        case problem_code::reservoir:
            return std::snprintf(text, size,
                                 "frame %lld needs %lld bytes of an earlier frame that the file "
                                 "does not hold",
                                 ll(p.frame), ll(p.bytes));
        case problem_code::music_length:
            return std::snprintf(text, size, "the encoder header's music length is %lld bytes off",
                                 ll(p.bytes));
        case problem_code::tlen_mismatch:
            return std::snprintf(text, size,
                                 "the ID3v2 length item says %lld ms, the stream %lld ms",
                                 ll(p.header), ll(p.stream));
        case problem_code::gain_applied: {
            // The steps in the form mp3gain stores them.
            const char* how = p.field == gain_checked ? "; the audio was checked through it"
                              : p.field == gain_clipped_values
                                  ? "; the audio cannot be checked: mp3gain clipped some values"
                                  : "";
            // %+04lld prints the sign and pads with zeros to four characters: 3 becomes +003 and
            // -12 becomes -012.
            return std::snprintf(text, size,
                                 "mp3gain changed the gain (undo record %+04lld,%+04lld)%s",
                                 ll(p.header), ll(p.stream), how);
        }
    }
    // A new code needs its case above: text is left unwritten here, and print_check_lines prints
    // it whatever the result.
    return 0;
}

void print_check_lines(const media_file& file, std::FILE* out, output_kind shown) {
    const problem_list& problems = file.check.problems;
    const check_verdict v = file.check.verdict;
    const char* line = v == check_verdict::damaged      ? "%s: damaged\n"
                       : v == check_verdict::repairable ? "%s: repairable\n"
                                                        : "%s: ok\n";
    // A missing path is printed as an empty name.
    print_naming(out, shown, line, file.path != nullptr ? file.path : "");
    for (int64_t i = 0; i < problems.count; ++i) {
        const check_problem& p = problems.items[i];
        // The mp3gain sentence about clipped values takes 106 characters with three-digit steps;
        // snprintf would cut a sentence longer than 127.
        char text[128];
        (void)describe_problem(p, text, sizeof text);
        // A negative offset marks a problem with no place in the file, so its line has no "byte"
        // part.
        if (p.offset >= 0) {
            std::fprintf(out, "  byte %lld: %s\n", ll(p.offset), text);
        } else {
            std::fprintf(out, "  %s\n", text);
        }
    }
    // Problems beyond those in the list were only counted, and the count keeps the report from
    // looking complete.
    if (problems.not_kept > 0) {
        std::fprintf(out, "  and %lld more problems\n", ll(problems.not_kept));
    }
}

}  // namespace tunelisk
