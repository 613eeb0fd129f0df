// The file system, other programs and the process's own surroundings misbehaving during a run:
// every case must end with the files as they were or as edited, and the failure reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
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
using test::run_result;
using test::tag_block;
using test::temp_dir;
using test::write_file;

std::string reason(int error) {
    return std::strerror(error);
}

// Options that load the fault shim into the program with these settings.
test::run_options with_faults(const temp_dir& dir, std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
    // The sanitizer build checks that its runtime comes first; the shim only passes calls on.
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return {.dir = dir.path, .environment = settings};
}

// A file opened while descriptor 2 is closed would take the messages over its first bytes.
TEST(EditSafety, ClosedStandardErrorIsNotAFile) {
    temp_dir dir;
    const bytes text = test::text_bytes(std::string(300, 'a'));
    write_file(dir.file("text.mp3"), text);
    run_result r =
        test::run_tunelisk({"-t", "X", "text.mp3"}, {.dir = dir.path, .close_stderr = 1});
    EXPECT_EQ(2, r.status);  // no audio
    EXPECT_EQ(text, read_file(dir.file("text.mp3")));
}

// A read that fails is no end of file: the file gets no report and no tag, the run goes on.
TEST(EditSafety, ReadErrorsSkipTheFile) {
    const bytes big_tagged = concat({frames(30), tag_block("Old", "Band")});
    const bytes big_plain = frames(30);
    const bytes small = frames(4);  // shorter than every fault offset
    const int64_t tag_at = static_cast<int64_t>(big_plain.size()) - 128;
    struct read_case {
        const char* name;
        std::vector<std::string> args;
        const bytes& content;
        int64_t fail_at;
    };
    const read_case cases[] = {
        {"view, the tag unreadable", {"a.mp3", "b.mp3"}, big_tagged, tag_at + 128},
        {"edit, the last 128 bytes unreadable", {"-t", "New", "a.mp3", "b.mp3"}, big_plain, tag_at},
        {"full scan, the audio unreadable", {"-x", "-F", "a.mp3", "b.mp3"}, big_plain, 5000},
        {"removal, the tag unreadable", {"-d", "a.mp3", "b.mp3"}, big_tagged, tag_at + 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("a.mp3"), c.content);
        write_file(dir.file("b.mp3"), small);
        run_result r = test::run_tunelisk(
            c.args, with_faults(dir, {"FAULT_READ_AT=" + std::to_string(c.fail_at)}));
        EXPECT_EQ(1, r.status & 1);
        EXPECT_NE(std::string::npos, r.err.find("Error reading a.mp3: " + reason(EIO) + "\n"))
            << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("a.mp3")) << r.out;
        EXPECT_EQ(c.content, read_file(dir.file("a.mp3")));
        if (c.args[0] == "-t") {
            EXPECT_EQ(concat({small, tag_block("New")}), read_file(dir.file("b.mp3")));
        }
    }
}

// A write refused after 50 bytes: the old tag is put back, or the append taken back.
TEST(EditSafety, WriteFailingPartWayLeavesTheFileAsItWas) {
    for (const bytes& content :
         {concat({frames(6), tag_block("Old", "Band", "", "", "", 3, 17)}), frames(6)}) {
        temp_dir dir;
        write_file(dir.file("a.mp3"), content);
        run_result r =
            test::run_tunelisk({"-t", "New", "a.mp3"}, with_faults(dir, {"FAULT_WRITE_AFTER=50"}));
        EXPECT_EQ(16, r.status);
        EXPECT_EQ("Error writing ID3 tag to a.mp3: " + reason(EIO) + "\n", r.err);
        EXPECT_EQ(content, read_file(dir.file("a.mp3")));
    }
}

// Another program changes the file after it was inspected and before the tag is written: the
// write must not land on what it did not see.
TEST(EditSafety, FileChangedBeforeTheWriteIsLeftAlone) {
    const bytes tagged = concat({frames(6), tag_block("Old")});
    const std::string tag_byte = std::to_string(tagged.size() - 50);
    const bytes retagged = [&] {
        bytes b = tagged;
        b[b.size() - 50] = 'Z';
        return b;
    }();
    struct change_case {
        const char* name;
        std::vector<std::string> args;
        const char* command;
        bytes after;  // the file as the other program left it
    };
    const change_case cases[] = {
        {"grown",
         {"-t", "New", "a.mp3"},
         "printf ID3 >> a.mp3",
         concat({tagged, test::text_bytes("ID3")})},
        {"tag rewritten, same size",
         {"-t", "New", "a.mp3"},
         "printf Z | dd of=a.mp3 bs=1 seek=SEEK conv=notrunc 2>/dev/null",
         retagged},
        {"cut short",
         {"-f", "-t", "New", "a.mp3"},
         "truncate -s 1000 a.mp3",
         bytes(tagged.begin(), tagged.begin() + 1000)},
        {"name replaced", {"-t", "New", "a.mp3"}, "mv a.mp3 old.mp3 && cp old.mp3 a.mp3", tagged},
        {"grown, removal",
         {"-d", "a.mp3"},
         "printf ID3 >> a.mp3",
         concat({tagged, test::text_bytes("ID3")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("a.mp3"), tagged);
        std::string command = c.command;
        if (auto at = command.find("SEEK"); at != std::string::npos) {
            command.replace(at, 4, tag_byte);
        }
        run_result r =
            test::run_tunelisk(c.args, with_faults(dir, {"FAULT_BEFORE_WRITE=" + command}));
        EXPECT_EQ(16, r.status);
        const char* what =
            c.args[0] == std::string("-d") ? "removing ID3 tag from" : "writing ID3 tag to";
        EXPECT_EQ(std::string("Error ") + what + " a.mp3: file changed while it was being edited\n",
                  r.err);
        EXPECT_EQ(c.after, read_file(dir.file("a.mp3")));
    }
}

// Two edits of one file at once: each result keeps both edits, or the one that lost the race
// says so and the other's edit stands.
TEST(EditSafety, RacingEditsLoseNothingSilently) {
    const bytes original = concat({frames(6), tag_block("Old", "Band")});
    const bytes both = concat({frames(6), tag_block("Raced", "Band", "", "", "", 7)});
    const bytes title_only = concat({frames(6), tag_block("Raced", "Band")});
    const bytes track_only = concat({frames(6), tag_block("Old", "Band", "", "", "", 7)});
    const std::string changed = ": file changed while it was being edited\n";
    temp_dir dir;
    for (int pair = 0; pair < 60; ++pair) {
        SCOPED_TRACE(pair);
        write_file(dir.file("a.mp3"), original);
        // Half the pairs pause between inspection and write, so both are sure to inspect first.
        test::run_options options =
            pair % 2 ? with_faults(dir, {"FAULT_PAUSE_MS=30"}) : test::run_options{.dir = dir.path};
        run_result title;
        run_result track;
        std::thread a([&] { title = test::run_tunelisk({"-t", "Raced", "a.mp3"}, options); });
        std::thread b([&] { track = test::run_tunelisk({"-n", "7", "a.mp3"}, options); });
        a.join();
        b.join();
        const bytes result = read_file(dir.file("a.mp3"));
        if (result == both) {
            EXPECT_EQ(0, title.status | track.status) << title.err << track.err;
        } else if (result == title_only) {
            EXPECT_EQ(0, title.status) << title.err;
            EXPECT_EQ(16, track.status);
            EXPECT_EQ("Error writing ID3 tag to a.mp3" + changed, track.err);
        } else if (result == track_only) {
            EXPECT_EQ(0, track.status) << track.err;
            EXPECT_EQ(16, title.status);
            EXPECT_EQ("Error writing ID3 tag to a.mp3" + changed, title.err);
        } else {
            ADD_FAILURE() << "neither edit's tag: " << title.err << track.err;
        }
    }
}

// A listing that cannot be written is a failure the caller must hear about, whether the output
// fails at the end or part-way through.
TEST(EditSafety, StandardOutputFailureIsReported) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), concat({frames(6), tag_block("Listed")}));
    std::vector<std::string> many = {"-x"};
    for (int i = 0; i < 200; ++i) {
        many.push_back("a.mp3");
    }
    for (const auto& args :
         {std::vector<std::string>{"-x", "a.mp3"}, many, std::vector<std::string>{"-h"}}) {
        SCOPED_TRACE(args.size());
        run_result r = test::run_tunelisk(args, {.dir = dir.path, .stdout_path = "/dev/full"});
        EXPECT_EQ(32, r.status);
        EXPECT_EQ("tunelisk: error writing standard output: " + reason(ENOSPC) + "\n", r.err);
    }
}

// Opening some devices read-write acts on them: an edit must refuse them before that.
TEST(EditSafety, DevicesAreNeverOpenedForWriting) {
    temp_dir dir;
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink("/dev/zero", dir.file("link.mp3").c_str()));
    for (const std::string name : {"/dev/zero", "fifo", "link.mp3"}) {
        SCOPED_TRACE(name);
        run_result r = test::run_tunelisk(
            {"-t", "X", name}, with_faults(dir, {"FAULT_OPEN_LOG=" + dir.file("opened")}));
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Error opening MP3: " + name + ": Not a regular file\n", r.err);
        EXPECT_EQ(bytes(), read_file(dir.file("opened")));
    }
}

// Another program swaps the name for a link to a device, or for another file, right after the
// edit's first look at it: the file looked at is the file written or nothing is, and the device is
// never opened for writing. Without /proc the name is opened again, never through a link.
TEST(EditSafety, NameSwappedAfterTheFirstLookIsNeverWrittenThrough) {
    const bytes original = concat({frames(6), tag_block("Old")});
    const bytes other = concat({frames(8), tag_block("Other")});
    const std::string changed =
        "Error writing ID3 tag to song.mp3: file changed while it was "
        "being edited\n";
    struct swap_case {
        const char* name;
        int no_proc;
        const char* swap_with;  // empty: no swap
        int status;
        std::string err;
    };
    const swap_case cases[] = {
        {"link to a device", 0, "device.link", 16, changed},
        {"another file", 0, "other.mp3", 16, changed},
        {"no /proc, link to a device", 1, "device.link", 1,
         "Error opening MP3: song.mp3: " + reason(ELOOP) + "\n"},
        {"no /proc, another file", 1, "other.mp3", 16, changed},
        {"no /proc, no swap", 1, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("song.mp3"), original);
        write_file(dir.file("other.mp3"), other);
        ASSERT_EQ(0, symlink("/dev/null", dir.file("device.link").c_str()));
        std::vector<std::string> faults = {"FAULT_OPEN_LOG=" + dir.file("opened"),
                                           "FAULT_SWAP_NAME=song.mp3",
                                           std::string("FAULT_SWAP_WITH=") + c.swap_with};
        if (c.no_proc) {
            faults.push_back("FAULT_NO_PROC=1");
        }
        run_result r =
            test::run_tunelisk({"-t", "New", "--", "song.mp3"}, with_faults(dir, faults));
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(bytes(), read_file(dir.file("opened")));
        if (c.status != 0) {
            // The swapped files trade names, their bytes as they were.
            EXPECT_EQ(original, read_file(dir.file(c.swap_with)));
            if (c.swap_with == std::string("other.mp3")) {
                EXPECT_EQ(other, read_file(dir.file("song.mp3")));
            }
        } else {
            EXPECT_EQ(concat({frames(6), tag_block("New")}), read_file(dir.file("song.mp3")));
        }
    }
}

// The form may stay open for minutes; a file changed meanwhile by another tagger is not written.
TEST(EditSafety, FileChangedWhileTheFormIsOpen) {
    ASSERT_TRUE(test::terminal_session::tmux_available());
    for (const char* option : {"-t", "-d"}) {
        SCOPED_TRACE(option);
        temp_dir dir;
        const bytes original = concat({frames(8), tag_block("Old")});
        write_file(dir.file("a.mp3"), original);
        test::terminal_session term;
        const std::string command = test::shell_quote(TUNELISK_BINARY) + " -i " + option +
                                    (option == std::string("-t") ? " New" : "") + " a.mp3";
        ASSERT_TRUE(term.start(dir.path, command + " 2> err; echo $? > status.part;"
                                                   " mv status.part status; exec sleep 600"));
        ASSERT_TRUE(term.wait_for_text("(1/1) a.mp3")) << term.screen_text();
        // Another tagger puts a 1137-byte block in front of the audio.
        const bytes inserted = concat({bytes(1137, 0x49), original});
        write_file(dir.file("a.mp3"), inserted);
        for (int i = 0; i < 7; ++i) {
            term.press("Enter");
        }
        ASSERT_TRUE(term.wait_for_file(dir.file("status")));
        EXPECT_EQ(test::text_bytes("16\n"), read_file(dir.file("status")));
        const std::string what =
            option == std::string("-t") ? "writing ID3 tag to" : "removing ID3 tag from";
        EXPECT_EQ(
            test::text_bytes("Error " + what + " a.mp3: file changed while it was being edited\n"),
            read_file(dir.file("err")));
        EXPECT_EQ(inserted, read_file(dir.file("a.mp3")));
    }
}

// With descriptor 1 closed, the file would be opened as standard output and take the form; the
// form needs a terminal there, so the run is refused before any file is opened.
TEST(EditSafety, ClosedStandardOutputIsNotAFile) {
    ASSERT_TRUE(test::terminal_session::tmux_available());
    temp_dir dir;
    const bytes original = concat({frames(8), tag_block("Old")});
    write_file(dir.file("a.mp3"), original);
    test::terminal_session term;
    ASSERT_TRUE(term.start(dir.path, test::shell_quote(TUNELISK_BINARY) +
                                         " -i a.mp3 1>&- 2>err; echo $? > status.part;"
                                         " mv status.part status; exec sleep 600"));
    ASSERT_TRUE(term.wait_for_file(dir.file("status")));
    EXPECT_EQ(test::text_bytes("6\n"), read_file(dir.file("status")));
    EXPECT_EQ(test::text_bytes("tunelisk: the tag editor needs a terminal\n"),
              read_file(dir.file("err")));
    EXPECT_EQ(original, read_file(dir.file("a.mp3")));
}

}  // namespace
}  // namespace tunelisk
