#pragma once

#include <cstdint>

#include "core/byte_stream.h"
#include "core/records.h"

namespace tunelisk {

// Fills a zeroed record whose path and stream are set: size, tag, and the statistics to depth.
void inspect_file(media_file& file, scan_depth depth, int rescan_on_vbr);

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

// Opens path on s, for writing unless the run only views, reading through a buffer of
// buffer_bytes; out.opened, or 0 with the record started. Then inspect_opened inspects it to the
// run's depth; the stream stays open.
int open_for_inspection(byte_stream& s, const char* path, const run_settings& settings,
                        inspected_file& out, int64_t buffer_bytes = stream_buffer_bytes);
void inspect_opened(byte_stream& s, const run_settings& settings, inspected_file& out);

}  // namespace tunelisk
