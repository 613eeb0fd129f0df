#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

// Where the frames end: audio_bytes, less the APEv2 tag and Lyrics3 v2 block found just before it,
// whose sizes it notes in ape_bytes and lyrics3_bytes.
int64_t find_audio_end(media_file& file);
// The offset after the ID3v2 tags at the start of the file, or 0; noted in id3v2_bytes, with the
// first tag's version.
int64_t skip_id3v2_tags(media_file& file);

}  // namespace tunelisk
