#include "inspect/header_check.h"

#include "mpeg/frame_header.h"
#include "mpeg/frame_summary.h"

namespace tunelisk {

namespace {

constexpr const char* field_names[mismatch_field_count] = {"frames", "bytes", "music_bytes",
                                                           "itunsmpb_samples"};
constexpr const char* source_names[3] = {"estimate", "header", "walk"};

int64_t half_up_ms(int64_t samples, int64_t hz) {
    // Adding hz, half the divisor, rounds the quotient: 5760 samples at 44100 Hz are 130.6 ms and
    // give 131, not 130.
    return (samples * 2000 + hz) / (2 * hz);
}

// 1 when the encoder header's frame count could be the stream's: that many frames, each as short
// as its version and rate allow, fit in the bytes from the stream's start to audio_end.
int header_count_fits(const media_file& file) {
    const frame_fields& f = file.first_frame;
    const int64_t shortest = frame_tables::frame_lengths[f.version_id][f.sampling_index][1];
    return file.encoder.frames <= (file.audio_end - file.stream_start) / shortest;
}

// The samples the iTunSMPB item says the encoder wrote: its delay, samples and padding; -1
// without the item.
int64_t itunsmpb_total(const media_file& file) {
    const id3v2_fields& v2 = file.id3v2;
    if (!(v2.present & id3v2_itunsmpb)) {
        return -1;
    }
    return v2.itunsmpb_delay + v2.itunsmpb_samples + v2.itunsmpb_padding;
}

}  // namespace

int64_t audio_frame_count(const media_file& file) {
    return audio_frames(file.counted);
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
    const int64_t itunes = itunsmpb_total(file);
    const int64_t samples = audio_samples(file.counted);
    if (itunes >= 0 && itunes != samples) {
        out[n++] = {mismatch_field::itunsmpb_samples, itunes, samples};
    }
    return n;
}

const char* mismatch_field_name(mismatch_field f) {
    return field_names[static_cast<int>(f)];
}

exact_length measure_length(const media_file& file) {
    const encoder_header& h = file.encoder;
    const int walked = file.scanned == scan_depth::full;
    exact_length l{};
    if (walked) {
        l.samples_given = 1;
        l.samples = audio_samples(file.counted);
        l.source = length_source::walk;
    } else if (h.frames_given && header_count_fits(file)) {
        l.samples_given = 1;
        l.samples = h.frames * samples_per_frame(file.header);
        l.source = length_source::header;
    }
    // A walk that counted other frames than the header did is a stream the header's delay and
    // padding were not written for: a cut or joined file.
    int64_t trimmed = int64_t{h.encoder_delay} + h.encoder_padding;
    if (l.samples_given && h.extension_found && l.samples >= trimmed &&
        (!walked || (h.frames_given && audio_frame_count(file) == h.frames))) {
        l.gapless_given = 1;
        l.gapless_samples = l.samples - trimmed;
        l.gapless_from = gapless_source::lame;
    }
    // The LAME extension, where there is one, outranks the iTunSMPB item.
    const int64_t itunes = itunsmpb_total(file);
    if (!h.extension_found && itunes >= 0 && (!walked || l.samples == itunes)) {
        trimmed = file.id3v2.itunsmpb_delay + file.id3v2.itunsmpb_padding;
        l.gapless_given = 1;
        l.gapless_samples = file.id3v2.itunsmpb_samples;
        l.gapless_from = gapless_source::itunsmpb;
    }
    const int64_t hz = sample_rate_hz(file.header);
    // A walk's samples may lie at several rates, each frame's at its own.
    const int64_t walked_ms = walked ? audio_ms(file.counted, l.gapless_given ? trimmed : 0) : -1;
    if (walked_ms >= 0) {
        l.duration_ms = walked_ms;
    } else if (l.gapless_given) {
        l.duration_ms = half_up_ms(l.gapless_samples, hz);
    } else if (l.samples_given) {
        l.duration_ms = half_up_ms(l.samples, hz);
    } else {
        // frame_count x frame bytes x 8 bits at kbit/s, which are bits per millisecond.
        const int64_t bits = file.frame_count * frame_bytes(file.header) * 8;
        const int64_t kbps = bitrate_kbps(file.header);
        l.duration_ms = kbps > 0 ? (bits * 2 + kbps) / (2 * kbps) : 0;
    }
    return l;
}

int audio_rate_varies(const media_file& file) {
    return file.scanned == scan_depth::full ? rate_varies(file.counted) : file.is_vbr;
}

const char* length_source_name(length_source s) {
    return source_names[static_cast<int>(s)];
}

const char* gapless_source_name(gapless_source s) {
    constexpr const char* names[] = {nullptr, "lame", "itunsmpb"};
    return names[static_cast<int>(s)];
}

}  // namespace tunelisk
