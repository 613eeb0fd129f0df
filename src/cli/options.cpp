#include "cli/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/usage.h"
#include "core/exit_bits.h"
#include "core/terminal_text.h"
#include "format/escapes.h"
#include "format/report_format.h"
#include "tag/genre_table.h"

namespace tunelisk {

namespace {

// Messages of the option errors; each error ends the run with exit_bad_option.
constexpr const char track_error_message[] =
    "Error: '%s' is not a valid track number.\n"
    "Valid track numbers are integers from 0 to 255.\n"
    "Use a value of '0' to remove the track number field\n";
constexpr const char genre_error_message[] =
    "Error: '%s' is not a recognized genre name or number.\n"
    "Use the '-G' option to see a list of valid genre names and numbers\n";
constexpr const char vbr_error_message[] =
    "Error: %s is not a valid option to the VBR reporting switch (-r)\n";
constexpr const char vbr_error_hint[] =
    "Valid options are 'a', 'm' and 'v'.  Run '%s -h' for more info.\n";
// The text given, then its first character beyond Latin-1.
constexpr const char not_latin1_message[] =
    "Error: '%s' cannot be stored in an ID3 v1 tag: '%s' is not a Latin-1 character\n";
// The longest UTF-8 character and its terminator.
constexpr int char_text_bytes = 5;

// The first `width` bytes of the value, zero bytes behind a shorter one.
void copy_given(char* field, const char* value, size_t width) {
    size_t n = strnlen(value, width);
    std::memcpy(field, value, n);
    std::memset(field + n, 0, width + 1 - n);
}

// The options' actions. Each takes the value (null for a letter that takes none) and returns
// options_go_on, or the status that ends the run.
using option_action = int (*)(char* value, const char* program, run_settings& s);

int read_track(char* value, const char*, run_settings& settings) {
    tag_changes& changes = settings.changes;
    errno = 0;
    long n = std::strtol(value, nullptr, 10);
    if (errno == ERANGE || n < 0 || n > 255) {
        std::fprintf(stderr, track_error_message, value);
        return exit_bad_option;
    }
    changes.track = static_cast<uint8_t>(n);
    changes.track_given = 1;
    return options_go_on;
}

int read_genre(char* value, const char*, run_settings& settings) {
    tag_changes& changes = settings.changes;
    int genre = genre_number(value);
    if (!genre_number_valid(genre)) {
        std::fprintf(stderr, genre_error_message, value);
        return exit_bad_option;
    }
    changes.genre = static_cast<uint8_t>(genre);
    changes.genre_given = 1;
    return options_go_on;
}

int read_vbr_display(char* value, const char* program, run_settings& settings) {
    switch (value[0]) {
        case 'a':
            settings.vbr_display = vbr_display::average;
            return options_go_on;
        case 'm':
            settings.vbr_display = vbr_display::median;
            return options_go_on;
        case 'v':
            settings.vbr_display = vbr_display::word;
            return options_go_on;
        default:
            std::fprintf(stderr, vbr_error_message, value);
            std::fprintf(stderr, vbr_error_hint, program);
            return exit_bad_option;
    }
}

int read_format(char* value, const char*, run_settings& settings) {
    decode_escapes(value);
    settings.user_format = value;
    return options_go_on;
}

int ignore(char*, const char*, run_settings&) {
    return options_go_on;
}
int show_help(char*, const char*, run_settings&) {
    print_usage(stdout);
    return 0;
}
int show_genres(char*, const char*, run_settings&) {
    print_genre_list(stdout);
    return 0;
}
// The run_settings flag the option turns on.
template <int run_settings::*flag>
int set_flag(char*, const char*, run_settings& s) {
    s.*flag = 1;
    return options_go_on;
}
// The text as a tag holds it, cut to the field's width: in a UTF-8 locale a UTF-8 text is
// stored as the Latin-1 characters it spells, since every reader of ID3 v1 reads Latin-1.
int store_given_text(char* field, size_t width, const char* value) {
    const char* beyond = nullptr;
    int beyond_bytes = 0;
    const utf8_reading reading = user_codeset_is_utf8() != 0
                                     ? read_as_utf8(value, beyond, beyond_bytes)
                                     : utf8_reading::not_utf8;
    if (reading == utf8_reading::beyond_latin1) {
        char shown[char_text_bytes] = {};
        std::memcpy(shown, beyond, static_cast<size_t>(beyond_bytes));
        print_showing_both(stderr, output_kind_of(2), not_latin1_message, value, shown);
        return exit_bad_option;
    }
    if (reading == utf8_reading::not_utf8) {
        copy_given(field, value, width);  // bytes of some other character set, as given
        return options_go_on;
    }
    const size_t n = latin1_from_utf8(value, field, width);
    std::memset(field + n, 0, width + 1 - n);
    return options_go_on;
}

// The tag_changes text the option gives.
template <auto field>
int take_text(char* v, const char*, run_settings& s) {
    return store_given_text(s.changes.*field, sizeof(s.changes.*field) - 1, v);
}

struct option_rule {
    char letter;
    int takes_value;
    int edits_tags;  // turns view_only off: the run writes or removes tags
    option_action act;
};

// Every option letter, in the order of the scanner's option string.
// clang-format off
constexpr option_rule option_rules[] = {
    {'v', 0, 0, ignore},
    {'h', 0, 0, show_help},
    {'G', 0, 0, show_genres},
    {'i', 0, 1, set_flag<&run_settings::interactive>},
    {'d', 0, 1, set_flag<&run_settings::delete_tag>},
    {'f', 0, 0, set_flag<&run_settings::force>},
    {'x', 0, 0, set_flag<&run_settings::show_technical>},
    {'F', 0, 0, set_flag<&run_settings::full_scan>},
    {'j', 0, 0, set_flag<&run_settings::json_output>},
    {'P', 0, 0, set_flag<&run_settings::keep_times>},
    {'t', 1, 1, take_text<&tag_changes::title>},
    {'a', 1, 1, take_text<&tag_changes::artist>},
    {'l', 1, 1, take_text<&tag_changes::album>},
    {'y', 1, 1, take_text<&tag_changes::year>},
    {'c', 1, 1, take_text<&tag_changes::comment>},
    {'n', 1, 1, read_track},
    {'g', 1, 1, read_genre},
    {'p', 1, 0, read_format},
    {'r', 1, 0, read_vbr_display},
};
// clang-format on

constexpr int option_count = sizeof option_rules / sizeof option_rules[0];

// getopt's option string, made from the table: each letter, with ':' behind one taking a value.
struct option_string {
    char text[2 * option_count + 1] = {};
    constexpr option_string() {
        int n = 0;
        for (const option_rule& rule : option_rules) {
            text[n++] = rule.letter;
            if (rule.takes_value != 0) {
                text[n++] = ':';
            }
        }
    }
};
constexpr option_string option_letters;

const option_rule* find_option(int letter) {
    for (const option_rule& rule : option_rules) {
        if (rule.letter == letter) {
            return &rule;
        }
    }
    return nullptr;
}

// One option as the scanner returned it; options_go_on, or the status that ends the run.
int read_option(int letter, char* value, const char* program, run_settings& settings) {
    const option_rule* rule = find_option(letter);
    if (rule == nullptr) {
        return options_go_on;  // the scanner's '?', after its own diagnostic
    }
    if (rule->edits_tags != 0) {
        settings.view_only = 0;
    }
    return rule->act(value, program, settings);
}

int show_version(char*, const char*, run_settings&) {
    print_version(stdout);
    return 0;
}

// The long options, each a whole word. They act before any letter, wherever they stand.
struct long_option_rule {
    const char* word;
    option_action act;
};
constexpr long_option_rule long_option_rules[] = {
    {"--help", show_help},
    {"--version", show_version},
};

// The scanner reads a long option as the letter '-' and then its name. Where it stops on the
// '-' of a whole word that names a long option, the rule of that option; else null.
const long_option_rule* long_option_at(int letter, char** argv) {
    if (letter != '?' || optopt != '-' || argv[optind] == nullptr) {
        return nullptr;
    }
    // The '-' it reports is the word's second byte: it never reads the first as a letter.
    for (const long_option_rule& rule : long_option_rules) {
        if (std::strcmp(argv[optind], rule.word) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

// A silent first pass of the scanner, acting on the first long option only, so that a long
// option is found exactly where the scanner takes options: before "--", and only before the
// first file name when POSIXLY_CORRECT is set. The status of a run it ends, else options_go_on.
int read_long_options(int argc, char** argv, run_settings& settings) {
    const int errors_shown = opterr;
    opterr = 0;  // the second pass reports them, in order
    optind = 0;  // glibc: start a fresh scan
    int letter;
    const long_option_rule* rule = nullptr;
    while (rule == nullptr && (letter = getopt(argc, argv, option_letters.text)) != -1) {
        rule = long_option_at(letter, argv);
    }
    opterr = errors_shown;
    return rule != nullptr ? rule->act(nullptr, argv[0], settings) : options_go_on;
}

}  // namespace

int read_options(int argc, char** argv, run_settings& settings, int& first_file) {
    const int long_option = read_long_options(argc, argv, settings);
    if (long_option != options_go_on) {
        return long_option;
    }
    optind = 0;  // glibc: start a fresh scan, so the driver can be run more than once
    int letter;
    while ((letter = getopt(argc, argv, option_letters.text)) != -1) {
        int status = read_option(letter, optarg, argv[0], settings);
        if (status != options_go_on) {
            return status;
        }
    }
    first_file = optind;
    return options_go_on;
}

void decide_scan(run_settings& settings) {
    if (!settings.view_only) {
        settings.depth = scan_depth::sampled;
    }
    if (settings.view_only && settings.json_output) {
        // Scanned as the technical report is.
        scan_format_needs(technical_format, settings.warn_missing_tag, settings.depth,
                          settings.rescan_on_vbr, settings.vbr_display);
    } else if (settings.user_format) {
        scan_format_needs(settings.user_format, settings.warn_missing_tag, settings.depth,
                          settings.rescan_on_vbr, settings.vbr_display);
    } else if (settings.view_only) {
        scan_builtin_needs(settings);
    }
    if (settings.full_scan && settings.depth == scan_depth::sampled) {
        settings.depth = scan_depth::full;
    }
    // The scans above tell whether the report shows tag fields. Only such a text report says
    // that a file has no tag: the JSON record tells it itself, and an edit prints no report.
    settings.warn_missing_tag =
        settings.warn_missing_tag && settings.view_only && !settings.json_output;
}

}  // namespace tunelisk
