#include "cli/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/usage.h"
#include "core/exit_bits.h"
#include "format/escapes.h"
#include "format/report_format.h"
#include "tag/genre_table.h"

namespace tunelisk {

namespace {

constexpr char option_letters[] = "vhGidfxFt:a:l:y:c:n:g:p:r:";

// The first `width` bytes of the value, zero bytes behind a shorter one.
void copy_given(char* field, const char* value, size_t width) {
    size_t n = strnlen(value, width);
    std::memcpy(field, value, n);
    std::memset(field + n, 0, width + 1 - n);
}

int track_error(const char* value) {
    std::fprintf(stderr, "Error: '%s' is not a valid track number.\n", value);
    std::fputs("Valid track numbers are integers from 0 to 255.\n", stderr);
    std::fputs("Use a value of '0' to remove the track number field\n", stderr);
    return exit_bad_option;
}

int read_track(const char* value, tag_changes& changes) {
    errno = 0;
    long n = std::strtol(value, nullptr, 10);
    if (errno == ERANGE || n < 0 || n > 255) {
        return track_error(value);
    }
    changes.track = static_cast<uint8_t>(n);
    changes.track_given = 1;
    return options_go_on;
}

int read_genre(const char* value, tag_changes& changes) {
    int genre = genre_number(value);
    if (genre > 255) {
        std::fprintf(stderr, "Error: '%s' is not a recognized genre name or number.\n", value);
        std::fputs("Use the '-G' option to see a list of valid genre names and numbers\n", stderr);
        return exit_bad_option;
    }
    changes.genre = static_cast<uint8_t>(genre);
    changes.genre_given = 1;
    return options_go_on;
}

int read_vbr_display(const char* value, const char* program, run_settings& settings) {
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
            std::fprintf(stderr,
                         "Error: %s is not a valid option to the VBR reporting switch (-r)\n",
                         value);
            std::fprintf(stderr, "Valid options are 'a', 'm' and 'v'.  Run '%s -h' for more info.\n",
                         program);
            return exit_bad_option;
    }
}

// One option as the scanner returned it; options_go_on, or the status that ends the run.
int read_option(int letter, char* value, const char* program, run_settings& settings) {
    tag_changes& changes = settings.changes;
    switch (letter) {
        case 't':
            copy_given(changes.title, value, tag_text_bytes);
            break;
        case 'a':
            copy_given(changes.artist, value, tag_text_bytes);
            break;
        case 'l':
            copy_given(changes.album, value, tag_text_bytes);
            break;
        case 'c':
            copy_given(changes.comment, value, tag_text_bytes);
            break;
        case 'y':
            copy_given(changes.year, value, tag_year_bytes);
            break;
        case 'n':
            settings.view_only = 0;
            return read_track(value, changes);
        case 'g':
            settings.view_only = 0;
            return read_genre(value, changes);
        case 'd':
            settings.delete_tag = 1;
            break;
        case 'i':
            settings.interactive = 1;
            break;
        case 'f':
            settings.force = 1;
            return options_go_on;
        case 'x':
            settings.show_technical = 1;
            return options_go_on;
        case 'F':
            settings.full_scan = 1;
            return options_go_on;
        case 'r':
            return read_vbr_display(value, program, settings);
        case 'p':
            decode_escapes(value);
            settings.user_format = value;
            settings.warn_missing_tag = 0;
            return options_go_on;
        case 'G':
            print_genre_list(stdout);
            return 0;
        case 'h':
            print_usage(stdout);
            return 0;
        default:  // 'v', and the scanner's '?' after its own diagnostic
            return options_go_on;
    }
    settings.view_only = 0;  // every letter that breaks out of the switch edits tags
    return options_go_on;
}

}  // namespace

int read_options(int argc, char** argv, run_settings& settings, int& first_file) {
    optind = 0;  // glibc: start a fresh scan, so the driver can be run more than once
    int letter;
    while ((letter = getopt(argc, argv, option_letters)) != -1) {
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
    if (settings.user_format) {
        scan_format_needs(settings.user_format, settings.warn_missing_tag, settings.depth,
                          settings.rescan_on_vbr, settings.vbr_display);
    } else if (settings.view_only) {
        scan_format_needs(tag_format, settings.warn_missing_tag, settings.depth,
                          settings.rescan_on_vbr, settings.vbr_display);
        if (settings.show_technical) {
            scan_format_needs(technical_format, settings.warn_missing_tag, settings.depth,
                              settings.rescan_on_vbr, settings.vbr_display);
        }
    }
    if (settings.full_scan && settings.depth == scan_depth::sampled) {
        settings.depth = scan_depth::full;
    }
}

}  // namespace tunelisk
