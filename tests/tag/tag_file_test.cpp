/*
 * Exercises reading, writing and removing the 128-byte tag at the end of a file. A test usually
 * calls load_tag, which fills the media_file record, then edits the tag in that record and calls
 * store_tag or remove_tag. The resulting bytes are compared with blocks that the tag_block fixture
 * builds. load_tag has to come first, because the later calls compare the file with what it saw.
 * Most tests work on a memory_file; those about errno, size limits and large offsets use real
 * files.
 */
#include "tag/tag_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include "core/byte_stream.h"
#include "support/fixtures.h"
#include "support/memory_file.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::junk;
using test::memory_file;
using test::tag_block;
using test::text_bytes;

// Reads up to the first zero, so bytes left behind a terminator in a tag buffer do not count.
std::string text(const char* field) {
    return std::string(field);
}

TEST(LoadTag, FindsTheMarkerOnlyInAWholeLastBlock) {
    bytes tag = tag_block("Abc");
    bytes lower = tag;
    lower[0] = 't';
    bytes mixed = tag;
    mixed[2] = 'g';
    struct marker_case {
        const char* name;
        bytes content;
        int found;
        int64_t audio_bytes;
    };
    // A block that does not qualify is counted as audio: 10 bytes and a block marked "tAG" give
    // 138. The marker must match in case and start exactly 128 bytes before the end.
    const marker_case cases[] = {
        {"empty file", {}, 0, 0},
        {"127 bytes starting with TAG", bytes(tag.begin(), tag.end() - 1), 0, 127},
        {"exactly a tag", tag, 1, 0},
        {"audio then a tag", concat({junk(1000, 0x55), tag}), 1, 1000},
        {"lower-case marker", concat({junk(10), lower}), 0, 138},
        {"mixed-case marker", concat({junk(10), mixed}), 0, 138},
        {"tag one byte before the end", concat({tag, junk(1)}), 0, 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        load_tag(m.file);
        EXPECT_EQ(c.found, m.file.tag_found);
        EXPECT_EQ(c.audio_bytes, m.file.audio_bytes);
        EXPECT_EQ(c.found ? "Abc" : "", text(m.file.tag.title));
        // Holds for found and missing tags alike: the fixture's default block has genre 255 and no
        // track, and a record without a tag starts the same way.
        EXPECT_EQ(255, m.file.tag.genre);
        EXPECT_EQ(0, m.file.tag.track);
    }
}

TEST(LoadTag, FieldsInTheirPlaces) {
    memory_file m(
        concat({junk(5), tag_block("Title", "Artist", "Album", "1999", "Comment", 0, 17)}));
    load_tag(m.file);
    EXPECT_EQ("Title", text(m.file.tag.title));
    EXPECT_EQ("Artist", text(m.file.tag.artist));
    EXPECT_EQ("Album", text(m.file.tag.album));
    EXPECT_EQ("1999", text(m.file.tag.year));
    EXPECT_EQ("Comment", text(m.file.tag.comment));
    EXPECT_EQ(0, m.file.tag.track);
    EXPECT_EQ(17, m.file.tag.genre);

    // Full-width fields: nothing is cut and the terminators hold.
    std::string thirty(30, 'x');
    // The year and comment are given longer than their 4 and 30 bytes, so this also shows that
    // reading stops at the width of each field and does not run into the next.
    memory_file full(tag_block(thirty, thirty, thirty, "12345", thirty + "yz", 0, 0));
    load_tag(full.file);
    EXPECT_EQ(thirty, text(full.file.tag.title));
    EXPECT_EQ(thirty, text(full.file.tag.album));
    EXPECT_EQ("1234", text(full.file.tag.year));
    EXPECT_EQ(thirty, text(full.file.tag.comment));
    // Genre 0 is a real genre and has to stay apart from 255, which means none.
    EXPECT_EQ(0, full.file.tag.genre);
}

TEST(LoadTag, TrackFromTheLastCommentBytes) {
    struct track_case {
        const char* name;
        uint8_t byte28;
        uint8_t byte29;
        int track;
        std::string comment;
    };
    // A zero in comment byte 28 makes byte 29 the track, even when that is 0. With anything else
    // in byte 28, a space included, both bytes are comment text: "hi", 26 spaces, 'x' and 0x05
    // fill all 30 places.
    const track_case cases[] = {
        {"v1.1 with track 7", 0, 7, 7, "hi"},
        {"v1.1 without a track", 0, 0, 0, "hi"},
        {"v1.0 ending in a control byte", 'x', 0x05, 0, "hi" + std::string(26, ' ') + "x\x05"},
        {"v1.0 ending in a space", ' ', 0xFF, 0, "hi" + std::string(27, ' ') + "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes block = tag_block("T", "", "", "", "hi");
        // The comment starts at offset 97 of the block, so its bytes 28 and 29 are at 125 and 126.
        block[125] = c.byte28;
        block[126] = c.byte29;
        memory_file m(block);
        load_tag(m.file);
        EXPECT_EQ(c.track, m.file.tag.track);
        EXPECT_EQ(c.comment, text(m.file.tag.comment));
        // The cast lets 0xFF compare equal where char is signed and the buffer holds -1.
        EXPECT_EQ(static_cast<char>(c.byte29), m.file.tag.comment[29]);  // left in the buffer
        EXPECT_EQ(0, m.file.tag.comment[30]);
    }
}

TEST(LoadTag, TrimsTrailingWhiteSpaceOnly) {
    struct trim_case {
        const char* name;
        std::string field;  // the 30 bytes on disk
        std::string title;
    };
    // 0xA0 and 0x85 count as spaces in some single-byte locales, yet they can be part of a UTF-8
    // character, so they must survive.
    const trim_case cases[] = {
        {"space filled", "Abc" + std::string(27, ' '), "Abc"},
        {"zero filled", "Abc" + std::string(27, '\0'), "Abc"},
        {"leading spaces kept", "  Abc" + std::string(25, ' '), "  Abc"},
        {"spaces only", std::string(30, ' '), ""},
        {"every POSIX white space", "Abc \t\n\v\f\r" + std::string(21, ' '), "Abc"},
        {"inner white space kept", "A b\tc" + std::string(25, ' '), "A b\tc"},
        {"byte 0xA0 is no white space", "Abc\xA0" + std::string(26, ' '), "Abc\xA0"},
        {"byte 0x85 is no white space", "Abc\x85" + std::string(26, ' '), "Abc\x85"},
        {"zero byte inside", std::string("Ab\0cd", 5) + std::string(25, ' '), "Ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the copy below, which takes exactly 30 bytes.
        ASSERT_EQ(30u, c.field.size());
        bytes block = tag_block("");
        // The title field follows the three bytes of the marker.
        std::memcpy(block.data() + 3, c.field.data(), 30);
        memory_file m(block);
        load_tag(m.file);
        EXPECT_EQ(c.title, text(m.file.tag.title));
    }
    // The bytes behind an inner zero stay in the buffer; only the trailing spaces became zeros.
    bytes block = tag_block("");
    std::memcpy(block.data() + 3, "Ab\0cd  ", 7);
    memory_file m(block);
    load_tag(m.file);
    // The seven bytes include the two spaces after "cd", which are expected as they were read: the
    // text ends at the zero, and so does the trimming.
    EXPECT_EQ(0, std::memcmp(m.file.tag.title, "Ab\0cd  ", 7));
}

// A tagged or untagged file after load_tag, as the driver has it when storing.
tag_v1 tag_of(const char* title, const char* comment, uint8_t track, uint8_t genre) {
    // Zeroing the record leaves artist, album and year empty and terminated. title and comment are
    // copied without a length check, so callers pass at most 30 bytes.
    tag_v1 t{};
    std::strcpy(t.title, title);
    std::strcpy(t.comment, comment);
    t.track = track;
    t.genre = genre;
    return t;
}

TEST(StoreTag, LayoutOnDisk) {
    std::string comment30 = "0123456789abcdefghijklmnopqrST";
    struct layout_case {
        const char* name;
        tag_v1 tag;
        bytes block;  // built independently by the fixture
    };
    const layout_case cases[] = {
        {"v1.0, genre 0", tag_of("Abc", "hi", 0, 0), tag_block("Abc", "", "", "", "hi", 0, 0)},
        {"no genre", tag_of("Abc", "", 0, 255), tag_block("Abc", "", "", "", "", 0, 255)},
        {"v1.1 cuts the comment to 28", tag_of("", comment30.c_str(), 9, 147),
         tag_block("", "", "", "", comment30.substr(0, 28), 9, 147)},
        {"unnamed genre", tag_of("x", "", 0, 200), tag_block("x", "", "", "", "", 0, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes audio = junk(10, 0x5A);
        memory_file m(audio);
        load_tag(m.file);
        // Only the tag is replaced. What load_tag recorded about the file stays, and store_tag
        // needs it to accept the write.
        m.file.tag = c.tag;
        ASSERT_EQ(0, store_tag(m.file));
        ASSERT_EQ(138u, m.content.size());
        EXPECT_EQ(audio, bytes(m.content.begin(), m.content.begin() + 10));
        EXPECT_EQ(c.block, bytes(m.content.begin() + 10, m.content.end()));
    }
    // Hand-written offsets for the first case, in case the fixture and the code agree wrongly.
    memory_file m(bytes{});
    load_tag(m.file);
    m.file.tag = tag_of("Abc", "hi", 0, 0);
    ASSERT_EQ(0, store_tag(m.file));
    ASSERT_EQ(128u, m.content.size());
    // The marker and title fill bytes 0 to 32. The comment starts at 3 + 30 + 30 + 30 + 4 = 97 and
    // ends at 126, and the genre is the last byte.
    EXPECT_EQ(text_bytes("TAGAbc" + std::string(27, ' ')), bytes(&m.content[0], &m.content[33]));
    EXPECT_EQ(text_bytes("hi" + std::string(28, ' ')), bytes(&m.content[97], &m.content[127]));
    EXPECT_EQ(0, m.content[127]);
    // The record's texts now hold their space-filled values.
    EXPECT_EQ("Abc" + std::string(27, ' '), text(m.file.tag.title));
    EXPECT_EQ(std::string(4, ' '), text(m.file.tag.year));
}

// Removing the track of a v1.1 tag turns the bytes it held in the comment buffer into spaces;
// giving a track leaves the comment as it is.
TEST(SetTrack, NoTrackPadsTheComment) {
    memory_file m(tag_block("", "", "", "", "hi", 7, 255));
    load_tag(m.file);
    ASSERT_EQ(7, m.file.tag.track);
    set_track(m.file.tag, 12);
    EXPECT_EQ(12, m.file.tag.track);
    EXPECT_EQ("hi", text(m.file.tag.comment));
    set_track(m.file.tag, 0);
    EXPECT_EQ(0, m.file.tag.track);
    // Byte 28 of the comment is now a space instead of zero, so a block stored from this record is
    // read back as one without a track.
    EXPECT_EQ("hi" + std::string(28, ' '), text(m.file.tag.comment));
}

TEST(StoreTag, OverwritesATagAndAppendsOtherwise) {
    bytes audio = junk(300, 0x33);
    // Every field has a value, so the comparison shows that changing the title leaves the others
    // alone and that the shorter text does not move anything.
    memory_file tagged(concat({audio, tag_block("Old", "Old", "Old", "1990", "old", 3, 1)}));
    load_tag(tagged.file);
    std::strcpy(tagged.file.tag.title, "New");
    ASSERT_EQ(0, store_tag(tagged.file));
    EXPECT_EQ(concat({audio, tag_block("New", "Old", "Old", "1990", "old", 3, 1)}), tagged.content);

    memory_file untagged(audio);
    load_tag(untagged.file);
    std::strcpy(untagged.file.tag.title, "New");
    ASSERT_EQ(0, store_tag(untagged.file));
    // Fields that were never set are written as spaces, with no track and genre 255.
    EXPECT_EQ(concat({audio, tag_block("New", "", "", "", "", 0, 255)}), untagged.content);
}

// What changed after load_tag decides whether the write may go on: the size and the last 128
// bytes (or the whole of a shorter file) are checked, bytes before them are not read again.
TEST(StoreTag, WritesOnlyOverWhatWasInspected) {
    const bytes audio = junk(300, 0x33);
    struct change_case {
        const char* name;
        bytes before;
        size_t changed_at;  // the byte another program changes, or past the end to append one
        int result;
    };
    // The tag of the first case covers offsets 300 to 427, so 350 lies inside it and 428 is past
    // the end. For the untagged 300 bytes the inspected part is 172 to 299. Offset 10 is outside
    // it, and that write goes through.
    const change_case cases[] = {
        {"a byte of the old tag", concat({audio, tag_block("Old")}), 300 + 50, tag_file_changed},
        {"the last byte of an untagged file", audio, 299, tag_file_changed},
        {"a byte of a file shorter than a tag", junk(40, 0x33), 0, tag_file_changed},
        {"one byte appended", concat({audio, tag_block("Old")}), 428, tag_file_changed},
        {"audio before the last 128 bytes", concat({audio, tag_block("Old")}), 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.before);
        load_tag(m.file);
        if (c.changed_at < m.content.size()) {
            // Flipping one bit keeps the size the same, so only a comparison of contents can
            // notice the change.
            m.content[c.changed_at] ^= 0x01;
        } else {
            m.content.push_back(0x01);
        }
        const bytes changed = m.content;
        std::strcpy(m.file.tag.title, "New");
        EXPECT_EQ(c.result, store_tag(m.file));
        if (c.result != 0) {
            EXPECT_EQ(changed, m.content);
            // remove_tag refuses a changed file only if it had a tag; otherwise it returns 0
            // without touching it.
            EXPECT_EQ(m.file.tag_found ? tag_file_changed : 0, remove_tag(m.file));
            EXPECT_EQ(changed, m.content);  // without a tag there is nothing to remove
        }
    }
    // A second write through the same record finds the file as its own first write left it.
    memory_file m(concat({audio, tag_block("Old")}));
    load_tag(m.file);
    ASSERT_EQ(0, store_tag(m.file));
    std::strcpy(m.file.tag.title, "Again");
    ASSERT_EQ(0, store_tag(m.file));
    // The removal has to accept the file as the second write left it, without another load_tag in
    // between.
    ASSERT_EQ(0, remove_tag(m.file));
    EXPECT_EQ(audio, m.content);
}

TEST(StoreTag, RoundTrip) {
    std::string comment30 = "a comment that is thirty bytes";
    ASSERT_EQ(30u, comment30.size());
    struct trip_case {
        const char* name;
        tag_v1 tag;
        std::string comment_back;
    };
    // The spaces after "Song" are lost on reading, because they look the same as padding. With a
    // track only 28 comment bytes come back, and 255 is the largest track one byte can hold.
    const trip_case cases[] = {
        {"v1.0", tag_of("Song  ", comment30.c_str(), 0, 12), comment30},
        {"v1.1 keeps 28 comment bytes", tag_of("Song", comment30.c_str(), 9, 12),
         comment30.substr(0, 28)},
        {"v1.1 short comment", tag_of("Song", "hi", 255, 0), "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(junk(50));
        load_tag(m.file);
        m.file.tag = c.tag;
        // Bytes above 0x7F at the end of a text must come back whole; trimming may not take the
        // last one for a space.
        std::strcpy(m.file.tag.artist, "\xC3\xA9t\xC3\xA9");
        std::strcpy(m.file.tag.year, "2001");
        ASSERT_EQ(0, store_tag(m.file));

        // A new record over the same bytes, so nothing can be carried over from the one that wrote
        // them.
        memory_file back(m.content);
        load_tag(back.file);
        EXPECT_EQ(1, back.file.tag_found);
        EXPECT_EQ(50, back.file.audio_bytes);
        EXPECT_EQ("Song", text(back.file.tag.title));
        EXPECT_EQ("\xC3\xA9t\xC3\xA9", text(back.file.tag.artist));
        EXPECT_EQ("", text(back.file.tag.album));
        EXPECT_EQ("2001", text(back.file.tag.year));
        EXPECT_EQ(c.comment_back, text(back.file.tag.comment));
        EXPECT_EQ(c.tag.track, back.file.tag.track);
        EXPECT_EQ(c.tag.genre, back.file.tag.genre);

        // Storing what was read gives the same bytes again.
        ASSERT_EQ(0, store_tag(back.file));
        EXPECT_EQ(m.content, back.content);
    }
}

TEST(RemoveTag, CutsExactlyTheTag) {
    bytes audio = junk(1000, 0x44);
    memory_file tagged(concat({audio, tag_block("T")}));
    load_tag(tagged.file);
    ASSERT_EQ(0, remove_tag(tagged.file));
    EXPECT_EQ(audio, tagged.content);

    memory_file untagged(audio);
    load_tag(untagged.file);
    // Removing a tag that is not there counts as success.
    ASSERT_EQ(0, remove_tag(untagged.file));
    EXPECT_EQ(audio, untagged.content);
}

TEST(TagText, SpacePadFillsButNeverCuts) {
    // Padding to 30 needs 31 bytes, as the terminator moves behind the last space.
    char title[31] = "Abc";
    EXPECT_EQ(title, space_pad(title, 30));
    EXPECT_EQ("Abc" + std::string(27, ' '), std::string(title));
    char year[6] = "12345";  // longer than its width: left alone
    space_pad(year, 4);
    EXPECT_STREQ("12345", year);
    char empty[5] = "";
    space_pad(empty, 4);
    EXPECT_STREQ("    ", empty);

    char spaces[8] = " \t \r\n";
    // Text made only of white space shrinks to nothing; the trimming has to stop at the start of
    // the buffer.
    EXPECT_EQ(spaces, trim_trailing_space(spaces));
    EXPECT_STREQ("", spaces);
}

// A file stream in a temporary folder, set up like memory_file.
struct disk_file {
    // Declared before path, whose initializer uses it. Members are destroyed after the
    // destructor's body, so the stream is closed before the folder is removed.
    test::temp_dir dir;
    std::string path = dir.file("song.mp3");
    byte_stream stream;
    media_file file{};
    int open(const bytes& content, int writable) {
        test::write_file(path, content);
        if (open_file_stream(stream, path.c_str(), writable) != 0) {
            return -1;
        }
        // The record points into this object's own path and stream, so it is valid only while the
        // disk_file lives and stays where it is.
        file.path = path.c_str();
        file.stream = &stream;
        file.audio_bytes = stream_size(stream);
        return 0;
    }
    ~disk_file() { (void)close_stream(stream); }  // already closed in some tests
};

TEST(StoreTag, FailuresReportErrnoAndLeaveTheLength) {
    bytes audio = junk(500, 0x11);
    disk_file d;
    // Opened for reading only, so loading works and the first write fails with EBADF.
    ASSERT_EQ(0, d.open(audio, 0));
    load_tag(d.file);
    errno = 0;
    EXPECT_EQ(-1, store_tag(d.file));
    EXPECT_EQ(EBADF, errno);
    ASSERT_EQ(0, close_stream(d.stream));
    EXPECT_EQ(audio, test::read_file(d.path));

    disk_file tagged;
    bytes content = concat({audio, tag_block("T")});
    ASSERT_EQ(0, tagged.open(content, 0));
    load_tag(tagged.file);
    errno = 0;
    EXPECT_EQ(-1, remove_tag(tagged.file));
    // Systems may report either EBADF or EINVAL when a descriptor open only for reading is used to
    // cut a file, so the exact value is left open.
    EXPECT_NE(0, errno);
    // The failed removal left the file and the record in agreement, so this call gets as far as
    // writing and does not report tag_file_changed.
    EXPECT_EQ(-1, store_tag(tagged.file));
    EXPECT_EQ(EBADF, errno);
    ASSERT_EQ(0, close_stream(tagged.stream));
    EXPECT_EQ(content, test::read_file(tagged.path));
}

TEST(StoreTag, AppendCutShortIsTakenBack) {
    bytes audio = junk(4096, 0x22);
    disk_file d;
    ASSERT_EQ(0, d.open(audio, 1));
    load_tag(d.file);

    // The file may grow by 50 bytes only: the first write lands part of the tag, the next fails.
    rlimit old_limit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    // Only the soft limit is lowered, so it can be raised again without privileges.
    rlimit limit = old_limit;
    limit.rlim_cur = 4096 + 50;
    // Left at its default, the signal would end the whole test program at the limit; ignored, the
    // write fails with EFBIG.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    errno = 0;
    int result = store_tag(d.file);
    // Saved at once, since the calls that restore the limit and the handler may change errno. They
    // run before the checks because a failed ASSERT leaves the function.
    int saved_errno = errno;
    (void)setrlimit(RLIMIT_FSIZE, &old_limit);
    (void)std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(-1, result);
    EXPECT_EQ(EFBIG, saved_errno);
    ASSERT_EQ(0, close_stream(d.stream));
    // The 50 bytes that did fit are gone again, and the file is back at 4096.
    EXPECT_EQ(audio, test::read_file(d.path));
}

TEST(TagFile, OffsetsBeyondFourGibibytes) {
    // 5 GiB is 5368709120, which an offset cut to 32 bits would turn into 1 GiB. The operand is 64
    // bits wide before the shift, as an int would overflow.
    constexpr int64_t audio_bytes = int64_t{5} << 30;
    test::temp_dir dir;
    std::string path = dir.file("large.mp3");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bytes block = tag_block("Far", "", "", "", "", 4, 8);
    // Growing the file with ftruncate leaves a hole, so only the tag needs space on disk.
    bool made = ftruncate(fd, audio_bytes) == 0 &&
                pwrite(fd, block.data(), block.size(), audio_bytes) == 128;
    (void)close(fd);
    if (!made) {
        GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
    }
    byte_stream s;
    ASSERT_EQ(0, open_file_stream(s, path.c_str(), 1));
    media_file file{};
    file.path = path.c_str();
    file.stream = &s;
    file.audio_bytes = stream_size(s);
    load_tag(file);
    EXPECT_EQ(1, file.tag_found);
    EXPECT_EQ(audio_bytes, file.audio_bytes);
    EXPECT_EQ("Far", text(file.tag.title));
    EXPECT_EQ(4, file.tag.track);

    std::strcpy(file.tag.title, "Near");
    ASSERT_EQ(0, store_tag(file));
    EXPECT_EQ(audio_bytes + 128, stream_size(s));
    uint8_t back[128];
    // pread takes its own offset and leaves the position of the descriptor alone, so the removal
    // below is not disturbed.
    ASSERT_EQ(128, pread(s.fd, back, 128, audio_bytes));
    EXPECT_EQ(tag_block("Near", "", "", "", "", 4, 8), bytes(back, back + 128));

    ASSERT_EQ(0, remove_tag(file));
    EXPECT_EQ(audio_bytes, stream_size(s));
    (void)close_stream(s);
}

}  // namespace
}  // namespace tunelisk
