// Whole-file inspection over arbitrary bytes: the first byte picks the depth and the rescan flag.
// The same bytes are inspected again through a file, which must find exactly the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/byte_stream.h"
#include "core/records.h"
#include "fuzz_check.h"
#include "inspect/inspect_file.h"

using namespace tunelisk;
using tunelisk::fuzz::require;

namespace {

// An all-zero header counts as part of "no statistics", so a header left behind by a candidate
// that was later given up fails this check as well.
int statistics_zero(const media_file& f) {
    frame_fields none{};
    return f.is_vbr == 0 && f.mean_bitrate == 0.0f && f.duration_s == 0 && f.frame_count == 0 &&
           f.bad_frame_count == 0 && std::memcmp(&f.header, &none, sizeof none) == 0;
}

// What every report relies on when it prints the located header.
int header_accepted(const frame_fields& h) {
    // Layer code 1 is Layer III. Bit rate index 0 (free format) and 15 (forbidden) name no rate,
    // and sampling index 3 is reserved, so a report could not look any of them up.
    return h.sync == 0xFFE && h.layer_code == 1 && h.bitrate_index >= 1 && h.bitrate_index <= 14 &&
           h.sampling_index >= 0 && h.sampling_index <= 2 && h.version_id >= 0 && h.version_id <= 2;
}

// The stream pointers are left out because they differ between the two runs. Mean bit rate and
// duration are compared exactly, not within a tolerance: both runs must reach identical results.
int same_findings(const media_file& a, const media_file& b) {
    return a.audio_bytes == b.audio_bytes && a.audio_end == b.audio_end &&
           a.header_found == b.header_found &&
           std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.tag_found == b.tag_found &&
           std::memcmp(&a.tag, &b.tag, sizeof a.tag) == 0 && a.is_vbr == b.is_vbr &&
           a.mean_bitrate == b.mean_bitrate && a.duration_s == b.duration_s &&
           a.frame_count == b.frame_count && a.bad_frame_count == b.bad_frame_count;
}

// One file in memory for the whole run, rewritten for each input.
void inspect_as_file(const std::vector<uint8_t>& bytes, scan_depth depth, int rescan_on_vbr,
                     media_file& file) {
    // Created on the first input and kept open for the rest of the run; later inputs reuse the
    // descriptor and its path.
    static const int fd = memfd_create("fuzz.mp3", 0);
    static char path[64];
    require(fd >= 0, "memory file created");
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Emptying comes first because the write alone never shortens the file: 500 bytes written over
    // 900 would leave 400 old ones behind, and the end of the file would belong to the earlier
    // input.
    require(ftruncate(fd, 0) == 0, "memory file emptied");
    require(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
            "memory file written");
    byte_stream stream;
    require(open_file_stream(stream, path, 0) == 0, "memory file opened");
    // The caller hands over a bare record, so it gets its starting values here, the same as the
    // in-memory run's.
    file = fresh_media_file();
    file.path = "fuzz.mp3";
    // The stream lives only until this function returns; afterwards the caller may use the values
    // found, but not this pointer.
    file.stream = &stream;
    inspect_file(file, {.depth = depth, .rescan_on_vbr = rescan_on_vbr});
    require(close_stream(stream) == 0, "memory file closed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no depth to pick. A single byte is enough and inspects an
    // empty file.
    if (size == 0) {
        return 0;
    }
    // By the low two bits; the seeds were named when 0 to 2 were the only depths.
    constexpr scan_depth depths[4] = {scan_depth::none, scan_depth::sampled, scan_depth::full,
                                      scan_depth::start};
    const scan_depth depth = depths[data[0] % 4];
    // Bit 2 is independent of the depth: a first byte of 6 gives 6 % 4 = 2, a full scan, with
    // rescan on.
    const int rescan_on_vbr = (data[0] >> 2) & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    // Kept apart from the buffer the stream works on, so that a write into that buffer shows up in
    // the comparison further down.
    const std::vector<uint8_t> original = bytes;
    const int64_t file_bytes = static_cast<int64_t>(bytes.size());

    byte_stream stream;
    open_memory_stream(stream, bytes);
    media_file file = fresh_media_file();
    file.path = "fuzz.mp3";
    file.stream = &stream;
    inspect_file(file, {.depth = depth, .rescan_on_vbr = rescan_on_vbr});

    require(file.audio_bytes >= 0 && file.audio_bytes <= file_bytes, "audio_bytes within the file");
    // With a tag, a 1000-byte input must report 872 audio bytes; without one, all 1000.
    require(file.tag_found ? file.audio_bytes == file_bytes - 128 : file.audio_bytes == file_bytes,
            "audio_bytes is the size, less 128 exactly when tagged");
    require(file.tag_found || file.tag.genre == 255, "genre 255 without a tag");
    require(file.tag.title[30] == 0 && file.tag.artist[30] == 0 && file.tag.album[30] == 0 &&
                file.tag.year[4] == 0 && file.tag.comment[30] == 0,
            "tag texts terminated");
    require(depth != scan_depth::none || file.header_found == 0, "depth none reads no frame");
    // Depth none always takes this branch, as the check above allows it no header.
    if (!file.header_found) {
        require(statistics_zero(file), "no stream, no statistics");
    } else if (depth == scan_depth::start) {
        require(header_accepted(file.header), "located header is an accepted one");
        require(file.frame_count == 0 && file.bad_frame_count == 0 && file.duration_s == 0 &&
                    file.mean_bitrate == 0.0f && file.is_vbr == 0,
                "the stream's start alone counts nothing");
    } else {
        require(header_accepted(file.header), "located header is an accepted one");
        require(file.frame_count >= 0 && file.bad_frame_count >= 0 && file.duration_s >= 0,
                "counts not negative");
        // Zero is refused too: an accepted header implies a real rate, and 320 kbit/s is the
        // highest in the Layer III tables.
        require(file.mean_bitrate > 0.0f && file.mean_bitrate <= 320.0f, "mean bit rate in range");
    }
    require(file.audio_end >= 0 && file.audio_end <= file.audio_bytes,
            "audio_end within the audio bytes");
    require(depth != scan_depth::none || file.audio_end == file.audio_bytes,
            "depth none looks for no trailer");
    if (depth == scan_depth::full && file.header_found) {
        // The fourth may be cut by the end of the audio; the first three end where the next begin.
        require(file.frame_count >= 3, "a full scan counts three frames of the run at least");
    }
    // Checked before the second run, which must be given the very bytes the first one saw.
    require(bytes == original, "inspection never writes");

    media_file from_file;
    inspect_as_file(bytes, depth, rescan_on_vbr, from_file);
    require(same_findings(file, from_file), "a file and memory give the same findings");
    return 0;
}
