#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::frames;
using test::read_file;
using test::shell_quote;
using test::tag_block;
using test::temp_dir;
using test::terminal_session;
using test::write_file;

constexpr int prompt_count = 7;

// The program in a tmux pane, from the folder that holds its files. The script keeps the
// pane open after the program ends, so the restored screen can still be read, and writes the
// exit status last, so that its file appearing means everything is done.
class editor_run {
   public:
    explicit editor_run(const temp_dir& dir) : dir_(dir) {}

    bool start(const std::vector<std::string>& args) {
        std::string command = shell_quote(TUNELISK_BINARY);
        for (const auto& a : args) {
            command += " " + shell_quote(a);
        }
        return term.start(dir_.path, "stty -g > stty.before; " + command +
                                         "; echo $? > status.part; stty -g > stty.after;"
                                         " mv status.part status; exec sleep 600");
    }

    // Waits for the form of one file before anything is typed into it: until curses takes the
    // terminal, typed keys would be the line discipline's.
    bool wait_for_form(int file_number, int file_count, const std::string& path) {
        return term.wait_for_text(" (" + std::to_string(file_number) + "/" +
                                  std::to_string(file_count) + ") " + path + " ");
    }

    void type(const std::string& text) { term.type(text); }
    void press(const std::string& key) { term.press(key); }

    void enter_times(int count) {
        for (int i = 0; i < count; ++i) {
            term.press("Enter");
        }
    }

    // The exit status once the program has ended, or -1.
    int status() {
        if (!term.wait_for_file(dir_.file("status"))) {
            return -1;
        }
        const bytes text = read_file(dir_.file("status"));
        return std::stoi(std::string(text.begin(), text.end()));
    }

    bool terminal_restored() {
        return read_file(dir_.file("stty.before")) == read_file(dir_.file("stty.after"));
    }

    terminal_session term;

   private:
    const temp_dir& dir_;
};

bytes mp3(const bytes& tag) {
    return concat({frames(8), tag});
}

bytes last_128(const bytes& file) {
    return file.size() < 128 ? bytes() : bytes(file.end() - 128, file.end());
}

// A form row as an 80-column terminal shows it: inside the side borders, blanks to the right.
std::string form_row(const std::string& label, const std::string& value) {
    std::string row = "x" + label + value;
    row.resize(79, ' ');
    return row + "x";
}

std::string bottom_border(const std::string& path, int file_number, int file_count) {
    std::string row(80, 'q');
    row.front() = 'm';
    row.back() = 'j';
    const std::string position =
        " (" + std::to_string(file_number) + "/" + std::to_string(file_count) + ") " + path + " ";
    row.replace(4, position.size(), position);
    row.replace(80 - 22, 18, " Press ^C to quit ");
    return row;
}

class Editor : public testing::Test {
   protected:
    void SetUp() override {
        if (!terminal_session::tmux_available()) {
            GTEST_SKIP() << "tmux is not installed; the editor is driven in a tmux terminal";
        }
    }
};

TEST_F(Editor, DrawsTheTagOnTheFormAndEnterKeepsIt) {
    temp_dir dir;
    const bytes original =
        mp3(tag_block("Hello World", "Some Artist", "An Album", "2001", "A note", 12, 1));
    write_file(dir.file("a.mp3"), original);
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", "a.mp3"}));
    // The bottom border is drawn last.
    ASSERT_TRUE(run.term.wait_for_row(13, bottom_border("a.mp3", 1, 1))) << run.term.screen_text();

    const auto rows = run.term.screen();
    ASSERT_GE(rows.size(), 14u);
    // 15 characters centred on 80 columns: 80/2 - 15/2 = 33.
    EXPECT_EQ(std::string(33, ' ') + "Tunelisk 0.8.5a", rows[1]);
    EXPECT_EQ("l" + std::string(78, 'q') + "k", rows[5]);
    EXPECT_EQ(form_row("Song Title:    ", "Hello World"), rows[6]);
    EXPECT_EQ(form_row("Artist Name:   ", "Some Artist"), rows[7]);
    EXPECT_EQ(form_row("Album Name:    ", "An Album"), rows[8]);
    EXPECT_EQ(form_row("Year:          ", "2001"), rows[9]);
    EXPECT_EQ(form_row("Comment:       ", "A note"), rows[10]);
    EXPECT_EQ(form_row("Track:         ", "12"), rows[11]);
    EXPECT_EQ(form_row("Genre:         ", "Classic Rock"), rows[12]);

    run.enter_times(prompt_count);
    EXPECT_EQ(0, run.status());
    EXPECT_EQ(original, read_file(dir.file("a.mp3")));
    EXPECT_TRUE(run.terminal_restored());
}

// Bytes 148 to 254 show as an empty genre, like 255; an edit in which nothing is typed must
// not turn them into 255.
TEST_F(Editor, EnterKeepsEveryGenreByte) {
    struct genre_case {
        int genre;
        const char* shown;
    };
    const genre_case cases[] = {
        {0, "Blues"},      {140, "Contemporary Christian"},
        {147, "Synthpop"}, {148, ""},
        {200, ""},         {254, ""},
        {255, ""},
    };
    const int count = static_cast<int>(std::size(cases));
    temp_dir dir;
    std::vector<std::string> args = {"-i"};
    for (const auto& c : cases) {
        const std::string name = "g" + std::to_string(c.genre) + ".mp3";
        write_file(dir.file(name), mp3(tag_block("Title", "", "", "", "", 0, c.genre)));
        args.push_back(name);
    }
    editor_run run(dir);
    ASSERT_TRUE(run.start(args));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].genre);
        const std::string name = args[i + 1];
        ASSERT_TRUE(run.wait_for_form(i + 1, count, name)) << run.term.screen_text();
        EXPECT_TRUE(run.term.wait_for_row(12, form_row("Genre:         ", cases[i].shown)))
            << run.term.screen_text();
        run.enter_times(prompt_count);
    }
    EXPECT_EQ(0, run.status());
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].genre);
        EXPECT_EQ(mp3(tag_block("Title", "", "", "", "", 0, cases[i].genre)),
                  read_file(dir.file(args[i + 1])));
    }
}

// Typing goes over what is shown: texts keep the old tail; the track and genre texts keep it
// only when the entry is shorter than the old text.
TEST_F(Editor, EntriesOvertypeTheShownValuesInPromptOrder) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), mp3(tag_block("Hello World", "Old Artist", "", "", "", 12, 1)));
    write_file(dir.file("b.mp3"), mp3(tag_block("", "", "", "", "", 7, 17)));
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", "a.mp3", "b.mp3"}));

    ASSERT_TRUE(run.wait_for_form(1, 2, "a.mp3")) << run.term.screen_text();
    run.type("Jelly");
    run.press("Enter");
    run.type("New");
    run.enter_times(2);
    run.type("19995");  // the fifth character is refused
    run.press("Enter");
    run.type("Note");
    ASSERT_TRUE(run.term.wait_for_text("Comment:       Note")) << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(6, form_row("Song Title:    ", "Jelly World")))
        << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(9, form_row("Year:          ", "1999")))
        << run.term.screen_text();
    run.press("Enter");
    run.type("3");  // over "12": "32"
    run.press("Enter");
    run.type("Pop");  // over "Classic Rock": "Popssic Rock", no genre
    run.press("Enter");

    ASSERT_TRUE(run.wait_for_form(2, 2, "b.mp3")) << run.term.screen_text();
    run.enter_times(5);
    run.type("12");  // over "7": replaced whole
    run.press("Enter");
    run.type("Jazz");  // over "Rock"
    run.press("Enter");

    EXPECT_EQ(0, run.status());
    EXPECT_EQ(last_128(tag_block("Jelly World", "New Artist", "", "1999", "Note", 32, 1)),
              last_128(read_file(dir.file("a.mp3"))));
    EXPECT_EQ(last_128(tag_block("", "", "", "", "", 12, 8)),
              last_128(read_file(dir.file("b.mp3"))));
    // Printed after curses mode ends, so the restored screen holds it.
    EXPECT_NE(std::string::npos, run.term.screen_text().find(
                                     "ERROR - 'Popssic Rock' is not a valid genre name or number.\n"
                                     "Use '-G' for a list of valid genres.\n"))
        << run.term.screen_text();
}

TEST_F(Editor, TrackAboveTwoHundredFiftyFiveIsReportedAndKept) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), mp3(tag_block("Title", "", "", "", "", 12, 17)));
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", "a.mp3"}));
    ASSERT_TRUE(run.wait_for_form(1, 1, "a.mp3")) << run.term.screen_text();
    run.enter_times(5);
    run.type("300");
    run.enter_times(2);
    EXPECT_EQ(0, run.status());
    EXPECT_EQ(last_128(tag_block("Title", "", "", "", "", 12, 17)),
              last_128(read_file(dir.file("a.mp3"))));
    EXPECT_NE(std::string::npos,
              run.term.screen_text().find("ERROR - '300' is not a valid track number.\n"))
        << run.term.screen_text();
    EXPECT_EQ(std::string::npos, run.term.screen_text().find("genre"));
}

// 30 characters fill a field to its width: the whole entry is kept and nothing spills into the
// next buffer (the sanitizer builds would report it).
TEST_F(Editor, FullWidthEntriesAreTakenWhole) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), mp3(tag_block("Short", "", "", "", "", 9, 1)));
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", "a.mp3"}));
    ASSERT_TRUE(run.wait_for_form(1, 1, "a.mp3")) << run.term.screen_text();
    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    run.type(title);
    run.enter_times(5);
    run.type(std::string(29, '0') + "7");  // the last digit still counts
    run.press("Enter");
    run.type("Rock" + std::string(26, ' '));  // trailing blanks are trimmed
    run.press("Enter");
    EXPECT_EQ(0, run.status());
    EXPECT_EQ(last_128(tag_block(title, "", "", "", "", 7, 17)),
              last_128(read_file(dir.file("a.mp3"))));
    EXPECT_EQ(std::string::npos, run.term.screen_text().find("ERROR")) << run.term.screen_text();
}

// Files that fail to open still count in the position and the total.
TEST_F(Editor, NumbersFilesAmongAllNamesGiven) {
    temp_dir dir;
    write_file(dir.file("b.mp3"), mp3(tag_block("Bee")));
    write_file(dir.file("c.mp3"), frames(8));  // no tag: empty fields, no track, no genre
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", "missing.mp3", "b.mp3", "c.mp3"}));
    ASSERT_TRUE(run.wait_for_form(2, 3, "b.mp3")) << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(13, bottom_border("b.mp3", 2, 3))) << run.term.screen_text();
    run.enter_times(prompt_count);
    ASSERT_TRUE(run.wait_for_form(3, 3, "c.mp3")) << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(13, bottom_border("c.mp3", 3, 3))) << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(6, form_row("Song Title:    ", "")))
        << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(12, form_row("Genre:         ", "")))
        << run.term.screen_text();
    run.enter_times(3);
    run.type("2024");
    run.enter_times(4);

    EXPECT_EQ(1, run.status());
    EXPECT_NE(std::string::npos, run.term.screen_text().find(
                                     "Error opening MP3: missing.mp3: No such file or directory\n"))
        << run.term.screen_text();
    EXPECT_EQ(mp3(tag_block("Bee")), read_file(dir.file("b.mp3")));
    EXPECT_EQ(mp3(tag_block("", "", "", "2024", "", 0, 255)), read_file(dir.file("c.mp3")));
}

TEST_F(Editor, DeleteRemovesTheTagAfterTheForm) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), mp3(tag_block("Doomed", "", "", "", "", 3, 17)));
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", "-d", "a.mp3"}));
    ASSERT_TRUE(run.wait_for_form(1, 1, "a.mp3")) << run.term.screen_text();
    EXPECT_TRUE(run.term.wait_for_row(6, form_row("Song Title:    ", "Doomed")))
        << run.term.screen_text();
    run.type("Kept?");
    run.enter_times(prompt_count);
    EXPECT_EQ(0, run.status());
    EXPECT_EQ(frames(8), read_file(dir.file("a.mp3")));
}

// ^C ends the whole run as SIGINT does, 130: the file on the form is not written, nor are later
// ones, and what was written before stays.
TEST_F(Editor, InterruptEndsTheRunAtOnce) {
    temp_dir dir;
    const std::string names[3] = {"a.mp3", "b.mp3", "c.mp3"};
    for (const auto& name : names) {
        write_file(dir.file(name), mp3(tag_block("Old " + name, "Artist", "", "", "", 4, 2)));
    }
    editor_run run(dir);
    ASSERT_TRUE(run.start({"-i", names[0], names[1], names[2]}));
    ASSERT_TRUE(run.wait_for_form(1, 3, "a.mp3")) << run.term.screen_text();
    run.type("New");
    run.enter_times(prompt_count);
    ASSERT_TRUE(run.wait_for_form(2, 3, "b.mp3")) << run.term.screen_text();
    run.type("Lost");
    run.enter_times(2);
    run.type("Gone");
    ASSERT_TRUE(run.term.wait_for_text("Album Name:    Gone")) << run.term.screen_text();
    run.press("C-c");

    EXPECT_EQ(130, run.status());
    EXPECT_TRUE(run.terminal_restored());
    EXPECT_EQ(std::string::npos, run.term.screen_text().find("Press ^C to quit"))
        << run.term.screen_text();
    EXPECT_EQ(last_128(tag_block("New a.mp3", "Artist", "", "", "", 4, 2)),
              last_128(read_file(dir.file("a.mp3"))));
    for (const auto& name : {names[1], names[2]}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mp3(tag_block("Old " + name, "Artist", "", "", "", 4, 2)),
                  read_file(dir.file(name)));
    }
}

// Curses is the editor's alone: a run without -i must start without loading it. The dynamic
// loader, asked to list what the program needs, lists what start-up loads.
TEST(EditorModule, OnlyTheEditorLoadsCurses) {
    ASSERT_EQ(0, setenv("LD_TRACE_LOADED_OBJECTS", "1", 1));
    const test::run_result listed = test::run_tunelisk({"-h"});
    ASSERT_EQ(0, unsetenv("LD_TRACE_LOADED_OBJECTS"));
    ASSERT_EQ(0, listed.status) << listed.err;
    EXPECT_NE(std::string::npos, listed.out.find("libc.so")) << listed.out;
    EXPECT_EQ(std::string::npos, listed.out.find("curses")) << listed.out;
    EXPECT_EQ(std::string::npos, listed.out.find("tinfo")) << listed.out;
}

// A copy of the program loads the installed module and nothing else: not one planted beside
// it, where the copy's folder lets anyone write.
TEST(EditorModule, ACopyLoadsOnlyTheInstalledModule) {
    temp_dir dir;
    ASSERT_EQ(0, chmod(dir.path.c_str(), 01777));
    const bytes original = mp3(tag_block("Title", "", "", "", "", 3, 1));
    write_file(dir.file("a.mp3"), original);
    ASSERT_EQ(0, mkdir(dir.file("x").c_str(), 0755));
    const std::string program = dir.file("x/tunelisk");
    write_file(program, read_file(TUNELISK_BINARY));
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    // Where a place found from the program's own folder would be, with or without a multiarch
    // folder: a file that is no module, which dlopen would refuse by naming it.
    for (const char* place : {"/lib/x86_64-linux-gnu/tunelisk", "/lib/tunelisk"}) {
        std::filesystem::create_directories(dir.path + place);
        write_file(dir.path + place + "/tunelisk-editor.so", test::text_bytes("planted"));
    }
    const test::run_result r = test::run_tunelisk(
        {"-i", "-t", "New", "a.mp3"},
        {.dir = dir.path, .stdout_terminal = 1, .stdin_terminal = 1, .binary = program});
    if (access(TUNELISK_INSTALLED_MODULE, F_OK) == 0) {
        GTEST_SKIP() << "an installed module would be loaded";
    }
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error loading the tag editor: " TUNELISK_INSTALLED_MODULE
              ": No such file or directory\n",
              r.err);
    EXPECT_EQ(original, read_file(dir.file("a.mp3")));
}

// The status keeps the bits earned before the module was needed; no later file is edited,
// since none could be shown either.
TEST(EditorModule, MissingModuleKeepsTheBitsEarned) {
    temp_dir dir;
    const bytes text = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'};
    const bytes original = mp3(tag_block("Title", "", "", "", "", 3, 1));
    write_file(dir.file("t.txt"), text);
    write_file(dir.file("a.mp3"), original);
    write_file(dir.file("b.mp3"), original);
    const std::string program = dir.file("tunelisk");
    write_file(program, read_file(TUNELISK_BINARY));
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    const test::run_result r = test::run_tunelisk(
        {"-i", "-t", "New", "t.txt", "a.mp3", "b.mp3"},
        {.dir = dir.path, .stdout_terminal = 1, .stdin_terminal = 1, .binary = program});
    if (access(TUNELISK_INSTALLED_MODULE, F_OK) == 0) {
        GTEST_SKIP() << "an installed module would be loaded";
    }
    EXPECT_EQ(2 | 1, r.status);  // no audio in t.txt, then the module missing
    EXPECT_EQ("", r.out);
    const std::string before =
        "t.txt is corrupt or is not a standard MP3 file.\n"
        "Use the -f switch to add ID3 info to this file anyway.\n"
        "Error loading the tag editor: ";
    EXPECT_EQ(before, r.err.substr(0, before.size())) << r.err;
    EXPECT_EQ(3, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ(text, read_file(dir.file("t.txt")));
    EXPECT_EQ(original, read_file(dir.file("a.mp3")));
    EXPECT_EQ(original, read_file(dir.file("b.mp3")));
}

}  // namespace
}  // namespace tunelisk
