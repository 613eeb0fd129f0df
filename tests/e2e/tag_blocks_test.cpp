// APEv2 tags in front and a TAG+ block before the ID3 v1 tag, added at test time to real files:
// the audio must read as it does without them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_field.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;

void put_le32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// An APEv2 tag with a header, one text item and a footer, as a tagger writes it at the start; its
// size field counts the item and the footer.
bytes ape_front_tag(const std::string& key, const std::string& value) {
    bytes item(8, 0);
    put_le32(item, 0, static_cast<uint32_t>(value.size()));
    item = concat({item, test::text_bytes(key), bytes{0}, test::text_bytes(value)});
    bytes footer = test::text_bytes("APETAGEX");
    footer.resize(32, 0);
    put_le32(footer, 8, 2000);
    put_le32(footer, 12, static_cast<uint32_t>(item.size() + 32));
    put_le32(footer, 16, 1);
    put_le32(footer, 20, 0x80000000u);  // a header precedes the items
    bytes header = footer;
    put_le32(header, 20, 0xA0000000u);  // and this is it
    return concat({header, item, footer});
}

// "TAG+", then the longer title, artist and album, a speed, a genre and two times.
bytes tag_plus_block() {
    bytes b = concat({test::text_bytes("TAG+"), test::text_bytes("A title longer than thirty")});
    b.resize(227, 0);
    return b;
}

bytes inserted(const bytes& content, size_t at, const bytes& part) {
    bytes out(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(at));
    test::append(out, part);
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(at), content.end());
    return out;
}

std::string field(const std::string& line, const std::string& key) {
    return test::json_field(line, key);
}

struct run_in {
    std::string out;
    int status;
};

// Run in the file's folder under a relative name, so that reports of two files compare whole.
run_in run_at(const test::temp_dir& dir, std::vector<std::string> args) {
    args.emplace_back("song.mp3");
    const test::run_result r = test::run_tunelisk(args, {.dir = dir.path});
    return {r.out, r.status};
}

TEST(TagBlocks, AudioReadsAsWithoutTheBlocks) {
    struct base_file {
        const char* name;
        size_t id3v2_bytes;  // from tests/data/README.md
    };
    // LAME CBR with a music CRC; MPEG-2 with frame CRCs; ABR behind a large ID3v2 tag.
    const base_file bases[] = {
        {"mpeg1_cbr128_stereo_v11.mp3", 0},
        {"mpeg2_cbr64_mono_crc_v10.mp3", 0},
        {"id3v2_picture_abr160.mp3", 123031},
    };
    const bytes ape = ape_front_tag("Title", "Written in front");
    const std::string ape_size = std::to_string(ape.size());
    const bytes plus = tag_plus_block();
    // Keys that say what the audio is, which no tag around it may change.
    const char* same_keys[] = {
        "frames",       "corrupt_frames",     "samples",         "duration_ms", "bitrates",
        "bitrate_mode", "leading_junk_bytes", "header_mismatch", "ok",          "problems",
        "crc_frames",   "music_crc_ok",       "audio_xxh128"};
    test::temp_dir all;
    std::vector<std::string> names;
    for (const base_file& b : bases) {
        SCOPED_TRACE(b.name);
        const bytes content = test::read_file(test::source_path("tests/data/") + b.name);
        ASSERT_TRUE(test::has_tag_block(content));
        const size_t v1_at = content.size() - 128;
        struct variant {
            const char* name;
            bytes content;
            int64_t front;  // APEv2 bytes before the frames
            const char* tag_plus;
        };
        const variant variants[] = {
            {"APE in front", inserted(content, b.id3v2_bytes, ape),
             static_cast<int64_t>(ape.size()), "0"},
            {"APE before everything", inserted(content, 0, ape), static_cast<int64_t>(ape.size()),
             "0"},
            {"TAG+ before the v1 tag", inserted(content, v1_at, plus), 0, "227"},
            {"APE in front and TAG+", inserted(inserted(content, v1_at, plus), 0, ape),
             static_cast<int64_t>(ape.size()), "227"},
        };
        test::temp_dir plain;
        test::write_file(plain.file("song.mp3"), content);
        const run_in text = run_at(plain, {"-x", "-F"});
        const run_in checked = run_at(plain, {"-C"});
        ASSERT_EQ(0, checked.status) << checked.out;
        const std::string json = run_at(plain, {"-j", "-C"}).out;
        for (const variant& v : variants) {
            SCOPED_TRACE(v.name);
            test::temp_dir dir;
            test::write_file(dir.file("song.mp3"), v.content);
            EXPECT_EQ(text.out, run_at(dir, {"-x", "-F"}).out);
            const run_in c = run_at(dir, {"-C"});
            EXPECT_EQ(checked.out, c.out);
            EXPECT_EQ(0, c.status);
            const std::string line = run_at(dir, {"-j", "-C"}).out;
            for (const char* key : same_keys) {
                EXPECT_EQ(field(json, key), field(line, key)) << key;
            }
            EXPECT_EQ(std::to_string(std::stoll(field(json, "stream_start")) + v.front),
                      field(line, "stream_start"));
            EXPECT_EQ(std::to_string(std::stoll(field(json, "audio_end")) + v.front),
                      field(line, "audio_end"));
            EXPECT_EQ(v.front != 0 ? ape_size : "null", field(line, "ape_bytes"));
            EXPECT_EQ(v.tag_plus, field(line, "tag_plus_bytes"));
            EXPECT_EQ(field(json, "id3v2"), field(line, "id3v2"));
            const std::string name = std::to_string(names.size()) + ".mp3";
            test::write_file(all.file(name), v.content);
            names.push_back(name);
        }
    }
    // The layout's sums as the JSON checker reads them, APEv2 bytes in front included.
    std::string command = "cd " + all.path + " && python3 " +
                          test::source_path("tests/e2e/json_check.py") + " " TUNELISK_BINARY;
    for (const std::string& n : names) {
        command += " " + n;
    }
    EXPECT_EQ(0, std::system(command.c_str()));  // NOLINT(cert-env33-c): the test's own checker
}

TEST(TagBlocks, EditsKeepTheTagPlusBlock) {
    const bytes content =
        concat({test::read_file(test::source_path("tests/data/mpeg1_cbr128_stereo_v11.mp3"))});
    const size_t v1_at = content.size() - 128;
    const bytes with_plus = inserted(content, v1_at, tag_plus_block());
    const bytes before_v1(with_plus.begin(), with_plus.end() - 128);
    test::temp_dir dir;
    const std::string path = dir.file("song.mp3");
    test::write_file(path, with_plus);

    ASSERT_EQ(0, test::run_tunelisk({"-t", "Retitled", path}).status);
    bytes now = test::read_file(path);
    ASSERT_EQ(with_plus.size(), now.size());
    EXPECT_EQ(before_v1, bytes(now.begin(), now.end() - 128));
    EXPECT_EQ(test::text_bytes("TAGRetitled"), bytes(now.end() - 128, now.end() - 117));
    EXPECT_EQ("227", field(test::run_tunelisk({"-j", path}).out, "tag_plus_bytes"));

    // The v1 tag alone goes; the TAG+ block stays where it was, now the file's last bytes.
    ASSERT_EQ(0, test::run_tunelisk({"-d", path}).status);
    EXPECT_EQ(before_v1, test::read_file(path));
}

// Blocks that only look like tags are bytes like any other: never read past, never a crash.
TEST(TagBlocks, HostileBlocksAreNoTags) {
    const bytes content =
        test::read_file(test::source_path("tests/data/mpeg1_cbr128_stereo_v11.mp3"));
    const bytes audio(content.begin(), content.end() - 128);
    const bytes v1(content.end() - 128, content.end());
    bytes past = ape_front_tag("Title", "x");
    put_le32(past, 12, 0x7FFFFFFFu);
    bytes no_header_flag = ape_front_tag("Title", "x");
    put_le32(no_header_flag, 20, 0x80000000u);
    bytes below_footer = ape_front_tag("Title", "x");
    const bytes ape = ape_front_tag("", "");
    put_le32(below_footer, 12, 8);
    struct hostile_case {
        const char* name;
        bytes content;
        int64_t junk;  // bytes before the first frame
        const char* tag_plus;
    };
    const hostile_case cases[] = {
        {"APE size past the file", concat({past, audio, v1}), static_cast<int64_t>(past.size()),
         "0"},
        {"APE header flag missing", concat({no_header_flag, audio, v1}),
         static_cast<int64_t>(no_header_flag.size()), "0"},
        {"APE size below its footer", concat({below_footer, audio, v1}),
         static_cast<int64_t>(below_footer.size()), "0"},
        {"TAG+ without a v1 tag", concat({audio, tag_plus_block()}), 0, "0"},
        // 32 bytes whose size claims a footer after them: no audio, and no read past the end.
        {"only an APE header", bytes(ape.begin(), ape.begin() + 32), -1, "0"},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        test::write_file(dir.file("song.mp3"), c.content);
        const test::run_result r = test::run_tunelisk({"-j", "-C", dir.file("song.mp3")});
        ASSERT_LT(r.status, 128) << r.err;
        if (c.junk < 0) {
            EXPECT_EQ("null", field(r.out, "audio"));
        } else {
            EXPECT_EQ("null", field(r.out, "ape_bytes"));
            EXPECT_EQ(std::to_string(c.junk), field(r.out, "leading_junk_bytes"));
            EXPECT_EQ(c.tag_plus, field(r.out, "tag_plus_bytes"));
            EXPECT_EQ("false", field(r.out, "ok"));  // the bytes are reported, not hidden
        }
    }
}

}  // namespace
}  // namespace tunelisk
