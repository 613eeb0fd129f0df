#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::frames;
using test::run_tunelisk;
using test::tag_block;

// Tags are checked with other programs that read and write them, so that a fault shared by our
// writer and our reader cannot hide.

using test::shell_result;

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

shell_result shell(const std::string& command) {
    return test::run_shell(command);
}

// The distribution's interpreter first: a private one on PATH may lack the library.
std::string mutagen_python() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (shell(std::string(python) + " -c 'import mutagen.id3'").status == 0) {
            return python;
        }
    }
    return "";
}

bool have_id3v2() {
    return shell("id3v2 --version").status == 0;
}

const char* const no_mutagen = "python3 with mutagen (package python3-mutagen) is not installed";
const char* const no_id3v2 = "id3v2 (package id3v2) is not installed";

// Prints title|artist|album|year|comment|track|genre as UTF-8, or "no tag".
const char* const mutagen_reader = R"(
import sys
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    t = ID3(sys.argv[1])
except ID3NoHeaderError:
    print("no tag")
    sys.exit(0)
def get(key):
    f = t.get(key)
    return "" if f is None else str(f)
keys = ["TIT2", "TPE1", "TALB", "TDRC", "COMM:ID3v1 Comment:eng", "TRCK", "TCON"]
sys.stdout.buffer.write(("|".join(get(k) for k in keys) + "\n").encode("utf-8"))
)";

// argv: path, how (append: a v1 block built by mutagen alone; save: its own save, which also
// puts a v2 tag in front), then title artist album year comment track genre.
const char* const mutagen_writer = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, COMM, TRCK, TCON, MakeID3v1
path, how, title, artist, album, year, comment, track, genre = sys.argv[1:]
t = ID3()
t.add(TIT2(encoding=0, text=title))
t.add(TPE1(encoding=0, text=artist))
t.add(TALB(encoding=0, text=album))
t.add(TDRC(encoding=0, text=year))
# MakeID3v1 looks the comment up under the bare frame name.
t["COMM"] = COMM(encoding=0, lang="eng", desc="", text=comment)
t.add(TRCK(encoding=0, text=track))
t.add(TCON(encoding=0, text=genre))
if how == "append":
    with open(path, "ab") as f:
        f.write(MakeID3v1(t))
else:
    t.save(path, v1=2)
)";

std::string read_with_mutagen(const std::string& python, const std::string& path) {
    return shell(python + " -c " + shell_quoted(mutagen_reader) + " " + shell_quoted(path)).out;
}

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) {
        s.pop_back();
    }
    return s;
}

std::string after(const std::string& line, const std::string& label) {
    size_t at = line.find(label);
    return at == std::string::npos ? "" : rtrim(line.substr(at + label.size()));
}

// The v1 listing of id3v2 -l as title|artist|album|year|comment|track|genre, or "no tag".
std::string read_with_id3v2(const std::string& path) {
    std::string out = shell("id3v2 -l " + shell_quoted(path)).out;
    size_t start = out.find("id3v1 tag info for ");
    if (start == std::string::npos) {
        return "no tag\n";
    }
    std::vector<std::string> lines;
    size_t at = out.find('\n', start) + 1;
    for (int i = 0; i < 3 && at < out.size(); ++i) {
        size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 3) {
        return "unreadable listing: " + out;
    }
    // Columns: "Title  : " and "Album  : " and "Comment: " each hold a 30-byte field.
    std::string year_genre = after(lines[1], "Year: ");
    size_t comma = year_genre.find(", Genre: ");
    return rtrim(lines[0].substr(9, 30)) + "|" + after(lines[0], "Artist: ") + "|" +
           rtrim(lines[1].substr(9, 30)) + "|" + year_genre.substr(0, comma) + "|" +
           rtrim(lines[2].substr(9, 30)) + "|" + after(lines[2], "Track: ") + "|" +
           year_genre.substr(comma + 9) + "\n";
}

const char* const tunelisk_fields = "%t|%a|%l|%y|%c|%n|%G\\n";

std::string read_with_tunelisk(const std::string& path) {
    auto r = run_tunelisk({"-p", tunelisk_fields, path});
    return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.err;
}

bytes audio_of(const bytes& file, size_t n) {
    return bytes(file.begin(),
                 file.begin() + static_cast<std::ptrdiff_t>(std::min(n, file.size())));
}

struct written_case {
    const char* name;
    std::vector<std::string> options;
    const char* mutagen;  // what mutagen reads: texts decoded as Latin-1, genres by name
    const char* id3v2;    // what id3v2 -l lists
};

const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
const std::string thirty_two = thirty + "45";
// mutagen reads a v1.0 comment as 29 bytes and takes byte 29 for a track unless it is a space,
// so the v1.0 case leaves the last comment byte to the padding.
const std::string twenty_nine = thirty.substr(0, 29);

// id3v2 lists the year field's 4 bytes as they are, so an empty year shows as 4 spaces; it shows
// the track byte as signed, so tracks stay below 128 here.
const written_case written_cases[] = {
    {"v1.1 with every field",
     {"-t", "Title One", "-a", "Some Artist", "-l", "An Album", "-y", "1999", "-c", "a comment",
      "-n", "5", "-g", "rock"},
     "Title One|Some Artist|An Album|1999|a comment|5|Rock\n",
     "Title One|Some Artist|An Album|1999|a comment|5|Rock (17)\n"},
    {"v1.0 with full-width texts cut from longer values",
     {"-t", thirty_two, "-a", thirty, "-l", thirty, "-y", "20245", "-c", twenty_nine, "-g", "0"},
     "abcdefghijklmnopqrstuvwxyz0123|abcdefghijklmnopqrstuvwxyz0123|"
     "abcdefghijklmnopqrstuvwxyz0123|2024|abcdefghijklmnopqrstuvwxyz012||Blues\n",
     "abcdefghijklmnopqrstuvwxyz0123|abcdefghijklmnopqrstuvwxyz0123|"
     "abcdefghijklmnopqrstuvwxyz0123|2024|abcdefghijklmnopqrstuvwxyz012||Blues (0)\n"},
    {"v1.1 keeps 28 comment bytes, last genre",
     {"-t", "T", "-c", thirty, "-n", "127", "-g", "147"},
     "T||||abcdefghijklmnopqrstuvwxyz01|127|Synthpop\n",
     "T|||    |abcdefghijklmnopqrstuvwxyz01|127|Synthpop (147)\n"},
    {"raw Latin-1 byte",
     {"-t", "Caf\xe9", "-g", "Jazz"},
     "Caf\xc3\xa9||||||Jazz\n",
     "Caf\xe9|||    |||Jazz (8)\n"},
};

class TunelisksTag : public ::testing::TestWithParam<bool> {};

// Both on an untagged file (the tag is appended) and on one tagged already (overwritten).
TEST_P(TunelisksTag, ReadByOtherTools) {
    bool tagged_before = GetParam();
    std::string python = mutagen_python();
    bool id3v2 = have_id3v2();
    if (python.empty() && !id3v2) {
        GTEST_SKIP() << "neither python3-mutagen nor id3v2 is installed";
    }
    bytes audio = frames(40);
    for (const auto& c : written_cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        std::string path = dir.file("song.mp3");
        bytes before = tagged_before
                           ? concat({audio, tag_block("Old", "Old", "Old", "1900", "old", 3, 12)})
                           : audio;
        test::write_file(path, before);
        std::vector<std::string> args = c.options;
        if (tagged_before) {
            // Fields not given keep their old values, so clear them for a like comparison.
            args.insert(args.begin(),
                        {"-t", "", "-a", "", "-l", "", "-y", "", "-c", "", "-n", "0"});
        }
        args.push_back(path);
        auto r = run_tunelisk(args);
        ASSERT_EQ(0, r.status) << r.err;
        bytes after_edit = test::read_file(path);
        ASSERT_EQ(audio.size() + 128, after_edit.size());
        EXPECT_EQ(audio, audio_of(after_edit, audio.size()));
        if (!python.empty()) {
            EXPECT_EQ(c.mutagen, read_with_mutagen(python, path));
        }
        if (id3v2) {
            EXPECT_EQ(c.id3v2, read_with_id3v2(path));
        }
    }
    if (python.empty()) {
        GTEST_SKIP() << no_mutagen;
    }
    if (!id3v2) {
        GTEST_SKIP() << no_id3v2;
    }
}

INSTANTIATE_TEST_SUITE_P(Interop, TunelisksTag, ::testing::Values(false, true),
                         [](const auto& param_info) {
                             return param_info.param ? "Overwritten" : "Appended";
                         });

TEST(Interop, Id3v2TagReadByTunelisk) {
    if (!have_id3v2()) {
        GTEST_SKIP() << no_id3v2;
    }
    bytes audio = frames(40);
    test::temp_dir dir;
    std::string path = dir.file("song.mp3");
    test::write_file(path, audio);
    // id3v2 fills its fields with zero bytes, not spaces.
    auto w = shell(
        "id3v2 -1 -t 'Written Title' -a 'Some Artist' -A 'An Album' -y 2004 -c note "
        "-T 7 -g 17 " +
        shell_quoted(path));
    ASSERT_EQ(0, w.status);
    bytes written = test::read_file(path);
    ASSERT_EQ(audio.size() + 128, written.size());
    ASSERT_EQ(audio, audio_of(written, audio.size()));
    EXPECT_EQ("Written Title|Some Artist|An Album|2004|note|7|17\n", read_with_tunelisk(path));
    auto view = run_tunelisk({"-p", "%g\\n", path});
    EXPECT_EQ("Rock\n", view.out);

    // A v1.0 tag from the same tool: no track, a genre without a name.
    test::write_file(path, audio);
    ASSERT_EQ(
        0,
        shell("id3v2 -1 -t X -c " + shell_quoted(thirty) + " -g 200 " + shell_quoted(path)).status);
    std::string read = read_with_tunelisk(path);
    EXPECT_EQ("X||||" + thirty + "||200\n", read);
    view = run_tunelisk({"-p", "%g\\n", path});
    EXPECT_EQ("(UNKNOWN) [200]\n", view.out);
}

TEST(Interop, MutagenTagReadByTunelisk) {
    std::string python = mutagen_python();
    if (python.empty()) {
        GTEST_SKIP() << no_mutagen;
    }
    bytes audio = frames(40);
    struct mutagen_case {
        const char* how;
        std::string title;
        const char* track;
        const char* genre;
        std::string expected;
    };
    const mutagen_case cases[] = {
        {"append", "Mutagen Title", "12", "Jazz",
         "Mutagen Title|M Artist|M Album|1987|m comment|12|8\n"},
        {"append", "No Track", "", "Synthpop", "No Track|M Artist|M Album|1987|m comment||147\n"},
        {"save", "Behind A V2 Tag", "3", "Blues",
         "Behind A V2 Tag|M Artist|M Album|1987|m comment|3|0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        test::temp_dir dir;
        std::string path = dir.file("song.mp3");
        test::write_file(path, audio);
        std::string args;
        for (const std::string& a :
             {path, std::string(c.how), c.title, std::string("M Artist"), std::string("M Album"),
              std::string("1987"), std::string("m comment"), std::string(c.track),
              std::string(c.genre)}) {
            args += " " + shell_quoted(a);
        }
        ASSERT_EQ(0, shell(python + " -c " + shell_quoted(mutagen_writer) + args).status);
        bytes written = test::read_file(path);
        ASSERT_EQ(test::text_bytes("TAG"), bytes(written.end() - 128, written.end() - 125));
        EXPECT_EQ(c.expected, read_with_tunelisk(path));
    }
}

// One file through a chain of writers: the audio before the tag never changes, and removal
// gives back exactly the file as it was before any tag.
TEST(Interop, EditsAndRemovalKeepTheAudio) {
    std::string python = mutagen_python();
    bool id3v2 = have_id3v2();
    bytes audio = concat({frames(25), frames(25, test::header_spec{.bitrate_index = 11})});
    test::temp_dir dir;
    std::string path = dir.file("song.mp3");
    test::write_file(path, audio);
    auto check_audio = [&](const char* step, size_t tag_bytes) {
        SCOPED_TRACE(step);
        bytes now = test::read_file(path);
        EXPECT_EQ(audio.size() + tag_bytes, now.size());
        EXPECT_EQ(audio, audio_of(now, audio.size()));
    };

    ASSERT_EQ(0, run_tunelisk({"-t", "First", "-n", "1", "-g", "Rock", path}).status);
    check_audio("tag appended", 128);
    if (id3v2) {
        ASSERT_EQ(0, shell("id3v2 -1 -a 'Other Tool' " + shell_quoted(path)).status);
        check_audio("id3v2 edits it", 128);
        EXPECT_EQ("First|Other Tool||||1|17\n", read_with_tunelisk(path));
    }
    ASSERT_EQ(0, run_tunelisk({"-n", "0", "-l", "Album", path}).status);
    check_audio("track removed", 128);
    if (!python.empty()) {
        std::string expected =
            id3v2 ? "First|Other Tool|Album||||Rock\n" : "First||Album||||Rock\n";
        EXPECT_EQ(expected, read_with_mutagen(python, path));
    }
    ASSERT_EQ(0, run_tunelisk({"-d", path}).status);
    check_audio("tag removed", 0);
    EXPECT_EQ(audio, test::read_file(path));
    ASSERT_EQ(0, run_tunelisk({"-d", path}).status);
    check_audio("removal without a tag", 0);
    if (!python.empty()) {
        EXPECT_EQ("no tag\n", read_with_mutagen(python, path));
    }
    if (id3v2) {
        EXPECT_EQ("no tag\n", read_with_id3v2(path));
    }
    if (python.empty() || !id3v2) {
        GTEST_SKIP() << "checked with tunelisk alone: "
                     << (python.empty() ? "python3-mutagen " : "") << (id3v2 ? "" : "id3v2 ")
                     << "not installed";
    }
}

}  // namespace
}  // namespace tunelisk
