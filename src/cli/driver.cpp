#include "cli/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

constexpr const char open_error_message[] = "Error opening MP3: %s: %s\n";
constexpr const char not_regular_reason[] = "Not a regular file";
constexpr const char read_error_message[] = "Error reading %s: %s\n";
constexpr const char failure_message[] = "Error %s %s: %s\n";  // what, path, reason
constexpr const char writing_what[] = "writing ID3 tag to";
constexpr const char removing_what[] = "removing ID3 tag from";
constexpr const char changed_reason[] = "file changed while it was being edited";
constexpr const char no_tag_message[] = "%s does not have an ID3 1.x tag.\n";
constexpr const char not_mp3_message[] = "%s is corrupt or is not a standard MP3 file.\n";
constexpr const char use_force_message[] =
    "Use the -f switch to add ID3 info to this file anyway.\n";
constexpr const char no_files_message[] = "No MP3 files specified!\n";
constexpr const char stdout_error_message[] = "tunelisk: error writing standard output: %s\n";

void report_open_error(const char* path, int result) {
    // Printed like perror, without a fixed buffer, however long the name is.
    const char* reason = result == not_regular_file ? not_regular_reason : std::strerror(errno);
    std::fprintf(stderr, open_error_message, path, reason);
}

// Reports what store_tag or remove_tag returned; the exit bits it adds.
int report_edit(int result, const char* what, const char* path) {
    if (result == 0) {
        return 0;
    }
    const char* reason = result == tag_file_changed ? changed_reason : std::strerror(errno);
    std::fprintf(stderr, failure_message, what, path, reason);
    return exit_write_failed;
}

// A file opened while 0, 1 or 2 is closed would receive what is meant for that stream: messages
// or a curses screen written over its bytes. 0, or -1 when /dev/null cannot stand in.
int fill_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is fd itself, since those below it are open by now.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            return -1;
        }
    }
    return 0;
}

int view_file(const run_settings& settings, media_file& file) {
    if (settings.warn_missing_tag && !file.tag_found) {
        std::fprintf(stderr, no_tag_message, file.path);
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
        set_track(tag, changes.track);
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
        return report_edit(remove_tag(file), removing_what, file.path);
    }
    int result = store_tag(file);
    stored = result == 0;
    return report_edit(result, writing_what, file.path);
}

int edit_file(const run_settings& settings, media_file& file, int file_number, int file_count,
              int& stored) {
    if (!settings.force && !file.header_found) {
        std::fputs(use_force_message, stderr);
        return settings.delete_tag ? report_edit(remove_tag(file), removing_what, file.path) : 0;
    }
    apply_changes(settings.changes, file.tag);
    if (settings.interactive) {
        std::fflush(stdout);  // earlier reports must not land inside the form
        run_tag_editor(file.path, file_number, file_count, file.tag);
    }
    return finish_edit(settings, file, stored);
}

// Remembers why standard output first failed: the reason is lost once later writes move on.
void note_stdout_error(int& stdout_errno) {
    if (stdout_errno == 0 && std::ferror(stdout)) {
        stdout_errno = errno != 0 ? errno : EIO;
    }
}

// Inspects and then shows or edits each file; the exit status, unless a report ended the run.
int run_files(const run_settings& settings, char** names, int file_count, int& stdout_errno) {
    int status = 0;
    byte_stream stream;  // one buffer for the whole run
    for (int n = 1; n <= file_count; ++n) {
        const char* path = names[n - 1];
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
        if (int read_errno = stream_error(stream); read_errno != 0) {
            // What was read is not the file: no report, and no tag built on it.
            std::fprintf(stderr, read_error_message, path, std::strerror(read_errno));
            status |= exit_open_failed;
            continue;
        }
        if (settings.depth != scan_depth::none && !settings.force && !file.header_found) {
            std::fprintf(stderr, not_mp3_message, path);
            status |= exit_no_audio;
        }
        int stored = 0;
        if (settings.view_only) {
            errno = 0;
            int ends = view_file(settings, file);
            note_stdout_error(stdout_errno);
            if (ends != 0) {
                return ends;
            }
        } else {
            status |= edit_file(settings, file, n, file_count, stored);
        }
        // Some file systems report a failed write only when the file is closed.
        if (close_stream(stream) != 0 && stored) {
            status |= report_edit(-1, writing_what, path);
        }
    }
    if (file_count == 0) {
        std::fputs(no_files_message, stderr);
        status |= exit_no_files;
    }
    return status;
}

int run_options_and_files(int argc, char** argv, int& stdout_errno) {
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
    return run_files(settings, argv + first_file, argc - first_file, stdout_errno);
}

}  // namespace

int run_tunelisk(int argc, char** argv) {
    if (fill_standard_descriptors() != 0) {
        return exit_open_failed;  // no file is touched without somewhere safe for messages
    }
    // Past the file-size limit a write then fails with EFBIG, reported like any failed write,
    // instead of the signal killing the run with a torn tag.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    int stdout_errno = 0;
    int status = run_options_and_files(argc, argv, stdout_errno);
    errno = 0;
    if (std::fflush(stdout) != 0) {
        note_stdout_error(stdout_errno);
    }
    if (std::ferror(stdout)) {
        note_stdout_error(stdout_errno);
        std::fprintf(stderr, stdout_error_message, std::strerror(stdout_errno));
        status |= exit_stdout_failed;
    }
    return status;
}

}  // namespace tunelisk
