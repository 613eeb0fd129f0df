/*
 * Assembles named byte sequences at the edges of what a tag check and a frame search must handle,
 * each with the has_stream value expected for it. Most are joined from the fixtures' frames, tags
 * and junk; the two helpers here add a tag marker at the very start and frames whose real length
 * disagrees with their header.
 */
#include "support/hostile_files.h"

#include <algorithm>
#include <cstring>

namespace tunelisk::test {

namespace {

bytes marker_then(size_t size, uint8_t fill) {
    bytes out(size, fill);
    // The copy is limited to the buffer, so size 1 holds just "T".
    std::memcpy(out.data(), "TAG", std::min<size_t>(3, size));
    return out;
}

// The header still claims 417 bytes while each frame takes 418 or 416, so a step by the claimed
// length misses the next header by one byte.
bytes every_frame_resized(int count, int change) {
    bytes out;
    bytes one = frame(header_spec{});
    one.resize(one.size() + static_cast<size_t>(change), 0);
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

}  // namespace

std::vector<hostile_file> hostile_files() {
    const int64_t mib = int64_t{1024} * 1024;
    // Four such headers back to back make a 16-byte file in which the first already claims 1044
    // bytes.
    auto fat_header = header_bytes(header_spec{.bitrate_index = 14});  // 320 kbit/s: 1044 bytes
    bytes claims(fat_header.begin(), fat_header.end());
    for (int i = 0; i < 3; ++i) {
        claims.insert(claims.end(), fat_header.begin(), fat_header.end());
    }
    bytes cut_fourth = frame(header_spec{});
    // The fourth header survives but only 20 of its 417 bytes are there.
    cut_fourth.resize(20);
    std::vector<hostile_file> files = {
        {"empty", {}, 0},
        {"one_byte", marker_then(1, 'x'), 0},
        {"three_bytes", marker_then(3, 'x'), 0},
        {"four_bytes", marker_then(4, 'x'), 0},
        {"marker_127", marker_then(127, 'x'), 0},
        {"marker_128", marker_then(128, 0), 0},
        {"marker_129", marker_then(129, 'x'), 0},
        {"tagged_129", concat({text_bytes("x"), tag_block("One")}), 0},
        {"all_ff", junk(3 * mib, 0xFF), 0},
        {"all_zero", junk(3 * mib, 0), 0},
        {"all_ff_tagged", concat({junk(mib, 0xFF), tag_block("Ones")}), 0},
        {"one_byte_late", every_frame_resized(12, 1), 0},
        {"one_byte_early", every_frame_resized(12, -1), 0},
        {"claims_past_end", claims, 0},
        {"fourth_frame_cut", concat({frames(3), cut_fourth}), 1},
        {"stray_header_at_end", concat({frames(5), bytes{0xFF, 0xFB, 0x90}}), 1},
        {"ff_before_tag", concat({frames(6), bytes{0xFF}, tag_block("Edge")}), 1},
    };
    return files;
}

}  // namespace tunelisk::test
