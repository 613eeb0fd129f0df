/*
 * Builds ID3v2 tags byte by byte and checks which fields read_id3v2_tag takes from them, then
 * checks which v1 fields find_shadows reports as differing from the v2 ones. The helpers nest:
 * latin1 or concat makes a frame's data, frame puts an identifier and size before it, tag wraps
 * the frames in a ten-byte header, and read passes the result to the reader. A test can therefore
 * bend one layer, such as a size, a flag or an encoding byte, and leave the others well formed.
 * Many cases sit in tables and run under SCOPED_TRACE, so that a failure names its row.
 */
#include "tag/id3v2_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixtures.h"

namespace tunelisk {
namespace {

using test::bytes;

// Adds no terminator; a test that needs a NUL between two texts puts in {0} itself.
bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

// Writes the highest byte first, with eight bits of the number in each byte, or seven when
// syncsafe so that the top bit stays clear. The number 200 becomes 00 00 00 C8 plain and 00 00 01
// 48 syncsafe, since 200 = 1 * 128 + 72.
void put_size(bytes& out, uint32_t n, int syncsafe, int count = 4) {
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(syncsafe ? n >> (7 * i) & 0x7F : n >> (8 * i) & 0xFF));
    }
}

// A frame of a 2.3 (plain sizes) or 2.4 (syncsafe sizes) tag; flags the second flag byte.
bytes frame(const char* id, const bytes& data, int version = 3, uint8_t flags = 0,
            int syncsafe = -1) {
    bytes out = text(id);
    // A 2.2 header is six bytes, a three-letter identifier and a three-byte size, so flags and
    // syncsafe have no effect here.
    if (version == 2) {
        put_size(out, static_cast<uint32_t>(data.size()), 0, 3);
    } else {
        // With -1 the version picks the kind of size; 0 or 1 forces it, which lets a test build a
        // 2.4 frame with a plain size.
        put_size(out, static_cast<uint32_t>(data.size()), syncsafe < 0 ? version == 4 : syncsafe);
        out.push_back(0);
        out.push_back(flags);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A text frame's data: encoding byte 0 (Latin-1) or 3 (UTF-8), then the text.
bytes latin1(const std::string& s) {
    return test::concat({{0}, text(s)});
}

// The size in the tag header is syncsafe in every version, unlike the frame sizes, and counts the
// body without these ten header bytes.
bytes tag(int version, const bytes& body, uint8_t flags = 0) {
    bytes out = text("ID3");
    out.push_back(static_cast<uint8_t>(version));
    out.push_back(0);
    out.push_back(flags);
    put_size(out, static_cast<uint32_t>(body.size()), 1);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The bytes come by value, so the reader works on a copy and the caller's tag stays as built.
int read(bytes b, id3v2_fields& f) {
    return read_id3v2_tag(b.data(), static_cast<int64_t>(b.size()), f);
}

// Besides the plain fields this fixes what happens to duplicates and to packed values: the second
// TIT2 must not replace the first, "3/12" gives track 3, "(17)" gives the genre's name, and the
// Latin-1 byte E9 comes out as the UTF-8 pair C3 A9.
TEST(Id3v2Tag, ReadsEachFieldOfA23Tag) {
    const bytes body = test::concat({
        frame("TIT2", latin1("Caf\xE9")), frame("TPE1", latin1("Artist")),
        frame("TALB", latin1("Album")), frame("TYER", latin1("1999")),
        frame("TRCK", latin1("3/12")), frame("TCON", latin1("(17)")),
        // A described comment comes first; the one without a description is the comment.
        frame("COMM", test::concat({{0}, text("eng"), text("note"), {0}, text("not this")})),
        frame("COMM", test::concat({{0}, text("eng"), {0}, text("Hello")})),
        frame("TLEN", latin1("215000")),
        frame("TXXX", test::concat({{0}, text("replaygain_track_gain"), {0}, text("-6.20 dB")})),
        frame("TXXX", test::concat({{0}, text("MP3GAIN_UNDO"), {0}, text("+004,+004,N")})),
        frame("TIT2", latin1("Second title")), bytes(20, 0),  // padding
    });
    id3v2_fields f{};
    ASSERT_EQ(1, read(tag(3, body), f));
    EXPECT_STREQ("Caf\xC3\xA9", f.title);
    EXPECT_STREQ("Artist", f.artist);
    EXPECT_STREQ("Album", f.album);
    EXPECT_STREQ("1999", f.year);
    EXPECT_EQ(3, f.track);
    EXPECT_STREQ("Rock", f.genre);
    EXPECT_STREQ("Hello", f.comment);
    EXPECT_EQ(215000, f.length_ms);
    EXPECT_STREQ("-6.20 dB", f.replaygain_track);
    EXPECT_STREQ("+004,+004,N", f.mp3gain_undo);
    // A TXXX frame sets just the field that its description names, so the track gain above must
    // not mark the album gain as present.
    EXPECT_EQ(0u, f.present & id3v2_replaygain_album);
    EXPECT_EQ(0u, f.present & id3v2_itunsmpb);
}

// The first data byte names the encoding: 0 Latin-1, 1 UTF-16 with a byte order mark, 2 big-endian
// UTF-16 without one, 3 UTF-8. In the surrogate rows D834 DD1E joins to 10000 + (34 << 10) + 11E =
// 1D11E, all in hex. A lone surrogate or a broken UTF-8 sequence becomes U+FFFD, the bytes EF BF
// BD, and half a UTF-16 unit at the end is dropped.
TEST(Id3v2Tag, DecodesTheFourEncodings) {
    struct encoding_case {
        const char* name;
        bytes data;
        const char* title;
    };
    // U+00E9, then U+1D11E (a surrogate pair in UTF-16); a second value after the NUL.
    const encoding_case cases[] = {
        {"latin-1", {0, 'a', 0xE9, 0, 'b'}, "a\xC3\xA9"},
        {"utf-16 le bom",
         {1, 0xFF, 0xFE, 'a', 0, 0xE9, 0, 0x34, 0xD8, 0x1E, 0xDD, 0, 0, 'b', 0},
         "a\xC3\xA9\xF0\x9D\x84\x9E"},
        {"utf-16 be bom", {1, 0xFE, 0xFF, 0, 'a', 0, 0xE9}, "a\xC3\xA9"},
        {"utf-16be", {2, 0, 'a', 0, 0xE9, 0xD8, 0x34, 0xDD, 0x1E}, "a\xC3\xA9\xF0\x9D\x84\x9E"},
        {"lone surrogate",
         {2, 0xD8, 0x34, 0, 'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"utf-8", {3, 'a', 0xC3, 0xA9, 0, 'b'}, "a\xC3\xA9"},
        {"bad utf-8", {3, 'a', 0xC3}, "a\xEF\xBF\xBD"},
        {"odd byte at the end", {2, 0, 'a', 0}, "a"},
    };
    for (const encoding_case& c : cases) {
        SCOPED_TRACE(c.name);
        id3v2_fields f{};
        // Encodings 2 and 3 are defined only from 2.4 on, hence version 4 for the frame and the
        // tag.
        ASSERT_EQ(1, read(tag(4, frame("TIT2", c.data, 4)), f));
        EXPECT_STREQ(c.title, f.title);
    }
}

// TDRC wins although TYER stands before it, so rank decides and not position, and only the year of
// the date is kept. Genre 17 is found bare or in parentheses, 200 lies past the table and stays as
// written, and a doubled parenthesis stands for one literal one. A track is the number before the
// slash, blanks allowed, so " 12 /20" gives 12.
TEST(Id3v2Tag, ReadsTheYearTrackAndGenreForms) {
    struct form_case {
        const char* name;
        bytes frames;
        const char* year;
        int64_t track;  // -1: absent
        const char* genre;
    };
    const form_case cases[] = {
        {"recording time outranks the year",
         test::concat({frame("TYER", latin1("1990"), 4), frame("TDRC", latin1("2004-05-06"), 4),
                       frame("TRCK", latin1("7"), 4), frame("TCON", latin1("17"), 4)}),
         "2004", 7, "Rock"},
        {"a name, a track that is no number",
         test::concat({frame("TCON", latin1("Shoegaze"), 4), frame("TRCK", latin1("A1"), 4)}), "",
         -1, "Shoegaze"},
        {"reserved words and a number past the table",
         test::concat({frame("TCON", latin1("(RX)"), 4)}), "", -1, "Remix"},
        {"number past the table", test::concat({frame("TCON", latin1("(200)"), 4)}), "", -1,
         "(200)"},
        {"escaped parenthesis", test::concat({frame("TCON", latin1("((Live)"), 4)}), "", -1,
         "(Live)"},
        {"first of several values",
         test::concat(
             {frame("TCON", {3, '9', 0, 'P', 'o', 'p'}, 4), frame("TRCK", latin1(" 12 /20"), 4)}),
         "", 12, "Metal"},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.name);
        id3v2_fields f{};
        ASSERT_EQ(1, read(tag(4, c.frames), f));
        EXPECT_STREQ(c.year, f.year);
        // f.track counts only when its present bit is set, so a row with -1 tests the bit and not
        // the number left in the field.
        EXPECT_EQ(c.track, (f.present & id3v2_track) ? f.track : -1);
        EXPECT_STREQ(c.genre, f.genre);
    }
}

// The version goes to both frame and tag, and the two must agree: the reader learns from the tag
// header that the frame headers are six bytes long, not ten.
TEST(Id3v2Tag, Reads22Frames) {
    const bytes body =
        test::concat({frame("TT2", latin1("Old"), 2), frame("TP1", latin1("Ar"), 2),
                      frame("TYE", latin1("1998"), 2),
                      frame("COM", test::concat({{0}, text("eng"), {0}, text("c")}), 2)});
    id3v2_fields f{};
    ASSERT_EQ(1, read(tag(2, body), f));
    EXPECT_STREQ("Old", f.title);
    EXPECT_STREQ("Ar", f.artist);
    EXPECT_STREQ("1998", f.year);
    EXPECT_STREQ("c", f.comment);
}

// FF then a byte of 111xxxxx or 00 gets a 00 put in after the FF.
bytes unsynchronised(const bytes& b) {
    bytes out;
    for (size_t i = 0; i < b.size(); ++i) {
        out.push_back(b[i]);
        // An FF at the very end gets its 00 too, or it could pair with whatever follows the tag.
        // For example 61 FF 00 62 becomes 61 FF 00 00 62.
        if (b[i] == 0xFF && (i + 1 == b.size() || b[i + 1] >= 0xE0 || b[i + 1] == 0)) {
            out.push_back(0);
        }
    }
    return out;
}

TEST(Id3v2Tag, UndoesUnsynchronisation) {
    // A title of ÿ (FF in Latin-1) before a NUL, and a frame size whose bytes hold FF: a 255-byte
    // artist. In 2.3 the sizes count the bytes before unsynchronisation.
    const bytes title = frame("TIT2", {0, 'a', 0xFF, 0, 'b'});
    // One encoding byte and 254 of FF make the size 00 00 00 FF, and the flag byte 00 after it
    // draws an extra 00 into the frame header itself. The reader has to undo the scheme before it
    // trusts any frame offset.
    const bytes artist = frame("TPE1", test::concat({{0}, bytes(254, 0xFF)}));
    const bytes album = frame("TALB", latin1("After"));
    id3v2_fields f{};
    ASSERT_EQ(1, read(tag(3, unsynchronised(test::concat({title, artist, album})), 0x80), f));
    EXPECT_STREQ("a\xC3\xBF", f.title);
    // Each FF is one Latin-1 character and takes two bytes in UTF-8, so 508 bytes are due; a 00
    // left in would end the string early.
    EXPECT_EQ(254u * 2, std::strlen(f.artist));
    EXPECT_STREQ("After", f.album);

    // 2.4: per frame, with the data length given; its size counts the unsynchronised bytes.
    const bytes data = unsynchronised({0, 'x', 0xFF, 0xE0, 'y'});
    bytes dli;
    put_size(dli, 5, 1);
    const bytes v24 = test::concat(
        {frame("TIT2", test::concat({dli, data}), 4, 0x03), frame("TALB", latin1("After"), 4)});
    // The tag's own flag byte is 0 here, so only the frame's flags, 02 for unsynchronisation and
    // 01 for the data length, tell the reader what to undo.
    ASSERT_EQ(1, read(tag(4, v24), f));
    EXPECT_STREQ("x\xC3\xBF\xC3\xA0y", f.title);
    EXPECT_STREQ("After", f.album);
}

TEST(Id3v2Tag, TakesThePlainSizesOf24TagsWhenTheirFramesChain) {
    // 200 bytes: as a syncsafe number 00 00 00 C8 would be read 72 and land mid-frame.
    const std::string long_title(199, 't');
    // The last argument, 0, forces plain sizes where version 4 would write syncsafe ones.
    const bytes plain = test::concat({frame("TIT2", latin1(long_title), 4, 0, 0),
                                      frame("TPE1", latin1("Artist"), 4, 0, 0),
                                      frame("TALB", latin1("Album"), 4, 0, 0)});
    id3v2_fields f{};
    ASSERT_EQ(1, read(tag(4, plain), f));
    EXPECT_EQ(long_title, f.title);
    EXPECT_STREQ("Artist", f.artist);
    EXPECT_STREQ("Album", f.album);
    // The same frames with syncsafe sizes read the same.
    const bytes safe =
        test::concat({frame("TIT2", latin1(long_title), 4), frame("TPE1", latin1("Artist"), 4),
                      frame("TALB", latin1("Album"), 4), bytes(30, 0)});
    // Here the first size is 00 00 01 48. As a plain number that is 328, past the end of the
    // 273-byte body, so only the syncsafe reading leads to the next frame.
    ASSERT_EQ(1, read(tag(4, safe), f));
    EXPECT_EQ(long_title, f.title);
    EXPECT_STREQ("Album", f.album);
}

TEST(Id3v2Tag, StepsOverExtendedHeadersAndFramesItCannotRead) {
    // 2.3: a 6-byte extended header after its own size; 2.4: a size that counts itself.
    const bytes ext23 = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    const bytes ext24 = {0, 0, 0, 6, 1, 0};
    // Encrypted and compressed frames are stepped over by their size, with no title taken from
    // them. A grouped frame stays readable: its data starts with one extra byte, here 'g', which
    // has to be skipped before the encoding byte.
    const bytes rest3 =
        test::concat({frame("TIT2", latin1("Secret"), 3, 0x40),  // encrypted
                      frame("TIT2", latin1("Packed"), 3, 0x80),  // compressed
                      frame("TPE1", test::concat({{'g'}, latin1("Grouped")}), 3, 0x20),
                      frame("TALB", latin1("Album"))});
    id3v2_fields f{};
    // The 0x40 in the tag header announces the extended header; without it the reader would take
    // those bytes for the first frame.
    ASSERT_EQ(1, read(tag(3, test::concat({ext23, rest3}), 0x40), f));
    EXPECT_EQ(0u, f.present & id3v2_title);
    EXPECT_STREQ("Grouped", f.artist);
    EXPECT_STREQ("Album", f.album);
    // The flag bits moved between versions: encryption is 0x04 and compression 0x08 in 2.4,
    // against 0x40 and 0x80 in 2.3.
    const bytes rest4 =
        test::concat({frame("TIT2", latin1("Secret"), 4, 0x04),
                      frame("TIT2", latin1("Packed"), 4, 0x08), frame("TALB", latin1("Album"), 4)});
    ASSERT_EQ(1, read(tag(4, test::concat({ext24, rest4}), 0x40), f));
    EXPECT_EQ(0u, f.present & id3v2_title);
    EXPECT_STREQ("Album", f.album);
}

TEST(Id3v2Tag, ReadsTheGaplessComment) {
    const std::string smpb = " 00000000 00000210 000004C8 0000000000142F18 00000000 00000000";
    id3v2_fields f{};
    ASSERT_EQ(
        1, read(tag(3, frame("COMM",
                             test::concat({{0}, text("eng"), text("iTunSMPB"), {0}, text(smpb)}))),
                f));
    ASSERT_NE(0u, f.present & id3v2_itunsmpb);
    // The second hex word is the delay, 528 samples, and the third the padding, 1224; the first is
    // not checked here.
    EXPECT_EQ(0x210, f.itunsmpb_delay);
    EXPECT_EQ(0x4C8, f.itunsmpb_padding);
    EXPECT_EQ(0x142F18, f.itunsmpb_samples);  // 1,323,800
    // A comment described as iTunSMPB fills its own item and must not show up as the file's
    // comment.
    EXPECT_EQ(0u, f.present & id3v2_comment);
    // Not four hex words, or counts past 2^40 samples, which would overflow the times: no item.
    struct smpb_case {
        const char* text;
        int kept;
    };
    // The G in the first row is no hex digit. 10000000000 in hex is 2^40 exactly and is refused,
    // while FFFFFFFFFF, one less, is kept. Words shorter than eight digits are accepted, as the
    // last row shows.
    const smpb_case limits[] = {{" 00000000 0000021G 1 2", 0},
                                {" 00000000 0 0 10000000000", 0},
                                {" 00000000 0 0 FFFFFFFFFF", 1}};
    for (const smpb_case& c : limits) {
        SCOPED_TRACE(c.text);
        const bytes data = test::concat({{0}, text("eng"), text("iTunSMPB"), {0}, text(c.text)});
        // f still holds the item from the read above, so the first row passes only if a new read
        // clears what an earlier tag left.
        ASSERT_EQ(1, read(tag(3, frame("COMM", data)), f));
        EXPECT_EQ(c.kept != 0, (f.present & id3v2_itunsmpb) != 0);
    }
}

TEST(Id3v2Tag, HostileTagsAreReadWithinTheirBytes) {
    bytes claims_more = tag(3, frame("TIT2", latin1("Cut")));
    // Byte 9 is the lowest byte of the tag's size. It goes from 14 to 24, which is below 128 and
    // so still a valid syncsafe byte.
    claims_more[9] += 10;  // the tag says ten bytes more than there are
    // The index below is the ten-byte tag header, the first frame's ten-byte header and five data
    // bytes, then the second frame's four-letter identifier: byte 29, the top byte of its size.
    // The album before it must survive the bad frame.
    bytes huge = tag(3, test::concat({frame("TALB", latin1("Kept")), frame("TIT2", latin1("x"))}));
    // The second frame claims 2^31 bytes.
    huge[10 + 10 + 5 + 4] = 0x80;
    bytes zero_frames;
    // An empty frame is a header alone, so the reader has to move on by ten bytes even when the
    // size is 0. The album after the last one shows that it got through them all.
    for (int i = 0; i < 10000; ++i) {
        test::append(zero_frames, frame("TPE1", {}));
    }
    test::append(zero_frames, frame("TALB", latin1("Last")));
    struct hostile_case {
        const char* name;
        bytes tag;
        // What the reader returns. A tag with a bad frame can still be readable and keep the
        // fields found before it.
        int readable;
        const char* album;
    };
    const hostile_case cases[] = {
        {"size past the bytes", claims_more, 0, ""},
        {"frame of 2^31 bytes", huge, 1, "Kept"},
        {"unsynchronisation at the end", tag(3, {'T', 'A', 'L', 'B', 0xFF}, 0x80), 1, ""},
        {"10,000 empty frames", tag(3, zero_frames), 1, "Last"},
        {"version 5",
         [] {
             bytes b = tag(3, frame("TALB", latin1("No")));
             // Byte 3 is the major version. The size and the frame stay well formed, so the
             // version alone makes this tag unreadable.
             b[3] = 5;
             return b;
         }(),
         0, ""},
        {"header only", text("ID3\x03"), 0, ""},
        {"2.2 compression", tag(2, frame("TAL", latin1("No"), 2), 0x40), 0, ""},
        {"extended header past the end", tag(3, {0x7F, 0, 0, 0}, 0x40), 0, ""},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that the sanitizer sees any read past it.
        auto* b = new uint8_t[c.tag.size()];
        std::memcpy(b, c.tag.data(), c.tag.size());
        id3v2_fields f{};
        EXPECT_EQ(c.readable, read_id3v2_tag(b, static_cast<int64_t>(c.tag.size()), f));
        // Expected in every row, also where the return value is 0: read and readable are separate
        // facts.
        EXPECT_EQ(1, f.read);
        EXPECT_STREQ(c.album, f.album);
        delete[] b;
    }
}

TEST(Id3v2Tag, LongTextsAreCutAtACharacter) {
    std::string title;
    // This makes twice as many bytes as id3v2_text_bytes, so the cut falls inside the text.
    for (int i = 0; i < id3v2_text_bytes; ++i) {
        title += "\xC3\xA9";
    }
    id3v2_fields f{};
    ASSERT_EQ(1, read(tag(4, frame("TIT2", test::concat({{3}, text(title)}), 4)), f));
    const size_t n = std::strlen(f.title);
    // One byte goes to the NUL, which leaves an odd number for two-byte characters when the limit
    // is even. With a limit of 8, seven bytes are free, three characters fill six, and the seventh
    // stays unused rather than hold half a character.
    EXPECT_EQ(static_cast<size_t>(id3v2_text_bytes - 2), n);  // whole characters that fit
    EXPECT_EQ(0, title.compare(0, n, f.title));
}

tag_v1 v1_tag(const char* title, uint8_t track = 0, uint8_t genre = 255) {
    tag_v1 t{};
    // strncpy fills the rest of the field with NULs, but writes none when the title takes up all
    // tag_text_bytes, as in a full v1 field.
    std::strncpy(t.title, title, tag_text_bytes);
    t.track = track;
    t.genre = genre;
    return t;
}

// A field is reported when the v2 tag has it and the v1 tag shows something else than v2 would
// after being cut and converted to fit. Forty L's therefore match thirty, and a euro sign matches
// no Latin-1 text, not even "?". A field absent from v2 is not reported, while an empty v1 field
// against a v2 text is.
TEST(Id3v2Shadows, ComparesWhatTheV1TagCanShow) {
    struct shadow_case {
        const char* name;
        tag_v1 v1;
        // These bits choose the fields that take part; the row's other v2 values are placeholders.
        uint32_t present;
        const char* v2_title;
        int64_t v2_track;
        const char* v2_genre;
        const char* v2_comment;
        const char* shadows;  // the names, joined by spaces
    };
    // The table keeps a pointer into this string, so it has to outlive the cases.
    const std::string long_title(40, 'L');
    const shadow_case cases[] = {
        {"same title", v1_tag("Song"), id3v2_title, "Song", 0, "", "", ""},
        {"v1 padded with spaces", v1_tag("Song   "), id3v2_title, "Song", 0, "", "", ""},
        {"different title", v1_tag("Song"), id3v2_title, "Other", 0, "", "", "title"},
        {"cut to 30 bytes", v1_tag(long_title.substr(0, 30).c_str()), id3v2_title,
         long_title.c_str(), 0, "", "", ""},
        {"Latin-1 both ways", v1_tag("Caf\xE9"), id3v2_title, "Caf\xC3\xA9", 0, "", "", ""},
        {"beyond Latin-1", v1_tag("Caf?"), id3v2_title, "Caf\xE2\x82\xAC", 0, "", "", "title"},
        {"empty v1 field", v1_tag(""), id3v2_title, "Song", 0, "", "", "title"},
        {"absent v2 field", v1_tag("Song"), 0, "", 0, "", "", ""},
        {"same track and genre", v1_tag("", 3, 17), id3v2_track | id3v2_genre, "", 3, "Rock", "",
         ""},
        {"v1.0 against a track", v1_tag("", 0, 17), id3v2_track | id3v2_genre, "", 3, "Rock", "",
         "track"},
        {"genre 255 against a genre", v1_tag("", 3, 255), id3v2_track | id3v2_genre, "", 3, "Rock",
         "", "genre"},
        {"a v1.1 comment holds 28 bytes",
         [] {
             // Track 1 makes this a v1.1 tag, where the track takes the comment's last two bytes.
             // The v2 comment is thus compared without its final "xx".
             tag_v1 t = v1_tag("", 1);
             std::memcpy(t.comment, "0123456789012345678901234567", 28);
             return t;
         }(),
         id3v2_comment, "", 0, "", "0123456789012345678901234567xx", ""},
    };
    for (const shadow_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The v2 side is filled in by hand, so these rows test the comparison apart from the
        // parsing above.
        id3v2_fields v2{};
        v2.read = v2.readable = 1;
        v2.present = c.present;
        std::strcpy(v2.title, c.v2_title);
        v2.track = c.v2_track;
        std::strcpy(v2.genre, c.v2_genre);
        std::strcpy(v2.comment, c.v2_comment);
        shadow_field found[shadow_field_count];
        const int n = find_shadows(c.v1, v2, found);
        std::string names;
        for (int i = 0; i < n; ++i) {
            names += (i ? " " : "") + std::string(shadow_field_name(found[i]));
        }
        // No row expects more than one name, so the order in which several would be reported is
        // not fixed here.
        EXPECT_EQ(c.shadows, names);
    }
}

}  // namespace
}  // namespace tunelisk
