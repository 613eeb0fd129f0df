#include "format/report_format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/exit_bits.h"
#include "core/terminal_text.h"
#include "mpeg/frame_header.h"
#include "mpeg/frame_summary.h"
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
enum class group { none, tag, timing, bit_rate, header, full_scan, check };
enum class kind { text, integer, real };

// What a conversion prints, before the modifiers shape it. A text points into the record, at a
// fixed text, or at genre_text.
struct conversion_value {
    kind value_kind = kind::text;
    const char* text = "";
    text_source source = text_source::name;  // tag texts are Latin-1 on a UTF-8 terminal
    int64_t integer = 0;
    double real = 0.0;
    char genre_text[genre_name_bytes] = {};
    char hash_text[33] = {};  // 32 hex digits
};

using value_fn = void (*)(const media_file& m, vbr_display display, conversion_value& v);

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

// The letters' values. The templates read one field; the table below names it.
template <auto field>
void tag_text(const media_file& m, vbr_display, conversion_value& v) {
    v.text = m.tag.*field;
    v.source = text_source::tag;
}
template <auto field>
void tag_number(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, m.tag.*field);
}
template <auto field>
void header_flag(const media_file& m, vbr_display, conversion_value& v) {
    v.text = yes_no(m.header.*field);
}
template <const char* (*name)(const frame_fields&)>
void header_name(const media_file& m, vbr_display, conversion_value& v) {
    v.text = name(m.header);
}
template <auto field>
void record_count(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, m.*field);
}

void crc(const media_file& m, vbr_display, conversion_value& v) {
    v.text = yes_no(m.header.protection_bit == 0);
}
void path(const media_file& m, vbr_display, conversion_value& v) {
    v.text = m.path != nullptr ? m.path : "";
}
void file_name(const media_file& m, vbr_display, conversion_value& v) {
    v.text = file_part(m.path);
}
void genre_text(const media_file& m, vbr_display, conversion_value& v) {
    genre_name(m.tag.genre, v.genre_text);
    v.text = v.genre_text;
}
void rate_hz(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, sample_rate_hz(m.header));
}
void rate_khz(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, sample_rate_hz(m.header) / 1000);
}
void kibibytes(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, m.audio_bytes / 1024);
}
void minutes(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, m.duration_s / 60);
}
void second_part(const media_file& m, vbr_display, conversion_value& v) {
    set_integer(v, m.duration_s % 60);
}

void bit_rate(const media_file& m, vbr_display display, conversion_value& v) {
    if (m.is_vbr != 0 && display == vbr_display::word) {
        v.text = "Variable";
    } else if (display == vbr_display::average) {
        set_real(v, static_cast<double>(m.mean_bitrate));  // widened, not rounded
    } else {
        set_integer(v, shown_kbps(m));
    }
}

// As the JSON record gives it; empty when the audio could not be hashed.
void audio_hash(const media_file& m, vbr_display, conversion_value& v) {
    if (m.check.audio_hashed != 0) {
        (void)std::snprintf(v.hash_text, sizeof v.hash_text, "%016llx%016llx",
                            static_cast<unsigned long long>(m.check.audio_hash_high),
                            static_cast<unsigned long long>(m.check.audio_hash_low));
    }
    v.text = v.hash_text;
}

void version(const media_file& m, vbr_display, conversion_value& v) {
    set_real(v, mpeg_version(m.header));
}

// A conversion letter: when it prints, what it makes the run scan, and what it prints.
struct letter_rule {
    char letter;
    need condition;
    group effect;
    value_fn value;
};

// Every conversion letter; any other letter is printed as typed.
// clang-format off
constexpr letter_rule letter_rules[] = {
    {'C', need::header, group::header,    header_flag<&frame_fields::copyright>},
    {'E', need::header, group::header,    crc},
    {'F', need::always, group::none,      path},
    {'G', need::tag,    group::tag,       tag_number<&tag_v1::genre>},
    {'H', need::header, group::check,     audio_hash},
    {'L', need::header, group::header,    header_name<layer_name>},
    {'O', need::header, group::header,    header_flag<&frame_fields::original>},
    {'Q', need::header, group::header,    rate_hz},
    {'S', need::header, group::timing,    record_count<&media_file::duration_s>},
    {'a', need::always, group::tag,       tag_text<&tag_v1::artist>},
    {'b', need::header, group::full_scan, record_count<&media_file::bad_frame_count>},
    {'c', need::always, group::tag,       tag_text<&tag_v1::comment>},
    {'e', need::header, group::header,    header_name<emphasis_name>},
    {'f', need::always, group::none,      file_name},
    {'g', need::tag,    group::tag,       genre_text},
    {'k', need::always, group::none,      kibibytes},
    {'l', need::always, group::tag,       tag_text<&tag_v1::album>},
    {'m', need::header, group::timing,    minutes},
    {'n', need::track,  group::tag,       tag_number<&tag_v1::track>},
    {'o', need::header, group::header,    header_name<mode_name>},
    {'p', need::header, group::header,    header_flag<&frame_fields::padding_bit>},
    {'q', need::header, group::header,    rate_khz},
    {'r', need::header, group::bit_rate,  bit_rate},
    {'s', need::header, group::timing,    second_part},
    {'t', need::always, group::tag,       tag_text<&tag_v1::title>},
    {'u', need::header, group::timing,    record_count<&media_file::frame_count>},
    {'v', need::header, group::header,    version},
    {'y', need::always, group::tag,       tag_text<&tag_v1::year>},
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

// What a letter prints for this record: 1 with v filled, or 0 when its condition fails and it
// prints nothing. A text conversion's text is v.text, valid while v and the record are.
int letter_value(const letter_rule& rule, const media_file& record, vbr_display display,
                 conversion_value& v) {
    if (condition_holds(rule.condition, record) == 0) {
        return 0;
    }
    rule.value(record, display, v);
    return 1;
}

// Only ASCII letters: bytes above 127 are modifiers whatever the locale says.
int is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A conversion as the format is cut: its '%', then modifiers, then the character that ends it.
struct conversion {
    const char* percent;
    const char* end_char;     // a letter, '%', or the terminating zero of an unfinished one
    const letter_rule* rule;  // null for "%%", a letter that is no conversion, or unfinished
    const char* resume;       // where plain text goes on after a finished conversion
};

// The first conversion at or after `from`: 1 with c filled, or 0 when only plain text is left.
int next_conversion(const char* from, conversion& c) {
    c.percent = std::strchr(from, '%');
    if (c.percent == nullptr) {
        return 0;
    }
    const char* end = c.percent + 1;
    while (*end != '\0' && *end != '%' && !is_ascii_letter(*end)) {
        ++end;
    }
    c.end_char = end;
    c.rule = *end == '\0' || *end == '%' ? nullptr : find_rule(*end);
    // After a letter that is no conversion only its first two characters are taken, so the
    // modifiers follow as plain text; the too-long message counts its position from there.
    const int unknown = c.rule == nullptr && *end != '\0' && *end != '%';
    c.resume = unknown ? c.percent + 2 : end + 1;
    return 1;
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
        case group::check:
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

constexpr char flag_order[] = "-+ #0";

// A conversion's modifiers as printf's grammar reads them; -1 for no width or precision.
struct modifiers {
    int flag_seen[5] = {};  // by flag_order
    int32_t width = -1;
    int32_t precision = -1;
};

// Takes only what printf's grammar takes at each place: flags, then a width, then '.' and a
// precision. Any other modifier ('*', '$', a flag after the width, a second '.', a byte above
// 127) is dropped and the rest read as if it had never been there, so printf never reads an
// argument that was not passed.
modifiers parse_modifiers(const char* from, const char* to) {
    modifiers m;
    for (const char* c = from; c < to; ++c) {
        if (m.width < 0 && m.precision < 0 && is_flag(*c)) {
            m.flag_seen[std::strchr(flag_order, *c) - flag_order] = 1;
        } else if (m.precision < 0 && is_digit(*c)) {
            m.width = add_digit(m.width < 0 ? 0 : m.width, *c);
        } else if (m.precision < 0 && *c == '.') {
            m.precision = 0;
        } else if (m.precision >= 0 && is_digit(*c)) {
            m.precision = add_digit(m.precision, *c);
        }
    }
    return m;
}

void build_spec(const modifiers& m, kind value_kind, char* spec) {
    char* out = spec;
    *out++ = '%';
    for (int i = 0; i < 5; ++i) {
        if (m.flag_seen[i] != 0) {
            *out++ = flag_order[i];
        }
    }
    if (m.width >= 0) {
        out += std::snprintf(out, 5, "%d", static_cast<int>(m.width));
    }
    if (m.precision >= 0) {
        *out++ = '.';
        out += std::snprintf(out, 5, "%d", static_cast<int>(m.precision));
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

// Prints a finished conversion.
void print_conversion(const conversion& c, const media_file& record, vbr_display display,
                      std::FILE* out, output_kind shown) {
    if (*c.end_char == '%') {
        (void)std::fputc('%', out);
        return;
    }
    if (c.rule == nullptr) {
        (void)std::fputc('%', out);
        (void)std::fputc(c.percent[1], out);
        return;
    }
    conversion_value v;
    if (letter_value(*c.rule, record, display, v) == 0) {
        return;
    }
    const modifiers m = parse_modifiers(c.percent + 1, c.end_char);
    char spec[spec_bytes];
    build_spec(m, v.value_kind, spec);
    switch (v.value_kind) {
        case kind::text:
            if (shown == output_kind::raw) {
                (void)std::fprintf(out, spec, v.text);
            } else {
                // Texts from files may hold control bytes; widths count the screen's cells.
                write_shown_field(out, v.text, shown, v.source, m.width, m.precision,
                                  m.flag_seen[0]);
            }
            break;
        case kind::integer:
            (void)std::fprintf(out, spec, static_cast<long long>(v.integer));
            break;
        case kind::real:
            (void)std::fprintf(out, spec, v.real);
            break;
    }
}

}  // namespace

void scan_format_needs(const char* format, int& warn_missing_tag, scan_depth& depth,
                       int& rescan_on_vbr, tunelisk::vbr_display display) {
    conversion c{};
    for (const char* from = format; next_conversion(from, c) != 0 && *c.end_char != '\0';
         from = c.resume) {
        if (c.rule != nullptr) {
            apply_effect(c.rule->effect, warn_missing_tag, depth, rescan_on_vbr, display);
        }
    }
}

int format_needs_check(const char* format) {
    conversion c{};
    for (const char* from = format; next_conversion(from, c) != 0 && *c.end_char != '\0';
         from = c.resume) {
        if (c.rule != nullptr && c.rule->effect == group::check) {
            return 1;
        }
    }
    return 0;
}

int format_ends_run(const char* format) {
    conversion c{};
    for (const char* from = format; next_conversion(from, c) != 0 && *c.end_char != '\0';
         from = c.resume) {
        if (c.end_char - c.percent + 1 > max_conversion_chars) {
            return 1;
        }
    }
    return 0;
}

int expand_format(const char* format, const media_file& record, tunelisk::vbr_display display,
                  std::FILE* out, output_kind shown) {
    const char* resume = format;
    conversion c{};
    for (; next_conversion(resume, c) != 0; resume = c.resume) {
        (void)std::fwrite(resume, 1, static_cast<size_t>(c.percent - resume), out);
        if (*c.end_char == '\0') {
            // An unfinished conversion at the end is printed as typed, like an unknown letter.
            (void)std::fputs(c.percent, out);
            return 0;
        }
        if (c.end_char - c.percent + 1 > max_conversion_chars) {
            const int64_t offset = c.percent - resume;
            (void)std::fprintf(out, too_long_message,
                               offset < INT_MAX ? static_cast<int>(offset) : INT_MAX);
            (void)std::fflush(out);
            return exit_format_too_long;
        }
        print_conversion(c, record, display, out, shown);
    }
    (void)std::fputs(resume, out);
    return 0;
}

}  // namespace tunelisk
