#include "format/report_format.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/exit_bits.h"
#include "mpeg/frame_header.h"
#include "tag/genre_table.h"

namespace tunelisk {
namespace {

// Results of writing the report are ignored: a failed write stays in the stream's error flag
// for whoever closes it.
constexpr const char too_long_message[] = "Format modifier beginning at position %d too long!\n";
constexpr int64_t max_conversion_chars = 1000;
// Widths and precisions beyond this are cut down to it: wider than any report needs, yet a
// number typed on the command line can then neither overflow printf's int nor make it produce
// gigabytes.
constexpr int32_t max_field_chars = 4096;
// '%', five flags, two capped numbers with the '.', "ll", the conversion character, the zero.
constexpr int spec_bytes = 1 + 5 + 4 + 1 + 4 + 2 + 1 + 1;

enum class need { always, header, tag, track };
enum class group { none, tag, timing, bit_rate, header, full_scan };
enum class kind { text, integer, real };

struct letter_rule {
    char letter;
    need condition;
    group effect;
};

// Every conversion letter; any other letter is printed as typed.
// clang-format off
constexpr letter_rule letter_rules[] = {
    {'C', need::header, group::header},   {'E', need::header, group::header},
    {'F', need::always, group::none},     {'G', need::tag,    group::tag},
    {'L', need::header, group::header},   {'O', need::header, group::header},
    {'Q', need::header, group::header},   {'S', need::header, group::timing},
    {'a', need::always, group::tag},      {'b', need::header, group::full_scan},
    {'c', need::always, group::tag},      {'e', need::header, group::header},
    {'f', need::always, group::none},     {'g', need::tag,    group::tag},
    {'k', need::always, group::none},     {'l', need::always, group::tag},
    {'m', need::header, group::timing},   {'n', need::track,  group::tag},
    {'o', need::header, group::header},   {'p', need::header, group::header},
    {'q', need::header, group::header},   {'r', need::header, group::bit_rate},
    {'s', need::header, group::timing},   {'t', need::always, group::tag},
    {'u', need::header, group::timing},   {'v', need::header, group::header},
    {'y', need::always, group::tag},
};
// clang-format on

const letter_rule* find_rule(char letter) {
    for (const letter_rule& rule : letter_rules) {
        if (rule.letter == letter) {
            return &rule;
        }
    }
    return nullptr;
}

// Only ASCII letters: bytes above 127 are modifiers whatever the locale says.
int is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first letter or '%' at or after `from`, or the terminating zero.
const char* find_conversion_char(const char* from) {
    while (*from != '\0' && *from != '%' && !is_ascii_letter(*from)) {
        ++from;
    }
    return from;
}

void raise_depth(scan_depth& depth, scan_depth to) {
    if (depth < to) {
        depth = to;
    }
}

void apply_effect(group effect, int& warn_missing_tag, scan_depth& depth, int& rescan_on_vbr,
                  vbr_display display) {
    switch (effect) {
        case group::tag:
            warn_missing_tag = 1;
            break;
        case group::timing:
            rescan_on_vbr = 1;
            raise_depth(depth, scan_depth::sampled);
            break;
        case group::bit_rate:
            if (display != vbr_display::word) {
                rescan_on_vbr = 1;
            }
            raise_depth(depth, scan_depth::sampled);
            break;
        case group::header:
            raise_depth(depth, scan_depth::sampled);
            break;
        case group::full_scan:
            raise_depth(depth, scan_depth::full);
            break;
        case group::none:
            break;
    }
}

int is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
int is_digit(char c) {
    return c >= '0' && c <= '9';
}

int32_t add_digit(int32_t number, char digit) {
    const int32_t grown = number * 10 + (digit - '0');
    return grown < max_field_chars ? grown : max_field_chars;
}

// A printf specification made only of what printf's grammar takes at each place: flags, then a
// width, then '.' and a precision. Any other modifier ('*', '$', a flag after the width, a second
// '.', a byte above 127) is dropped and the rest read as if it had never been there, so printf
// never reads an argument that was not passed.
void build_spec(const char* from, const char* to, kind value_kind, char* spec) {
    const char flag_order[] = "-+ #0";
    int flag_seen[5] = {};
    int32_t width = -1;
    int32_t precision = -1;
    for (const char* c = from; c < to; ++c) {
        if (width < 0 && precision < 0 && is_flag(*c)) {
            flag_seen[std::strchr(flag_order, *c) - flag_order] = 1;
        } else if (precision < 0 && is_digit(*c)) {
            width = add_digit(width < 0 ? 0 : width, *c);
        } else if (precision < 0 && *c == '.') {
            precision = 0;
        } else if (precision >= 0 && is_digit(*c)) {
            precision = add_digit(precision, *c);
        }
    }
    char* out = spec;
    *out++ = '%';
    for (int i = 0; i < 5; ++i) {
        if (flag_seen[i] != 0) {
            *out++ = flag_order[i];
        }
    }
    if (width >= 0) {
        out += std::snprintf(out, 5, "%d", static_cast<int>(width));
    }
    if (precision >= 0) {
        *out++ = '.';
        out += std::snprintf(out, 5, "%d", static_cast<int>(precision));
    }
    switch (value_kind) {
        case kind::text:
            *out++ = 's';
            break;
        case kind::integer:
            *out++ = 'l';
            *out++ = 'l';
            *out++ = 'd';
            break;
        case kind::real:
            *out++ = 'f';
            break;
    }
    *out = '\0';
}

struct conversion_value {
    kind value_kind = kind::text;
    const char* text = "";
    int64_t integer = 0;
    double real = 0.0;
};

int condition_holds(need condition, const media_file& record) {
    switch (condition) {
        case need::always:
            return 1;
        case need::header:
            return record.header_found != 0 ? 1 : 0;
        case need::tag:
            return record.tag_found != 0 ? 1 : 0;
        case need::track:
            return record.tag_found != 0 && record.tag.track != 0 ? 1 : 0;
    }
    return 0;
}

const char* yes_no(int yes) {
    return yes != 0 ? "Yes" : "No";
}

const char* file_part(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

void set_integer(conversion_value& v, int64_t integer) {
    v.value_kind = kind::integer;
    v.integer = integer;
}

void set_real(conversion_value& v, double real) {
    v.value_kind = kind::real;
    v.real = real;
}

void bit_rate_value(const media_file& record, vbr_display display, conversion_value& v) {
    if (record.is_vbr != 0 && display == vbr_display::word) {
        v.text = "Variable";
    } else if (display == vbr_display::average) {
        set_real(v, static_cast<double>(record.mean_bitrate));  // widened, not rounded
    } else {
        set_integer(v, bitrate_kbps(record.header));
    }
}

// The value of a conversion letter whose condition holds; genre_text has genre_name_bytes.
void letter_value(char letter, const media_file& record, vbr_display display, char* genre_text,
                  conversion_value& v) {
    const frame_fields& h = record.header;
    // clang-format off
    switch (letter) {
        case 'C': v.text = yes_no(h.copyright);                 break;
        case 'E': v.text = yes_no(h.protection_bit == 0);       break;
        case 'F': v.text = record.path != nullptr ? record.path : ""; break;
        case 'G': set_integer(v, record.tag.genre);             break;
        case 'L': v.text = layer_name(h);                       break;
        case 'O': v.text = yes_no(h.original);                  break;
        case 'Q': set_integer(v, sample_rate_hz(h));            break;
        case 'S': set_integer(v, record.duration_s);            break;
        case 'a': v.text = record.tag.artist;                   break;
        case 'b': set_integer(v, record.bad_frame_count);       break;
        case 'c': v.text = record.tag.comment;                  break;
        case 'e': v.text = emphasis_name(h);                    break;
        case 'f': v.text = file_part(record.path);              break;
        case 'g': genre_name(record.tag.genre, genre_text); v.text = genre_text; break;
        case 'k': set_integer(v, record.audio_bytes / 1024);    break;
        case 'l': v.text = record.tag.album;                    break;
        case 'm': set_integer(v, record.duration_s / 60);       break;
        case 'n': set_integer(v, record.tag.track);             break;
        case 'o': v.text = mode_name(h);                        break;
        case 'p': v.text = yes_no(h.padding_bit);               break;
        case 'q': set_integer(v, sample_rate_hz(h) / 1000);     break;
        case 'r': bit_rate_value(record, display, v);           break;
        case 's': set_integer(v, record.duration_s % 60);       break;
        case 't': v.text = record.tag.title;                    break;
        case 'u': set_integer(v, record.frame_count);           break;
        case 'v': set_real(v, h.version_id == 0 ? 2.0 : h.version_id == 2 ? 2.5 : 1.0); break;
        case 'y': v.text = record.tag.year;                     break;
        default: break;
    }
    // clang-format on
}

// Prints the conversion from `percent` through `conversion` and returns where plain text resumes.
const char* print_conversion(const char* percent, const char* conversion, const media_file& record,
                             vbr_display display, std::FILE* out) {
    if (*conversion == '%') {
        (void)std::fputc('%', out);
        return conversion + 1;
    }
    const letter_rule* rule = find_rule(*conversion);
    if (rule == nullptr) {
        // The rest of the conversion then follows as plain text, so it shows as typed.
        (void)std::fputc('%', out);
        (void)std::fputc(percent[1], out);
        return percent + 2;
    }
    if (condition_holds(rule->condition, record) == 0) {
        return conversion + 1;
    }
    char genre_text[genre_name_bytes];
    conversion_value v;
    letter_value(*conversion, record, display, genre_text, v);
    char spec[spec_bytes];
    build_spec(percent + 1, conversion, v.value_kind, spec);
    switch (v.value_kind) {
        case kind::text:
            (void)std::fprintf(out, spec, v.text);
            break;
        case kind::integer:
            (void)std::fprintf(out, spec, static_cast<long long>(v.integer));
            break;
        case kind::real:
            (void)std::fprintf(out, spec, v.real);
            break;
    }
    return conversion + 1;
}

}  // namespace

void scan_format_needs(const char* format, int& warn_missing_tag, scan_depth& depth,
                       int& rescan_on_vbr, tunelisk::vbr_display display) {
    const char* percent = std::strchr(format, '%');
    while (percent != nullptr) {
        const char* conversion = find_conversion_char(percent + 1);
        if (*conversion == '\0') {
            return;
        }
        if (*conversion != '%') {
            const letter_rule* rule = find_rule(*conversion);
            if (rule != nullptr) {
                apply_effect(rule->effect, warn_missing_tag, depth, rescan_on_vbr, display);
            }
        }
        percent = std::strchr(conversion + 1, '%');
    }
}

int expand_format(const char* format, const media_file& record, tunelisk::vbr_display display,
                  std::FILE* out) {
    const char* resume = format;
    for (;;) {
        const char* percent = std::strchr(resume, '%');
        if (percent == nullptr) {
            (void)std::fputs(resume, out);
            return 0;
        }
        (void)std::fwrite(resume, 1, static_cast<size_t>(percent - resume), out);
        const char* conversion = find_conversion_char(percent + 1);
        if (*conversion == '\0') {
            // An unfinished conversion at the end is printed as typed, like an unknown letter.
            (void)std::fputs(percent, out);
            return 0;
        }
        if (conversion - percent + 1 > max_conversion_chars) {
            const int64_t offset = percent - resume;
            (void)std::fprintf(out, too_long_message,
                               offset < INT_MAX ? static_cast<int>(offset) : INT_MAX);
            (void)std::fflush(out);
            return exit_format_too_long;
        }
        resume = print_conversion(percent, conversion, record, display, out);
    }
}

}  // namespace tunelisk
