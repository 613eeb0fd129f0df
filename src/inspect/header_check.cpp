/*
 * Sets an encoder header's claims against the counts of a full walk, and works out the stream's
 * length from the best source at hand. Without a full walk no mismatch is reported, the length
 * comes from the header's frame count or else an estimate, and the stored is_vbr answers for rate
 * variation. After one, the walk's counts win, less the encoder header's own frame. The record is
 * only read here, so inspection must have filled it first.
 */
#include "inspect/header_check.h"

#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

// Indexed by the value of mismatch_field, so the order must follow the enum.
constexpr const char* field_names[mismatch_field_count] = {"frames", "bytes", "music_bytes"};
constexpr const char* source_names[3] = {"estimate", "header", "walk"};

int64_t half_up_ms(int64_t samples, int64_t hz) {
    // Adding hz, half the divisor, rounds the quotient: 5760 samples at 44100 Hz are 130.6 ms and
    // give 131, not 130.
    return (samples * 2000 + hz) / (2 * hz);
}

}  // namespace

int64_t audio_frame_count(const media_file& file) {
    const int has_header_frame = file.encoder.kind != encoder_header_kind::none;
    return file.frame_count - (has_header_frame && file.frame_count > 0 ? 1 : 0);
}

int find_header_mismatches(const media_file& file, header_mismatch (&out)[mismatch_field_count]) {
    const encoder_header& h = file.encoder;
    if (file.scanned != scan_depth::full || file.header_found == 0) {
        return 0;
    }
    const int64_t frames = audio_frame_count(file);
    const int64_t bytes = file.walk_end - file.stream_start;
    int n = 0;
    if (h.frames_given && h.frames != frames) {
        out[n++] = {mismatch_field::frames, h.frames, frames};
    }
    if (h.bytes_given && h.bytes != bytes) {
        out[n++] = {mismatch_field::bytes, h.bytes, bytes};
    }
    if (h.extension_found && h.music_bytes != bytes) {
        out[n++] = {mismatch_field::music_bytes, h.music_bytes, bytes};
    }
    return n;
}

const char* mismatch_field_name(mismatch_field f) {
    return field_names[static_cast<int>(f)];
}

exact_length measure_length(const media_file& file) {
    const encoder_header& h = file.encoder;
    const int walked = file.scanned == scan_depth::full;
    // Zeroed, so the source stays estimate unless a branch below sets it.
    exact_length l{};
    if (walked) {
        l.samples_given = 1;
        l.samples = file.walk_samples - (h.kind != encoder_header_kind::none && file.frame_count > 0
                                             ? samples_per_frame(file.first_frame)
                                             : 0);
        l.source = length_source::walk;
    } else if (h.frames_given) {
        l.samples_given = 1;
        l.samples = h.frames * samples_per_frame(file.header);
        l.source = length_source::header;
    }
    // A walk that counted other frames than the header did is a stream the header's delay and
    // padding were not written for: a cut or joined file.
    const int64_t trimmed = int64_t{h.encoder_delay} + h.encoder_padding;
    // Trimming more than the samples held would give a negative length, so gapless is then left
    // unknown.
    if (l.samples_given && h.extension_found && l.samples >= trimmed &&
        (!walked || (h.frames_given && audio_frame_count(file) == h.frames))) {
        l.gapless_given = 1;
        l.gapless_samples = l.samples - trimmed;
    }
    const int64_t hz = sample_rate_hz(file.header);
    if (l.gapless_given) {
        l.duration_ms = half_up_ms(l.gapless_samples, hz);
    } else if (l.samples_given) {
        l.duration_ms = half_up_ms(l.samples, hz);
    } else {
        // frame_count x frame bytes x 8 bits at kbit/s, which are bits per millisecond.
        const int64_t bits = file.frame_count * frame_bytes(file.header) * 8;
        const int64_t kbps = bitrate_kbps(file.header);
        // 1000 frames of 417 bytes at 128 kbit/s are 26062.5 ms and give 26063; a rate of 0 gives
        // 0 instead of a division by zero.
        l.duration_ms = kbps > 0 ? (bits * 2 + kbps) / (2 * kbps) : 0;
    }
    return l;
}

int audio_rate_varies(const media_file& file) {
    if (file.scanned != scan_depth::full) {
        return file.is_vbr;
    }
    // -1 matches no index, so nothing is subtracted when there is no header frame.
    const int header_index =
        file.encoder.kind != encoder_header_kind::none ? file.first_frame.bitrate_index : -1;
    int rates = 0;
    for (int i = 0; i < bitrate_indexes; ++i) {
        // A rate seen only in the header frame drops to 0 here and does not count.
        rates += file.frames_at_index[i] - (i == header_index ? 1 : 0) > 0;
    }
    return rates > 1;
}

const char* length_source_name(length_source s) {
    return source_names[static_cast<int>(s)];
}

}  // namespace tunelisk
