#include "cli/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    char* end = value;
    long n = std::strtol(value, &end, 10);
    // No digit at all is no number: an empty variable or a word must not remove the track.
    if (end == value || errno == ERANGE || n < 0 || n > 255) {
        print_naming(stderr, settings.message_shown, track_error_message, value);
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
        print_naming(stderr, settings.message_shown, genre_error_message, value);
        return exit_bad_option;
    }
    changes.genre = static_cast<uint8_t>(genre);
    changes.genre_given = 1;
    return options_go_on;
}

int read_vbr_display(char* value, const char* program, run_settings& settings) {
    switch (value[0]) {
        case 'a':
            settings.report.vbr_display = vbr_display::average;
            return options_go_on;
        case 'm':
            settings.report.vbr_display = vbr_display::median;
            return options_go_on;
        case 'v':
            settings.report.vbr_display = vbr_display::word;
            return options_go_on;
        default:
            print_naming(stderr, settings.message_shown, vbr_error_message, value);
            print_naming(stderr, settings.message_shown, vbr_error_hint, program);
            return exit_bad_option;
    }
}

int read_format(char* value, const char*, run_settings& settings) {
    decode_escapes(value);
    settings.user_format = value;
    return options_go_on;
}

int read_repair_dir(char* value, const char*, run_settings& settings) {
    settings.repair_dir = value;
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
int show_technical(char*, const char*, run_settings& s) {
    s.report.show_technical = 1;
    return options_go_on;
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

// The tag_changes text the option gives, and its flag.
template <auto field, int tag_changes::*given>
int take_text(char* v, const char*, run_settings& s) {
    const int result = store_given_text(s.changes.*field, sizeof(s.changes.*field) - 1, v);
    s.changes.*given = 1;
    return result;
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
    {'x', 0, 0, show_technical},
    {'F', 0, 0, set_flag<&run_settings::full_scan>},
    {'j', 0, 0, set_flag<&run_settings::json_output>},
    {'P', 0, 0, set_flag<&run_settings::keep_times>},
    {'C', 0, 0, set_flag<&run_settings::check_stream>},
    {'t', 1, 1, take_text<&tag_changes::title, &tag_changes::title_given>},
    {'a', 1, 1, take_text<&tag_changes::artist, &tag_changes::artist_given>},
    {'l', 1, 1, take_text<&tag_changes::album, &tag_changes::album_given>},
    {'y', 1, 1, take_text<&tag_changes::year, &tag_changes::year_given>},
    {'c', 1, 1, take_text<&tag_changes::comment, &tag_changes::comment_given>},
    {'n', 1, 1, read_track},
    {'g', 1, 1, read_genre},
    {'p', 1, 0, read_format},
    {'r', 1, 0, read_vbr_display},
    {'R', 1, 0, read_repair_dir},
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

int take_name_list(char* value, const char*, run_settings& s) {
    s.files0_from = value;
    return options_go_on;
}

// The long options, each a whole word; one taking a value has it after '=' or as the next word.
// They act before any letter, wherever they stand.
struct long_option_rule {
    const char* word;
    int takes_value;
    option_action act;
};
constexpr long_option_rule long_option_rules[] = {
    {"--help", 0, show_help},
    {"--version", 0, show_version},
    {"--files0-from", 1, take_name_list},
    {"--summary", 0, set_flag<&run_settings::summary>},
};

// The rule whose word the argument is, alone or before '='; null for none. value_at is then
// the index of the value after '=', or 0.
const long_option_rule* find_long_option(const char* word, size_t& value_at) {
    for (const long_option_rule& rule : long_option_rules) {
        const size_t n = std::strlen(rule.word);
        if (std::strncmp(word, rule.word, n) == 0 && (word[n] == '\0' || word[n] == '=')) {
            value_at = word[n] == '=' ? n + 1 : 0;
            return &rule;
        }
    }
    return nullptr;
}

// A long option word, which the scanner never sees.
int is_long_word(const char* word) {
    return word[0] == '-' && word[1] == '-' && word[2] != '\0';
}

}  // namespace

std::vector<uint8_t> read_roles(int argc, char** argv) {
    std::vector<uint8_t> roles(static_cast<size_t>(argc), file_word);
    const int in_order = std::getenv("POSIXLY_CORRECT") != nullptr;  // the scanner's own test
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--") == 0) {
            roles[static_cast<size_t>(i)] = options_end;
            break;
        }
        if (word[0] != '-' || word[1] == '\0') {
            if (in_order) {
                break;
            }
            continue;
        }
        roles[static_cast<size_t>(i)] = option_word;
        size_t value_at = 0;
        const long_option_rule* long_rule =
            is_long_word(word) ? find_long_option(word, value_at) : nullptr;
        if (long_rule != nullptr) {
            if (long_rule->takes_value != 0 && value_at == 0 && i + 1 < argc) {
                roles[static_cast<size_t>(++i)] = option_value;
            }
            continue;
        }
        // Any other long word is refused; read as the scanner would read its letters.
        for (const char* letter = word + 1; *letter != '\0'; ++letter) {
            const option_rule* rule = find_option(*letter);
            if (rule != nullptr && rule->takes_value != 0) {
                if (letter[1] == '\0' && i + 1 < argc) {
                    roles[static_cast<size_t>(++i)] = option_value;
                }
                break;
            }
        }
    }
    return roles;
}

const char* scanner_letters() {
    return option_letters.text;
}

namespace {

// The first letter of an option word that the test holds for, or 0; letters after one that
// takes a value are that value.
template <typename test>
char first_letter(const char* word, test holds) {
    for (const char* letter = word + 1; *letter != '\0'; ++letter) {
        const option_rule* rule = find_option(*letter);
        if (rule != nullptr && holds(*rule)) {
            return *letter;
        }
        if (rule != nullptr && rule->takes_value != 0) {
            return 0;
        }
    }
    return 0;
}

int run_edits(int argc, char** argv, const std::vector<uint8_t>& roles) {
    for (int i = 1; i < argc; ++i) {
        if (roles[static_cast<size_t>(i)] == option_word && !is_long_word(argv[i]) &&
            first_letter(argv[i], [](const option_rule& r) { return r.edits_tags != 0; }) != 0) {
            return 1;
        }
    }
    return 0;
}

constexpr const char try_help_line[] = "Try 'tunelisk -h' for more information.\n";

// A long option misused: the message, with the option's word, and the "Try" line.
int refuse_long_option(const char* message, const char* word, output_kind shown) {
    print_naming(stderr, shown, message, word);
    std::fputs(try_help_line, stderr);
    return exit_bad_option;
}

// The long words where the scanner takes options, in order: --help and --version answer and end
// the run, the others set what they name; any other is a typo, not letters to act on (read as
// letters, "--json" would remove track numbers), refused before anything happens. The status
// of a run this ends, else options_go_on.
int read_long_options(int argc, char** argv, const std::vector<uint8_t>& roles,
                      run_settings& settings) {
    const output_kind shown = settings.message_shown;
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (roles[static_cast<size_t>(i)] != option_word || !is_long_word(word)) {
            continue;
        }
        size_t value_at = 0;
        const long_option_rule* rule = find_long_option(word, value_at);
        if (rule == nullptr) {
            return refuse_long_option("tunelisk: unrecognized option '%s'\n", word, shown);
        }
        char* value = nullptr;
        if (rule->takes_value != 0) {
            const int next_is_value =
                i + 1 < argc && roles[static_cast<size_t>(i) + 1] == option_value;
            if (value_at == 0 && !next_is_value) {
                return refuse_long_option("tunelisk: option '%s' requires an argument\n",
                                          rule->word, shown);
            }
            value = value_at != 0 ? word + value_at : argv[i + 1];
        } else if (value_at != 0) {
            return refuse_long_option("tunelisk: option '%s' doesn't allow an argument\n",
                                      rule->word, shown);
        }
        if (const int ended = rule->act(value, argv[0], settings); ended != options_go_on) {
            return ended;
        }
    }
    return options_go_on;
}

// Takes the long options and their values out of argv, which the scanner then reads without
// them; the count of words left.
int remove_long_options(int argc, char** argv, const std::vector<uint8_t>& roles) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const auto role = roles[static_cast<size_t>(i)];
        if (role == option_word && is_long_word(argv[i])) {
            size_t value_at = 0;
            const long_option_rule* rule = find_long_option(argv[i], value_at);
            if (rule != nullptr && rule->takes_value != 0 && value_at == 0) {
                ++i;  // its value
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    return kept;
}

// The letters of an edit, -P among them: after a file name, each is likely a file's name that
// a shell pattern put there.
constexpr const char edit_letters[] = "tadlycngiP";

// An edit reads its options only where they cannot be file names: a file named -tX.mp3 among
// the names would otherwise set every other file's title.
int refuse_misplaced_options(int argc, char** argv, const std::vector<uint8_t>& roles,
                             output_kind shown) {
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (roles[static_cast<size_t>(i)] == option_word && lstat(argv[i], &st) == 0) {
            print_naming(stderr, shown,
                         "tunelisk: '%s' is the name of a file; put the file names after --\n",
                         argv[i]);
            return exit_bad_option;
        }
    }
    int after_file = 0;
    for (int i = 1; i < argc && roles[static_cast<size_t>(i)] != options_end; ++i) {
        const uint8_t role = roles[static_cast<size_t>(i)];
        after_file |= role == file_word ? 1 : 0;
        if (role != option_word || !after_file || is_long_word(argv[i])) {
            continue;
        }
        const char letter = first_letter(argv[i], [](const option_rule& r) {
            return std::strchr(edit_letters, r.letter) != nullptr;
        });
        if (letter != 0) {
            std::fprintf(stderr,
                         "tunelisk: option '-%c' after a file name; put the options first and "
                         "the file names after --\n",
                         letter);
            return exit_bad_option;
        }
    }
    return options_go_on;
}

// The scanner's own diagnostic for a letter it returned as '?', in its words, with the program's
// name and the letter shown as file names are.
void print_scanner_diagnostic(const char* program, output_kind shown) {
    const char letter[2] = {static_cast<char>(optopt), '\0'};
    const option_rule* rule = find_option(optopt);
    const char* message = rule != nullptr && rule->takes_value != 0
                              ? "%s: option requires an argument -- '%s'\n"
                              : "%s: invalid option -- '%s'\n";
    print_showing_both(stderr, shown, message, program, letter);
}

// -R writes copies and never touches the files it reads: refused with an edit, and unless its
// folder exists, before any file is opened.
int refuse_repair(const run_settings& settings) {
    if (settings.repair_dir == nullptr) {
        return options_go_on;
    }
    if (!settings.view_only) {
        std::fputs("tunelisk: -R cannot be combined with options that change tags\n", stderr);
        std::fputs("Try 'tunelisk -h' for more information.\n", stderr);
        return exit_bad_option;
    }
    struct stat st;
    if (stat(settings.repair_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        print_naming(stderr, settings.message_shown, "tunelisk: '%s' is not a directory\n",
                     settings.repair_dir);
        return exit_bad_option;
    }
    return options_go_on;
}

}  // namespace

int read_options(int argc, char** argv, run_settings& settings, int& first_file, int& file_end) {
    const std::vector<uint8_t> roles = read_roles(argc, argv);
    const output_kind shown = settings.message_shown;
    const int long_option = read_long_options(argc, argv, roles, settings);
    if (long_option != options_go_on) {
        return long_option;
    }
    const int edits = run_edits(argc, argv, roles);
    if (edits) {
        if (int refused = refuse_misplaced_options(argc, argv, roles, shown);
            refused != options_go_on) {
            return refused;
        }
    }
    argc = remove_long_options(argc, argv, roles);
    optind = 0;  // glibc: start a fresh scan, so the driver can be run more than once
    opterr = 0;  // its diagnostics are printed here, shown as file names are
    int letter;
    while ((letter = getopt(argc, argv, scanner_letters())) != -1) {
        if (letter == '?') {
            print_scanner_diagnostic(argv[0], shown);
            if (edits) {
                std::fputs("tunelisk: nothing was changed\n", stderr);
                return exit_bad_option;  // a mistyped letter may have been meant as an edit
            }
            continue;
        }
        int status = read_option(letter, optarg, argv[0], settings);
        if (status != options_go_on) {
            return status;
        }
    }
    first_file = optind;
    file_end = argc;
    if (settings.files0_from != nullptr && first_file < file_end) {
        std::fputs("tunelisk: file operands cannot be combined with --files0-from\n", stderr);
        std::fputs(try_help_line, stderr);
        return exit_bad_option;
    }
    return refuse_repair(settings);
}

void decide_scan(run_settings& settings) {
    inspect_request& request = settings.request;
    request.writable = settings.view_only ? 0 : 1;
    // A view: an edit prints no report to check in.
    // A format's hash is computed by the check's walk; only -C prints the check.
    const int format_checks = settings.user_format != nullptr && !settings.json_output &&
                              format_needs_check(settings.user_format);
    request.check = (settings.check_stream || format_checks) && settings.view_only;
    // -R walks as -C does, and its copy is checked so too.
    request.check |= settings.repair_dir != nullptr && settings.view_only;
    // The hash is the check's dearest sum: computed only where the record or the format shows it.
    request.hash = request.check && (settings.json_output || format_checks);
    // A copy's header is rebuilt from the TOC of the check's walk: no second walk of the input.
    request.toc = settings.repair_dir != nullptr && settings.view_only;
    if (!settings.view_only) {
        request.depth = scan_depth::start;  // the refusal of a file without audio needs no more
    }
    if (settings.view_only && settings.json_output) {
        // Scanned as the technical report is.
        scan_format_needs(technical_format, settings.warn_missing_tag, request.depth,
                          request.rescan_on_vbr, settings.report.vbr_display);
    } else if (settings.user_format) {
        scan_format_needs(settings.user_format, settings.warn_missing_tag, request.depth,
                          request.rescan_on_vbr, settings.report.vbr_display);
    } else if (settings.view_only) {
        scan_builtin_needs(settings.report, request.check, settings.warn_missing_tag, request.depth,
                           request.rescan_on_vbr);
    }
    if (settings.full_scan && request.depth == scan_depth::sampled) {
        request.depth = scan_depth::full;
    }
    if (request.check) {
        request.depth = scan_depth::full;  // the check walks every frame
    }
    // Only what shows or compares the ID3v2 fields reads past the tag's header.
    request.id3v2_fields = settings.json_output || !settings.view_only || request.check;
    // The scans above tell whether the report shows tag fields. Only such a text report says
    // that a file has no tag: the JSON record tells it itself, and an edit prints no report.
    settings.warn_missing_tag = settings.warn_missing_tag && settings.view_only &&
                                !settings.json_output && settings.repair_dir == nullptr;
    request.id3v2_header = settings.warn_missing_tag;  // the message names an ID3v2 tag
}

}  // namespace tunelisk
