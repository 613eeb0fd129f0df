#include "cli/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/durable_edits.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/record_output.h"
#include "cli/repair_copy.h"
#include "cli/run_summary.h"
#include "cli/stop_signals.h"
#include "cli/usage.h"
#include "core/byte_stream.h"
#include "core/exit_bits.h"
#include "core/terminal_text.h"
#include "format/check_report.h"
#include "format/json_report.h"
#include "format/report_format.h"
#include "inspect/file_names.h"
#include "inspect/reader_pool.h"
#include "tag/editor_loader.h"
#include "tag/id3v2_tag.h"
#include "tag/tag_edit.h"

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
constexpr const char needs_terminal_message[] = "tunelisk: the tag editor needs a terminal\n";
// Players show the ID3v2 tag where a file holds both; this program writes only the v1 tag.
constexpr const char shadow_message[] = "tunelisk: %s: players show the ID3v2 ";
constexpr const char shadow_message_end[] = "; only the ID3 v1 tag was changed\n";
constexpr const char id3v2_remains_message[] = "tunelisk: %s: the ID3v2 tag remains\n";
// The file's name, then the tag's major version.
constexpr const char id3v2_only_message[] =
    "tunelisk: %s holds an ID3v2.%s tag, which players show; this program writes only the ID3 v1 "
    "tag (-j shows both)\n";
constexpr const char empty_name_message[] = "tunelisk: invalid zero-length file name\n";
// The list's name, then the reason.
constexpr const char list_error_message[] = "tunelisk: cannot read file names from '%s': %s\n";
// The folder's name, quoted for the shell when it needs it.
constexpr const char folder_hint_message[] =
    "tunelisk: to read the files under a folder: find %s -type f -name '*.mp3' -print0 | "
    "tunelisk --files0-from=- ...\n";

// What the run has met so far, beyond its exit bits.
struct run_state {
    run_tally tally;
    int folder_hinted = 0;
};

// The name as a word for sh: as it is when that is safe, else in single quotes; "./" before a
// leading '-', which find would read as an expression.
std::string shell_word(const char* name) {
    std::string word = name[0] == '-' ? "./" : "";
    const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:@%=-";
    if (name[0] != '\0' && std::strspn(name, plain) == std::strlen(name)) {
        return word + name;
    }
    word += '\'';
    for (const char* c = name; *c != '\0'; ++c) {
        word += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    return word + '\'';
}

// A file that cannot be opened or read: the message, and with -j its record.
void report_file_error(const run_settings& settings, const char* message, const char* path,
                       const char* reason, std::FILE* out) {
    print_naming(message_stream(), settings.message_shown, message, path, reason);
    if (settings.json_output && settings.view_only) {
        print_json_error(path, reason, out);
    }
}

// A file not opened, or not read whole: what was read is not the file, so no report, and no tag
// built on it.
void report_unread(const run_settings& settings, const char* path, const inspected_file& found,
                   std::FILE* out, run_state& state) {
    ++state.tally.unread;
    if (found.opened == 0) {
        report_file_error(settings, read_error_message, path, std::strerror(found.read_errno), out);
        return;
    }
    // Printed like perror, without a fixed buffer, however long the name is.
    const char* reason =
        found.opened == not_regular_file ? not_regular_reason : std::strerror(found.open_errno);
    report_file_error(settings, open_error_message, path, reason, out);
    // A folder among the names is most often a shell pattern's "*": once a run, the way to it.
    if (found.opened == -1 && found.open_errno == EISDIR && !state.folder_hinted) {
        state.folder_hinted = 1;
        print_naming(message_stream(), settings.message_shown, folder_hint_message,
                     shell_word(path).c_str());
    }
}

// The message of each failed step of an edit, with the reason it gives.
struct edit_message {
    const char* message;
    const char* fixed_reason;  // null: errno's text
};

// By edit_result.
constexpr edit_message edit_messages[] = {
    {nullptr, nullptr},  // edit_done
    {nullptr, nullptr},  // edit_not_reviewed: the editor loader printed why
    {write_error_message, nullptr},
    {write_error_message, changed_reason},
    {remove_error_message, nullptr},
    {remove_error_message, changed_reason},
    {times_error_message, nullptr},
};
static_assert(sizeof edit_messages / sizeof edit_messages[0] == edit_times_failed + 1);

// Reports what an edit met; the exit bits it adds. run_ends tells that no later file can be
// edited either.
int report_edit(const run_settings& settings, const edit_outcome& outcome, const char* path,
                int& run_ends) {
    int status = 0;
    if (outcome.result == edit_not_reviewed) {
        run_ends = 1;
        status |= exit_open_failed;
    }
    const edit_message& m = edit_messages[outcome.result];
    if (m.message != nullptr) {
        const char* reason = m.fixed_reason ? m.fixed_reason : std::strerror(outcome.error);
        print_naming(message_stream(), settings.message_shown, m.message, path, reason);
        status |= exit_write_failed;
    }
    if (outcome.close_error != 0) {
        print_naming(message_stream(), settings.message_shown, write_error_message, path,
                     std::strerror(outcome.close_error));
        status |= exit_write_failed;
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
        // The lowest free number is fd itself, since those below it are open by now. Standard
        // output is held read-only, so that a report meant for it fails as on a closed one.
        int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            return -1;
        }
    }
    return 0;
}

int view_file(const run_settings& settings, media_file& file, std::FILE* out) {
    if (settings.json_output) {
        print_json_record(file, out);
        return 0;
    }
    if (settings.warn_missing_tag && !file.tag_found) {
        print_naming(message_stream(), settings.message_shown, no_tag_message, file.path);
        if (file.id3v2_bytes != 0) {
            const char version[2] = {static_cast<char>('0' + file.id3v2_version % 10), '\0'};
            print_naming(message_stream(), settings.message_shown, id3v2_only_message, file.path,
                         version);
        }
    }
    if (settings.user_format) {
        const int ends = expand_format(settings.user_format, file, settings.report.vbr_display, out,
                                       settings.report.shown);
        if (ends == 0 && settings.check_stream &&
            file.check.verdict != check_verdict::not_checked) {
            print_check_lines(file, out, settings.report.shown);
        }
        return ends;
    }
    return print_builtin_reports(settings.report, file, out);
}

// An ID3v2 text, which is UTF-8, as tag text is shown in the user's locale: UTF-8 in a UTF-8
// locale, else the Latin-1 bytes it spells, '?' for a character beyond them.
void write_id3v2_text(std::FILE* out, output_kind kind, int utf8_locale, const char* text) {
    if (utf8_locale) {
        (void)write_shown(out, text, std::strlen(text), kind, text_source::name);
        return;
    }
    char latin1[id3v2_text_bytes];
    size_t n = 0;
    const size_t bytes = std::strlen(text);
    for (size_t at = 0; at < bytes;) {
        const int length = utf8_sequence_bytes(text + at, bytes - at);
        const auto lead = static_cast<uint8_t>(text[at]);
        latin1[n++] = length == 1 ? text[at]
                      : length == 2 && lead <= 0xC3
                          ? static_cast<char>((lead & 0x1F) << 6 | (text[at + 1] & 0x3F))
                          : '?';
        at += static_cast<size_t>(length > 0 ? length : 1);
    }
    (void)write_shown(out, latin1, n, kind, text_source::tag);
}

// Whether the edit wrote the field: given on the command line, or the form's whole tag.
int edit_wrote(const run_settings& settings, shadow_field f) {
    if (settings.interactive) {
        return 1;
    }
    const tag_changes& c = settings.changes;
    constexpr int tag_changes::*given[shadow_field_count] = {
        &tag_changes::title_given, &tag_changes::artist_given,  &tag_changes::album_given,
        &tag_changes::year_given,  &tag_changes::comment_given, &tag_changes::track_given,
        &tag_changes::genre_given};
    return c.*given[static_cast<int>(f)];
}

// After an edit: the fields it wrote that players do not show, since the ID3v2 tag holds others.
void warn_shadowed(const run_settings& settings, const media_file& file) {
    shadow_field found[shadow_field_count];
    const int n = find_shadows(file.tag, file.id3v2, found);
    const output_kind kind = settings.message_shown;
    int utf8_locale = -1;
    int printed = 0;
    for (int i = 0; i < n; ++i) {
        if (!edit_wrote(settings, found[i])) {
            continue;
        }
        if (printed++ == 0) {
            print_naming(message_stream(), kind, shadow_message, file.path);
            utf8_locale = user_codeset_is_utf8();
        } else {
            std::fputs(", ", stderr);
        }
        const id3v2_fields& v2 = file.id3v2;
        std::fputs(shadow_field_name(found[i]), stderr);
        if (found[i] == shadow_field::track) {
            std::fprintf(stderr, " %lld", static_cast<long long>(v2.track));
            continue;
        }
        const char* const texts[] = {v2.title, v2.artist, v2.album, v2.year, v2.comment};
        const char* text =
            found[i] == shadow_field::genre ? v2.genre : texts[static_cast<int>(found[i])];
        std::fputs(" '", stderr);
        write_id3v2_text(stderr, kind, utf8_locale, text);
        std::fputs("'", stderr);
    }
    if (printed != 0) {
        std::fputs(shadow_message_end, stderr);
    }
}

// Edits one file in one step, and has it made durable; the exit bits it adds.
int edit_file(const run_settings& settings, media_file& file, const tag_edit& prepared,
              durable_edits& durable, int& run_ends) {
    tag_edit edit = prepared;
    if (!settings.force && !file.header_found) {
        std::fputs(use_force_message, message_stream());
        if (!settings.delete_tag) {
            return 0;
        }
        edit.changes = nullptr;  // removed as it is, without the editor
    }
    edit_outcome outcome;
    (void)edit_tag_file(file, edit, outcome);  // the outcome tells all
    int status = report_edit(settings, outcome, file.path, run_ends);
    const int done = outcome.result == edit_done || outcome.result == edit_times_failed;
    if (done && edit.delete_tag && file.id3v2_bytes != 0) {
        print_naming(message_stream(), settings.message_shown, id3v2_remains_message, file.path);
    } else if (done && edit.changes != nullptr && !edit.delete_tag) {
        warn_shadowed(settings, file);
    }
    if (outcome.kept_fd >= 0) {
        const char* message = settings.delete_tag ? remove_error_message : write_error_message;
        status |= note_written(durable, outcome.kept_fd, static_cast<dev_t>(outcome.kept_device),
                               edit.keep_times, file.path, message);
    }
    return status;
}

// The form, left by a signal, writes nothing: the run ends before the next file.
int review_on_form(const char* path, int file_number, int file_count, tag_v1& tag) {
    if (run_tag_editor(path, file_number, file_count, tag) != 0) {
        return 1;
    }
    return stop_signal() != 0 ? 1 : 0;
}

// What every edit of the run asks for; the times are the file's own. file_count is 0 when not
// known.
tag_edit edit_of_run(const run_settings& settings, int file_count) {
    tag_edit edit;
    edit.changes = &settings.changes;
    edit.review = settings.interactive ? review_on_form : nullptr;
    edit.file_count = file_count;
    edit.delete_tag = settings.delete_tag;
    edit.keep_times = settings.keep_times;
    return edit;
}

// Remembers why standard output first failed: the reason is lost once later writes move on.
void note_stdout_error(int& stdout_errno) {
    if (stdout_errno == 0 && std::ferror(stdout)) {
        stdout_errno = errno != 0 ? errno : EIO;
    }
}

void reserve_buffer(byte_stream& stream) {
    std::vector<uint8_t> nothing;
    // Without it, the first open tries again and reports a failure as that file's.
    (void)open_memory_stream(stream, nothing);
    (void)close_stream(stream);
}

// open_for_inspection in the loop. Readers still busy with their last files may hold the
// descriptors or memory that the open lacks: they are then stopped, the loop reads on alone, and
// the open is tried once more.
int open_in_loop(byte_stream& stream, const char* path, const run_settings& settings,
                 inspected_file& found, inspect_ahead_ptr& ahead) {
    const int opened = open_for_inspection(stream, path, settings.request, found);
    const int e = found.open_errno;
    if (opened == 0 || !ahead || found.opened != -1 ||
        (e != EMFILE && e != ENFILE && e != ENOMEM)) {
        return opened;
    }
    ahead.reset();
    found = inspected_file{};
    return open_for_inspection(stream, path, settings.request, found);
}

// The run ends at a standard output nobody reads any more; the bits it adds are the end's.
int stdout_ended(int& stdout_errno) {
    if (stdout_errno == 0) {
        stdout_errno = EPIPE;
    }
    return 0;
}

// The list's end, when a read failed: its message, and the bit.
int report_list_failure(const run_settings& settings, const file_names& names) {
    print_naming(message_stream(), settings.message_shown, list_error_message, settings.files0_from,
                 std::strerror(names.read_errno));
    return exit_open_failed;
}

// Inspects and then shows or edits each file; the exit status, unless a report ended the run.
int run_files(const run_settings& settings, file_names& names, int reader_threads,
              int& stdout_errno, record_output& output, durable_edits& durable, run_state& state) {
    int status = 0;
    std::FILE* out = output.records != nullptr ? output.records : stdout;
    byte_stream stream;  // one buffer for the whole run
    // A list is read as the run goes: how many names it holds is not known.
    const int64_t file_count = names.words != nullptr ? names.word_count : -1;
    tag_edit edit = edit_of_run(settings, file_count > 0 ? static_cast<int>(file_count) : 0);
    int run_ends = 0;
    // Edits stay one file at a time: each file is written before the next is opened.
    // The loop's buffer is taken before the readers', so that a file they give back for want of
    // memory can always be read here.
    reserve_buffer(stream);
    // The readers start only once the loop's reads are seen to wait for the device: from the
    // page cache one file at a time is as fast, and costs no threads.
    inspect_ahead_ptr ahead;
    repair_sink sink;  // -R: a copy written as its input is checked
    start_repair_sink(sink, settings);
    // A format that ends the run at its first report leaves nothing for readers to do.
    const int first_report_ends = settings.user_format != nullptr && !settings.json_output &&
                                  format_ends_run(settings.user_format);
    // A repair reads each file again from the loop's own stream, so no reader may close it.
    stream.probe_waits = settings.view_only && reader_threads > 1 &&
                         (file_count < 0 || file_count > 2) && !first_report_ends &&
                         settings.repair_dir == nullptr;
    start_progress(settings.interactive, file_count);
    int64_t n = 0;  // the names taken
    for (; !run_ends; ++n) {
        if (stop_signal() != 0) {
            return status;
        }
        note_progress(n);
        const char* path = nullptr;
        const int took = take_name(names, n, path);
        if (took == names_interrupted) {
            --n;  // asked again, unless the signal ends the run
            continue;
        }
        if (took != name_taken) {
            status |= took == names_failed ? report_list_failure(settings, names) : 0;
            break;
        }
        inspected_file found;
        if (ahead) {
            names_read(*ahead, names);
            take_inspected(*ahead, n, found);
        }
        // A list can hold what no argument vector can: a name of no bytes, which names no file.
        if (path[0] == '\0' && names.words == nullptr) {
            std::fputs(empty_name_message, message_stream());
            status |= exit_open_failed;
            continue;
        }
        ++state.tally.files;
        if ((!ahead || found.opened == inspect_in_loop) &&
            open_in_loop(stream, path, settings, found, ahead) == 0) {
            // Taken before the first read, which may itself move the access time.
            edit.times_known = settings.keep_times && !settings.view_only &&
                               read_stream_times(stream, edit.times) == 0;
            found.file.sink =
                settings.view_only && settings.repair_dir != nullptr ? &sink : nullptr;
            inspect_opened(stream, settings.request, found);
            if (stream.read_waited && !ahead) {
                stream.probe_waits = 0;
                ahead = start_inspecting(settings.request, names, n + 1, reader_threads);
            }
        }
        if (found.opened != 0 || found.read_errno != 0) {
            drop_begun_copy(sink);
            report_unread(settings, path, found, out, state);
            if (end_record(output) == EPIPE) {
                return status | stdout_ended(stdout_errno);
            }
            status |= exit_open_failed;
            continue;
        }
        media_file& file = found.file;
        const int scanned = settings.request.depth != scan_depth::none;
        // -R checks as -C does: its summary counts the inputs' verdicts.
        const int checked =
            (settings.check_stream || settings.repair_dir != nullptr) && settings.view_only;
        count_inspected(state.tally, file, scanned, checked);
        if (scanned && !settings.force && !file.header_found) {
            print_naming(message_stream(), settings.message_shown, not_mp3_message, path);
            status |= exit_no_audio;
        }
        if (settings.view_only && settings.repair_dir != nullptr) {
            errno = 0;
            status |= repair_to_copy(settings, file, sink, out);  // the input's problems add no bit
            note_stdout_error(stdout_errno);
            if (end_record(output) == EPIPE) {
                return status | stdout_ended(stdout_errno);
            }
        } else if (settings.view_only) {
            errno = 0;
            int ends = view_file(settings, file, out);
            if (settings.check_stream && file.check.verdict == check_verdict::damaged) {
                status |= exit_damaged;
            }
            note_stdout_error(stdout_errno);
            const int written = end_record(output);
            if (ends != 0) {
                return ends;
            }
            if (written == EPIPE) {
                return status | stdout_ended(stdout_errno);  // nobody reads the rest
            }
        } else {
            edit.file_number = static_cast<int>(n + 1);
            status |= edit_file(settings, file, edit, durable, run_ends);
        }
        // An edit closed its stream itself, and a file read ahead was closed by its reader.
        (void)close_stream(stream);  // only read: nothing to report
    }
    if (n == 0 && names.read_errno == 0) {
        std::fputs(no_files_message, message_stream());
        status |= exit_no_files;
    }
    return status;
}

// The names from the list or the arguments; 0, or the status of a list that cannot be opened.
int take_file_names(const run_settings& settings, char** words, int word_count, file_names& names) {
    if (settings.files0_from == nullptr) {
        names_from_arguments(names, words, word_count);
        return 0;
    }
    const int error = open_name_list(names, settings.files0_from);
    if (error != 0) {
        print_naming(message_stream(), settings.message_shown, list_error_message,
                     settings.files0_from, std::strerror(error));
        return exit_open_failed;
    }
    return 0;
}

void print_summary(const run_tally& tally) {
    char text[512];
    const size_t n = summary_text(tally, text, sizeof text);
    std::fprintf(message_stream(), "tunelisk: %.*s\n", static_cast<int>(n), text);
}

int run_options_and_files(int argc, char** argv, int reader_threads, int& stdout_errno) {
    if (argc <= 1) {
        print_banner(stdout);
        return 0;
    }
    run_settings settings;
    settings.report.shown = output_kind_of(1);
    settings.message_shown = output_kind_of(2);  // option values are shown as names are
    int first_file = argc;
    int file_end = argc;
    int ended = read_options(argc, argv, settings, first_file, file_end);
    if (ended != options_go_on) {
        return ended;
    }
    decide_scan(settings);
    if (settings.interactive && (isatty(0) == 0 || isatty(1) == 0)) {
        std::fputs(needs_terminal_message, stderr);  // a form drawn into a pipe edits nothing
        return exit_bad_option;
    }
    record_output output;
    durable_edits durable;
    durable.shown = settings.message_shown;
    (void)open_record_output(output);  // without it, reports go to stdout as they are made
    file_names names;
    run_state state;
    int status = take_file_names(settings, argv + first_file, file_end - first_file, names);
    if (status == 0) {
        status = run_files(settings, names, reader_threads, stdout_errno, output, durable, state);
    }
    close_name_list(names);
    end_progress();
    status |= make_durable(durable);
    if (close_record_output(output) != 0 && stdout_errno == 0) {
        stdout_errno = output.failed_errno;
    }
    if (output.failed_errno != 0) {
        status |= exit_stdout_failed;
        std::fprintf(stderr, stdout_error_message, std::strerror(stdout_errno));
    }
    if (settings.summary) {
        print_summary(state.tally);
    }
    // A run stopped by a signal ends with its number alone, once everything made is written.
    return stop_signal() != 0 ? 128 + stop_signal() : status;
}

}  // namespace

int run_tunelisk(int argc, char** argv, int reader_threads) {
    if (fill_standard_descriptors() != 0) {
        return exit_open_failed;  // no file is touched without somewhere safe for messages
    }
    // Past the file-size limit a write then fails with EFBIG, reported like any failed write,
    // instead of the signal killing the run with a torn tag.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    catch_stop_signals();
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
