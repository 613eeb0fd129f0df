/*
 * Runs the built program with given arguments and compares what comes back: the exit status,
 * standard output, standard error and, for edits, the bytes left in the file. Tables of cases
 * drive many of the tests, and a scoped trace names the case that failed. Tests that need files
 * make a fixture_dir, write frames, tags or plain bytes into it and run the program with that
 * folder as its working directory, so file names appear in messages as bare names. The statuses
 * expected are 1 for a file that could not be opened, 2 for one without usable frames, 6 for a bad
 * option, 8 for no file names and 16 for a failed write. Texts are compared in full almost
 * everywhere, so a changed word or space in a message has to be changed here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::run_result;
using test::run_tunelisk;

// The same line heads the help screen, opens the banner printed without arguments and is the whole
// answer to --version, so a new version number is changed in this one place.
const std::string help_first_line =
    "Tunelisk 0.8.5a - reports MP3 technical attributes and edits ID3 v1 tags\n";

// The help screen as the command line's documentation gives it: 94 lines after the header.
const std::string help_screen = help_first_line + "\nUSAGE:\n\n" +
                                "\ttunelisk [ -h | -G ]\n"
                                "\n"
                                "\ttunelisk [-x] [-F] [-r a|m|v] [-p FORMAT_STRING] file(s)\n"
                                "\n"
                                "\ttunelisk [-d] file(s)\n"
                                "\n"
                                "\ttunelisk [-i]  [-t title] [-a artist] [-l album] [-y year]\n"
                                "\t\t[-c comment] [-n track] [-g genre] file(s)\n"
                                "\n"
                                "OPTIONS\n"
                                "\t-a artist\tSpecify ID3 artist name\n"
                                "\t-c comment\tSpecify ID3 comment\n"
                                "\t-g genre\tSpecify ID3 genre (use -G for genre list)\n"
                                "\t-l album\tSpecify ID3 album name\n"
                                "\t-n track\tSpecify ID3 v1.1 track number\n"
                                "\t-t title\tSpecify ID3 track title\n"
                                "\t-y year\t\tSpecify ID3 copyright year\n"
                                "\n"
                                "\t-G\t\tDisplay valid genres\n"
                                "\t-h\t\tDisplay this help page\n"
                                "\t-x\t\tDisplay technical attributes of the MP3 file\n"
                                "\t-r a|m|v\tReport bit rate of (VBR) files as:\n"
                                "\t\ta - Average bit rate (float)\n"
                                "\t\tm - Median bit rate (integer)\n"
                                "\t\tv - Simply  use  the  word 'Variable' (string) [default]\n"
                                "\n"
                                "\t-i\t\tEdit ID3  tag  interactively\n"
                                "\t-d\t\tDelete ID3 tag (if one exists)\n"
                                "\t-f\t\tForce processing if file is not a standard MP3\n"
                                "\t-F\t\tFull Scan (see man page for details)\n"
                                "\t-j\t\tPrint one JSON record per file (JSON Lines)\n"
                                "\t-P\t\tKeep the file's access and modification times\n"
                                "\t-C\t\tCheck every frame and the encoder's checksums\n"
                                "\t-R dir\tWrite a repaired copy of each file into dir\n"
                                "\t--files0-from=FILE  Read the file names from FILE, each "
                                "ended by NUL (- stdin)\n"
                                "\t--summary\tEnd with a line of counts on standard error\n"
                                "\n"
                                "\n"
                                "\t-p \"FORMAT_STRING\" Print FORMAT_STRING with substitutions\n"
                                "\n"
                                "\t\tConversion Specifiers\n"
                                "\n"
                                "\t\t%f\tFilename without the path (string)\n"
                                "\t\t%F\tFilename with the path (string)\n"
                                "\t\t%k\tFile size in KB (integer)\n"
                                "\n"
                                "\t\t%a\tArtist (string)\n"
                                "\t\t%c\tComment (string)\n"
                                "\t\t%g\tMusical genre (string)\n"
                                "\t\t%G\tMusical genre (integer)\n"
                                "\t\t%l\tAlbum name (string)\n"
                                "\t\t%n\tTrack (integer)\n"
                                "\t\t%t\tTrack Title (string)\n"
                                "\t\t%y\tYear (string)\n"
                                "\n"
                                "\t\t%C\tCopyright flag (string)\n"
                                "\t\t%e\tEmphasis (string)\n"
                                "\t\t%E\tCRC Error protection (string)\n"
                                "\t\t%L\tMPEG Layer (string)\n"
                                "\t\t%O\tOriginal material flag (string)\n"
                                "\t\t%o\tStereo/mono mode (string)\n"
                                "\t\t%p\tPadding (string)\n"
                                "\t\t%v\tMPEG Version (float)\n"
                                "\n"
                                "\t\t%u\tNumber of good audio frames (integer)\n"
                                "\t\t%b\tNumber of corrupt audio frames (integer)\n"
                                "\t\t%H\tXXH3-128 hash of the audio frames, as xxhsum -H2 "
                                "(string)\n"
                                "\t\t%Q\tSampling frequency in Hz (integer)\n"
                                "\t\t%q\tSampling frequency in KHz (integer)\n"
                                "\t\t%r\tBit  Rate  in  KB/s  (see also '-r')\n"
                                "\n"
                                "\t\t%m\tPlaying time: minutes only (integer)\n"
                                "\t\t%s\tPlaying time: seconds only (integer)\n"
                                "\t\t%S\tTotal playing time in seconds (integer)\n"
                                "\n"
                                "\t\t%%\tA single percent sign\n"
                                "\n"
                                "\t\tEscape Sequences\n"
                                "\n"
                                "\t\t\\n\tNewline\n"
                                "\t\t\\t\tHorizontal tab\n"
                                "\t\t\\v\tVertical tab\n"
                                "\t\t\\b\tBackspace\n"
                                "\t\t\\r\tCarriage Return\n"
                                "\t\t\\f\tForm Feed\n"
                                "\t\t\\a\tAudible Alert (terminal bell)\n"
                                "\t\t\\xhh\tAny  arbitrary character specified by the\n"
                                "\t\t\thexidecimal number hh\n"
                                "\t\t\\ooo\tAny arbitrary character specified by  the\n"
                                "\t\t\toctal number ooo\n"
                                "\t\t\\\\\tA single backslash character\n"
                                "\n"
                                "This help screen is only a summary of command-line switches\n"
                                "See the man page for complete documentation.\n"
                                "\n";

// The message names the refused value, so this constant fits only the case that passes 300; the
// cases with other numbers spell out their own text.
const std::string track_error =
    "Error: '300' is not a valid track number.\n"
    "Valid track numbers are integers from 0 to 255.\n"
    "Use a value of '0' to remove the track number field\n";

// Calls with the same count must give the same bytes: EditOptionsWithAFormatScanButNeverPrint
// writes one result to disk and compares the file with a second one.
bytes mp3(int frame_count = 8) {
    return test::frames(frame_count);
}

// Takes at most 30 bytes. The subtraction is unsigned, so a string of 31 would ask for an enormous
// run of spaces and std::string would throw instead of returning a wrong pad.
std::string pad30(const std::string& s) {
    return s + std::string(30 - s.size(), ' ');
}

// The three report lines of the tag as the built-in tag format lays them out.
std::string tag_report(const std::string& title, const std::string& track,
                       const std::string& artist, const std::string& album, const std::string& year,
                       const std::string& comment, const std::string& genre) {
    // Title, album and comment are padded because a second label follows them: 9 characters of
    // label, 30 of field and one space put "Track:", "Year:" and "Genre:" at column 40. The artist
    // stands alone on its line and gets no padding. Track and genre are passed as the report
    // prints them, such as "" for no track and "Rock [17]" for genre 17.
    return "Title:   " + pad30(title) + " Track: " + track + "\nArtist:  " + artist +
           "\nAlbum:   " + pad30(album) + " Year:  " + year + "\nComment: " + pad30(comment) +
           " Genre: " + genre + "\n";
}

// A folder of a test's own. Tests that change files make a new one for each case, so no case sees
// the file an earlier one edited.
struct fixture_dir {
    test::temp_dir dir;
    // Returns the full path, for reading the file back or changing its mode; the program itself is
    // given the bare name.
    std::string put(const std::string& name, const bytes& content) {
        test::write_file(dir.file(name), content);
        return dir.file(name);
    }
    // The folder becomes the working directory, which is why expected messages can say "a.mp3"
    // without knowing where the folder lies.
    run_result run(const std::vector<std::string>& args) const {
        return run_tunelisk(args, {.dir = dir.path});
    }
};

// Running with no arguments is not an error: the banner goes to standard output with status 0,
// unlike options without a file name, which end with status 8 in NoFileNames.
TEST(Cli, BannerWithoutArguments) {
    run_result r = run_tunelisk({});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(help_first_line + "Run 'tunelisk -h' for help, or see the tunelisk(1) man page.\n",
              r.out);
    EXPECT_EQ("", r.err);
}

// Short options act in the order given, so -h or -G ends the run before anything after it is
// looked at. With "-h -n 300" the bad track is never judged; BadOptionValuesEndTheRunWithStatusSix
// has the reverse order, where the track error comes first.
TEST(Cli, HelpAndGenreListEndTheRun) {
    struct run_case {
        const char* name;
        std::vector<std::string> args;
        bool help;
    };
    const run_case cases[] = {
        {"help", {"-h"}, true},
        {"help before a file", {"-h", "missing.mp3"}, true},
        {"help after -x", {"-x", "-h", "missing.mp3"}, true},
        {"help before a bad track", {"-h", "-n", "300"}, true},
        {"genres before a file", {"-G", "missing.mp3"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_result r = run_tunelisk(c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);  // the file is never opened
        if (c.help) {
            EXPECT_EQ(help_screen, r.out);
        } else {
            // Only the heading is compared: a find result of 0 means the output begins with it,
            // and the list of genres after it is left open.
            EXPECT_EQ(0u, r.out.find("Extended MP3 ID3 Genres\n=======================\n"));
        }
    }
}

// --help and --version wherever the scanner would read an option; a word that is an option's
// value or comes after "--" is no option, and other long-looking words are refused.
TEST(Cli, LongHelpAndVersion) {
    const std::string version_line = help_first_line;
    // Builds the whole of standard error for a refused word. It holds no open error, so a refusal
    // also has to come before any file is tried, as in the case with missing.mp3 before --year.
    auto unrecognized = [](const std::string& word) {
        return "tunelisk: unrecognized option '" + word +
               "'\nTry 'tunelisk -h' for more information.\n";
    };
    // The first long word that counts decides: "--help --json" shows the help, while "--json
    // --help" is refused with status 6. Unlike -h, a long word is found before option values are
    // judged, so "-n 300 --version" prints the version, though "-n 300 -h" fails. Where the word
    // is a title or follows "--", the run goes on and ends with status 1 at the missing file,
    // which proves the word was not acted on.
    struct run_case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // clang-format off
    const run_case cases[] = {
        {"--help", {"--help"}, 0, help_screen, ""},
        {"--version", {"--version"}, 0, version_line, ""},
        {"after options and a file", {"-x", "missing.mp3", "--help"}, 0, help_screen, ""},
        {"before a bad track", {"-n", "300", "--version"}, 0, version_line, ""},
        {"a title's value", {"-t", "--help", "missing.mp3"}, 1, "",
         "Error opening MP3: missing.mp3: No such file or directory\n"},
        {"after --", {"--", "--version"}, 1, "",
         "Error opening MP3: --version: No such file or directory\n"},
        {"--hel", {"--hel"}, 6, "", unrecognized("--hel")},
        {"--json before --help", {"--json", "--help"}, 6, "", unrecognized("--json")},
        {"--help before --json", {"--help", "--json"}, 0, help_screen, ""},
        {"after a file", {"-x", "missing.mp3", "--year", "2020"}, 6, "", unrecognized("--year")},
        {"a title's value", {"-t", "--json", "--", "missing.mp3"}, 1, "",
         "Error opening MP3: missing.mp3: No such file or directory\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_result r = run_tunelisk(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// POSIXLY_CORRECT stops the scanner at the first file name, and a long option with it: after a
// file, --help is a name like -h; before one, both still show the help.
TEST(Cli, PosixlyCorrectTreatsLongAndShortOptionsAlike) {
    const std::string missing = "Error opening MP3: missing.mp3: No such file or directory\n";
    struct run_case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // The cases come in pairs, a long option and its short form in the same place, and both of a
    // pair must end alike. After the file name each is tried as a file of its own, so two open
    // errors are expected, yet the status stays 1.
    const run_case cases[] = {
        {{"missing.mp3", "--help"},
         1,
         "",
         missing + "Error opening MP3: --help: No such file or directory\n"},
        {{"missing.mp3", "-h"},
         1,
         "",
         missing + "Error opening MP3: -h: No such file or directory\n"},
        {{"-x", "--help", "missing.mp3"}, 0, help_screen, ""},
        {{"-x", "-h", "missing.mp3"}, 0, help_screen, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The variable makes the difference: without it "-x missing.mp3 --help" shows the help, as
        // LongHelpAndVersion expects.
        run_result r = run_tunelisk(c.args, {.environment = {"POSIXLY_CORRECT=1"}});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// A bad value ends the run at once: f.mp3 does not exist, yet no open error is expected, and a
// later -h or -G prints nothing.
TEST(Cli, BadOptionValuesEndTheRunWithStatusSix) {
    // The second line of the genre message; each case puts the line naming its own value in front.
    const std::string genre_error =
        "Use the '-G' option to see a list of valid genre names and numbers\n";
    const std::string vbr_hint =
        "Valid options are 'a', 'm' and 'v'.  Run 'tunelisk -h' for more info.\n";
    struct run_case {
        std::vector<std::string> args;
        std::string err;
    };
    // The track cases sit around the range 0 to 255: -1 just below, which also shows that a value
    // may begin with a dash, 256 just above, and 23 digits that no 64-bit integer holds, so a
    // conversion that wrapped or was cut could not pass. Genre 255 is refused as a number,
    // although it is what an empty genre stores in EditingWritesTheGivenFields. The empty -r value
    // leaves two spaces in its message, where the value would stand.
    const run_case cases[] = {
        {{"-n", "300", "-h"}, track_error},
        {{"-n", "-1", "f.mp3"},
         "Error: '-1' is not a valid track number.\nValid track numbers are integers from 0 to "
         "255.\nUse a value of '0' to remove the track number field\n"},
        {{"-n", "256"},
         "Error: '256' is not a valid track number.\nValid track numbers are integers from 0 to "
         "255.\nUse a value of '0' to remove the track number field\n"},
        {{"-n", "99999999999999999999999"},
         "Error: '99999999999999999999999' is not a valid track number.\nValid track numbers are "
         "integers from 0 to 255.\nUse a value of '0' to remove the track number field\n"},
        {{"-g", "148"}, "Error: '148' is not a recognized genre name or number.\n" + genre_error},
        {{"-g", "255", "-G"},
         "Error: '255' is not a recognized genre name or number.\n" + genre_error},
        {{"-r", "x", "-h"},
         "Error: x is not a valid option to the VBR reporting switch (-r)\n" + vbr_hint},
        {{"-r", ""}, "Error:  is not a valid option to the VBR reporting switch (-r)\n" + vbr_hint},
    };
    for (const auto& c : cases) {
        // Reads two arguments of every case, so a new case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        run_result r = run_tunelisk(c.args);
        EXPECT_EQ(6, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
    }
}

// Options alone are not enough to run. Standard error must hold this one message, so none of the
// four options may be reported as unknown, as -z is in UnknownOptionIsReportedAndIgnored.
TEST(Cli, NoFileNames) {
    for (const char* option : {"-v", "-x", "-r", "-F"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {option};
        // Without a value of its own -r would fail for the missing argument and the test would not
        // reach the check for file names.
        if (std::string(option) == "-r") {
            args.push_back("median");  // only the first character counts
        }
        run_result r = run_tunelisk(args);
        EXPECT_EQ(8, r.status);
        EXPECT_EQ("No MP3 files specified!\n", r.err);
        EXPECT_EQ("", r.out);
    }
}

TEST(Cli, OpenErrorsCarryTheSystemsReasonAndTheRunGoesOn) {
    fixture_dir d;
    d.put("tagged.mp3", test::concat({mp3(), test::tag_block("T")}));
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a program
    // that simply opened it would hang instead of reporting it.
    ASSERT_EQ(0, mkfifo(d.dir.file("fifo").c_str(), 0600));
    // 300 bytes is more than the 255 that Linux file systems commonly allow in a name, so the
    // system itself gives the reason expected below.
    std::string long_name(300, 'n');
    // The one good file comes last, so its name on standard output shows that none of the five
    // failures before it stopped the run.
    run_result r =
        d.run({"-p", "%F\\n", "missing.mp3", ".", "fifo", "/dev/zero", long_name, "tagged.mp3"});
    // Five failures still give 1: the status is a set of bits and not a count of files.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(
        "Error opening MP3: missing.mp3: No such file or directory\n"
        "Error opening MP3: .: Is a directory\n"
        "tunelisk: to read the files under a folder: find . -type f -name '*.mp3' -print0 | "
        "tunelisk --files0-from=- ...\n"
        "Error opening MP3: fifo: Not a regular file\n"
        "Error opening MP3: /dev/zero: Not a regular file\n"
        "Error opening MP3: " +
            long_name + ": File name too long\n",
        r.err);
    EXPECT_EQ("tagged.mp3\n", r.out);
}

// One file fails to open (1) and the other has no frames (2); 1 | 2 gives 3, so neither failure
// may overwrite the other.
TEST(Cli, ExitBitsCombine) {
    fixture_dir d;
    d.put("text.mp3", test::text_bytes("not audio at all\n"));
    run_result r = d.run({"-x", "missing.mp3", "text.mp3"});
    EXPECT_EQ(3, r.status);
    EXPECT_EQ(
        "Error opening MP3: missing.mp3: No such file or directory\n"
        "text.mp3 is corrupt or is not a standard MP3 file.\n"
        "text.mp3 does not have an ID3 1.x tag.\n",
        r.err);
    // Each file that is opened and viewed ends its output with a newline, even if it had nothing
    // to report. The one here belongs to text.mp3; missing.mp3 adds none.
    EXPECT_EQ("\n", r.out);
}

// An unknown short option only warns and the file is still processed with status 0, whereas an
// unknown long word ends the run with status 6.
TEST(Cli, UnknownOptionIsReportedAndIgnored) {
    fixture_dir d;
    d.put("plain.mp3", mp3());
    run_result r = d.run({"-z", "plain.mp3"});
    EXPECT_EQ(0, r.status);
    // Searched for and not compared whole, because the rest of that line is the option scanner's
    // own wording.
    EXPECT_NE(std::string::npos, r.err.find("invalid option"));
    EXPECT_NE(std::string::npos, r.err.find("plain.mp3 does not have an ID3 1.x tag.\n"));
    EXPECT_EQ("\n", r.out);
}

TEST(Cli, ReadOnlyFileIsViewedButNotEdited) {
    fixture_dir d;
    std::string path = d.put("ro.mp3", test::concat({mp3(), test::tag_block("T")}));
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    // The other user must be able to enter the folder to reach both the file and the copied
    // program.
    ASSERT_EQ(0, chmod(d.dir.path.c_str(), 0755));
    // Root may write any file, so the program runs as an unprivileged user here, from a copy
    // that user can reach wherever the build tree lies.
    std::string program = d.put("tunelisk", test::read_file(TUNELISK_BINARY));
    // The copy was written as plain data, so it needs execute permission before it can be started.
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    const test::run_options as_nobody = {
        .dir = d.dir.path, .run_as_uid = test::nobody_uid, .binary = program};
    run_result view = run_tunelisk({"-p", "%t\\n", "ro.mp3"}, as_nobody);
    EXPECT_EQ(0, view.status);
    EXPECT_EQ("T\n", view.out);
    // Read after the view and before the edit, so the last comparison covers the refused edit
    // alone.
    bytes before = test::read_file(path);
    // An edit needs the file open for writing, so mode 0444 stops it at the open: status 1 and the
    // usual open message, and not the 16 of a write that fails later.
    run_result edit = run_tunelisk({"-t", "X", "ro.mp3"}, as_nobody);
    EXPECT_EQ(1, edit.status);
    EXPECT_EQ("Error opening MP3: ro.mp3: Permission denied\n", edit.err);
    EXPECT_EQ(before, test::read_file(path));
}

TEST(Cli, FailedAppendIsReportedAndLeavesTheFileAsItWas) {
    bytes audio = mp3();
    // With 0 bytes of room the first byte of the tag already fails. With 50 a part of the 128-byte
    // tag can reach the file, and the program has to cut it off again for the last comparison to
    // hold.
    for (int64_t room : {0, 50}) {  // no room at all, or room for part of the tag
        SCOPED_TRACE(room);
        fixture_dir d;
        std::string path = d.put("a.mp3", audio);
        // The limit is counted from the start of the file, so it is the audio's size plus the
        // room; the system then refuses to let the file grow past it, with the reason "File too
        // large".
        run_result r = run_tunelisk(
            {"-t", "X", "a.mp3"},
            {.dir = d.dir.path, .file_size_limit = static_cast<int64_t>(audio.size()) + room});
        EXPECT_EQ(16, r.status);
        EXPECT_EQ("Error writing ID3 tag to a.mp3: File too large\n", r.err);
        EXPECT_EQ(audio, test::read_file(path));
    }
}

// Neither file has an MPEG frame, yet the status is 0 and nothing is called corrupt: without -x
// only the tag matters. With -x, similar content gives status 2 in ExitBitsCombine.
TEST(Cli, ViewModeWithoutTechnicalReadsNoFrames) {
    fixture_dir d;
    d.put("text.mp3", test::concat({test::text_bytes("plain text"),
                                    test::tag_block("Song", "Band", "Disc", "1999", "Hi", 3, 17)}));
    d.put("bare.txt", test::text_bytes("plain text"));
    run_result r = d.run({"text.mp3", "bare.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("bare.txt does not have an ID3 1.x tag.\n", r.err);
    // Of the two newlines after the report, the first ends the output of text.mp3 and the second
    // is all that bare.txt prints.
    EXPECT_EQ("File: text.mp3\n" +
                  tag_report("Song", "3", "Band", "Disc", "1999", "Hi", "Rock [17]") + "\n\n",
              r.out);
}

TEST(Cli, TechnicalViewOfFilesWithoutFramesOrTag) {
    fixture_dir d;
    d.put("empty.mp3", test::junk(1000, 0x20));
    d.put("tagged.mp3", test::concat({test::junk(1000, 0x20), test::tag_block("T")}));
    run_result r = d.run({"-x", "empty.mp3"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(
        "empty.mp3 is corrupt or is not a standard MP3 file.\n"
        "empty.mp3 does not have an ID3 1.x tag.\n",
        r.err);
    EXPECT_EQ("\n", r.out);

    // The same empty.mp3 again, now with -f: the complaint about frames and status 2 are gone, but
    // the missing tag is still reported.
    r = d.run({"-f", "-x", "empty.mp3", "tagged.mp3"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("empty.mp3 does not have an ID3 1.x tag.\n", r.err);
    // The leading newline is the output of empty.mp3. Genre 255 has no name, so the report has an
    // empty name, a space and the number, which gives " [255]".
    EXPECT_EQ("\nFile: tagged.mp3\n" + tag_report("T", "", "", "", "", "", " [255]") + "\n", r.out);
}

TEST(Cli, UserFormatDecidesTheMissingTagWarningAndReplacesTheReports) {
    fixture_dir d;
    d.put("plain.mp3", mp3());
    struct run_case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // The warning depends on what the format asks for: %F needs no tag and stays silent, %t needs
    // one and warns, and the status is 0 both times. The output is the format and nothing more, so
    // "[%F]" ends without a newline even with -x, and the second of two -p options replaces the
    // first.
    const run_case cases[] = {
        {{"-p", "%F\\n", "plain.mp3"}, "plain.mp3\n", ""},
        {{"-p", "%t\\n", "plain.mp3"}, "\n", "plain.mp3 does not have an ID3 1.x tag.\n"},
        {{"-x", "-p", "[%F]", "plain.mp3"}, "[plain.mp3]", ""},
        {{"-p", "one", "-p", "two", "plain.mp3"}, "two", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        run_result r = d.run(c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(Cli, EditingWritesTheGivenFields) {
    bytes audio = mp3();
    // The starting tag has every field filled, so a field that an edit should have left alone
    // shows up in the comparison if it changes.
    bytes tag = test::tag_block("Old title", "Artist", "Album", "2001", "Comment", 7, 17);
    struct edit_case {
        const char* name;
        std::vector<std::string> args;
        bool tagged;
        bytes expected_tag;
    };
    std::string long_title(40, 'L');
    // Fields not named on the command line keep their values, or stay empty in a new tag. Values
    // are fitted and not refused: 40 letters become 30, "19999" becomes "1999" and "12abc" gives
    // track 12. Track 0 and an empty genre remove those fields, the genre becoming 255. The name
    // "pop" is found in lower case and stored as 13. In "\x01oops" the escape ends by itself
    // because "o" is no hex digit; a following letter from a to f would be taken into it.
    const edit_case cases[] = {
        {"title over a tag",
         {"-t", "X"},
         true,
         test::tag_block("X", "Artist", "Album", "2001", "Comment", 7, 17)},
        {"title appended", {"-t", "X"}, false, test::tag_block("X")},
        {"empty title",
         {"-t", ""},
         true,
         test::tag_block("", "Artist", "Album", "2001", "Comment", 7, 17)},
        {"later value wins",
         {"-t", "A", "-t", "B"},
         true,
         test::tag_block("B", "Artist", "Album", "2001", "Comment", 7, 17)},
        {"long values cut",
         {"-t", long_title, "-y", "19999"},
         false,
         test::tag_block(std::string(30, 'L'), "", "", "1999")},
        {"first byte 0x01", {"-t", "\x01oops"}, false, test::tag_block("\x01oops")},
        {"track removed",
         {"-n", "0"},
         true,
         test::tag_block("Old title", "Artist", "Album", "2001", "Comment", 0, 17)},
        {"track with trailing text",
         {"-n", "12abc"},
         true,
         test::tag_block("Old title", "Artist", "Album", "2001", "Comment", 12, 17)},
        {"genre by name, others",
         {"-g", "pop", "-a", "B", "-l", "C", "-c", "D", "-y", "1990"},
         true,
         test::tag_block("Old title", "B", "C", "1990", "D", 7, 13)},
        {"genre removed",
         {"-g", ""},
         true,
         test::tag_block("Old title", "Artist", "Album", "2001", "Comment", 7, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_dir d;
        std::string path = d.put("a.mp3", c.tagged ? test::concat({audio, tag}) : audio);
        std::vector<std::string> args = c.args;
        args.push_back("a.mp3");
        run_result r = d.run(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("", r.out);
        // Comparing the whole file shows that the audio is untouched and that an old tag was
        // replaced in place, since a second tag after the first would make the file 128 bytes
        // longer.
        EXPECT_EQ(test::concat({audio, c.expected_tag}), test::read_file(path));
    }
}

TEST(Cli, EditingRefusesFilesWithoutFramesUnlessForced) {
    bytes text = test::junk(2000, 0x20);
    bytes tag = test::tag_block("Kept");
    const std::string refusal =
        "a.mp3 is corrupt or is not a standard MP3 file.\n"
        "Use the -f switch to add ID3 info to this file anyway.\n";
    struct edit_case {
        const char* name;
        std::vector<std::string> args;
        bytes before;
        bytes after;
        int status;
        std::string err;
    };
    // The second case fixes the order of the steps: -d cuts the tag before the title is refused,
    // so the file changes although the status is 2. The first case is the same edit without -d and
    // leaves every byte as it was. With -f the file needs no frames and the new tag is appended to
    // it.
    const edit_case cases[] = {
        {"refused", {"-t", "X"}, test::concat({text, tag}), test::concat({text, tag}), 2, refusal},
        {"refused but removed", {"-d", "-t", "X"}, test::concat({text, tag}), text, 2, refusal},
        {"forced", {"-f", "-t", "X"}, text, test::concat({text, test::tag_block("X")}), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_dir d;
        std::string path = d.put("a.mp3", c.before);
        std::vector<std::string> args = c.args;
        args.push_back("a.mp3");
        run_result r = d.run(args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.after, test::read_file(path));
    }
}

TEST(Cli, DeleteCutsExactlyTheTagAndWritesNothing) {
    bytes audio = mp3();
    fixture_dir d;
    std::string tagged = d.put("tagged.mp3", test::concat({audio, test::tag_block("T")}));
    std::string untagged = d.put("untagged.mp3", audio);
    // With -d the title is not written to either file: the tagged one ends where its audio ends,
    // and the untagged one gets no new tag. Having no tag to delete is no error and no warning.
    run_result r = d.run({"-d", "-t", "X", "tagged.mp3", "untagged.mp3"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(audio, test::read_file(tagged));
    EXPECT_EQ(audio, test::read_file(untagged));
}

// An edit option takes precedence over -p: the format prints nothing, not even for a file that was
// edited successfully, and the year is written to a new tag.
TEST(Cli, EditOptionsWithAFormatScanButNeverPrint) {
    fixture_dir d;
    std::string path = d.put("a.mp3", mp3());
    run_result r = d.run({"-p", "%b %t", "-y", "2020", "a.mp3"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(test::concat({mp3(), test::tag_block("", "", "", "2020")}), test::read_file(path));
}

}  // namespace
}  // namespace tunelisk
