#include "mpeg/stream_scan.h"

#include <cstring>

#include "core/byte_stream.h"
#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

constexpr int run_frames = 4;  // frames in a row that make a stream start
constexpr int sample_count = 4;

// Times are never negative, so adding a half and truncating rounds them as every report has.
int64_t whole_seconds(float seconds) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<int64_t>(static_cast<double>(seconds) + 0.5);
}

int same_bytes(const uint8_t* at, const char* text) {
    return std::memcmp(at, text, std::strlen(text)) == 0;
}

// 1 when the frame at offset holds the encoder's "Xing" or "VBRI" header, which only a
// variable-rate stream carries ("Info" is its constant-rate form). The Xing header follows the
// side information, whose size depends on the version and mode.
int has_vbr_header(byte_stream& s, int64_t offset) {
    constexpr int vbri_at = 36;
    uint8_t b[vbri_at + 4];
    const int64_t got = skip_to(s, offset) == 0 ? read_bytes(s, b, sizeof b) : 0;
    frame_fields f;
    const int64_t length = got < header_bytes ? 0 : decode_header_bytes(b, f);
    const int64_t room = got < length ? got : length;
    if (length == 0) {
        return 0;
    }
    const int mono = f.mode == 3;
    const int xing_at = f.version_id == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    return (xing_at + 4 <= room && same_bytes(b + xing_at, "Xing")) ||
           (vbri_at + 4 <= room && same_bytes(b + vbri_at, "VBRI"));
}

// Leaves the stream on the next 0xFF; 0 when the file ends first. Whole buffers are searched at
// once: a large block before the audio would otherwise cost a call per byte.
int seek_candidate(byte_stream& s) {
    return skip_to_byte(s, 0xFF);
}

// Follows frames 2 to 4 of a run whose first frame is `first`; 1 with the fourth header in
// `last`, and mixed_rates 1 when a bit rate differs from the first's. On a failure the stream
// stands where the search resumes.
int follow_run(const media_file& file, const frame_fields& first, frame_fields& last,
               int& mixed_rates) {
    byte_stream& s = *file.stream;
    mixed_rates = 0;
    for (int count = 1; count < run_frames; ++count) {
        if (file.audio_end - position(s) < header_bytes) {
            return 0;
        }
        int length = decode_frame_header(s, last);
        if (length == 0 || !same_stream_params(first, last)) {
            return 0;  // resumes four bytes past this frame's start, where the decode left it
        }
        mixed_rates |= last.bitrate_index != first.bitrate_index;
        (void)skip_forward(s, length - header_bytes);  // only a negative offset can fail
    }
    return 1;
}

// find_stream_start, also saying whether the run's frames hold two bit rates.
int find_run(media_file& file, int64_t offset, int& mixed_rates) {
    byte_stream& s = *file.stream;
    (void)skip_to(s, offset);  // offsets here are never negative
    for (;;) {
        if (!seek_candidate(s)) {
            return 0;
        }
        const int64_t start = position(s);
        frame_fields first;
        int length = decode_frame_header(s, first);
        if (length == 0) {
            continue;  // the candidate used up its four bytes; the search resumes after them
        }
        (void)skip_forward(s, length - header_bytes);
        frame_fields fourth;
        // Every later frame is compared with the first, so a slow drift cannot pass.
        if (follow_run(file, first, fourth, mixed_rates)) {
            (void)skip_to(s, start);
            file.header = fourth;
            file.header_found = 1;
            return 1;
        }
    }
}

// 1 when the evidence asks for the full scan now.
int mark_vbr(media_file& file, int rescan_on_vbr) {
    file.is_vbr = 1;
    return rescan_on_vbr;
}

// 0 when the sampled scan is complete, 1 when it must go on as a full scan.
int sampled_scan(media_file& file, int64_t from, int rescan_on_vbr) {
    int mixed_rates = 0;
    if (!find_run(file, from, mixed_rates)) {
        return 0;
    }
    const int64_t start = position(*file.stream);
    if ((mixed_rates || has_vbr_header(*file.stream, start)) && mark_vbr(file, rescan_on_vbr)) {
        return 1;
    }
    int last = file.header.bitrate_index;
    // Spread over the stream, not the file, so a late start leaves every sample room for a run.
    const int64_t spacing = (file.audio_end - start) / sample_count + 1;
    for (int64_t k = 0; k < sample_count; ++k) {
        // A sample that finds no run says nothing about the bit rate: it is skipped.
        if (!find_run(file, start + k * spacing, mixed_rates)) {
            continue;
        }
        const int current = file.header.bitrate_index;
        if ((current != last || mixed_rates) && mark_vbr(file, rescan_on_vbr)) {
            return 1;
        }
        last = current;
    }
    const int fb = frame_bytes(file.header);
    file.frame_count = (file.audio_end - start) / fb;
    const float t = static_cast<float>(file.frame_count * fb);
    const float s = static_cast<float>(static_cast<double>(t) / (bitrate_kbps(file.header) * 125));
    file.duration_s = whole_seconds(s);
    file.mean_bitrate = static_cast<float>(bitrate_kbps(file.header));
    return 0;
}

// Counts the frames that follow one another in the bytes already buffered, with no call per
// frame, and stops where step_to_next_frame must take over: junk, a header the buffer cuts, a
// frame cut by the end of the audio. Each frame passes the same tests as in that step.
void walk_buffered_frames(media_file& file, int64_t (&frames_at_index)[bitrate_indexes]) {
    byte_stream& s = *file.stream;
    const uint8_t* bytes = nullptr;
    const int64_t buffered = buffered_bytes(s, bytes);
    const int64_t room = file.audio_end - position(s);
    int64_t at = 0;
    while (buffered - at >= header_bytes && room - at >= header_bytes) {
        frame_fields f;
        const int length = decode_header_bytes(bytes + at, f);
        if (length == 0 || length > room - at) {
            break;
        }
        ++frames_at_index[f.bitrate_index];
        at += length;
    }
    if (at > 0) {
        (void)skip_forward(s, at);  // at most one frame past the buffer: the walk reads on
    }
}

void full_scan(media_file& file, int64_t from) {
    if (!find_stream_start(file, from)) {
        return;
    }
    // The walk reads the rest of the file in order: let the kernel read far ahead of it.
    hint_sequential(*file.stream);
    int64_t frames_at_index[bitrate_indexes] = {};
    for (;;) {
        walk_buffered_frames(file, frames_at_index);
        const int i = step_to_next_frame(file);
        if (i == 0) {
            break;
        }
        ++frames_at_index[i];
    }
    summarise_frames(frames_at_index, file);
}

}  // namespace

int find_stream_start(media_file& file, int64_t offset) {
    int mixed_rates = 0;
    return find_run(file, offset, mixed_rates);
}

int step_to_next_frame(media_file& file) {
    byte_stream& s = *file.stream;
    int64_t junk_bytes = 0;
    for (;;) {
        const int byte = next_byte(s);
        if (byte == 0xFF) {
            // The byte just read is the header's first: the other three follow it, so the walk
            // never steps back, and the frame's room counts from that byte.
            const int64_t start = position(s) - 1;
            const int64_t room = file.audio_end - start;
            uint8_t bytes[header_bytes] = {0xFF};
            frame_fields f;
            constexpr int rest = header_bytes - 1;
            int length = 0;
            if (room >= header_bytes && read_bytes(s, bytes + 1, rest) == rest) {
                length = decode_header_bytes(bytes, f);
            }
            if (length != 0 && length <= room) {
                if (junk_bytes != 0) {
                    ++file.bad_frame_count;
                }
                (void)skip_to(s, start + length);
                return f.bitrate_index;
            }
            if (length == 0 && room >= header_bytes) {
                junk_bytes += header_bytes;
                continue;
            }
            // A frame cut by the end of the audio, or a 0xFF too near it to start one, is the
            // last stretch of junk; the bytes after the end are never read.
            if (room > 0 || junk_bytes != 0) {
                ++file.bad_frame_count;
            }
            if (room > 0) {
                (void)skip_to(s, file.audio_end);
            }
            return 0;
        }
        // A file that shrank below audio_end since its size was taken ends the walk at its real
        // end, and the pending junk then counts as one bad frame, as at the end of the audio.
        if (byte == end_of_stream || position(s) >= file.audio_end) {
            if (junk_bytes != 0) {
                ++file.bad_frame_count;
            }
            return 0;
        }
        ++junk_bytes;
    }
}

void summarise_frames(const int64_t (&frames_at_index)[bitrate_indexes], media_file& file) {
    int64_t total = 0;
    for (const int64_t n : frames_at_index) {
        total += n;
    }
    frame_fields w = file.header;
    float rate = 0;
    const int64_t half = total / 2;
    int distinct = 0;
    int64_t cumulative = 0;
    int median = -1;
    for (int i = 0; i < bitrate_indexes; ++i) {
        const int64_t n = frames_at_index[i];
        if (n == 0) {
            continue;
        }
        cumulative += n;
        ++distinct;
        w.bitrate_index = i;
        // Rounded to single precision at each class, as the sum was always kept.
        rate = static_cast<float>(static_cast<double>(rate) +
                                  static_cast<double>(n * bitrate_kbps(w)));
        if (median == -1 && cumulative >= half) {
            median = i;
        }
    }
    // Every frame lasts the same number of samples, whatever its bit rate or padding.
    const int64_t hz = sample_rate_hz(file.header);
    file.duration_s = (total * samples_per_frame(file.header) * 2 + hz) / (2 * hz);
    file.frame_count = total;
    if (total == 0) {
        return;
    }
    file.header.bitrate_index = median;
    file.mean_bitrate = static_cast<float>(static_cast<double>(rate) / static_cast<double>(total));
    if (distinct > 1) {
        file.is_vbr = 1;
    }
}

void scan_stream(media_file& file, int64_t from, scan_depth depth, int rescan_on_vbr) {
    if (depth == scan_depth::sampled && sampled_scan(file, from, rescan_on_vbr) == 0) {
        file.scanned = scan_depth::sampled;
        return;
    }
    full_scan(file, from);
    file.scanned = scan_depth::full;
}

}  // namespace tunelisk
