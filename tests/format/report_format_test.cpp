/*
 * Exercises the report formatter from three sides: expanding a format string into text, printing
 * the built-in reports, and working out from a format how much of a file must be scanned. The
 * helpers at the top build media records in memory, so no audio file is read, and a memory stream
 * captures what would be printed. Most tests are tables: a row holds a format, a record and the
 * exact text expected, and the loop below the table renders and compares it. Later tests reuse the
 * same helpers and the built-in format strings, so a change to a helper's values shifts
 * expectations in several tables at once.
 */
#include "format/report_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exit_bits.h"

namespace tunelisk {
namespace {

// Pairs the printed text with the return value, because a format can print part of its output and
// still report an error.
struct rendered {
    std::string out;
    // Starts at -1, a value no test expects, so a result that was never assigned cannot pass for
    // success.
    int result = -1;
};

// Expands one format into a memory stream and returns the text with expand_format's result. The
// format goes in through c_str(), so it ends at its first NUL byte. The display choice only
// matters to formats that print the bit rate, hence the default.
rendered render(const std::string& format, const media_file& record,
                vbr_display display = vbr_display::word) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    rendered r;
    r.result = expand_format(format.c_str(), record, display, out);
    // open_memstream guarantees buffer and size only after a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller and is freed once copied.
    std::fclose(out);
    r.out.assign(buffer, size);
    std::free(buffer);
    return r;
}

// Fills a fixed-size tag field. Clearing it first and copying at most bytes - 1 characters leaves
// a terminating zero even when the text is too long: a 5-byte field keeps 4 characters. bytes must
// be at least 1, since 0 - 1 would wrap to a huge limit.
void set_text(char* field, size_t bytes, const char* text) {
    std::memset(field, 0, bytes);
    std::memcpy(field, text, strnlen(text, bytes - 1));
}

// The base record the other builders start from: a path and a size, with neither a tag nor a frame
// header marked as found.
media_file untagged(const char* path = "song.mp3") {
    media_file m = fresh_media_file();
    m.path = path;
    // 255 is a genre number without a name: on a tagged record %g prints it as empty text while %G
    // still prints 255.
    m.tag.genre = 255;
    m.audio_bytes = 1048600;
    return m;
}

// Adds a filled tag to the base record. Only title, track and genre vary between tests; the other
// texts are fixed and repeated literally in the expected strings.
media_file tagged(const char* title = "Song", int track = 0, int genre = 255) {
    media_file m = untagged();
    m.tag_found = 1;
    // An ID3v1 tag takes the last 128 bytes of a file, so the audio part shrinks by that much. The
    // total was picked so that this moves the size across a kilobyte boundary, from 1024 to 1023.
    m.audio_bytes = 1048600 - 128;
    set_text(m.tag.title, sizeof m.tag.title, title);
    set_text(m.tag.artist, sizeof m.tag.artist, "Artist");
    set_text(m.tag.album, sizeof m.tag.album, "Alb");
    set_text(m.tag.year, sizeof m.tag.year, "2001");
    set_text(m.tag.comment, sizeof m.tag.comment, "Nice");
    m.tag.track = static_cast<uint8_t>(track);
    m.tag.genre = static_cast<uint8_t>(genre);
    return m;
}

// MPEG-1 Layer III, 128 kbit/s (index 9), 44100 Hz, joint stereo, no CRC, original, 261 s.
media_file with_header(media_file m = untagged()) {
    m.header_found = 1;
    // The values are matched to the fields by position, so reordering or inserting a field in
    // frame_fields would silently change what they mean here. Tests then alter single fields by
    // name through header_where.
    m.header = frame_fields{0xFFE, 1, 1, 1, 9, 0, 0, 0, 1, 0, 0, 1, 0};
    m.duration_s = 261;
    m.frame_count = 9992;
    m.bad_frame_count = 3;
    m.mean_bitrate = 128.0f;
    return m;
}

// One table row, shared by the expansion tests that check only text or expect a zero result. The
// format is a std::string so that rows can build long or odd formats, and name labels the row in a
// failure message.
struct render_case {
    const char* name;
    std::string format;
    media_file record;
    vbr_display display;
    std::string expected;
};

std::string spaces(size_t n) {
    return std::string(n, ' ');
}

// Builds a fresh header record, lets the callback change it and returns it, so rows cannot affect
// one another. The parameter is a plain function pointer, which means the lambdas passed in must
// not capture anything.
media_file header_where(void (*change)(media_file&)) {
    media_file m = with_header();
    change(m);
    return m;
}

// Fixes where a conversion ends. A percent sign closes one and drops its modifiers, so %-5%t gives
// "%" and then a plain "t". An unknown letter is printed back with its modifiers. C length letters
// have no special role: %ld is the album "Alb" followed by "d". A conversion cut off by the end of
// the string is printed as typed.
TEST(ExpandFormat, PlainTextAndPercent) {
    const media_file song = tagged();
    const render_case cases[] = {
        {"empty", "", song, vbr_display::word, ""},
        {"no conversion", "just text\n", song, vbr_display::word, "just text\n"},
        {"double percent", "100%%", song, vbr_display::word, "100%"},
        {"percent ignores width", "%5%", song, vbr_display::word, "%"},
        {"percent then letter", "%%t", song, vbr_display::word, "%t"},
        {"flagged percent then letter", "%-5%t", song, vbr_display::word, "%t"},
        {"unknown letter", "%Z", song, vbr_display::word, "%Z"},
        {"unknown letter with modifiers", "%-5Z", song, vbr_display::word, "%-5Z"},
        {"text after unknown letter", "%-5Z:%t", song, vbr_display::word, "%-5Z:Song"},
        {"length letters are conversions", "%ld", song, vbr_display::word, "Albd"},
        {"incomplete at end", "ab%", song, vbr_display::word, "ab%"},
        {"incomplete with modifiers", "%t%-5", song, vbr_display::word, "Song%-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rendered r = render(c.format, c.record, c.display);
        EXPECT_EQ(c.expected, r.out);
        EXPECT_EQ(0, r.result);
    }
}

// Separates an empty value from an absent one. An empty title is still padded to its width, and so
// is an unnamed genre 255 on a tagged file. Without a tag both genre conversions print nothing at
// all, not even padding. Track 0 counts as no track and prints nothing.
TEST(ExpandFormat, TagConversions) {
    const render_case cases[] = {
        {"padded title", "%-30t|", tagged(), vbr_display::word, "Song" + spaces(26) + "|"},
        {"padded empty title", "%-30t|", untagged(), vbr_display::word, spaces(30) + "|"},
        {"right aligned", "%6a|", tagged(), vbr_display::word, "Artist|"},
        {"precision cuts text", "%.2y", tagged(), vbr_display::word, "20"},
        {"comment", "%c", tagged(), vbr_display::word, "Nice"},
        {"no genre pads", "%-5g|[%G]", tagged(), vbr_display::word, spaces(5) + "|[255]"},
        {"no tag hides genre", "%-5g|[%G]", untagged(), vbr_display::word, "|[]"},
        {"genre name", "%g [%G]", tagged("Song", 0, 17), vbr_display::word, "Rock [17]"},
        {"unnamed genre", "%g", tagged("Song", 0, 200), vbr_display::word, "(UNKNOWN) [200]"},
        {"track 0", "[%n]", tagged(), vbr_display::word, "[]"},
        {"track", "[%n] [%03n]", tagged("Song", 7), vbr_display::word, "[7] [007]"},
        {"track without tag", "[%n]",
         [] {
             // The track number is set but the record still says no tag was found, which shows
             // that the found flag decides and not the number itself.
             media_file m = untagged();
             m.tag.track = 7;
             return m;
         }(),
         vbr_display::word, "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, render(c.format, c.record, c.display).out);
    }
}

// The short name is what follows the last forward slash, so "songs/" gives an empty name and a
// backslash stays part of it. Sizes are whole kilobytes with the fraction dropped.
TEST(ExpandFormat, FileConversions) {
    const render_case cases[] = {
        {"name in folder", "%f|%F", untagged("songs/a.mp3"), vbr_display::word,
         "a.mp3|songs/a.mp3"},
        {"name alone", "%f", untagged("a.mp3"), vbr_display::word, "a.mp3"},
        {"path ending in slash", "[%f]", untagged("songs/"), vbr_display::word, "[]"},
        {"backslash is no separator", "%f", untagged("a\\b.mp3"), vbr_display::word, "a\\b.mp3"},
        // 1048600 bytes: with a tag 1048472 / 1024 = 1023.9, without 1024.01.
        {"size of tagged file", "%k", tagged(), vbr_display::word, "1023"},
        {"size of untagged file", "%k", untagged(), vbr_display::word, "1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, render(c.format, c.record, c.display).out);
    }
}

// With no header found, these conversions print nothing and ignore their width, so the brackets in
// the first row stay empty. The version is a floating-point value and gets printf's six default
// decimals unless a precision is given. A protection bit of 0 means a CRC is present, so clearing
// it turns %E into Yes.
TEST(ExpandFormat, HeaderConversions) {
    const render_case cases[] = {
        {"absent header prints no padding", "[%5Q][%-5o][%2.1v][%r][%m:%02s][%b]", untagged(),
         vbr_display::word, "[][][][][:][]"},
        {"sample rate", "%Q %q", with_header(), vbr_display::word, "44100 44"},
        {"mpeg-2 rate", "%Q %q", header_where([](media_file& m) { m.header.version_id = 0; }),
         vbr_display::word, "22050 22"},
        {"mpeg-2.5 rate", "%q", header_where([](media_file& m) { m.header.version_id = 2; }),
         vbr_display::word, "11"},
        {"version default precision", "%v", with_header(), vbr_display::word, "1.000000"},
        {"version mpeg-2", "%2.1v", header_where([](media_file& m) { m.header.version_id = 0; }),
         vbr_display::word, "2.0"},
        {"version mpeg-2.5", "%2.1v", header_where([](media_file& m) { m.header.version_id = 2; }),
         vbr_display::word, "2.5"},
        {"playing time", "%m:%02s", with_header(), vbr_display::word, "4:21"},
        {"short playing time", "%m:%02s", header_where([](media_file& m) { m.duration_s = 59; }),
         vbr_display::word, "0:59"},
        {"counts", "%S %u %b", with_header(), vbr_display::word, "261 9992 3"},
        {"yes and no", "%E%C%O%p", with_header(), vbr_display::word, "NoNoYesNo"},
        {"crc copyright padding", "%E%C%p", header_where([](media_file& m) {
             m.header.protection_bit = 0;
             m.header.copyright = 1;
             m.header.padding_bit = 1;
         }),
         vbr_display::word, "YesYesYes"},
        {"names", "%L|%o|%e", with_header(), vbr_display::word, "III|joint stereo|none"},
        {"emphasis name", "%e", header_where([](media_file& m) { m.header.emphasis = 1; }),
         vbr_display::word, "50/15 microsecs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, render(c.format, c.record, c.display).out);
    }
}

// The type of %r depends on the display choice: text or an integer for the word, a floating-point
// number for the average, an integer for the median. A modifier such as .1 therefore acts
// differently in each mode.
TEST(ExpandFormat, BitRate) {
    const media_file constant = with_header();
    const media_file varying = header_where([](media_file& m) {
        m.is_vbr = 1;
        // 147.2 has no exact float form. Widened to double and printed with six decimals it reads
        // 147.199997, which is what the average row expects.
        m.mean_bitrate = 147.2f;
        m.header.bitrate_index = 10;  // a median of 160 kbit/s
    });
    const render_case cases[] = {
        {"word, constant", "%r", constant, vbr_display::word, "128"},
        {"word, varying", "%r", varying, vbr_display::word, "Variable"},
        {"word is never cut by a width", "[%5r]", varying, vbr_display::word, "[Variable]"},
        {"average, constant", "%r", constant, vbr_display::average, "128.000000"},
        {"average widened without rounding", "%r", varying, vbr_display::average, "147.199997"},
        {"average with precision", "%.1r", varying, vbr_display::average, "147.2"},
        {"median is an integer", "%r|%5r", varying, vbr_display::median, "160|  160"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, render(c.format, c.record, c.display).out);
    }
}

// Only flags, a width and a precision reach printf; anything else is left out, so no
// argument that was not passed is ever read.
TEST(ExpandFormat, UnsupportedModifiersDropped) {
    // Both values are chosen to expose leftovers: the 12-character title would show a wrongly
    // applied precision, and the one-digit track makes padding and zero fill easy to count.
    const media_file song = tagged("Longer title", 7);
    // Dropping a character joins the digits around it. In %1$5n the $ goes and the width becomes
    // 15, hence 14 spaces and a 7. In %5.3.2t the second dot goes and the precision becomes 32, so
    // the title is not cut to "Lon". A zero is a flag only before the width starts, which makes
    // %-20n 20 wide.
    const render_case cases[] = {
        {"star before a non-letter conversion", "%*d", song, vbr_display::word, "%*d"},
        {"star", "[%*n]", song, vbr_display::word, "[7]"},
        {"star width", "[%*3n]", song, vbr_display::word, "[  7]"},
        {"argument position", "[%1$5n]", song, vbr_display::word, "[" + spaces(14) + "7]"},
        {"flag after width", "[%-5-n]", song, vbr_display::word, "[7    ]"},
        {"second dot", "[%5.3.2t]", song, vbr_display::word, "[Longer title]"},
        {"second dot on integer", "[%.3.n]", song, vbr_display::word, "[007]"},
        {"byte above 127",
         "[%\xe9"
         "3n]",
         song, vbr_display::word, "[  7]"},
        {"flags in any order, repeated", "[%0+0-4n]", song, vbr_display::word, "[+7  ]"},
        {"zero after width is a digit", "[%-20n]", song, vbr_display::word,
         "[7" + spaces(19) + "]"},
        {"quote flag", "[%'5n]", song, vbr_display::word, "[    7]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, render(c.format, c.record, c.display).out);
    }
}

// Widths and precisions are capped at 4096 characters.
TEST(ExpandFormat, HugeWidthsAreCapped) {
    // The cap applies to the whole field, so the text counts toward it: 4092 spaces and "Song"
    // make 4096. For a floating-point precision it counts decimals, giving "1." and 4096 zeros.
    const media_file song = with_header(tagged());
    EXPECT_EQ(spaces(4092) + "Song", render("%999999999999t", song).out);
    // This width does not fit in 64 bits, so it also checks that reading the digits does not
    // overflow before the cap applies.
    EXPECT_EQ(spaces(4093) + "261", render("%99999999999999999999999S", song).out);
    EXPECT_EQ(std::string(4093, '0') + "261", render("%.99999S", song).out);
    EXPECT_EQ("1." + std::string(4096, '0'), render("%.4096000v", song).out);
}

// A conversion may be 1000 characters long, counting the percent sign and the letter. One
// character more stops the rendering: text before it stays printed, the message follows, and the
// rest of the format, such as "tail", is not printed.
TEST(ExpandFormat, TooLongConversion) {
    const media_file song = tagged();
    // The percent sign, 998 dashes and the letter make exactly 1000. Repeated dashes are valid
    // flags, so the length is the only thing being tested.
    const std::string longest = "%" + std::string(998, '-') + "t";  // 1000 characters
    const std::string too_long = "%" + std::string(999, '-') + "t";
    const std::string message = "Format modifier beginning at position ";
    struct too_long_case {
        const char* name;
        std::string format;
        int result;
        std::string expected;
    };
    // The reported position is relative, not an index into the whole format. After %t the count
    // restarts, so " xy" gives 3. After the unknown %-5Z it restarts two characters past its
    // percent sign: the next conversion is at index 6, and 6 - 2 is 4. A long run with no closing
    // letter is not an error and is printed as typed.
    const too_long_case cases[] = {
        {"1000 characters", "ab" + longest + "!", 0, "abSong!"},
        {"1001 characters first", "ab" + too_long + "tail", exit_format_too_long,
         "ab" + message + "2 too long!\n"},
        {"counted from the previous conversion", "%t xy" + too_long, exit_format_too_long,
         "Song xy" + message + "3 too long!\n"},
        {"counted from two past an unknown conversion", "%-5Zab" + too_long, exit_format_too_long,
         "%-5Zab" + message + "4 too long!\n"},
        {"digits count as written", "%" + std::string(1000, '9') + "t", exit_format_too_long,
         message + "0 too long!\n"},
        {"unfinished at the end, printed as typed", "%t%" + std::string(1000, '-'), 0,
         "Song%" + std::string(1000, '-')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rendered r = render(c.format, song);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.expected, r.out);
        // Told before any file, as the rendering finds it.
        EXPECT_EQ(c.result != 0, format_ends_run(c.format.c_str()) != 0);
    }
}

// Title, album and comment are padded to 30 columns so that the second column lines up: "Song"
// takes 26 spaces and "Alb" takes 27. The artist has its line to itself and gets no padding.
TEST(BuiltinFormats, TagReport) {
    const std::string expected = "Title:   Song" + spaces(26) +
                                 " Track: 7\n"
                                 "Artist:  Artist\n"
                                 "Album:   Alb" +
                                 spaces(27) +
                                 " Year:  2001\n"
                                 "Comment: Nice" +
                                 spaces(26) + " Genre: Rock [17]\n";
    EXPECT_EQ(expected, render(tag_format, tagged("Song", 7, 17)).out);
    EXPECT_EQ("File: songs/a.mp3\n", render(file_line_format, untagged("songs/a.mp3")).out);
}

TEST(BuiltinFormats, TagReportWithoutTrack) {
    // 48 characters are exactly the first line: 9 for the label, 30 for the padded title, 8 for "
    // Track: " and the newline. The label stays even though the track itself prints nothing.
    const std::string first_line = render(tag_format, tagged()).out.substr(0, 48);
    EXPECT_EQ("Title:   Song" + spaces(26) + " Track: \n", first_line);
}

// Which built-in reports a file gets: the file line with either report, the technical one only
// with -x and a header, and always the closing empty line.
TEST(BuiltinFormats, WhichReportsPrint) {
    const std::string file_line = "File: song.mp3\n";
    const std::string tag = render(tag_format, tagged()).out;
    struct shown_case {
        const char* name;
        media_file record;
        int show_technical;
        std::string technical;  // the technical report, or empty when it must not print
        int has_tag;
    };
    const media_file both = with_header(tagged());
    const std::string technical = render(technical_format, both).out;
    // The rows combine tag, header and -x. Expected reports are rendered from the same built-in
    // formats, so this test checks only which parts appear and in what order; their wording is
    // checked in other tests.
    const shown_case cases[] = {
        {"nothing found", untagged(), 1, "", 0},
        {"tag, no -x", both, 0, "", 1},
        {"tag and -x", both, 1, technical, 1},
        {"header and -x, no tag", with_header(), 1, render(technical_format, with_header()).out, 0},
        {"header, no -x", with_header(), 0, "", 0},
        {"tag, -x, no header", tagged(), 1, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report_settings settings;
        settings.show_technical = c.show_technical;
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        EXPECT_EQ(0, print_builtin_reports(settings, c.record, out));
        std::fclose(out);
        const std::string got(buffer, size);
        std::free(buffer);
        // The file line is expected once when either report prints. With neither, the output is
        // just the closing newline.
        const int any = c.has_tag != 0 || !c.technical.empty();
        EXPECT_EQ((any ? file_line : "") + (c.has_tag ? tag : "") + c.technical + "\n", got);
    }
}

// The check's lines follow the file's verdict: none for a file not checked, alone without -x
// (and then without the closing empty line), after the technical report with it.
TEST(BuiltinFormats, CheckLinesFollowTheVerdict) {
    const std::string technical = render(technical_format, with_header()).out;
    struct verdict_case {
        const char* name;
        check_verdict verdict;
        int show_technical;
        std::string expected;
    };
    // These records have a header but no tag, so without -x neither built-in report prints. The ok
    // row then shows the check's line standing alone, with no file line before it and no empty
    // line after it.
    const verdict_case cases[] = {
        {"not checked", check_verdict::not_checked, 0, "\n"},
        {"ok, alone", check_verdict::ok, 0, "song.mp3: ok\n"},
        {"damaged, after -x", check_verdict::damaged, 1,
         "File: song.mp3\n" + technical +
             "song.mp3: damaged\n  byte 900: 12 bytes of junk before frame 3\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media_file record = with_header();
        record.check.verdict = c.verdict;
        if (c.verdict == check_verdict::damaged) {
            // The numbers reappear in the printed line: 900 as the byte position, 3 as the frame
            // and 12 as the count of junk bytes. The -1 entries leave no trace in the text.
            keep_problem(record.check.problems, {problem_code::junk, 900, 3, 12, -1, -1, -1});
        }
        report_settings settings;
        settings.show_technical = c.show_technical;
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        EXPECT_EQ(0, print_builtin_reports(settings, record, out));
        std::fclose(out);
        EXPECT_EQ(c.expected, std::string(buffer, size));
        std::free(buffer);
    }
}

// Spells the report out literally, which the rendered comparisons elsewhere cannot do, so a change
// of wording in the built-in format fails here. The 261 seconds become 4:21, as 4 * 60 + 21.
TEST(BuiltinFormats, TechnicalReportWorkedExample) {
    const std::string expected =
        "Media Type:  MPEG 1.0 Layer III\n"
        "Audio:       128 KB/s, 44KHz (joint stereo)\n"
        "Emphasis:    none\n"
        "CRC:         No\n"
        "Copyright:   No\n"
        "Original:    Yes\n"
        "Padding:     No\n"
        "Length:      4:21\n";
    EXPECT_EQ(expected, render(technical_format, with_header()).out);
}

// Holds the three answers scan_format_needs gives, so that a table row can state them together and
// a call can start from chosen values.
struct needs {
    int warn_missing_tag;
    scan_depth depth;
    int rescan_on_vbr;
};

// scan_format_needs updates its three arguments in place. start is passed by value, so the changes
// land in a local copy that is returned, and the caller's starting values stay as they were.
needs analysed(const char* format, needs start = {0, scan_depth::none, 0},
               vbr_display display = vbr_display::word) {
    scan_format_needs(format, start.warn_missing_tag, start.depth, start.rescan_on_vbr, display);
    return start;
}

void expect_needs(const needs& expected, const needs& got) {
    EXPECT_EQ(expected.warn_missing_tag, got.warn_missing_tag);
    EXPECT_EQ(expected.depth, got.depth);
    EXPECT_EQ(expected.rescan_on_vbr, got.rescan_on_vbr);
}

// The groups together contain all 52 letters, upper and lower case, so giving a letter a new
// meaning requires moving it to the right group here. Unknown letters sit with F, f and k, which
// need neither the tag nor the frames.
TEST(ScanFormatNeeds, EveryLetterByGroup) {
    struct group_case {
        const char* letters;
        vbr_display display;
        needs expected;
    };
    // The letter r appears three times because its need depends on the display: the average and
    // the median ask for a rescan of variable-rate files, while the word does not.
    const group_case groups[] = {
        {"Gacglnty", vbr_display::word, {1, scan_depth::none, 0}},
        {"Smsu", vbr_display::word, {0, scan_depth::sampled, 1}},
        {"r", vbr_display::word, {0, scan_depth::sampled, 0}},
        {"r", vbr_display::average, {0, scan_depth::sampled, 1}},
        {"r", vbr_display::median, {0, scan_depth::sampled, 1}},
        {"CELOQeopqv", vbr_display::word, {0, scan_depth::sampled, 0}},
        {"bH", vbr_display::word, {0, scan_depth::full, 0}},
        {"FfkABDIJKMNPRTUVWXYZdhijwxz", vbr_display::word, {0, scan_depth::none, 0}},
    };
    for (const auto& g : groups) {
        for (const char* letter = g.letters; *letter != '\0'; ++letter) {
            // Each letter is tried with a flag and a width, so the scanner has to step over
            // modifiers to find it.
            const char format[] = {'%', '-', '2', *letter, '\0'};
            SCOPED_TRACE(format);
            expect_needs(g.expected, analysed(format, {0, scan_depth::none, 0}, g.display));
            // Only the hash needs the check's walk.
            EXPECT_EQ(*letter == 'H', format_needs_check(format));
        }
    }
    // In both halves the percent sign ends the conversion, so the H after it is plain text and
    // asks for nothing.
    EXPECT_EQ(0, format_needs_check("%%H %-5%H"));
}

// The scanner has to split a format exactly as the renderer does. If they disagreed, a file could
// be scanned too little for what gets printed, or warned about for a tag that is never shown.
TEST(ScanFormatNeeds, ConversionsDelimitedAsRendered) {
    struct format_case {
        const char* format;
        needs expected;
    };
    // After an unknown conversion the scan goes on as plain text: the q in %Zq needs nothing, yet
    // the %b in %-5Zq%b is still found and asks for a full scan. In %ld the l alone counts, as the
    // album.
    const format_case cases[] = {
        {"", {0, scan_depth::none, 0}},
        {"%%t %5%t %-5%t", {0, scan_depth::none, 0}},
        {"%Z %-5Z %*d", {0, scan_depth::none, 0}},
        {"%ld", {1, scan_depth::none, 0}},
        {"%\xe9t", {1, scan_depth::none, 0}},
        {"%F%f%k", {0, scan_depth::none, 0}},
        {"ab%", {0, scan_depth::none, 0}},
        {"%-5", {0, scan_depth::none, 0}},
        {"%t%-5", {1, scan_depth::none, 0}},
        {"%Zq", {0, scan_depth::none, 0}},
        {"%-5Zq%b", {0, scan_depth::full, 0}},
        {tag_format, {1, scan_depth::none, 0}},
        {technical_format, {0, scan_depth::sampled, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        expect_needs(c.expected, analysed(c.format));
    }
}

// Needs may already be set before the format is looked at, so the scanner may raise them but not
// lower them. %b lifts a sampled scan to a full one, while %q, content with sampling, leaves a
// full scan alone. An empty format changes nothing.
TEST(ScanFormatNeeds, OnlyRaises) {
    expect_needs({1, scan_depth::full, 1}, analysed("%Q%t", {1, scan_depth::full, 1}));
    expect_needs({1, scan_depth::full, 1}, analysed("", {1, scan_depth::full, 1}));
    expect_needs({0, scan_depth::full, 0}, analysed("%b", {0, scan_depth::sampled, 0}));
    expect_needs({0, scan_depth::full, 0}, analysed("%q", {0, scan_depth::full, 0}));
}

}  // namespace
}  // namespace tunelisk
