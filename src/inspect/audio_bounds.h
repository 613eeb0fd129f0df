#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// An APEv2 item: value size and flags, little-endian 32-bit each, the key in ASCII ending in a
// zero byte, then the value.
constexpr int ape_item_head_bytes = 8;
constexpr int ape_key_most = 255;
struct ape_item {
    const uint8_t* key;  // within the bytes read
    int key_bytes;
    int64_t value_at;  // from the item's start
    int64_t value_bytes;
    int64_t item_bytes;
};
// Reads the item at the start of `bytes`, of which `held` are at hand out of the `room` left in
// the tag's items: 0 with item filled, or -1 when its key is not within the bytes held or the
// item runs past the room.
int read_ape_item(const uint8_t* bytes, int64_t held, int64_t room, ape_item& item);
// 1 when the item's key is `key`, letters matched without regard to case.
int same_key(const ape_item& item, const char* key);

// Where the frames end: audio_bytes, less a TAG+ block right before the ID3 v1 tag and the
// APEv2 tag and Lyrics3 v2 block found before that, whose sizes it notes in tag_plus_bytes,
// ape_bytes and lyrics3_bytes; the APEv2 tag's gain record goes in gain.
int64_t find_audio_end(media_file& file);
// The offset after the ID3v2 and APEv2 tags at the start of the file, in any order, or 0; noted in
// front_tags_bytes, the ID3v2 tags' sum in id3v2_bytes with the first one's version, the APEv2
// tags' added to ape_bytes. Once per file, after find_audio_end.
int64_t skip_front_tags(media_file& file);
// Reads the fields of the first ID3v2 tag skip_front_tags found into file.id3v2; readable 0
// when it cannot be read whole.
void read_front_id3v2(media_file& file);

}  // namespace tunelisk
