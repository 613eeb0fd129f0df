#include "inspect/audio_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "inspect/inspect_file.h"
#include "support/fixtures.h"
#include "support/memory_file.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;

bytes size_bytes(size_t n, int syncsafe) {
    bytes out;
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(syncsafe ? n >> (7 * i) & 0x7F : n >> (8 * i) & 0xFF));
    }
    return out;
}

bytes frame(const char* id, const bytes& data, int syncsafe) {
    return concat({test::text_bytes(id), size_bytes(data.size(), syncsafe), {0, 0}, data});
}

bytes text(const std::string& s) {
    return concat({{0}, test::text_bytes(s)});
}

bytes tag(int version, uint8_t flags, const bytes& body) {
    return concat({test::text_bytes("ID3"),
                   {static_cast<uint8_t>(version), 0, flags},
                   size_bytes(body.size(), 1),
                   body});
}

// Tags past what is read whole are read frame by frame: a picture between the fields is
// stepped over, a long kept frame is cut to its start, and tags whose frames the headers alone
// cannot follow are read whole.
TEST(FrontId3v2, LargeTagsGiveTheirFields) {
    const bytes picture =
        concat({{0}, test::text_bytes("image/jpeg"), {0, 3, 0}, bytes(300000, 0xFF)});
    const bytes long_comment = concat(
        {{0}, test::text_bytes("eng"), {0}, test::text_bytes("first"), {0}, bytes(90000, 'x')});
    auto body = [&](int syncsafe) {
        return concat({frame("TIT2", text("Title"), syncsafe), frame("APIC", picture, syncsafe),
                       frame("COMM", long_comment, syncsafe),
                       frame("TALB", text("Album"), syncsafe), bytes(100, 0)});
    };
    struct large_case {
        const char* name;
        bytes tag;
    };
    const large_case cases[] = {
        {"2.3", tag(3, 0, body(0))},
        {"2.4", tag(4, 0, body(1))},
        {"2.4 with plain sizes", tag(4, 0, body(0))},
        // No 0xFF byte is followed by 0: nothing to undo, but the flag asks for the whole tag.
        {"2.3 unsynchronised", tag(3, 0x80, body(0))},
    };
    for (const large_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::memory_file m(concat({c.tag, test::frames(10)}));
        inspect_file(m.file, {.depth = scan_depth::start, .id3v2_fields = 1});
        ASSERT_EQ(1, m.file.id3v2.readable);
        EXPECT_STREQ("Title", m.file.id3v2.title);
        EXPECT_STREQ("Album", m.file.id3v2.album);
        EXPECT_STREQ("first", m.file.id3v2.comment);
        EXPECT_EQ(1, m.file.header_found);
    }
}

}  // namespace
}  // namespace tunelisk
