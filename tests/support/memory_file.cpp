/*
 * Points the file at the stream and the stream at content, members that must stay in place
 * together.
 */
#include "support/memory_file.h"

#include <cstdint>
#include <utility>

namespace tunelisk::test {

memory_file::memory_file(bytes b, const char* path) : content(std::move(b)) {
    open_memory_stream(stream, content);
    file.path = path;
    file.stream = &stream;
    file.audio_bytes = static_cast<int64_t>(content.size());
}

}  // namespace tunelisk::test
