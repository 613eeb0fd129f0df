#include "inspect/inspect_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "inspect/audio_bounds.h"
#include "support/fixtures.h"
#include "support/memory_file.h"

namespace tunelisk {
namespace {

using test::at_index;
using test::bytes;
using test::concat;
using test::frame_start;
using test::frames;
using test::header_spec;
using test::junk;
using test::memory_file;

TEST(Inspection, DepthNoneLooksAtNoFrame) {
    memory_file m(frames(10));
    inspect_file(m.file, {.depth = scan_depth::none, .rescan_on_vbr = 1});
    EXPECT_EQ(4170, m.file.audio_bytes);
    EXPECT_EQ(0, m.file.header_found);
    EXPECT_EQ(0, m.file.frame_count);
    EXPECT_EQ(255, m.file.tag.genre);
}

// The record says what was scanned, so that whoever reads it needs no settings: a sampled scan
// that met a varying bit rate goes on as a walk only when the run asks for the rescan.
TEST(Inspection, RecordSaysWhatWasScanned) {
    const bytes steady = frames(300);
    // The junk stretch shows whether a walk took place.
    const bytes varying = concat({frames(1000), junk(10), frames(1000, at_index(10))});
    const bytes text = test::text_bytes("no audio here");
    struct scanned_case {
        const char* name;
        const bytes* content;
        scan_depth depth;
        int rescan;
        scan_depth scanned;
    };
    const scanned_case cases[] = {
        {"none", &steady, scan_depth::none, 1, scan_depth::none},
        {"full", &steady, scan_depth::full, 0, scan_depth::full},
        {"sampled, constant, rescan", &steady, scan_depth::sampled, 1, scan_depth::sampled},
        {"sampled, variable, no rescan", &varying, scan_depth::sampled, 0, scan_depth::sampled},
        {"sampled, variable, rescan", &varying, scan_depth::sampled, 1, scan_depth::full},
        {"full, no stream", &text, scan_depth::full, 0, scan_depth::full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(*c.content);
        inspect_file(m.file, {.depth = c.depth, .rescan_on_vbr = c.rescan});
        EXPECT_EQ(c.scanned, m.file.scanned);
        EXPECT_EQ(c.scanned == scan_depth::full && c.content == &varying ? 1 : 0,
                  m.file.bad_frame_count);
    }
}

// An edit's depth: the stream start decides whether there is audio, as the sampled scan's start
// would, and nothing is counted or estimated.
TEST(Inspection, DepthStartOnlyFindsTheStream) {
    struct start_case {
        const char* name;
        bytes content;
        int header_found;
    };
    const start_case cases[] = {
        {"frames and a tag", concat({frames(300), test::tag_block("T")}), 1},
        {"varying rate", concat({frames(100), frames(100, at_index(10))}), 1},
        {"late start", concat({junk(5000), frames(20)}), 1},
        {"text and a tag", concat({test::text_bytes("no audio here"), test::tag_block("T")}), 0},
        {"three frames", frames(3), 0},  // a run needs four
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file start(c.content);
        inspect_file(start.file, {.depth = scan_depth::start, .rescan_on_vbr = 1});
        memory_file sampled(c.content);
        inspect_file(sampled.file, {.depth = scan_depth::sampled, .rescan_on_vbr = 1});
        EXPECT_EQ(c.header_found, start.file.header_found);
        EXPECT_EQ(sampled.file.header_found, start.file.header_found);
        EXPECT_EQ(sampled.file.tag_found, start.file.tag_found);
        EXPECT_EQ(sampled.file.audio_bytes, start.file.audio_bytes);
        EXPECT_EQ(scan_depth::start, start.file.scanned);
        EXPECT_EQ(0, start.file.frame_count);
        EXPECT_EQ(0, start.file.duration_s);
        EXPECT_EQ(0, start.file.is_vbr);
    }
}

void put_le32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// An APEv2 tag of item_bytes (never 0xFF) and a footer, with a header in front when asked; the
// footer's size counts the items and the footer, and flag bit 31 announces the header.
bytes ape_tag(size_t item_bytes, bool with_header, uint32_t size_delta = 0) {
    bytes footer = test::text_bytes("APETAGEX");
    footer.resize(32, 0);
    put_le32(footer, 8, 2000);
    put_le32(footer, 12, static_cast<uint32_t>(item_bytes + 32) + size_delta);
    put_le32(footer, 16, 1);
    put_le32(footer, 20, with_header ? 0x80000000u : 0);
    bytes header = footer;
    put_le32(header, 20, 0xA0000000u);  // bit 29: this is the header
    return concat({with_header ? header : bytes{}, junk(item_bytes, 'i'), footer});
}

// A Lyrics3 v2 block: "LYRICSBEGIN", fields, then six digits counting the bytes before them.
bytes lyrics3_block(size_t field_bytes, const char* digits = nullptr) {
    bytes b = concat({test::text_bytes("LYRICSBEGIN"), junk(field_bytes, 'l')});
    char size[8];
    std::snprintf(size, sizeof size, "%06zu", b.size());
    return concat({b, test::text_bytes(digits ? digits : size), test::text_bytes("LYRICS200")});
}

// An ID3v2.3 tag of body_bytes zeros; the footer flag adds 10 bytes after the body.
bytes id3v2_tag(uint32_t body_bytes, bool footer = false, uint32_t claimed = 0) {
    const uint32_t size = claimed != 0 ? claimed : body_bytes;
    bytes b = {'I',
               'D',
               '3',
               3,
               0,
               static_cast<uint8_t>(footer ? 0x10 : 0),
               static_cast<uint8_t>(size >> 21 & 0x7F),
               static_cast<uint8_t>(size >> 14 & 0x7F),
               static_cast<uint8_t>(size >> 7 & 0x7F),
               static_cast<uint8_t>(size & 0x7F)};
    b.resize(10 + body_bytes + (footer ? 10 : 0), 0);
    return b;
}

TEST(Trailers, AudioEndsBeforeApeAndLyricsBlocks) {
    struct trailer_case {
        const char* name;
        bytes content;
        int64_t audio_end;
        int64_t ape_bytes;
        int64_t lyrics3_bytes;
    };
    const bytes audio = frames(10);  // 4170 bytes
    const bytes tag = test::tag_block("Title");
    const trailer_case cases[] = {
        {"none", audio, 4170, 0, 0},
        {"APE footer only", concat({audio, ape_tag(100, false)}), 4170, 132, 0},
        {"APE with header, then ID3 v1", concat({audio, ape_tag(100, true), tag}), 4170, 164, 0},
        {"Lyrics3 then ID3 v1", concat({audio, lyrics3_block(40), tag}), 4170, 0, 66},
        {"APE then Lyrics3", concat({audio, ape_tag(64, true), lyrics3_block(40), tag}), 4170, 128,
         66},
        {"Lyrics3 then APE", concat({audio, lyrics3_block(40), ape_tag(64, false)}), 4170, 96, 66},
        // 4170 + 300 bytes: the claimed 4500 + 32 do not fit, so it is audio like any other.
        {"APE size past the start", concat({audio, ape_tag(268, false, 4500)}), 4470, 0, 0},
        {"APE size below its footer", concat({audio, ape_tag(0, false, 0xFFFFFFF0u)}), 4202, 0, 0},
        // 11 + 40 + 15 bytes that do not form a block
        {"Lyrics3 digits not decimal", concat({audio, lyrics3_block(40, "00005x")}), 4236, 0, 0},
        {"Lyrics3 size misses LYRICSBEGIN", concat({audio, lyrics3_block(40, "000050")}), 4236, 0,
         0},
        // The second APE tag is left as audio; only the first of each kind is a trailer.
        {"two APE tags", concat({audio, ape_tag(10, false), ape_tag(10, false)}), 4212, 42, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        inspect_file(m.file, {.depth = scan_depth::full, .rescan_on_vbr = 0});
        EXPECT_EQ(c.audio_end, m.file.audio_end);
        EXPECT_EQ(c.ape_bytes, m.file.ape_bytes);
        EXPECT_EQ(c.lyrics3_bytes, m.file.lyrics3_bytes);
        // Where the ID3 v1 tag lies does not move.
        const int64_t size = static_cast<int64_t>(c.content.size());
        EXPECT_EQ(m.file.tag_found ? size - 128 : size, m.file.audio_bytes);
    }
}

// The extended block some taggers put right before an ID3 v1 tag: "TAG+" and 223 bytes.
bytes tag_plus_block() {
    return concat({test::text_bytes("TAG+"), junk(223, ' ')});
}

TEST(Trailers, TagPlusOnlyRightBeforeAnId3v1Tag) {
    struct tag_plus_case {
        const char* name;
        bytes content;
        int64_t audio_end;
        int64_t tag_plus_bytes;
        int64_t ape_bytes;
        int64_t lyrics3_bytes;
        int64_t problems;  // the check's: the block's bytes as junk at the end
    };
    const bytes audio = frames(10);  // 4170 bytes
    const bytes tag = test::tag_block("Title");
    const bytes plus = tag_plus_block();
    const tag_plus_case cases[] = {
        {"before the ID3 v1 tag", concat({audio, plus, tag}), 4170, 227, 0, 0, 0},
        {"after APE and Lyrics3", concat({audio, ape_tag(64, true), lyrics3_block(40), plus, tag}),
         4170, 227, 128, 66, 0},
        {"no ID3 v1 tag after it", concat({audio, plus}), 4397, 0, 0, 0, 1},
        // The APE tag ends the audio; the TAG+ bytes before it are not looked at.
        {"APE between it and the v1 tag", concat({audio, plus, ape_tag(64, false), tag}), 4397, 0,
         96, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        inspect_file(m.file, {.depth = scan_depth::full, .check = 1});
        EXPECT_EQ(c.audio_end, m.file.audio_end);
        EXPECT_EQ(c.tag_plus_bytes, m.file.tag_plus_bytes);
        EXPECT_EQ(c.ape_bytes, m.file.ape_bytes);
        EXPECT_EQ(c.lyrics3_bytes, m.file.lyrics3_bytes);
        EXPECT_EQ(10, m.file.frame_count);
        EXPECT_EQ(c.problems, m.file.check.problems.count);
    }
}

TEST(Trailers, NeitherWalkedNorEstimatedAsAudio) {
    // 100 frames of 417 bytes, then an APE tag of 10000 bytes and an ID3 v1 tag.
    const bytes content = concat({frames(100), ape_tag(10000 - 64, true), test::tag_block("T")});
    memory_file full(content);
    inspect_file(full.file, {.depth = scan_depth::full, .rescan_on_vbr = 0});
    EXPECT_EQ(100, full.file.frame_count);
    EXPECT_EQ(0, full.file.bad_frame_count);
    EXPECT_EQ(1, full.file.tag_found);
    // The estimate counts 41700 / 417 = 100 frames, not (41700 + 10000) / 417 = 123.
    memory_file sampled(content);
    inspect_file(sampled.file, {.depth = scan_depth::sampled, .rescan_on_vbr = 0});
    EXPECT_EQ(100, sampled.file.frame_count);
    EXPECT_EQ(0, sampled.file.is_vbr);

    // A last frame of which 100 bytes lie before the APE tag is cut, though the tag's 464 bytes
    // would hold the rest of its 417.
    memory_file cut(concat({frames(10), frame_start({}, 100), ape_tag(400, false)}));
    inspect_file(cut.file, {.depth = scan_depth::full, .rescan_on_vbr = 0});
    EXPECT_EQ(10, cut.file.frame_count);
    EXPECT_EQ(1, cut.file.bad_frame_count);
}

// The check runs only when the request asks for it, and leaves its verdict beside the problems;
// the audio's hash only when asked for too.
TEST(InspectRequest, CheckGivesTheVerdict) {
    struct check_case {
        const char* name;
        bytes content;
        int check;
        int hash;
        check_verdict verdict;
        int64_t problems;
        int hashed;
    };
    const bytes cut = concat({frames(10), frame_start({}, 100)});
    const check_case cases[] = {
        {"not asked", cut, 0, 0, check_verdict::not_checked, 0, 0},
        {"clean", frames(10), 1, 0, check_verdict::ok, 0, 0},
        {"clean, hashed", frames(10), 1, 1, check_verdict::ok, 0, 1},
        {"last frame cut", cut, 1, 0, check_verdict::damaged, 1, 0},
        {"last frame cut, hashed", cut, 1, 1, check_verdict::damaged, 1, 1},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        inspect_file(m.file, {.depth = scan_depth::full, .check = c.check, .hash = c.hash});
        EXPECT_EQ(c.verdict, m.file.check.verdict);
        EXPECT_EQ(c.problems, m.file.check.problems.count);
        EXPECT_EQ(c.hashed, m.file.check.audio_hashed);
        EXPECT_EQ(scan_depth::full, m.file.scanned);
    }
}

TEST(Trailers, DepthNoneReadsNoTrailer) {
    memory_file m(concat({frames(10), ape_tag(100, false)}));
    inspect_file(m.file, {.depth = scan_depth::none, .rescan_on_vbr = 0});
    EXPECT_EQ(m.file.audio_bytes, m.file.audio_end);
}

TEST(LeadingTags, Id3v2TagsAreSteppedOver) {
    struct id3_case {
        const char* name;
        bytes front;
        int64_t from;
    };
    bytes bad_size = id3v2_tag(100);
    bad_size[7] = 0x80;
    bytes bad_version = id3v2_tag(100);
    bad_version[3] = 0xFF;
    const id3_case cases[] = {
        {"none", {}, 0},
        {"one tag", id3v2_tag(1000), 1010},
        {"with a footer", id3v2_tag(1000, true), 1020},
        {"two in a row", concat({id3v2_tag(200), id3v2_tag(300, true)}), 530},
        // 2^21 + 5 = 2097157 body bytes: each size byte carries 7 bits
        {"every size byte", id3v2_tag(2097157), 2097167},
        {"size byte with bit 7", bad_size, 0},
        {"version 0xFF", bad_version, 0},
        // claims 10^6 bytes, past the end of the audio: the second is not stepped over
        {"one then a liar", concat({id3v2_tag(200), id3v2_tag(20, false, 1000000)}), 210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(concat({c.front, frames(20)}));
        m.file.audio_bytes = static_cast<int64_t>(m.content.size());
        m.file.audio_end = m.file.audio_bytes;
        EXPECT_EQ(c.from, skip_front_tags(m.file));
        EXPECT_EQ(c.from, m.file.id3v2_bytes);
        EXPECT_EQ(c.from != 0 ? 3 : 0, m.file.id3v2_version);
    }
}

TEST(LeadingTags, ApeTagsAreSteppedOverWithId3v2Ones) {
    struct front_case {
        const char* name;
        bytes front;
        int64_t from;
        int64_t id3v2_bytes;
        int64_t ape_bytes;
    };
    const bytes ape = ape_tag(100, true);  // 32 + 100 + 32 bytes
    const bytes id3 = id3v2_tag(200);      // 210 bytes
    bytes many;
    for (int i = 0; i < 40; ++i) {
        test::append(many, ape_tag(0, true));
    }
    const front_case cases[] = {
        {"APE alone", ape, 164, 0, 164},
        {"ID3v2 then APE", concat({id3, ape}), 374, 210, 164},
        {"APE then ID3v2", concat({ape, id3}), 374, 210, 164},
        {"ID3v2, APE, ID3v2", concat({id3, ape, id3}), 584, 420, 164},
        // A footer's flags do not say header: not a tag in front.
        {"header flag missing", ape_tag(100, false), 0, 0, 0},
        {"size past the audio", ape_tag(100, true, 1000000), 0, 0, 0},
        {"size below its footer", ape_tag(0, true, 0xFFFFFFF0u), 0, 0, 0},
        {"after a liar", concat({id3v2_tag(20, false, 1000000), ape}), 0, 0, 0},
        // 40 tags of 64 bytes: the first 32 are stepped over, the rest left to the search.
        {"more than the bound", many, 2048, 0, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(concat({c.front, frames(20)}));
        m.file.audio_bytes = static_cast<int64_t>(m.content.size());
        m.file.audio_end = m.file.audio_bytes;
        EXPECT_EQ(c.from, skip_front_tags(m.file));
        EXPECT_EQ(c.from, m.file.front_tags_bytes);
        EXPECT_EQ(c.id3v2_bytes, m.file.id3v2_bytes);
        EXPECT_EQ(c.id3v2_bytes != 0 ? 3 : 0, m.file.id3v2_version);
        EXPECT_EQ(c.ape_bytes, m.file.ape_bytes);
    }
}

TEST(LeadingTags, AnApeTagInFrontIsNeitherJunkNorSearched) {
    // The tag's items hold a run of four MPEG-2 frames; the frames after it are MPEG-1.
    header_spec hidden;
    hidden.version_id = 0;
    bytes tag = ape_tag(5000, true);
    const bytes run = frames(4, hidden);
    std::copy(run.begin(), run.end(), tag.begin() + 100);
    memory_file m(concat({id3v2_tag(300), tag, frames(200), ape_tag(50, false)}));
    inspect_file(m.file, {.depth = scan_depth::full, .check = 1});
    EXPECT_EQ(310 + 5064, m.file.stream_start);
    EXPECT_EQ(1, m.file.header.version_id);
    EXPECT_EQ(200, m.file.frame_count);
    EXPECT_EQ(0, m.file.bad_frame_count);
    EXPECT_EQ(5064 + 82, m.file.ape_bytes);  // the one at the end as well
    EXPECT_EQ(0, m.file.check.problems.count);
}

TEST(LeadingTags, NoFrameIsLookedForInsideAnId3v2Tag) {
    // The tag's body holds a run of four MPEG-2 frames, as cover art may by chance.
    header_spec hidden;
    hidden.version_id = 0;
    bytes tag = id3v2_tag(5000);
    const bytes run = frames(4, hidden);
    std::copy(run.begin(), run.end(), tag.begin() + 100);
    for (scan_depth depth : {scan_depth::sampled, scan_depth::full}) {
        SCOPED_TRACE(static_cast<int>(depth));
        memory_file m(concat({tag, frames(200)}));
        inspect_file(m.file, {.depth = depth, .rescan_on_vbr = 0});
        EXPECT_EQ(1, m.file.header.version_id);
        EXPECT_EQ(200, m.file.frame_count);
        EXPECT_EQ(0, m.file.is_vbr);
    }
}

}  // namespace
}  // namespace tunelisk
