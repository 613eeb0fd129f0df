#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

enum class mismatch_field : int { frames = 0, bytes = 1, music_bytes = 2, itunsmpb_samples = 3 };
constexpr int mismatch_field_count = 4;

struct header_mismatch {
    mismatch_field field;
    int64_t header;  // what the encoder header says
    int64_t stream;  // what the walk counted
};

// The encoder header's counts that the walk contradicts, in the order of mismatch_field, into
// out; their number. Frames are the audio frames, the header frame left out; bytes and music
// bytes run from the header frame's start to the end of the last counted frame; the iTunSMPB
// item's samples are its delay, samples and padding against the audio frames'. 0 when all
// agree, when the header gives none of them, or when the file was not walked.
int find_header_mismatches(const media_file& file, header_mismatch (&out)[mismatch_field_count]);
// "frames", "bytes", "music_bytes" or "itunsmpb_samples"
const char* mismatch_field_name(mismatch_field f);

// The frames that carry audio: the encoder header's frame is counted by the walk but holds none.
int64_t audio_frame_count(const media_file& file);

// 1 when the audio frames were seen at more than one bit rate: a walk leaves the header frame,
// which may have a rate of its own, out.
int audio_rate_varies(const media_file& file);

enum class length_source : int { estimate = 0, header = 1, walk = 2 };
// Where the encoder's delay and padding came from.
enum class gapless_source : int { none = 0, lame = 1, itunsmpb = 2 };

// The stream's length as exactly as the run can tell it. A `_given` of 0: not known.
struct exact_length {
    int samples_given;
    int64_t samples;  // the audio frames' samples
    int gapless_given;
    int64_t gapless_samples;  // less the encoder's delay and padding
    gapless_source gapless_from;
    int64_t duration_ms;  // half up; from the estimate when no samples are known
    length_source source;
};

// For a record whose header_found is 1.
exact_length measure_length(const media_file& file);
const char* length_source_name(length_source s);    // "estimate", "header" or "walk"
const char* gapless_source_name(gapless_source s);  // null, "lame" or "itunsmpb"

}  // namespace tunelisk
