#include "inspect/inspect_file.h"

#include <cerrno>

#include "inspect/audio_bounds.h"
#include "inspect/stream_check.h"
#include "mpeg/stream_scan.h"
#include "tag/tag_file.h"

namespace tunelisk {

namespace {

// What the stream reads after a skip, so that one read of the file's last bytes serves the tag
// and the trailers before it.
constexpr int64_t tail_bytes = first_read_bytes;

}  // namespace

void inspect_file(media_file& file, scan_depth depth, int rescan_on_vbr) {
    const int64_t size = stream_size(*file.stream);
    // The file was opened just now; no size means it vanished or was replaced meanwhile, and an
    // empty file is the safe bound: nothing is scanned and no tag is looked for past the start.
    file.audio_bytes = size < 0 ? 0 : size;
    if (depth != scan_depth::none && file.audio_bytes > 0) {
        const int64_t tail = file.audio_bytes > tail_bytes ? file.audio_bytes - tail_bytes : 0;
        uint8_t byte;
        (void)skip_to(*file.stream, tail);
        (void)read_bytes(*file.stream, &byte, 1);
    }
    load_tag(file);  // a failed read shows in the stream's error
    file.audio_end = file.audio_bytes;
    if (depth == scan_depth::none) {
        return;
    }
    file.audio_end = find_audio_end(file);
    scan_stream(file, skip_id3v2_tags(file), depth, rescan_on_vbr);
    if (file.check.asked) {
        finish_check(file);
    }
}

int open_for_inspection(byte_stream& s, const char* path, const run_settings& settings,
                        inspected_file& out, int64_t buffer_bytes) {
    out.file = fresh_media_file();
    out.file.path = path;
    out.file.check.asked = settings.check_stream;
    out.opened = open_file_stream(s, path, settings.view_only ? 0 : 1, buffer_bytes);
    out.open_errno = out.opened != 0 ? errno : 0;
    out.read_errno = 0;
    return out.opened;
}

void inspect_opened(byte_stream& s, const run_settings& settings, inspected_file& out) {
    out.file.stream = &s;
    inspect_file(out.file, settings.depth, settings.rescan_on_vbr);
    out.read_errno = stream_error(s);
}

}  // namespace tunelisk
