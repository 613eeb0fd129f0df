#pragma once

#include "core/byte_stream.h"
#include "core/records.h"
#include "support/fixtures.h"

namespace tunelisk::test {

// A media_file over bytes in memory, as the driver hands it to inspection: path and stream set,
// audio_bytes the size. The content is the file, so a write through the stream shows there.
struct memory_file {
    bytes content;
    byte_stream stream;
    media_file file = fresh_media_file();
    explicit memory_file(bytes b, const char* path = "song.mp3");
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
};

}  // namespace tunelisk::test
