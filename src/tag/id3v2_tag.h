#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// Reads the fields of the ID3v2 tag in bytes[0, size), its header first; size may be less than
// the tag claims (nothing past it is read). The bytes are rewritten where unsynchronisation is
// undone. Sets out.read and out.readable, and returns readable.
int read_id3v2_tag(uint8_t* bytes, int64_t size, id3v2_fields& out);

// What the reader makes of a frame id (3 bytes in 2.2, else 4): -1 no valid id (padding or
// garbage), 0 a frame it skips, 1 one it may keep a field from.
int id3v2_frame_use(const uint8_t* id, int id_bytes);

// The ID3 v1 fields, in the order reports list them, whose ID3v2 counterpart is present and is
// not what the v1 tag shows.
enum class shadow_field : int {
    title = 0,
    artist = 1,
    album = 2,
    year = 3,
    comment = 4,
    track = 5,
    genre = 6
};
constexpr int shadow_field_count = 7;

const char* shadow_field_name(shadow_field f);  // "title", ..., "genre"
// The bit of id3v2_fields::present that holds the field's counterpart.
uint32_t shadow_field_bit(shadow_field f);

// The shadowed fields in order into out; their number. 0 when the tag was not read.
int find_shadows(const tag_v1& tag, const id3v2_fields& v2,
                 shadow_field (&out)[shadow_field_count]);

}  // namespace tunelisk
