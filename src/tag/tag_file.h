#pragma once

#include "core/records.h"

namespace tunelisk {

constexpr int tag_block_bytes = 128;
constexpr int tag_file_changed = 2;  // store_tag, remove_tag: not the file inspected; untouched

// Fills tag and tag_found and lowers audio_bytes by 128 when a tag is there, and keeps the size
// and last bytes for the write to check. Expects a zeroed record with audio_bytes the size. A
// failed read shows in stream_error.
void load_tag(media_file& file);
// Writes the 128-byte tag over the old one, or appends it; 0, -1 with errno set, or
// tag_file_changed. A failed append leaves the file at its former length; a failed overwrite
// puts the old tag back once, as far as the file lets it.
int store_tag(media_file& file);
// Cuts the tag off by truncating the open stream to audio_bytes; a file without a tag is left
// alone. 0, -1 with errno set, or tag_file_changed.
int remove_tag(media_file& file);

// Sets the track number; 0 (none) also fills the comment with spaces to its 30 bytes, which
// overwrites the zero and track bytes a v1.1 tag left behind the comment's text.
void set_track(tag_v1& tag, uint8_t track);

char* space_pad(char* text, int width);  // buffer of width + 1 bytes; never cuts
char* trim_trailing_space(char* text);   // POSIX white space only

}  // namespace tunelisk
