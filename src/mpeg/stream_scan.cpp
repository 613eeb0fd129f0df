#include "mpeg/stream_scan.h"

#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL  // the hash's code compiled in: the program loads no library for it
#include <xxhash.h>

#include "core/byte_stream.h"
#include "core/crc16.h"
#include "mpeg/audio_hash.h"
#include "mpeg/encoder_header.h"
#include "mpeg/frame_header.h"
#include "mpeg/frame_summary.h"
#include "mpeg/gain_undo.h"
#include "mpeg/header_rebuild.h"

namespace tunelisk {

namespace {

constexpr int run_frames = 4;  // frames in a row that make a stream start
constexpr int sample_count = 4;

// Times are never negative, so adding a half and truncating rounds them as every report has.
int64_t whole_seconds(float seconds) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<int64_t>(static_cast<double>(seconds) + 0.5);
}

// 1 when the frame at offset holds an encoder's word: "Xing", "Info" or "VBRI".
int has_encoder_word(byte_stream& s, int64_t offset) {
    uint8_t b[encoder_word_bytes];
    const int64_t got = skip_to(s, offset) == 0 ? read_bytes(s, b, sizeof b) : 0;
    frame_fields f;
    const int64_t length = got < header_bytes ? 0 : decode_header_bytes(b, f);
    const int64_t room = got < length ? got : length;
    return length != 0 && encoder_word(b, room, f) != encoder_header_kind::none;
}

// Notes where the stream starts, the stream standing there, and reads the encoder header of its
// first frame. The run search has just read past that frame, so its bytes are buffered unless
// the frame straddles a buffer's end.
void read_first_frame(media_file& file) {
    byte_stream& s = *file.stream;
    file.stream_start = position(s);
    const uint8_t* bytes = nullptr;
    int64_t held = buffered_bytes(s, bytes);
    frame_fields f;
    int length = held >= header_bytes ? decode_header_bytes(bytes, f) : 0;
    uint8_t copy[longest_frame_bytes];
    if (length == 0 || held < length) {
        held = read_bytes(s, copy, sizeof copy);
        (void)skip_to(s, file.stream_start);  // back within the bytes just read
        bytes = copy;
        length = held >= header_bytes ? decode_header_bytes(bytes, f) : 0;
    }
    if (length == 0) {
        file.encoder = encoder_header{};
        return;
    }
    file.first_frame = f;
    (void)decode_encoder_header(bytes, held, f, length, file.encoder);
}

// 1 when the stream's first frame holds the encoder's "Xing" or "VBRI" header, which only a
// variable-rate stream carries.
int has_vbr_header(const media_file& file) {
    const encoder_header_kind k = file.encoder.kind;
    return k == encoder_header_kind::xing || k == encoder_header_kind::vbri;
}

// Leaves the stream on the next 0xFF; 0 when the file ends first. Whole buffers are searched at
// once: a large block before the audio would otherwise cost a call per byte.
int seek_candidate(byte_stream& s) {
    return skip_to_byte(s, 0xFF);
}

int same_rate(const frame_fields& a, const frame_fields& b) {
    return a.version_id == b.version_id && a.sampling_index == b.sampling_index;
}

// What a run's bit rates say: whether they differ among all its frames, and among frames 2 to 4.
struct run_rates {
    int mixed;
    int mixed_after_first;
};

// Follows frames 2 to 4 of a run whose first frame is `first`; 1 with the fourth header in
// `last`. On a failure the stream stands at the start of the frame that failed: a real frame
// may begin the next run there.
int follow_run(const media_file& file, const frame_fields& first, frame_fields& last,
               run_rates& rates) {
    byte_stream& s = *file.stream;
    rates = {};
    int second_index = 0;
    for (int count = 1; count < run_frames; ++count) {
        const int64_t at = position(s);
        if (file.audio_end - at < header_bytes) {
            return 0;
        }
        int length = decode_frame_header(s, last);
        if (length == 0 || !same_stream_params(first, last)) {
            (void)skip_to(s, at);  // a step back within the bytes just read
            return 0;
        }
        // One stream's frames share a version, so here the index orders the bit rates.
        rates.mixed |= last.bitrate_index != first.bitrate_index;
        if (count == 1) {
            second_index = last.bitrate_index;
        }
        rates.mixed_after_first |= last.bitrate_index != second_index;
        (void)skip_forward(s, length - header_bytes);  // only a negative offset can fail
    }
    return 1;
}

// An accepted first frame whose run failed; end is -1 when the last candidate was rejected.
struct failed_candidate {
    int64_t start = -1;
    int64_t end = -1;
    frame_fields header{};
};

// 1 when the candidate that failed just before the run found at `start` is its stream's encoder
// header frame. An encoder may write that frame in another mode than the audio frames (stereo
// before joint stereo), so the run cannot begin at it.
int is_header_frame(byte_stream& s, const failed_candidate& c, int64_t start,
                    const frame_fields& first) {
    return c.end == start && same_rate(c.header, first) && has_encoder_word(s, c.start);
}

// find_stream_start, also saying whether the run's audio frames hold two bit rates: a first
// frame holding an encoder header has a rate of its own.
int find_run(media_file& file, int64_t offset, int& mixed_rates) {
    byte_stream& s = *file.stream;
    (void)skip_to(s, offset);  // offsets here are never negative
    failed_candidate failed;
    for (;;) {
        if (!seek_candidate(s)) {
            return 0;
        }
        const int64_t start = position(s);
        frame_fields first;
        int length = decode_frame_header(s, first);
        if (length == 0) {
            failed.end = -1;
            continue;  // the candidate used up its four bytes; the search resumes after them
        }
        (void)skip_forward(s, length - header_bytes);
        frame_fields fourth;
        // Every later frame is compared with the first, so a slow drift cannot pass.
        run_rates rates;
        if (follow_run(file, first, fourth, rates)) {
            const int64_t stream_start =
                is_header_frame(s, failed, start, first) ? failed.start : start;
            mixed_rates =
                rates.mixed != 0 && (rates.mixed_after_first != 0 || !has_encoder_word(s, start));
            (void)skip_to(s, stream_start);
            file.header = fourth;
            file.header_found = 1;
            file.walk_version_id = fourth.version_id;
            file.walk_sampling_index = fourth.sampling_index;
            return 1;
        }
        failed = {start, start + length, first};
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
    read_first_frame(file);
    const int64_t start = file.stream_start;
    if ((mixed_rates || has_vbr_header(file)) && mark_vbr(file, rescan_on_vbr)) {
        return 1;
    }
    int last = bitrate_kbps(file.header);
    // Spread over the stream, not the file, so a late start leaves every sample room for a run.
    const int64_t spacing = (file.audio_end - start) / sample_count + 1;
    for (int64_t k = 0; k < sample_count; ++k) {
        // A sample that finds no run says nothing about the bit rate: it is skipped.
        if (!find_run(file, start + k * spacing, mixed_rates)) {
            continue;
        }
        // In kbit/s: a sample may meet the stream in another version, where an index is another
        // rate.
        const int current = bitrate_kbps(file.header);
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

// The header bits that every frame of the walk's stream shares, in the order of the bytes in
// memory: the sync, the version, layer III and the sampling index (the CRC bit may differ).
// MPEG-2.5 leaves version bit 3 free, as the decoder does.
struct stream_bits {
    uint32_t mask;
    uint32_t value;
};

stream_bits walk_stream_bits(int version, int sampling) {
    const uint8_t version_mask = version == 2 ? 0xF6 : 0xFE;
    const uint8_t version_bits = version == 2 ? 0xE2 : 0xF2 | version << 3;
    const uint8_t mask[header_bytes] = {0xFF, version_mask, 0x0C, 0};
    const uint8_t value[header_bytes] = {0xFF, version_bits, static_cast<uint8_t>(sampling << 2),
                                         0};
    stream_bits b;
    std::memcpy(&b.mask, mask, sizeof b.mask);
    std::memcpy(&b.value, value, sizeof b.value);
    return b;
}

// The check's sums, as the walk passes the bytes from the stream's start to audio_end: the
// encoder header's music CRC over its range, every byte of it, and over the counted frames after
// the encoder header frame, junk and a cut frame left out, the audio's hash and the music CRC
// once more: the range some encoders' music length misses. The buffers reach the sums at a
// refill, after the walk has read them; bytes past the last counted frame are kept back from the
// end of each, for a frame the walk confirms only after the refill.
constexpr int64_t held_most = longest_frame_bytes + 2 * header_bytes;

// How the music CRC over the frames is had: while they are the start of the header's range, as
// the prefix of the CRC over it (its value at the frames' end is noted as it passes), so that a
// clean file pays for one CRC; past the range's end or after junk, by a CRC of their own.
enum class frames_crc_state { prefix, own, lost };

struct audio_sums : byte_watch {
    frames_sink* sink;  // a copy being written, or null
    int hashing;  // the run prints the hash: most runs do not, and it is the walk's dearest sum
    XXH3_state_t hash;
    int frames_whole;      // 0 once a counted frame's bytes went by untaken
    int64_t taken_to;      // the frames' bytes before it were taken, or left out
    int64_t frames_to;     // the last counted frame's end, once the walk has counted it
    int64_t frames_bytes;  // taken
    frames_crc_state frames_state;
    uint16_t frames_crc;      // when own
    int64_t music_at_frames;  // where music_at_frames_crc was noted, or -1
    uint16_t music_at_frames_crc;
    int64_t music_from;
    int64_t music_to;
    uint16_t music_crc;
    int64_t held_from;  // held[0]'s offset; the held bytes run to seen_to
    uint8_t held[held_most];
};

void take(audio_sums& a, const uint8_t* bytes, int64_t at, int64_t n) {
    if (a.sink != nullptr) {
        a.sink->take(*a.sink, bytes, n);
    }
    if (a.hashing != 0) {
        update_audio_hash(a.hash, bytes, n);
    }
    a.frames_bytes += n;
    if (a.frames_state == frames_crc_state::prefix && at + n > a.music_to) {
        // The header's CRC is whole here: the sums saw these bytes first.
        const int64_t within = std::max<int64_t>(a.music_to - at, 0);
        a.frames_crc = a.music_crc;
        a.frames_state = frames_crc_state::own;
        bytes += within;
        n -= within;
    }
    if (a.frames_state == frames_crc_state::own) {
        a.frames_crc = crc16_reflected(a.frames_crc, bytes, n);
    }
}

// The CRC over the frames from the prefix, once they stop being one.
void own_frames_crc(audio_sums& a) {
    if (a.frames_state == frames_crc_state::prefix) {
        const int noted = a.music_at_frames == a.frames_to;
        a.frames_state = noted ? frames_crc_state::own : frames_crc_state::lost;
        a.frames_crc = a.music_at_frames_crc;
    }
}

// Carries the header's CRC over [from, to) of its range, noting its value at the frames' end.
template <typename carry>
void music_crc_over(audio_sums& a, int64_t from, int64_t to, carry over) {
    if (a.frames_state == frames_crc_state::prefix && a.frames_to >= from && a.frames_to <= to) {
        a.music_crc = over(a.music_crc, from, a.frames_to);
        a.music_at_frames = a.frames_to;
        a.music_at_frames_crc = a.music_crc;
        from = a.frames_to;
    }
    a.music_crc = over(a.music_crc, from, to);
}

// Keeps the last bytes of [at, end) past the counted frames, after those held already.
void hold(audio_sums& a, const uint8_t* bytes, int64_t at, int64_t end) {
    const int64_t from = std::max({a.frames_to, end - held_most, a.held_from});
    if (from >= end) {
        a.held_from = end;
        return;
    }
    if (from < at) {
        std::memmove(a.held, a.held + (from - a.held_from), static_cast<size_t>(at - from));
    }
    const int64_t copy_from = std::max(from, at);
    std::memcpy(a.held + (copy_from - from), bytes + (copy_from - at),
                static_cast<size_t>(end - copy_from));
    a.held_from = from;
}

void see_audio(byte_watch& w, const uint8_t* bytes, int64_t n) {
    auto& a = static_cast<audio_sums&>(w);
    const int64_t at = w.seen_to;
    const int64_t from = std::max(a.music_from, at);
    const int64_t to = std::min(a.music_to, at + n);
    if (from < to) {
        music_crc_over(a, from, to, [&](uint16_t crc, int64_t f, int64_t t) {
            return crc16_reflected(crc, bytes + (f - at), t - f);
        });
    }
    const int64_t frames_from = std::max(a.taken_to, at);
    const int64_t frames_end = std::min(a.frames_to, at + n);
    if (frames_from < frames_end) {
        take(a, bytes + (frames_from - at), frames_from, frames_end - frames_from);
        a.taken_to = frames_end;
    }
    hold(a, bytes, at, at + n);
}

// A hole is junk to the walk: never a counted frame's bytes.
void see_audio_zeros(byte_watch& w, int64_t n) {
    auto& a = static_cast<audio_sums&>(w);
    const int64_t from = std::max(a.music_from, w.seen_to);
    const int64_t to = std::min(a.music_to, w.seen_to + n);
    if (from < to) {
        music_crc_over(a, from, to, [](uint16_t crc, int64_t f, int64_t t) {
            return crc16_reflected_zeros(crc, t - f);
        });
    }
    if (a.taken_to < std::min(a.frames_to, w.seen_to + n)) {
        a.frames_whole = 0;
    }
    a.held_from = w.seen_to + n;
}

// The walk counted the frames [from, to): after junk, the frames before it are taken first and
// the junk left out; bytes the sums have seen already come from those held.
void count_frames(byte_stream& s, audio_sums& a, int64_t from, int64_t to) {
    if (to <= a.frames_to) {
        return;  // the encoder header frame, left out from the start
    }
    if (from > a.frames_to) {
        show_watch_to(s, a.frames_to);
        if (a.taken_to < a.frames_to) {
            a.frames_whole = 0;
        }
        own_frames_crc(a);
        a.taken_to = from;
    }
    if (a.taken_to < a.seen_to) {
        const int64_t end = std::min(to, a.seen_to);
        if (a.held_from > a.taken_to) {
            a.frames_whole = 0;
        } else {
            take(a, a.held + (a.taken_to - a.held_from), a.taken_to, end - a.taken_to);
        }
        a.taken_to = end;
    }
    a.frames_to = to;
}

// What -C adds to the walk: each protected frame's CRC, each junk stretch and the cut frame,
// the frames numbered as the walk counts them.
struct frame_checks {
    stream_check* out;
    int64_t counted;  // the frames counted so far
    audio_sums* sums;
    gain_sums* gain;   // when the music CRC is checked through a gain change
    toc_builder* toc;  // when asked: the frames from toc_from on, the encoder header frame's end
    int64_t toc_from;
};

void add_problem(frame_checks& c, problem_code code, int64_t offset, int64_t frame, int64_t bytes) {
    keep_problem(c.out->problems, {code, offset, frame, bytes, -1, -1, -1});
}

// The CRC of the frame numbered counted + 1, at offset, whose bytes after the header (its CRC,
// then the side information) are `after`.
void check_frame_crc(frame_checks& c, const uint8_t* header, const uint8_t* after, int side,
                     int64_t offset) {
    const int stored = after[0] << 8 | after[1];
    uint16_t crc = crc16_frame(frame_crc_start, header + 2, 2);
    crc = crc16_frame(crc, after + frame_crc_bytes, side);
    ++c.out->crc_frames;
    if (crc != stored) {
        keep_problem(c.out->problems,
                     {problem_code::frame_crc, offset, c.counted + 1, -1, -1, stored, crc});
    }
}

// Counts the frames that follow one another in the bytes already buffered, with no call per
// frame, and stops where step_to_next_frame must take over: junk, a header of another version or
// rate, a header the buffer cuts, a frame cut by the end of the audio. A header with the
// stream's bits and a bit-rate index of 1 to 14 is one the decoder accepts at the stream's
// version and rate, so one masked compare does the decoder's tests and the walk's. 1
// when it counted any. Checking, it also stops at a protected frame whose side information the
// buffer cuts.
template <bool checking, bool toc = false>
int walk_buffered_frames(media_file& file, walk_counts& counts, frame_checks* c) {
    byte_stream& s = *file.stream;
    const uint8_t* bytes = nullptr;
    const int64_t buffered = buffered_bytes(s, bytes);
    const int64_t room = file.audio_end - position(s);
    const stream_bits bits = walk_stream_bits(file.walk_version_id, file.walk_sampling_index);
    const auto& lengths =
        frame_tables::frame_lengths[file.walk_version_id][file.walk_sampling_index];
    // Counted here and added to the walk's row once the buffer is done: a count the compiler
    // keeps beside the loop costs one add a frame.
    int64_t at_index[bitrate_indexes] = {};
    const int64_t base = position(s);  // the stream stays there until the loop is done
    int64_t at = 0;
    while (buffered - at >= header_bytes && room - at >= header_bytes) {
        uint32_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        const int b2 = bytes[at + 2];
        const int index = b2 >> 4;
        if ((word & bits.mask) != bits.value || index == 0 || index == 15) {
            break;
        }
        const int length = lengths[index] + ((b2 >> 1) & 1);
        if (length > room - at) {
            break;
        }
        if constexpr (checking) {
            const int protected_frame = (bytes[at + 1] & 1) == 0;
            if (protected_frame || c->gain != nullptr) {
                const int side = side_info_bytes(file.walk_version_id, bytes[at + 3] >> 6);
                const int crc = protected_frame ? frame_crc_bytes : 0;
                if (buffered - at < header_bytes + crc + side) {
                    break;
                }
                if (protected_frame) {
                    check_frame_crc(*c, bytes + at, bytes + at + header_bytes, side, base + at);
                }
                if (c->gain != nullptr) {
                    // The frames' headers are read in order, but their side information
                    // would wait for memory: it is asked for a few frames ahead.
                    __builtin_prefetch(bytes + at + int64_t{3} * length + 32);
                    undo_walked_frame(*c->gain, bytes + at, buffered - at, base + at, length);
                }
            }
            ++c->counted;
        }
        if constexpr (toc) {
            if (base + at >= c->toc_from) {
                add_toc_frame(*c->toc, frame_tables::layer3_kbps[file.walk_version_id & 1][index]);
            }
        }
        ++at_index[index];
        at += length;
    }
    if (at == 0) {
        return 0;
    }
    int64_t(&row)[bitrate_indexes] = counts.at_index[file.walk_version_id & 1];
    for (int i = 0; i < bitrate_indexes; ++i) {
        row[i] += at_index[i];
    }
    if constexpr (checking) {
        count_frames(s, *c->sums, base, base + at);
    }
    (void)skip_forward(s, at);  // at most one frame past the buffer: the walk reads on
    return 1;
}

// The walk's step with what a check notes of it: a stretch of junk before the frame, or at the
// end, a cut frame, and the frame's CRC.
int checked_step(media_file& file, frame_checks& c) {
    walk_step step;
    step.want_side_info = c.gain != nullptr;
    const int64_t before = position(*file.stream);
    const int64_t bad_before = file.bad_frame_count;
    const int i = step_to_next_frame(file, &step);
    if (i != 0) {
        if (step.frame_start > before) {
            add_problem(c, problem_code::junk, before, c.counted + 1, step.frame_start - before);
        }
        // The walk's version is now the frame's.
        const int side = side_info_bytes(file.walk_version_id, step.header[3] >> 6);
        if ((step.header[1] & 1) == 0 && step.after_header_held == frame_crc_bytes + side) {
            check_frame_crc(c, step.header, step.after_header, side, step.frame_start);
        }
        count_frames(*file.stream, *c.sums, step.frame_start, position(*file.stream));
        if (c.toc != nullptr && step.frame_start >= c.toc_from) {
            add_toc_frame(*c.toc, frame_tables::layer3_kbps[file.walk_version_id & 1][i]);
        }
        if (c.gain != nullptr) {
            uint8_t head[gain_head_most];
            std::memcpy(head, step.header, header_bytes);
            std::memcpy(head + header_bytes, step.after_header,
                        static_cast<size_t>(step.after_header_held));
            undo_frame(*c.gain, head, header_bytes + step.after_header_held, step.frame_start,
                       position(*file.stream) - step.frame_start);
        }
        ++c.counted;
    } else if (file.bad_frame_count != bad_before) {
        if (step.cut_missing > 0) {
            add_problem(c, problem_code::cut, step.frame_start, c.counted + 1, step.cut_missing);
        } else {
            add_problem(c, problem_code::junk, before, -1, file.audio_end - before);
        }
    }
    return i;
}

template <bool checking>
void walk_frames(media_file& file, frame_checks* c) {
    walk_counts counts = {};
    // The frames of each rate are the frames counted between two changes of rate, so nothing
    // is added per frame for the time.
    int64_t counted_before = 0;
    // Noted once a buffer and once a frame the slow way, never on the fast path's frames.
    int64_t last_end = file.stream_start;
    for (;;) {
        int walked = 0;
        if constexpr (checking) {
            walked = c->toc != nullptr ? walk_buffered_frames<true, true>(file, counts, c)
                                       : walk_buffered_frames<true>(file, counts, c);
        } else {
            walked = walk_buffered_frames<false>(file, counts, c);
        }
        if (walked) {
            last_end = position(*file.stream);
        }
        const int version = file.walk_version_id;
        const int sampling = file.walk_sampling_index;
        int i = 0;
        if constexpr (checking) {
            i = checked_step(file, *c);
        } else {
            i = step_to_next_frame(file);
        }
        if (version != file.walk_version_id || sampling != file.walk_sampling_index) {
            const int64_t counted = frames_in(counts);
            counts.at_rate[version][sampling] += counted - counted_before;
            counted_before = counted;
        }
        if (i == 0) {
            break;
        }
        ++counts.at_index[file.walk_version_id & 1][i];  // the walk's version is now the frame's
        last_end = position(*file.stream);
    }
    file.walk_end = last_end;
    counts.at_rate[file.walk_version_id][file.walk_sampling_index] +=
        frames_in(counts) - counted_before;
    const int header_frame = file.encoder.kind != encoder_header_kind::none;
    file.counted = tally_frames(counts, header_frame ? &file.first_frame : nullptr);
    summarise_frames(file.counted, file);
}

// 1 when the bytes from `from` to `to` are all zero. Read again only for junk around the frames,
// which few files have, and only up to its first other byte; holes are stepped over.
int all_zero(byte_stream& s, int64_t from, int64_t to) {
    if (skip_to(s, from) != 0) {
        return 0;
    }
    constexpr int64_t chunk = 4096;
    static const uint8_t zeros[chunk] = {};
    uint8_t bytes[chunk];
    for (int64_t left = to - from; left > 0;) {
        if (s.may_hold_holes) {
            left -= pass_hole(s, to);  // a hole's zeros are known without reading them
            if (left <= 0) {
                break;
            }
        }
        const int64_t got = read_bytes(s, bytes, std::min(left, chunk));
        if (got <= 0 || std::memcmp(bytes, zeros, static_cast<size_t>(got)) != 0) {
            return 0;
        }
        left -= got;
    }
    return 1;
}

// The first audio frame's main_data_begin: frame 1, or frame 2 after an encoder header frame.
// Anything but 0 is main data the encoder put in a frame before it, which the file does not hold.
// Junk after the header frame is no frame: the walk names it.
void note_reservoir(media_file& file) {
    byte_stream& s = *file.stream;
    stream_check& out = file.check;
    const int header_frame = file.encoder.kind != encoder_header_kind::none;
    const int64_t at = file.stream_start + (header_frame ? frame_bytes(file.first_frame) : 0);
    uint8_t b[header_bytes + frame_crc_bytes + 2];
    frame_fields f;
    if (skip_to(s, at) == 0 && read_bytes(s, b, sizeof b) == sizeof b &&
        decode_header_bytes(b, f) != 0 && same_rate(f, file.first_frame)) {
        const uint8_t* side = b + header_bytes + (f.protection_bit == 0 ? frame_crc_bytes : 0);
        // Nine bits in MPEG-1, eight in MPEG-2 and 2.5.
        const int begin = f.version_id == 1 ? side[0] << 1 | side[1] >> 7 : side[0];
        if (begin != 0) {
            out.reservoir_offset = at;
            out.reservoir_frame = header_frame ? 2 : 1;
            out.reservoir_bytes = begin;
        }
    }
    (void)skip_to(s, file.stream_start);
}

// Compares the music CRC over the field's range (range_held: its sum is known) and, where that
// fails, over the frames after the header frame, whose sum frames_held says is known. 1 when
// either matches, with music_crc_ok and, for the frames, music_length_off set.
int check_music_crc(stream_check& out, const encoder_header& h, int range_held, uint16_t range_crc,
                    int frames_held, uint16_t frames_crc, int64_t length_off) {
    out.music_crc_ok = out.music_crc_checked && range_held && range_crc == h.music_crc;
    // Some encoders' music length is not the stream's: the frames themselves may match.
    if (h.extension_found && !out.music_crc_ok && frames_held && frames_crc == h.music_crc) {
        out.music_crc_checked = 1;
        out.music_crc_ok = 1;
        out.music_length_off = length_off;
    }
    return out.music_crc_ok;
}

// The walk with the check: every byte from the stream's start to audio_end passes through the
// sums once, in the walk's own buffers.
void checked_walk(media_file& file, int hashing, int building_toc) {
    byte_stream& s = *file.stream;
    stream_check& out = file.check;
    const encoder_header& h = file.encoder;
    out.leading_zeros = file.stream_start > file.front_tags_bytes &&
                        all_zero(s, file.front_tags_bytes, file.stream_start);
    note_reservoir(file);
    audio_sums sums;
    sums.see = see_audio;
    sums.see_zeros = see_audio_zeros;
    sums.seen_to = file.stream_start;
    sums.until = file.audio_end;
    sums.hashing = hashing;
    (void)XXH3_128bits_reset(&sums.hash);
    sums.frames_whole = 1;
    sums.frames_state = h.extension_found ? frames_crc_state::prefix : frames_crc_state::lost;
    sums.music_at_frames = -1;
    sums.music_at_frames_crc = 0;
    const int64_t header_end = file.stream_start + frame_bytes(file.first_frame);
    sums.taken_to = file.encoder.kind != encoder_header_kind::none ? header_end : file.stream_start;
    sums.frames_to = sums.taken_to;
    sums.frames_bytes = 0;
    sums.frames_crc = 0;
    sums.held_from = file.stream_start;
    sums.music_from = header_end;
    sums.music_to = file.stream_start + h.music_bytes;
    sums.music_crc = 0;
    // A range past the audio's end is the header's mismatch, not the audio's damage.
    const int music_checked =
        h.extension_found && sums.music_to >= sums.music_from && sums.music_to <= file.audio_end;
    // A gain change is undone only where a music CRC can check it.
    const gain_undo& undo = file.gain;
    const int undoing = h.extension_found && undo.found && (undo.left != 0 || undo.right != 0);
    gain_sums gain;  // on the stack: no file allocates for its check
    if (undoing) {
        start_gain_sums(gain, undo, sums.taken_to, sums.music_to - sums.taken_to);
    }
    sums.sink =
        file.sink != nullptr && file.sink->wanted(*file.sink, file) != 0 ? file.sink : nullptr;
    s.watch = &sums;
    toc_builder toc;  // on the stack too
    if (building_toc) {
        start_toc(toc);
    }
    frame_checks c{&out,         0, &sums, undoing ? &gain : nullptr, building_toc ? &toc : nullptr,
                   sums.taken_to};
    walk_frames<true>(file, &c);
    finish_watch(s);
    s.watch = nullptr;
    own_frames_crc(sums);
    const problem_list& found = out.problems;
    if (found.count > 0 && found.not_kept == 0) {
        const check_problem& last = found.items[found.count - 1];
        out.trailing_zeros = last.code == problem_code::junk && last.frame < 0 &&
                             all_zero(s, last.offset, last.offset + last.bytes);
    }
    const XXH128_hash_t hash = XXH3_128bits_digest(&sums.hash);
    const int frames_taken =
        sums.seen_to == file.audio_end && sums.frames_whole && sums.taken_to == sums.frames_to;
    out.audio_hashed = frames_taken && hashing;
    out.audio_hash_high = hash.high64;
    out.audio_hash_low = hash.low64;
    const int frames_crc_held = frames_taken && sums.frames_state == frames_crc_state::own;
    out.frames_bytes = frames_taken ? sums.frames_bytes : -1;
    out.toc_built = building_toc;
    if (building_toc) {
        finish_toc(toc, out.toc);
    }
    out.music_crc_checked = music_checked && sums.seen_to >= sums.music_to;
    out.music_length_off = 0;
    out.gain_stale = 0;
    const int64_t field = h.music_bytes - (header_end - file.stream_start);
    const int64_t length_off =
        field > sums.frames_bytes ? field - sums.frames_bytes : sums.frames_bytes - field;
    if (undoing) {
        uint16_t delta = 0;
        const int range_undone = gain_range_delta(gain, &delta);
        const int undone_frames_held = frames_crc_held && gain.frames_bytes == sums.frames_bytes;
        const uint16_t undone_frames = sums.frames_crc ^ gain_frames_delta(gain);
        if (check_music_crc(out, h, range_undone, sums.music_crc ^ delta, undone_frames_held,
                            undone_frames, length_off) == 0 &&
            check_music_crc(out, h, 1, sums.music_crc, frames_crc_held, sums.frames_crc,
                            length_off) != 0) {
            out.gain_stale = 1;  // the record outlived the change: the audio is as encoded
        }
    } else {
        (void)check_music_crc(out, h, 1, sums.music_crc, frames_crc_held, sums.frames_crc,
                              length_off);
    }
    // Where mp3gain stopped a value at 0 or 255, the change cannot be undone exactly.
    if (undoing && !out.music_crc_ok && gain.clipped && !undo.wrap) {
        out.gain_clipped = 1;
        out.music_crc_checked = 0;
    }
}

void full_scan(media_file& file, int64_t from, int check) {
    if (!find_stream_start(file, from)) {
        return;
    }
    read_first_frame(file);
    // The walk reads the rest of the file in order: let the kernel read far ahead of it.
    hint_sequential(*file.stream);
    if (check != 0) {
        checked_walk(file, check & check_hash, check & check_toc);
    } else {
        walk_frames<false>(file, nullptr);
    }
}

// 1 when the frame of `length` bytes whose header f starts at `start` (the stream just past that
// header) is followed by a header of its version and rate, or ends at audio_end. A header met in
// junk or changing the rate could be a chance match; the real stream goes on after it.
int confirmed_by_next(media_file& file, const frame_fields& f, int64_t start, int length) {
    const int64_t end = start + length;
    if (end == file.audio_end) {
        return 1;
    }
    if (file.audio_end - end < header_bytes) {
        return 0;
    }
    byte_stream& s = *file.stream;
    const uint8_t* ahead = nullptr;
    uint8_t read[header_bytes];
    const int64_t skip = length - header_bytes;
    if (buffered_bytes(s, ahead) >= skip + header_bytes) {
        ahead += skip;
    } else {
        const int got = skip_to(s, end) == 0 && read_bytes(s, read, header_bytes) == header_bytes;
        (void)skip_to(s, start + header_bytes);  // back to where the caller goes on
        if (!got) {
            return 0;
        }
        ahead = read;
    }
    frame_fields next;
    return decode_header_bytes(ahead, next) != 0 && same_rate(next, f);
}

// The stream stands just past the header of a frame of `length` bytes at start.
void note_frame(byte_stream& s, const frame_fields& f, const uint8_t (&header)[header_bytes],
                int64_t start, int length, walk_step& step) {
    step.frame_start = start;
    std::memcpy(step.header, header, sizeof step.header);
    step.after_header_held = 0;
    if (f.protection_bit == 0 || step.want_side_info) {
        const int crc = f.protection_bit == 0 ? frame_crc_bytes : 0;
        const int want = crc + side_info_bytes(f.version_id, f.mode);
        step.after_header_held = static_cast<int>(
            read_bytes(s, step.after_header, std::min(want, length - header_bytes)));
    }
}

}  // namespace

int find_stream_start(media_file& file, int64_t offset) {
    int mixed_rates = 0;
    return find_run(file, offset, mixed_rates);
}

int step_to_next_frame(media_file& file, walk_step* step) {
    byte_stream& s = *file.stream;
    if (step != nullptr) {
        step->cut_missing = 0;
    }
    int64_t junk_bytes = 0;
    for (;;) {
        // A hole is junk of its length: its zeros are stepped over, not read.
        if (s.may_hold_holes) {
            const int64_t hole = pass_hole(s, file.audio_end);
            junk_bytes += hole;
            if (hole != 0 && position(s) >= file.audio_end) {
                ++file.bad_frame_count;
                return 0;
            }
        }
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
            const auto trusted = [&] {
                return junk_bytes == 0 && f.version_id == file.walk_version_id &&
                       f.sampling_index == file.walk_sampling_index;
            };
            if (length != 0 && !trusted() && !confirmed_by_next(file, f, start, length)) {
                length = 0;  // junk: it used up its four bytes, and the walk goes on after them
            }
            if (length != 0 && length <= room) {
                if (junk_bytes != 0) {
                    ++file.bad_frame_count;
                }
                file.walk_version_id = f.version_id;
                file.walk_sampling_index = f.sampling_index;
                if (step != nullptr) {
                    note_frame(s, f, bytes, start, length, *step);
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
            if (step != nullptr && length > room) {
                step->frame_start = start;  // only a frame trusted at once can run past the end
                step->cut_missing = length - room;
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

void scan_stream(media_file& file, int64_t from, scan_depth depth, int rescan_on_vbr, int check) {
    if (depth == scan_depth::sampled && sampled_scan(file, from, rescan_on_vbr) == 0) {
        file.scanned = scan_depth::sampled;
        return;
    }
    full_scan(file, from, check);
    file.scanned = scan_depth::full;
}

}  // namespace tunelisk
