#include "inspect/inspect_file.h"

#include <cerrno>
#include <cstring>

#include "inspect/audio_bounds.h"
#include "inspect/stream_check.h"
#include "mpeg/frame_header.h"
#include "mpeg/gain_undo.h"
#include "mpeg/stream_scan.h"
#include "tag/tag_file.h"

namespace tunelisk {

namespace {

// What the stream reads after a skip, so that one read of the file's last bytes serves the tag
// and the trailers before it.
constexpr int64_t tail_bytes = first_read_bytes;

}  // namespace

void inspect_file(media_file& file, const inspect_request& request) {
    const scan_depth depth = request.depth;
    file.stream->longest_step_bytes = longest_frame_bytes;  // the scan skips frame by frame
    const int64_t size = size_at_open(*file.stream);
    // The size the open saw: a file that shrank since then reads short, and the write's checks
    // find the change. No size (a memory stream gone) reads as empty, the safe bound.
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
        if (request.id3v2_header && !file.tag_found) {
            (void)skip_front_tags(file);  // only the headers, for the missing tag's message
        }
        return;
    }
    file.audio_end = find_audio_end(file);
    const int64_t front = skip_front_tags(file);
    if (request.id3v2_fields) {
        read_front_id3v2(file);
        // mp3gain writes its undo record to the ID3v2 tag when told to: the APEv2 one stands.
        if (!file.gain.found && (file.id3v2.present & id3v2_mp3gain_undo) != 0) {
            (void)parse_gain_undo(file.id3v2.mp3gain_undo, std::strlen(file.id3v2.mp3gain_undo),
                                  &file.gain);
        }
    }
    if (depth == scan_depth::start) {
        (void)find_stream_start(file, front);  // header_found tells
        file.scanned = scan_depth::start;
        return;
    }
    const int check = request.check != 0 ? check_frames | (request.hash != 0 ? check_hash : 0) |
                                               (request.toc != 0 ? check_toc : 0)
                                         : 0;
    scan_stream(file, front, depth, request.rescan_on_vbr, check);
    if (request.check) {
        finish_check(file);
    }
}

int open_for_inspection(byte_stream& s, const char* path, const inspect_request& request,
                        inspected_file& out, int64_t buffer_bytes) {
    out.file = fresh_media_file();
    out.file.path = path;
    out.opened = open_file_stream(s, path, request.writable, buffer_bytes);
    out.open_errno = out.opened != 0 ? errno : 0;
    out.read_errno = 0;
    return out.opened;
}

void inspect_opened(byte_stream& s, const inspect_request& request, inspected_file& out) {
    out.file.stream = &s;
    inspect_file(out.file, request);
    out.read_errno = stream_error(s);
}

}  // namespace tunelisk
