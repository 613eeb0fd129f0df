#include "cli/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/options.h"
#include "cli/usage.h"
#include "core/byte_stream.h"
#include "core/exit_bits.h"
#include "core/terminal_text.h"
#include "format/json_report.h"
#include "format/report_format.h"
#include "inspect/reader_pool.h"
#include "tag/tag_editor.h"
#include "tag/tag_file.h"

namespace tunelisk {

namespace {

constexpr const char open_error_message[] = "Error opening MP3: %s: %s\n";
constexpr const char not_regular_reason[] = "Not a regular file";
constexpr const char read_error_message[] = "Error reading %s: %s\n";
constexpr const char changed_reason[] = "file changed while it was being edited";
constexpr const char no_tag_message[] = "%s does not have an ID3 1.x tag.\n";
constexpr const char not_mp3_message[] = "%s is corrupt or is not a standard MP3 file.\n";
constexpr const char use_force_message[] =
    "Use the -f switch to add ID3 info to this file anyway.\n";
constexpr const char no_files_message[] = "No MP3 files specified!\n";
constexpr const char stdout_error_message[] = "tunelisk: error writing standard output: %s\n";
// The file's name, then the reason.
constexpr const char write_error_message[] = "Error writing ID3 tag to %s: %s\n";
constexpr const char remove_error_message[] = "Error removing ID3 tag from %s: %s\n";
constexpr const char times_error_message[] = "Error keeping the times of %s: %s\n";

// A file that cannot be opened or read: the message, and with -j its record.
void report_file_error(const run_settings& settings, const char* message, const char* path,
                       const char* reason) {
    print_naming(stderr, settings.message_shown, message, path, reason);
    if (settings.json_output && settings.view_only) {
        print_json_error(path, reason, stdout);
    }
}

void report_open_error(const run_settings& settings, const char* path, int result, int error) {
    // Printed like perror, without a fixed buffer, however long the name is.
    const char* reason = result == not_regular_file ? not_regular_reason : std::strerror(error);
    report_file_error(settings, open_error_message, path, reason);
}

// Reports what store_tag or remove_tag returned; the exit bits it adds.
int report_edit(const run_settings& settings, int result, const char* message, const char* path) {
    if (result == 0) {
        return 0;
    }
    const char* reason = result == tag_file_changed ? changed_reason : std::strerror(errno);
    print_naming(stderr, settings.message_shown, message, path, reason);
    return exit_write_failed;
}

// The access and modification times as they were before the file was read.
struct file_times {
    int known = 0;
    struct timespec times[2] = {};
};

file_times read_times(const byte_stream& stream) {
    file_times kept;
    struct stat status = {};
    if (fstat(stream.fd, &status) == 0) {
        kept.known = 1;
        kept.times[0] = status.st_atim;
        kept.times[1] = status.st_mtim;
    }
    return kept;
}

// Sets the times back after a tag was written or removed; the exit bits it adds.
int restore_times(const run_settings& settings, const media_file& file, const file_times& kept) {
    if (!settings.keep_times) {
        return 0;
    }
    if (!kept.known) {
        errno = EBADF;  // they could not be read when the file was opened
    } else if (futimens(file.stream->fd, kept.times) == 0) {
        return 0;
    }
    print_naming(stderr, settings.message_shown, times_error_message, file.path,
                 std::strerror(errno));
    return exit_write_failed;
}

// The tag was removed, or nothing was there to remove; the times are set back only after a
// change, so that nothing else's change to the file is hidden.
int removal_done(const run_settings& settings, media_file& file, const file_times& kept) {
    const int had_tag = file.tag_found;
    const int result = remove_tag(file);
    int status = report_edit(settings, result, remove_error_message, file.path);
    if (result == 0 && had_tag) {
        status |= restore_times(settings, file, kept);
    }
    return status;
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
    if (settings.json_output) {
        print_json_record(file, stdout);
        return 0;
    }
    if (settings.warn_missing_tag && !file.tag_found) {
        print_naming(stderr, settings.message_shown, no_tag_message, file.path);
    }
    if (settings.user_format) {
        return expand_format(settings.user_format, file, settings.vbr_display, stdout,
                             settings.report_shown);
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
int finish_edit(const run_settings& settings, media_file& file, const file_times& kept,
                int& stored) {
    if (settings.delete_tag) {
        // Truncating the open descriptor leaves no moment in which the name could point elsewhere.
        return removal_done(settings, file, kept);
    }
    int result = store_tag(file);
    stored = result == 0;
    int status = report_edit(settings, result, write_error_message, file.path);
    return stored ? status | restore_times(settings, file, kept) : status;
}

int edit_file(const run_settings& settings, media_file& file, const file_times& kept,
              int file_number, int file_count, int& stored) {
    if (!settings.force && !file.header_found) {
        std::fputs(use_force_message, stderr);
        return settings.delete_tag ? removal_done(settings, file, kept) : 0;
    }
    apply_changes(settings.changes, file.tag);
    if (settings.interactive) {
        std::fflush(stdout);  // earlier reports must not land inside the form
        run_tag_editor(file.path, file_number, file_count, file.tag);
    }
    return finish_edit(settings, file, kept, stored);
}

// Remembers why standard output first failed: the reason is lost once later writes move on.
void note_stdout_error(int& stdout_errno) {
    if (stdout_errno == 0 && std::ferror(stdout)) {
        stdout_errno = errno != 0 ? errno : EIO;
    }
}

// Inspects and then shows or edits each file; the exit status, unless a report ended the run.
int run_files(const run_settings& settings, char** names, int file_count, int reader_threads,
              int& stdout_errno) {
    int status = 0;
    byte_stream stream;  // one buffer for the whole run
    // Edits stay one file at a time: each file is written before the next is opened.
    inspect_ahead_ptr ahead = settings.view_only
                                  ? start_inspecting(settings, names, file_count, reader_threads)
                                  : nullptr;
    for (int n = 1; n <= file_count; ++n) {
        const char* path = names[n - 1];
        inspected_file found;
        file_times kept;
        if (ahead) {
            take_inspected(*ahead, n - 1, found);
        } else if (open_for_inspection(stream, path, settings, found) == 0) {
            // Taken before the first read, which may itself move the access time.
            kept = settings.keep_times && !settings.view_only ? read_times(stream) : file_times{};
            inspect_opened(stream, settings, found);
        }
        if (found.opened != 0) {
            report_open_error(settings, path, found.opened, found.open_errno);
            status |= exit_open_failed;
            continue;
        }
        if (found.read_errno != 0) {
            // What was read is not the file: no report, and no tag built on it.
            report_file_error(settings, read_error_message, path, std::strerror(found.read_errno));
            status |= exit_open_failed;
            continue;
        }
        media_file& file = found.file;
        if (settings.depth != scan_depth::none && !settings.force && !file.header_found) {
            print_naming(stderr, settings.message_shown, not_mp3_message, path);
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
            status |= edit_file(settings, file, kept, n, file_count, stored);
        }
        // Some file systems report a failed write only when the file is closed. A file read
        // ahead was closed by its reader.
        if (close_stream(stream) != 0 && stored) {
            status |= report_edit(settings, -1, write_error_message, path);
        }
    }
    if (file_count == 0) {
        std::fputs(no_files_message, stderr);
        status |= exit_no_files;
    }
    return status;
}

int run_options_and_files(int argc, char** argv, int reader_threads, int& stdout_errno) {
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
    settings.report_shown = output_kind_of(1);
    settings.message_shown = output_kind_of(2);
    return run_files(settings, argv + first_file, argc - first_file, reader_threads, stdout_errno);
}

}  // namespace

int run_tunelisk(int argc, char** argv, int reader_threads) {
    if (fill_standard_descriptors() != 0) {
        return exit_open_failed;  // no file is touched without somewhere safe for messages
    }
    // Past the file-size limit a write then fails with EFBIG, reported like any failed write,
    // instead of the signal killing the run with a torn tag.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    int stdout_errno = 0;
    int status = run_options_and_files(argc, argv, reader_threads, stdout_errno);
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
