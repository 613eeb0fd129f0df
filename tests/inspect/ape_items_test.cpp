/*
 * Builds APEv2 items and tags byte by byte and checks how they are read at two levels. The first
 * test hands one item straight to read_ape_item and same_key, with exact offsets and with inputs
 * it must refuse. The second places whole tags between frames and an ID3v1 block, runs
 * find_audio_end, and looks at the gain values it leaves in the file record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inspect/audio_bounds.h"
#include "support/fixtures.h"
#include "support/memory_file.h"

namespace tunelisk {
namespace {

void put_le32(test::bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Layout: value size, flags of zero, key, a NUL that ends the key, then the value without a
// terminator.
test::bytes item(const std::string& key, const std::string& value) {
    test::bytes out;
    put_le32(out, static_cast<uint32_t>(value.size()));
    put_le32(out, 0);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// An APEv2 tag without a header: the items, then the footer, whose size counts both.
test::bytes ape_tag(const test::bytes& items, uint32_t count) {
    test::bytes out = items;
    const std::string id = "APETAGEX";
    out.insert(out.end(), id.begin(), id.end());
    put_le32(out, 2000);
    put_le32(out, static_cast<uint32_t>(items.size() + 32));
    put_le32(out, count);
    put_le32(out, 0);
    // Eight zero bytes bring the footer to the 32 counted above: 8 + 4 * 4 + 8.
    out.insert(out.end(), 8, 0);
    return out;
}

TEST(ApeItems, ReadsAnItemWithinTheTag) {
    const test::bytes b = item("Mp3Gain_Undo", "+004,+004,N");
    const int64_t n = static_cast<int64_t>(b.size());
    ape_item it;
    ASSERT_EQ(0, read_ape_item(b.data(), n, n, it));
    EXPECT_EQ(12, it.key_bytes);
    // 8 bytes of size and flags, 12 of key and its NUL put the value at 21.
    EXPECT_EQ(21, it.value_at);
    EXPECT_EQ(11, it.value_bytes);
    EXPECT_EQ(n, it.item_bytes);
    EXPECT_EQ(1, same_key(it, "MP3GAIN_UNDO"));
    EXPECT_EQ(0, same_key(it, "MP3GAIN_UNDOX"));
    EXPECT_EQ(0, same_key(it, "MP3GAIN_MINMAX"));
    // Its value running past the tag's room, its key not ended within the bytes held, no key.
    EXPECT_EQ(-1, read_ape_item(b.data(), n - 1, n - 1, it));
    // 15 bytes hold only "Mp3Gain" after the 8 leading ones, so no NUL is in reach although the
    // room would suffice.
    EXPECT_EQ(-1, read_ape_item(b.data(), 15, n, it));
    const test::bytes empty_key = item("", "x");
    EXPECT_EQ(-1, read_ape_item(empty_key.data(), 10, 10, it));
}

TEST(ApeItems, TheUndoRecordOfTheTagAtTheEnd) {
    struct tag_case {
        const char* name;
        test::bytes items;
        uint32_t count;
        int found, left, right, wrap;
    };
    const test::bytes replay = item("REPLAYGAIN_TRACK_GAIN", "-6.510000 dB");
    const test::bytes undo = item("mp3gain_undo", "+004,-002,W");
    test::bytes lying = item("MP3GAIN_UNDO", "+004,-002,W");
    lying[0] = 0xF0;  // a value that runs past the tag
    // With a count of 1 only the replay item is looked at, so the undo item behind it must stay
    // unread.
    const tag_case cases[] = {
        {"after another item", test::concat({replay, undo}), 2, 1, 4, -2, 1},
        {"past the item count", test::concat({replay, undo}), 1, 0, 0, 0, 0},
        {"with a value past the tag", test::concat({replay, lying}), 2, 0, 0, 0, 0},
        {"none", replay, 1, 0, 0, 0, 0},
    };
    for (const tag_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::memory_file m(
            test::concat({test::frames(8), ape_tag(c.items, c.count), test::tag_block("Title")}));
        // find_audio_end is called directly here, so the 128-byte ID3v1 block is taken off the
        // audio by hand; the APE footer then ends exactly at audio_bytes.
        m.file.tag_found = 1;
        m.file.audio_bytes -= 128;
        (void)find_audio_end(m.file);
        EXPECT_EQ(c.found, m.file.gain.found);
        EXPECT_EQ(c.left, m.file.gain.left);
        EXPECT_EQ(c.right, m.file.gain.right);
        EXPECT_EQ(c.wrap, m.file.gain.wrap);
    }
}

}  // namespace
}  // namespace tunelisk
