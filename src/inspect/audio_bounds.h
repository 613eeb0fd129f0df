#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// Where the frames end: audio_bytes, less a TAG+ block right before the ID3 v1 tag and the
// APEv2 tag and Lyrics3 v2 block found before that, whose sizes it notes in tag_plus_bytes,
// ape_bytes and lyrics3_bytes.
int64_t find_audio_end(media_file& file);
// The offset after the ID3v2 and APEv2 tags at the start of the file, in any order, or 0; noted in
// front_tags_bytes, the ID3v2 tags' sum in id3v2_bytes with the first one's version, the APEv2
// tags' added to ape_bytes. Once per file, after find_audio_end.
int64_t skip_front_tags(media_file& file);
// Reads the fields of the first ID3v2 tag skip_front_tags found into file.id3v2; readable 0
// when it cannot be read whole.
void read_front_id3v2(media_file& file);

}  // namespace tunelisk
