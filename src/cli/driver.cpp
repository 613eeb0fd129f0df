#include "cli/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/options.h"
#include "cli/usage.h"
#include "core/byte_stream.h"
#include "core/exit_bits.h"
#include "format/report_format.h"
#include "mpeg/stream_scan.h"
#include "tag/tag_editor.h"
#include "tag/tag_file.h"

namespace tunelisk {

namespace {

void report_open_error(const char* path, int result) {
    // Printed like perror, without a fixed buffer, however long the name is.
    const char* reason = result == not_regular_file ? "Not a regular file" : std::strerror(errno);
    std::fprintf(stderr, "Error opening MP3: %s: %s\n", path, reason);
}

int report_failure(const char* what, const char* path) {
    std::fprintf(stderr, "Error %s %s: %s\n", what, path, std::strerror(errno));
    return exit_write_failed;
}

// Prints the built-in reports; 0, or the status that ends the process.
int print_builtin_reports(const run_settings& settings, const media_file& file) {
    int shows_technical = settings.show_technical && file.header_found;
    int status = 0;
    if (file.tag_found || shows_technical) {
        status = expand_format(file_line_format, file, settings.vbr_display);
    }
    if (status == 0 && file.tag_found) {
        status = expand_format(tag_format, file, settings.vbr_display);
    }
    if (status == 0 && shows_technical) {
        status = expand_format(technical_format, file, settings.vbr_display);
    }
    if (status == 0) {
        std::fputs("\n", stdout);
    }
    return status;
}

int view_file(const run_settings& settings, media_file& file) {
    if (settings.warn_missing_tag && !file.tag_found) {
        std::fprintf(stderr, "%s does not have an ID3 1.x tag.\n", file.path);
    }
    if (settings.user_format) {
        return expand_format(settings.user_format, file, settings.vbr_display);
    }
    return print_builtin_reports(settings, file);
}

// Copies the given option values over the tag, in the order that matters for the comment.
void apply_changes(const tag_changes& changes, tag_v1& tag) {
    if (changes.title[0] != not_given) {
        std::memcpy(tag.title, changes.title, tag_text_bytes);
    }
    if (changes.artist[0] != not_given) {
        std::memcpy(tag.artist, changes.artist, tag_text_bytes);
    }
    if (changes.album[0] != not_given) {
        std::memcpy(tag.album, changes.album, tag_text_bytes);
    }
    if (changes.comment[0] != not_given) {
        std::memcpy(tag.comment, changes.comment, tag_text_bytes);
    }
    if (changes.track_given) {
        tag.track = changes.track;
        if (changes.track == 0) {
            // Also overwrites a track byte that a v1.1 tag left behind the comment.
            space_pad(tag.comment, tag_text_bytes);
        }
    }
    if (changes.year[0] != not_given) {
        std::memcpy(tag.year, changes.year, tag_year_bytes);
    }
    if (changes.genre_given) {
        tag.genre = changes.genre;
    }
}

// Removes or stores the tag; the exit bits it adds. `stored` tells that the tag was written, so
// that an error of the close that follows is news.
int finish_edit(const run_settings& settings, media_file& file, int& stored) {
    if (settings.delete_tag) {
        // Truncating the open descriptor leaves no moment in which the name could point elsewhere.
        int failed = file.tag_found && remove_tag(file) != 0;
        return failed ? report_failure("removing ID3 tag from", file.path) : 0;
    }
    if (store_tag(file) != 0) {
        return report_failure("writing ID3 tag to", file.path);
    }
    stored = 1;
    return 0;
}

int edit_file(const run_settings& settings, media_file& file, int file_number, int file_count,
              int& stored) {
    if (!settings.force && !file.header_found) {
        std::fputs("Use the -f switch to add ID3 info to this file anyway.\n", stderr);
        if (settings.delete_tag && file.tag_found && remove_tag(file) != 0) {
            return report_failure("removing ID3 tag from", file.path);
        }
        return 0;
    }
    apply_changes(settings.changes, file.tag);
    if (settings.interactive) {
        std::fflush(stdout);  // earlier reports must not land inside the form
        run_tag_editor(file.path, file_number, file_count, file.tag);
    }
    return finish_edit(settings, file, stored);
}

}  // namespace

int run_tunelisk(int argc, char** argv) {
    if (argc <= 1) {
        print_banner(stdout);
        return 0;
    }
    run_settings settings;
    int first_file = argc;
    int ended = read_options(argc, argv, settings, first_file);
    if (ended != options_go_on) {
        return ended;
    }
    decide_scan(settings);

    int status = 0;
    int file_count = argc - first_file;
    byte_stream stream;  // one buffer for the whole run
    for (int n = 1; n <= file_count; ++n) {
        const char* path = argv[first_file + n - 1];
        int opened = open_file_stream(stream, path, settings.view_only ? 0 : 1);
        if (opened != 0) {
            report_open_error(path, opened);
            status |= exit_open_failed;
            continue;
        }
        media_file file = fresh_media_file();
        file.path = path;
        file.stream = &stream;
        inspect_file(file, settings.depth, settings.rescan_on_vbr);
        if (settings.depth != scan_depth::none && !settings.force && !file.header_found) {
            std::fprintf(stderr, "%s is corrupt or is not a standard MP3 file.\n", path);
            status |= exit_no_audio;
        }
        int stored = 0;
        if (settings.view_only) {
            int ends = view_file(settings, file);
            if (ends != 0) {
                std::fflush(stdout);
                return ends;
            }
        } else {
            status |= edit_file(settings, file, n, file_count, stored);
        }
        // Some file systems report a failed write only when the file is closed.
        if (close_stream(stream) != 0 && stored) {
            status |= report_failure("writing ID3 tag to", path);
        }
    }
    if (file_count == 0) {
        std::fputs("No MP3 files specified!\n", stderr);
        status |= exit_no_files;
    }
    return status;
}

}  // namespace tunelisk
