#include "tag/editor_module.h"

#include <signal.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/terminal_text.h"
#include "core/version.h"
#include "tag/genre_table.h"
#include "tag/tag_file.h"

#include <curses.h>

namespace tunelisk {
namespace {

constexpr const char* track_error = "ERROR - '%s' is not a valid track number.\n";
constexpr const char* genre_error =
    "ERROR - '%s' is not a valid genre name or number.\nUse '-G' for a list of valid genres.\n";
constexpr const char* position_text = " (%d/%d) %s ";
// When the names come from a list, read as the run goes, their count is not known.
constexpr const char* position_alone_text = " (%d) %s ";
constexpr const char* quit_hint = " Press ^C to quit ";
// Beside the entry, on its row, when a typed character cannot be stored.
constexpr const char* not_latin1_hint = "'%lc' is not a Latin-1 character";

constexpr int form_rows = 9;
constexpr int form_top = 5;
constexpr int value_column = 16;  // every label is 15 wide, after the border column
constexpr int status_row = 8;     // the bottom border
constexpr int position_column = 4;
constexpr int quit_hint_from_right = 22;
constexpr int prompt_count = 7;
constexpr int track_prompt = 5;  // prompts before it overtype tag fields in place
constexpr int genre_prompt = 6;

// An entry, or the track or genre text: a whole 30-character entry and its terminator.
constexpr int entry_bytes = tag_text_bytes + 1;

// ncurses 6.3 and later read a wgetnstr entry in raw mode, so ^C never raises SIGINT at a
// prompt: it arrives as byte 3 and would be stored like a letter. wgetnstr ends early, and says
// so, only on KEY_RESIZE, so byte 3 is bound to that code; the form runs in raw mode throughout
// so that a ^C typed while it is drawn waits in the input for the first prompt.
constexpr int quit_key = KEY_RESIZE;
constexpr const char* quit_bytes = "\003";

// By prompt: the label drawn at column 1 of its row and the most characters it takes. The
// limits equal the record's field widths, so an entry never reaches a buffer's last byte.
// clang-format off
constexpr const char* row_labels[prompt_count] = {
    "Song Title:    ", "Artist Name:   ", "Album Name:    ", "Year:          ",
    "Comment:       ", "Track:         ", "Genre:         ",
};
constexpr int row_limits[prompt_count] = {
    tag_text_bytes, tag_text_bytes, tag_text_bytes, tag_year_bytes,
    tag_text_bytes, tag_text_bytes, tag_text_bytes,
};
// clang-format on

// With ncurses' own SIGWINCH handler a resize would end the entry and look like ^C; a handler
// that does nothing, with restarting reads, keeps resizes out of the entries.
void ignore_resize(int) {}

void keep_resizes_out_of_entries() {
    struct sigaction action = {};
    action.sa_handler = ignore_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)sigaction(SIGWINCH, &action, nullptr);  // without it resizes only cut entries short
}

// Curses learns the terminal's character set from the locale, so it is the user's while the form
// is up; the rest of the program keeps the POSIX character classes.
void enter_curses() {
    static bool screen_made = false;
    (void)std::setlocale(LC_CTYPE, "");
    if (!screen_made) {
        // Before initscr, which installs its own handler only where none is set.
        keep_resizes_out_of_entries();
        initscr();
        define_key(quit_bytes, quit_key);
        screen_made = true;
    } else {
        refresh();  // resumes the screen that endwin left
    }
    raw();
    noecho();
    nonl();
}

// ^C ends the run as SIGINT does: the program stops between files, this one not written.
void quit_run() {
    endwin();
    (void)raise(SIGINT);
}

void draw_centered(int row, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    mvwaddstr(stdscr, row, COLS / 2 - length / 2, text);
}

// Reads one entry of at most limit characters into out (limit + 1 bytes) at the row's value.
// ERR (end of input, or a read cut short by a signal) still leaves what was typed so far,
// terminated, and that is taken as the entry.
// 1 when the form is to be left: ^C, or a signal that asks the run to stop.
int prompt_field(WINDOW* window, int row, int limit, char* out) {
    wmove(window, row, value_column);
    errno = 0;
    const int got = wgetnstr(window, out, limit);
    if (got == quit_key) {
        quit_run();
        return 1;
    }
    return got == ERR && errno == EINTR ? 1 : 0;
}

// Tells why a character was refused, right of the longest entry, and puts the cursor back.
void show_refusal(WINDOW* window, int row, int limit, wint_t typed) {
    int y = 0;
    int x = 0;
    getyx(window, y, x);
    mvwprintw(window, row, value_column + limit + 1, not_latin1_hint, typed);
    wmove(window, y, x);
}

void clear_refusal(WINDOW* window, int row, int limit) {
    int y = 0;
    int x = 0;
    getyx(window, y, x);
    for (int column = value_column + limit + 1; column < COLS - 1; ++column) {
        mvwaddch(window, row, column, ' ');
    }
    wmove(window, y, x);
}

// Takes back the last character typed; its cell shows a blank, as wgetnstr leaves it.
void erase_typed(WINDOW* window, int& count) {
    if (count == 0) {
        return;
    }
    --count;
    int y = 0;
    int x = 0;
    getyx(window, y, x);
    mvwaddch(window, y, x - 1, ' ');
    wmove(window, y, x - 1);
}

int is_erase(wint_t typed, int code) {
    wchar_t erase = 0;
    if (code == KEY_CODE_YES) {
        return typed == KEY_BACKSPACE || typed == KEY_LEFT;
    }
    return typed == 0x7F || typed == 0x08 ||
           (erasewchar(&erase) == OK && typed == static_cast<wint_t>(erase));
}

int is_kill(wint_t typed, int code) {
    wchar_t kill = 0;
    return code == OK && killwchar(&kill) == OK && typed == static_cast<wint_t>(kill);
}

// prompt_field for a UTF-8 terminal: the entry is read as characters and stored as Latin-1, one
// byte each, so the merge counts what the screen shows. A character beyond Latin-1, or a
// control, is refused as it is typed, and the row says why; the old text stays where it was.
// 1 when the form is to be left, as prompt_field says.
int prompt_latin1_field(WINDOW* window, int row, int limit, char* out) {
    noecho();  // only what is taken is echoed, by this loop
    wmove(window, row, value_column);
    int count = 0;
    int refused = 0;
    wint_t typed = 0;
    errno = 0;
    int code = 0;
    for (code = wget_wch(window, &typed); code != ERR; code = wget_wch(window, &typed)) {
        if (code == KEY_CODE_YES && typed == quit_key) {
            quit_run();
            return 1;
        }
        if (typed == '\r' || typed == '\n' || (code == KEY_CODE_YES && typed == KEY_ENTER)) {
            break;
        }
        if (is_erase(typed, code) != 0) {
            erase_typed(window, count);
        } else if (is_kill(typed, code) != 0) {
            while (count > 0) {
                erase_typed(window, count);
            }
        } else if (code == KEY_CODE_YES || count >= limit || typed < 0x20 ||
                   (typed >= 0x7F && typed < 0xA0)) {
            beep();
        } else if (typed > 0xFF) {
            show_refusal(window, row, limit, typed);
            refused = 1;
            beep();
        } else {
            out[count++] = static_cast<char>(typed);
            const wchar_t shown = static_cast<wchar_t>(typed);
            waddnwstr(window, &shown, 1);
        }
        wrefresh(window);
    }
    out[count] = '\0';
    if (refused != 0) {
        clear_refusal(window, row, limit);
    }
    return code == ERR && errno == EINTR ? 1 : 0;
}

void make_track_text(uint8_t track, char* text) {
    if (track != 0) {
        (void)std::snprintf(text, entry_bytes, "%d", track);  // at most 3 digits
    }
}

// Values without a name show as empty, like no genre at all.
void make_genre_text(uint8_t genre, char* text) {
    if (genre_has_name(genre)) {
        (void)std::snprintf(text, entry_bytes, "%s", genre_names[genre]);
    }
}

// Longer than any row: a tag text shows in at most 30 characters, a path is cut by the window.
constexpr int shown_text_bytes = 1024;

// Text from the file with its control bytes neutralised, as the reports show it on a terminal.
void make_shown_text(const char* text, output_kind kind, text_source source, char* out) {
    const size_t n = std::strlen(text);
    size_t used = 0;
    shown_char c;
    for (size_t at = 0; at < n && used + max_shown_char_bytes < shown_text_bytes;) {
        at += static_cast<size_t>(show_char(text + at, n - at, kind, source, c));
        std::memcpy(out + used, c.bytes, static_cast<size_t>(c.byte_count));
        used += static_cast<size_t>(c.byte_count);
    }
    out[used] = '\0';
}

void draw_form(WINDOW* form, char* const texts[prompt_count], const char* path, int file_number,
               int file_count, output_kind kind) {
    draw_centered(1, version_text);
    wborder(form, 0, 0, 0, 0, 0, 0, 0, 0);
    char shown[shown_text_bytes];
    for (int i = 0; i < prompt_count; ++i) {
        make_shown_text(texts[i], kind, text_source::tag, shown);
        mvwprintw(form, i + 1, 1, "%s%s", row_labels[i], shown);
    }
    make_shown_text(path, kind, text_source::name, shown);
    if (file_count > 0) {
        mvwprintw(form, status_row, position_column, position_text, file_number, file_count, shown);
    } else {
        mvwprintw(form, status_row, position_column, position_alone_text, file_number, shown);
    }
    mvwaddstr(form, status_row, COLS - quit_hint_from_right, quit_hint);
    wrefresh(stdscr);
    echo();
}

// Typing over a value changes only the characters typed, as the screen shows it.
void overtype(char* field, const char* entry, int n) {
    std::memcpy(field, entry, n);
}

// As overtype, but an entry at least as long as the old text replaces all of it.
void overtype_text(char* text, const char* entry, int n) {
    const int old_length = static_cast<int>(std::strlen(text));
    std::memcpy(text, entry, n);
    if (n >= old_length) {
        text[n] = 0;
    }
}

void convert_track(const char* text, uint8_t& track) {
    const long value = std::strtol(text, nullptr, 10);
    // strtol saturates; a negative value, taken as unsigned, is above 255 as well.
    if (value < 0 || value > 255) {
        std::printf(track_error, text);
        return;
    }
    track = static_cast<uint8_t>(value);
}

void convert_genre(char* text, uint8_t& genre) {
    trim_trailing_space(text);
    const int number = genre_number(text);
    if (!genre_number_valid(number)) {
        std::printf(genre_error, text);
        return;
    }
    genre = static_cast<uint8_t>(number);
}

// Shows the tag on a full-screen form and merges what is typed into it. ^C, or a read cut short
// by a signal, leaves the form with the terminal restored; ^C raises SIGINT, whose handler stops
// the run before the tag is written.
void edit_on_form(const char* path, int file_number, int file_count, tag_v1& tag) {
    char track_text[entry_bytes] = {};
    char genre_text[entry_bytes] = {};
    make_track_text(tag.track, track_text);
    make_genre_text(tag.genre, genre_text);
    char* const texts[prompt_count] = {tag.title,   tag.artist, tag.album, tag.year,
                                       tag.comment, track_text, genre_text};

    // Asked before curses takes the user's locale, and for each file: it is cheap beside a form.
    const output_kind kind =
        user_codeset_is_utf8() != 0 ? output_kind::utf8_terminal : output_kind::other_terminal;
    enter_curses();
    WINDOW* form = newwin(form_rows, COLS, form_top, 0);
    intrflush(form, FALSE);
    keypad(form, TRUE);
    draw_form(form, texts, path, file_number, file_count, kind);

    int genre_typed = 0;
    for (int i = 0; i < prompt_count; ++i) {
        char entry[entry_bytes] = {};
        const int leave = kind == output_kind::utf8_terminal
                              ? prompt_latin1_field(form, i + 1, row_limits[i], entry)
                              : prompt_field(form, i + 1, row_limits[i], entry);
        if (leave != 0) {
            break;  // the program sees the signal and writes nothing
        }
        const int n = static_cast<int>(strnlen(entry, row_limits[i]));
        if (i < track_prompt) {
            overtype(texts[i], entry, n);
        } else {
            overtype_text(texts[i], entry, n);
        }
        if (i == genre_prompt) {
            genre_typed = n;
        }
    }
    endwin();
    delwin(form);
    (void)std::setlocale(LC_CTYPE, "C");  // the conversions below read POSIX classes

    convert_track(track_text, tag.track);
    // Genre bytes without a name show as an empty text; converting that back would turn them
    // into "no genre" although nothing was typed.
    if (genre_typed != 0) {
        convert_genre(genre_text, tag.genre);
    }
}

}  // namespace
}  // namespace tunelisk

// The one symbol the module exports; everything else in it is hidden.
extern "C" __attribute__((visibility("default"))) void tunelisk_edit_tag(const char* path,
                                                                         int file_number,
                                                                         int file_count,
                                                                         tunelisk::tag_v1& tag) {
    tunelisk::edit_on_form(path, file_number, file_count, tag);
}
