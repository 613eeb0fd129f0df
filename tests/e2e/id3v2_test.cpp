// The ID3v2 tag's fields against mutagen and ffprobe on tags other programs write, the messages
// that name the ID3v2 tag, and iTunSMPB's gapless length against soxi's count of the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::bytes;

using test::shell_result;

// Standard error joins the output, so that a failed step says why.
shell_result shell(const std::string& command) {
    // The parentheses make the redirection cover a whole chain: without them it would bind to the
    // last command only, and an error from an earlier step such as cd would be missing from the
    // text that the assertions print.
    return test::run_shell("(" + command + ") 2>&1");
}

TEST(Id3v2Cli, FieldsAndShadowsAgreeWithMutagenAndFfprobe) {
    test::temp_dir dir;
    const shell_result r =
        shell("cd " + dir.path + " && /usr/bin/python3 " +
              test::source_path("tests/e2e/id3v2_corpus.py") + " " TUNELISK_BINARY " " +
              test::source_path("tests/data/mpeg1_cbr128_stereo_v11.mp3"));
    EXPECT_EQ(0, r.status) << r.out;
    // The exit status is not enough on its own: a script that ended early with status 0 would pass
    // without this phrase in its output.
    EXPECT_NE(std::string::npos, r.out.find("tags: checked")) << r.out;
}

// The size as an ID3v2 header stores it: four groups of 7 bits, highest first, each with its top
// bit clear, so that no size byte can look like the 0xFF of a frame sync. 100000 becomes 0, 6, 13,
// 32, since 6 * 16384 + 13 * 128 + 32 = 100000. Bits above the 28th are dropped.
bytes syncsafe(size_t n) {
    return {static_cast<uint8_t>(n >> 21 & 0x7F), static_cast<uint8_t>(n >> 14 & 0x7F),
            static_cast<uint8_t>(n >> 7 & 0x7F), static_cast<uint8_t>(n & 0x7F)};
}

// A 2.3 tag of Latin-1 text frames.
bytes id3v2_tag(const std::vector<std::pair<std::string, std::string>>& frames) {
    bytes body;
    for (const auto& [id, text] : frames) {
        // The frame's size counts the encoding byte in front of the text, so "Band" gives 5 and an
        // empty text still gives 1.
        const size_t n = text.size() + 1;
        test::append(body, test::text_bytes(id));
        // Four size bytes, two flag bytes and the encoding byte 0 for Latin-1. In version 2.3 a
        // frame's size is a plain big-endian number, unlike the tag's own. Just its low 16 bits
        // are filled here, so a text must stay below 65535 bytes.
        test::append(body, {0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0});
        test::append(body, test::text_bytes(text));
    }
    // The bytes after "ID3" are version 3, revision 0 and no flags; the size that follows leaves
    // out this header of 10 bytes.
    return test::concat({test::text_bytes("ID3"), {3, 0, 0}, syncsafe(body.size()), body});
}

TEST(Id3v2Cli, MessagesNameTheId3v2Tag) {
    // Ü, n, ï in Latin-1; track 5 and Rock (17) as the v1 tag can hold them.
    const bytes v2 =
        id3v2_tag({{"TIT2", "\xDCn\xEF"}, {"TPE1", "Band"}, {"TRCK", "5/9"}, {"TCON", "(17)"}});
    const bytes audio = test::frames(12);
    struct message_case {
        const char* name;
        bytes file;
        std::vector<std::string> args;
        const char* locale;
        // Standard error is compared whole, so an empty string demands that the run says nothing.
        const char* err;
    };
    // An edit names the ID3v2 fields that it wrote with another value. In the first case track 5
    // and Rock agree with the tag, which leaves the title alone in the message; in the second, 7
    // against 5 and Pop against Rock name both.
    const message_case cases[] = {
        // The artist differs too (v1 empty), but the edit did not write it.
        {"a written title shadowed",
         test::concat({v2, audio, test::tag_block("Old")}),
         {"-t", "New", "-n", "5", "-g", "Rock"},
         "C.UTF-8",
         "tunelisk: s.mp3: players show the ID3v2 title '\xC3\x9Cn\xC3\xAF'; only the ID3 v1 tag "
         "was changed\n"},
        {"the track as its number, the genre by name",
         test::concat({v2, audio}),
         {"-n", "7", "-g", "Pop"},
         "C.UTF-8",
         "tunelisk: s.mp3: players show the ID3v2 track 5, genre 'Rock'; only the ID3 v1 tag was "
         "changed\n"},
        {"Latin-1 outside a UTF-8 locale",
         test::concat({v2, audio}),
         {"-t", "x", "-a", "Band"},
         "C",
         "tunelisk: s.mp3: players show the ID3v2 title '\xDCn\xEF'; only the ID3 v1 tag was "
         "changed\n"},
        {"the edit agrees",
         test::concat({v2, audio}),
         {"-t", "\xC3\x9Cn\xC3\xAF", "-a", "Band"},
         "C.UTF-8",
         ""},
        {"-d",
         test::concat({v2, audio, test::tag_block("Old")}),
         {"-d"},
         "C",
         "tunelisk: s.mp3: the ID3v2 tag remains\n"},
        {"-d without a v1 tag",
         test::concat({v2, audio}),
         {"-d"},
         "C",
         "tunelisk: s.mp3: the ID3v2 tag remains\n"},
        {"the default view",
         test::concat({v2, audio}),
         {},
         "C",
         "s.mp3 does not have an ID3 1.x tag.\ntunelisk: s.mp3 holds an ID3v2.3 tag, which players "
         "show; this program writes only the ID3 v1 tag (-j shows both)\n"},
        {"the default view with a v1 tag",
         test::concat({v2, audio, test::tag_block("Old")}),
         {},
         "C",
         ""},
        {"no ID3v2 tag", test::concat({audio}), {"-t", "x", "-d"}, "C", ""},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        test::write_file(dir.file("s.mp3"), c.file);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "s.mp3"});
        test::run_options o;
        o.dir = dir.path;
        o.environment = {std::string("LC_ALL=") + c.locale};
        const test::run_result r = test::run_tunelisk(args, o);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.err, r.err);
        if (c.file[0] == 'I') {
            // Nothing is written to the ID3v2 tag.
            const bytes after = test::read_file(dir.file("s.mp3"));
            EXPECT_TRUE(std::equal(v2.begin(), v2.end(), after.begin()));
        }
    }
}

// Each record of -j (and -C) on broken tags in front of real frames is one line of JSON.
TEST(Id3v2Cli, HostileTagsGiveValidRecords) {
    const bytes audio = test::frames(12);
    bytes many;
    // Each frame is a bare header of 10 bytes with size 0, without even an encoding byte, so the
    // body comes to 100000 bytes.
    for (int i = 0; i < 10000; ++i) {
        test::append(many, test::text_bytes("TPE1"));
        test::append(many, {0, 0, 0, 0, 0, 0});
    }
    bytes huge = id3v2_tag({{"TALB", "Kept"}, {"TIT2", "x"}});
    // The index skips the tag header (10), the TALB header (10), its encoding byte and "Kept" (5),
    // and the id TIT2 (4). That is byte 29, the highest of the second frame's size; the insertion
    // of another frame before it would move it.
    huge[10 + 10 + 5 + 4] = 0x80;  // the second frame claims 2^31 bytes
    bytes unsync_end = id3v2_tag({{"TIT2", "ab"}});
    // Byte 5 holds the tag's flags, and 0x80 declares unsynchronisation, where a zero byte is
    // stuffed after 0xFF. The last text byte then becomes an 0xFF with no byte after it inside the
    // tag.
    unsync_end[5] = 0x80;
    unsync_end.back() = 0xFF;
    bytes past = id3v2_tag({{"TIT2", "Past"}});
    // The lowest size byte goes from 15 (a frame header of 10, the encoding byte and "Past") to
    // 127. No audio follows in this file, yet it must give a record too.
    past[9] = 0x7F;  // the tag claims more than the file holds
    const std::vector<std::pair<const char*, bytes>> files = {
        {"many.mp3",
         test::concat({test::text_bytes("ID3"), {3, 0, 0}, syncsafe(many.size()), many, audio})},
        {"huge.mp3", test::concat({huge, audio})},
        {"unsync_end.mp3", test::concat({unsync_end, audio})},
        {"past.mp3", test::concat({past})},
        {"empty_frames.mp3", test::concat({id3v2_tag({{"TIT2", ""}, {"COMM", ""}, {"TXXX", ""}}),
                                           audio, test::tag_block("T")})},
    };
    test::temp_dir dir;
    std::string names;
    for (const auto& [name, content] : files) {
        test::write_file(dir.file(name), content);
        // The names go into the shell command unquoted, so they must hold no spaces or shell
        // characters.
        names += std::string(" ") + name;
    }
    // A line that is not JSON, a blank one included, raises an exception and ends the reader with
    // a nonzero status; the printed count then shows whether each file gave exactly one line.
    const std::string reader =
        "import json, sys\nn = 0\nfor line in sys.stdin:\n    json.loads(line); n += 1\n"
        "print(n)\n";
    for (const char* flags : {"-j", "-j -C"}) {
        SCOPED_TRACE(flags);
        // The status of a pipeline is that of its last command, here the reader. The program's own
        // status is not seen, and its messages are dropped so that they cannot mix with the count.
        const shell_result r =
            shell("cd " + dir.path + " && " TUNELISK_BINARY " " + flags + " --" + names +
                  " 2>/dev/null | /usr/bin/python3 -c " + test::shell_quote(reader));
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(std::to_string(files.size()) + "\n", r.out);
    }
}

// The value comes back as raw JSON text: expected strings carry their quotes, and a missing length
// is the word null.
std::string field(const std::string& line, const std::string& key) {
    return test::json_field(line, key);
}

// lame -t writes no encoder header: the iTunSMPB item is the only source of the gapless length.
TEST(Id3v2Cli, ItunSmpbGivesTheGaplessLength) {
    test::temp_dir dir;
    const shell_result made = shell(
        "cd " + dir.path +
        " && sox -n -r 44100 -c 2 tone.wav synth 2.5 sine 440 && lame --quiet -t -b 128 tone.wav "
        "tone.mp3 && soxi -s tone.wav && ffprobe -v error -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 tone.mp3");
    ASSERT_EQ(0, made.status) << made.out << "sox, lame and ffprobe are needed";
    long long samples = 0;
    long long packets = 0;
    // The order follows the chain above: soxi prints the sample count first, then ffprobe the
    // packet count. A tool's message ahead of them would make the scan fail here.
    ASSERT_EQ(2, std::sscanf(made.out.c_str(), "%lld %lld", &samples, &packets)) << made.out;
    ASSERT_EQ(110250, samples);  // 2.5 s at 44100 Hz
    // An MPEG-1 Layer III frame decodes to 1152 samples. Delay, source samples and padding must
    // add up to this total for the item to agree with the stream.
    const long long walked = packets * 1152;
    const long long delay = 576;  // lame's
    struct smpb_case {
        const char* name;
        long long padding;
        const char* tlen;
    };
    // The second case breaks both items: its padding makes the sum walked + 1, and its TLEN of
    // 4000 ms is far from the 2.5 s tone.
    const smpb_case cases[] = {{"agrees", walked - delay - samples, "2500"},
                               {"one sample more", walked - delay - samples + 1, "4000"}};
    for (const smpb_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item is text with hexadecimal fields: 576 is written as 00000240 and 110250 as
        // 000000000001AEAA. With the spaces it takes 53 characters and the final zero.
        char smpb[96];
        (void)std::snprintf(smpb, sizeof smpb, " 00000000 %08llX %08llX %016llX 00000000", delay,
                            c.padding, samples);
        // Each round starts from a new copy of the untagged tone.mp3, because both cases share one
        // folder and the first one's tag must not reach the second.
        const std::string script =
            "from mutagen.id3 import ID3, COMM, TLEN; import shutil; "
            "shutil.copyfile('tone.mp3', 's.mp3'); t = ID3(); "
            "t.add(COMM(encoding=0, lang='eng', desc='iTunSMPB', text='" +
            std::string(smpb) + "')); t.add(TLEN(encoding=0, text='" + c.tlen +
            "')); t.save('s.mp3', v2_version=3)";
        ASSERT_EQ(0,
                  shell("cd " + dir.path + " && /usr/bin/python3 -c " + test::shell_quote(script))
                      .status);
        test::run_options o;
        o.dir = dir.path;
        const std::string sampled = test::run_tunelisk({"-j", "--", "s.mp3"}, o).out;
        const std::string full = test::run_tunelisk({"-j", "-F", "--", "s.mp3"}, o).out;
        const test::run_result check = test::run_tunelisk({"-C", "--", "s.mp3"}, o);
        // Without a walk the item is taken as it is.
        EXPECT_EQ(std::to_string(samples), field(sampled, "gapless_samples"));
        EXPECT_EQ("\"itunsmpb\"", field(sampled, "gapless_source"));
        EXPECT_EQ("2500", field(sampled, "duration_ms"));  // 110250 / 44.1
        EXPECT_EQ(0, check.status);
        if (c.padding == walked - delay - samples) {
            EXPECT_EQ(std::to_string(samples), field(full, "gapless_samples"));
            EXPECT_EQ("2500", field(full, "duration_ms"));
            EXPECT_EQ("[]", field(full, "header_mismatch"));
            EXPECT_EQ("s.mp3: ok\n", check.out);
            continue;
        }
        // The full walk contradicts the item, so its length is withdrawn altogether, although the
        // sampled run above still reported it.
        EXPECT_EQ("null", field(full, "gapless_samples"));
        EXPECT_EQ("null", field(full, "gapless_source"));
        // With a LAME extension, it gives the length and the item is only compared.
        const std::string lame_script =
            "from mutagen.id3 import ID3; t = ID3('s.mp3'); t.save('lame.mp3', v2_version=3)";
        // Without -t, lame writes its encoder header. The script then carries the tag of s.mp3
        // over, so this file holds the same wrong item beside a right header.
        ASSERT_EQ(0, shell("cd " + dir.path + " && lame --quiet -b 128 tone.wav lame.mp3 && " +
                           "/usr/bin/python3 -c " + test::shell_quote(lame_script))
                         .status);
        const std::string lame = test::run_tunelisk({"-j", "-F", "--", "lame.mp3"}, o).out;
        EXPECT_EQ(std::to_string(samples), field(lame, "gapless_samples"));
        EXPECT_EQ("\"lame\"", field(lame, "gapless_source"));
        EXPECT_NE(std::string::npos, field(lame, "header_mismatch").find("itunsmpb_samples"));
        EXPECT_EQ("[{\"field\":\"itunsmpb_samples\",\"header\":" + std::to_string(walked + 1) +
                      ",\"stream\":" + std::to_string(walked) + "}]",
                  field(full, "header_mismatch"));
        // The walk's length, packets x 1152 / 44100 s, half up.
        const long long ms = (walked * 2000 + 44100) / 88200;
        // With 97 packets, for example, the walk gives 111744 samples against the item's 111745,
        // and 2533.9 ms, shown as 2534. Both faults are repairable, so the status checked above is
        // 0 here as well.
        EXPECT_EQ("s.mp3: repairable\n  the iTunSMPB item counts " + std::to_string(walked + 1) +
                      " samples, the stream holds " + std::to_string(walked) +
                      "\n  the ID3v2 length item says 4000 ms, the stream " + std::to_string(ms) +
                      " ms\n",
                  check.out);
    }
}

}  // namespace
}  // namespace tunelisk
