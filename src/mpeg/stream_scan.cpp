#include "mpeg/stream_scan.h"

#include "core/byte_stream.h"
#include "mpeg/frame_header.h"
#include "tag/tag_file.h"

namespace tunelisk {

namespace {

constexpr int header_bytes = 4;

constexpr int run_frames = 4;        // frames in a row that make a stream start
constexpr int bitrate_indexes = 15;  // 15 itself is rejected by the decoder
constexpr int sample_count = 4;

// Times are never negative, so adding a half and truncating rounds them as every report has.
int64_t whole_seconds(float seconds) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<int64_t>(static_cast<double>(seconds) + 0.5);
}

// Leaves the stream on the next 0xFF; 0 when the file ends first. Whole buffers are searched at
// once: a large block before the audio would otherwise cost a call per byte.
int seek_candidate(byte_stream& s) { return skip_to_byte(s, 0xFF); }

// Follows frames 2 to 4 of a run whose first frame is `first`; 1 with the fourth header in
// `last`. On a failure the stream stands where the search resumes.
int follow_run(const media_file& file, const frame_fields& first, frame_fields& last) {
    byte_stream& s = *file.stream;
    for (int count = 1; count < run_frames; ++count) {
        if (file.audio_bytes - position(s) < header_bytes) {
            return 0;
        }
        int length = decode_frame_header(s, last);
        if (length == 0 || !same_stream_params(first, last)) {
            return 0;  // resumes four bytes past this frame's start, where the decode left it
        }
        (void)skip_forward(s, length - header_bytes);  // only a negative offset can fail
    }
    return 1;
}

// 0 when the sampled scan is complete, 1 when it must go on as a full scan.
int sampled_scan(media_file& file, int rescan_on_vbr) {
    if (!find_stream_start(file, 0)) {
        return 0;
    }
    const int64_t start = position(*file.stream);
    int last = bitrate_indexes - file.header.bitrate_index;
    for (int64_t k = 0; k < sample_count; ++k) {
        // A sample that finds no run says nothing about the bit rate: near the end of a file
        // whose audio starts late there is simply no room for one. It is skipped, not compared.
        if (!find_stream_start(file, k * (file.audio_bytes / 4 + 1) + start)) {
            continue;
        }
        int current = bitrate_indexes - file.header.bitrate_index;
        if (current != last) {
            file.is_vbr = 1;
            if (rescan_on_vbr) {
                return 1;
            }
        }
        last = current;
    }
    const int fb = frame_bytes(file.header);
    file.frame_count = (file.audio_bytes - start) / fb;
    const float t = static_cast<float>(file.frame_count * fb);
    const float s = static_cast<float>(static_cast<double>(t) / (bitrate_kbps(file.header) * 125));
    file.duration_s = whole_seconds(s);
    file.mean_bitrate = static_cast<float>(bitrate_kbps(file.header));
    return 0;
}

void full_scan(media_file& file) {
    if (!find_stream_start(file, 0)) {
        return;
    }
    int64_t frames_at_index[bitrate_indexes] = {};
    int64_t total = 0;
    for (int r = step_to_next_frame(file); r != 0; r = step_to_next_frame(file)) {
        ++frames_at_index[bitrate_indexes - r];
        ++total;
    }
    // Every class is timed at the length of the stream's first header, padding bit included.
    frame_fields w = file.header;
    float seconds = 0;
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
        const int b = bitrate_kbps(w);
        const int f = frame_bytes(w);
        // Each sum is rounded to single precision on its own, as the times were always kept.
        seconds = static_cast<float>(static_cast<double>(seconds) +
                                     static_cast<double>(f * n) / static_cast<double>(b * 125));
        rate = static_cast<float>(static_cast<double>(rate) + static_cast<double>(n * b));
        if (median == -1 && cumulative >= half) {
            median = i;
        }
    }
    file.duration_s = whole_seconds(seconds);
    file.header.bitrate_index = median;
    file.frame_count = total;
    // The run found at the start is walked too, so total is at least 4 here.
    file.mean_bitrate = static_cast<float>(static_cast<double>(rate) / static_cast<double>(total));
    if (distinct > 1) {
        file.is_vbr = 1;
    }
}

}  // namespace

int find_stream_start(media_file& file, int64_t offset) {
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
        if (follow_run(file, first, fourth)) {
            (void)skip_to(s, start);
            file.header = fourth;
            file.header_found = 1;
            return 1;
        }
    }
}

int step_to_next_frame(media_file& file) {
    byte_stream& s = *file.stream;
    int64_t junk_bytes = 0;
    for (;;) {
        const int byte = next_byte(s);
        if (byte == 0xFF) {
            put_back(s);
            frame_fields f;
            int length = decode_frame_header(s, f);
            if (length != 0) {
                if (junk_bytes != 0) {
                    ++file.bad_frame_count;
                }
                (void)skip_forward(s, length - header_bytes);
                return bitrate_indexes - f.bitrate_index;
            }
            junk_bytes += header_bytes;
            continue;
        }
        // A 0xFF is tried as a frame start wherever it lies; only other bytes end the walk. A
        // file that shrank below audio_bytes since its size was taken ends it at its real end,
        // and the pending junk then counts as one bad frame, as at the end of the audio data.
        if (byte == end_of_stream || position(s) >= file.audio_bytes) {
            if (junk_bytes != 0) {
                ++file.bad_frame_count;
            }
            return 0;
        }
        ++junk_bytes;
    }
}

void inspect_file(media_file& file, scan_depth depth, int rescan_on_vbr) {
    const int64_t size = stream_size(*file.stream);
    // The file was opened just now; no size means it vanished or was replaced meanwhile, and an
    // empty file is the safe bound: nothing is scanned and no tag is looked for past the start.
    file.audio_bytes = size < 0 ? 0 : size;
    (void)load_tag(file);  // it reports its own failure, and the scans need no tag
    if (depth == scan_depth::none) {
        return;
    }
    if (depth == scan_depth::sampled && sampled_scan(file, rescan_on_vbr) == 0) {
        return;
    }
    full_scan(file);
}

}  // namespace tunelisk
