#pragma once

#include <cstdint>

#include "core/byte_stream.h"
#include "core/records.h"

namespace tunelisk {

// What the run asks of every file's inspection, decided once before the first file.
struct inspect_request {
    int writable = 0;  // an edit: the file is opened for writing
    scan_depth depth = scan_depth::none;
    int rescan_on_vbr = 0;  // a sampled scan that meets a varying bit rate walks every frame
    int check = 0;          // -C in a view: the checked walk, which needs depth full
    int hash = 0;           // with check: the audio's hash, for a run that prints it
    int toc = 0;            // with check: the frames' TOC, for a copy that rebuilds its header
    int id3v2_fields = 0;   // the ID3v2 tag's fields are read, not only its size
    int id3v2_header = 0;   // a file without an ID3 v1 tag has its ID3v2 header read at any depth
};

// Fills a zeroed record whose path and stream are set: size, tag, the statistics to the
// request's depth, and the check with its verdict when the request asks for one.
void inspect_file(media_file& file, const inspect_request& request);

// One file as the loop needs it: how its open went and, when it opened, what was found.
struct inspected_file {
    media_file file;
    int opened;      // open_file_stream's result
    int open_errno;  // errno after a failed open
    int read_errno;  // stream_error after the inspection
};

// inspected_file.opened of a file a reader gave back, for want of memory or a descriptor: the
// loop inspects it itself, as a run without readers would.
constexpr int inspect_in_loop = -3;

// Opens path on s, for writing when the request is an edit's, reading through a buffer of
// buffer_bytes; out.opened, or 0 with the record started. Then inspect_opened inspects it as
// the request asks; the stream stays open.
int open_for_inspection(byte_stream& s, const char* path, const inspect_request& request,
                        inspected_file& out, int64_t buffer_bytes = stream_buffer_bytes);
void inspect_opened(byte_stream& s, const inspect_request& request, inspected_file& out);

}  // namespace tunelisk
