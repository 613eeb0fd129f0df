#include "mpeg/gain_undo.h"

#include <cstring>

#include "core/crc16.h"
#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

// A signed decimal step at text[i], i moved past it; 0, or -1 when there is none.
int read_step(const char* text, size_t length, size_t& i, int& step) {
    int sign = 1;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    const size_t first = i;
    int value = 0;
    // global_gain has 256 values, so a real step has at most three digits.
    while (i < length && text[i] >= '0' && text[i] <= '9' && i - first < 4) {
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (i == first || value > 255 || (i < length && text[i] >= '0' && text[i] <= '9')) {
        return -1;
    }
    step = sign * value;
    return 0;
}

// A frame's first bytes are at most gain_head_most long, so any byte among them is one lookup.
constexpr crc16_reflected_tables<gain_head_most> zeros =
    make_crc16_reflected_tables<gain_head_most>();

// The CRC from `crc` on over n zero bytes, gain_head_most of them a step: a running value meets
// the next two bytes as the message's first two would.
uint16_t shift_by_steps(uint16_t crc, int64_t n) {
    constexpr int step = gain_head_most;
    for (; n >= step; n -= step) {
        crc = static_cast<uint16_t>(zeros.t[step - 1][crc & 0xFF] ^ zeros.t[step - 2][crc >> 8]);
    }
    if (n >= 2) {
        return static_cast<uint16_t>(zeros.t[n - 1][crc & 0xFF] ^ zeros.t[n - 2][crc >> 8]);
    }
    return n == 1 ? static_cast<uint16_t>((crc >> 8) ^ zeros.t[0][crc & 0xFF]) : crc;
}

// The shift over n zero bytes, without tables made for it: once a range, and over junk.
uint16_t shift_zeros(uint16_t crc, int64_t n) {
    return n > int64_t{16} * gain_head_most ? crc16_reflected_zeros(crc, n)
                                            : shift_by_steps(crc, n);
}

void fill_shift(uint16_t (&table)[256], int first_bit, int64_t n) {
    uint16_t basis[8];
    for (int i = 0; i < 8; ++i) {
        basis[i] = shift_by_steps(static_cast<uint16_t>(1u << (first_bit + i)), n);
    }
    table[0] = 0;
    for (int b = 1; b < 256; ++b) {
        table[b] = static_cast<uint16_t>(table[b & (b - 1)] ^ basis[__builtin_ctz(b)]);
    }
}

// A global_gain as it was before the change of `step` undone.
int undone_value(int stored, int step, int wrap) {
    const int value = stored + step;
    return wrap ? value & 0xFF : value < 0 ? 0 : value > 255 ? 255 : value;
}

// The difference's CRC c of `head` bytes at `at` added to the running one.
void add_delta(gain_sums& g, int64_t at, int head, uint16_t c) {
    gain_crc_delta& d = g.frames;
    d.value = static_cast<uint16_t>(gain_shift_zeros(g, d.value, at + head - d.at) ^ c);
    d.at = at + head;
}

// What the undo of a frame's start changes: the bytes it spans, and the CRC of the difference
// over them.
struct head_undo {
    int head;
    uint16_t delta;
    int clipped;
};

// The undo of the start of a frame whose header was accepted, with `held` of its bytes at hand;
// `undone`, when given, receives its bytes undone. A protected frame needs them for its CRC word.
head_undo undo_head(const uint8_t* frame, int64_t held, const gain_undo& undo, uint8_t* undone) {
    head_undo u{0, 0, 0};
    const int version_bits = frame[1] >> 3 & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int mpeg1 = version_bits == 3;
    const int mode = frame[3] >> 6;
    const int protected_frame = (frame[1] & 1) == 0;
    const int side_at = header_bytes + (protected_frame ? frame_crc_bytes : 0);
    const int side = side_info_bytes(mpeg1 ? 1 : 0, mode);
    const int head = side_at + side;
    if (held < head) {
        return u;
    }
    uint8_t own[gain_head_most];
    uint8_t* to = undone != nullptr ? undone : protected_frame ? own : nullptr;
    if (to != nullptr) {
        std::memcpy(to, frame, static_cast<size_t>(head));
    }
    const int channels = mode == 3 ? 1 : 2;
    // Before the granules: main_data_begin, the private bits and, in MPEG-1, each channel's
    // scfsi. Each granule's part2_3_length and big_values come before its global_gain.
    const int first = mpeg1 ? 9 + (channels == 1 ? 5 : 3) + 4 * channels : 8 + channels;
    const int granule_bits = mpeg1 ? 59 : 63;
    const int granules = (mpeg1 ? 2 : 1) * channels;
    uint32_t delta = 0;
    int clipped = 0;
    for (int g = 0; g < granules; ++g) {
        const int bit = side_at * 8 + first + g * granule_bits + 12 + 9;
        const int j = bit / 8;
        const int shift = 8 - bit % 8;
        const unsigned word = static_cast<unsigned>(frame[j] << 8 | frame[j + 1]);
        const int stored = static_cast<int>(word >> shift & 0xFF);
        clipped |= static_cast<int>(stored == 0) | static_cast<int>(stored == 255);
        const int value =
            undone_value(stored, (g & (channels - 1)) == 0 ? undo.left : undo.right, undo.wrap);
        const unsigned diff = static_cast<unsigned>(stored ^ value) << shift;
        delta ^= zeros.t[head - 1 - j][diff >> 8] ^ zeros.t[head - 2 - j][diff & 0xFF];
        if (to != nullptr) {
            to[j] = static_cast<uint8_t>(frame[j] ^ (diff >> 8));
            to[j + 1] = static_cast<uint8_t>(frame[j + 1] ^ diff);
        }
    }
    if (protected_frame) {
        uint16_t crc = crc16_frame(frame_crc_start, to + 2, 2);
        crc = crc16_frame(crc, to + side_at, side);
        to[header_bytes] = static_cast<uint8_t>(crc >> 8);
        to[header_bytes + 1] = static_cast<uint8_t>(crc);
        const int diff_high = frame[header_bytes] ^ to[header_bytes];
        const int diff_low = frame[header_bytes + 1] ^ to[header_bytes + 1];
        delta ^= zeros.t[head - 1 - header_bytes][diff_high] ^
                 zeros.t[head - 2 - header_bytes][diff_low];
    }
    u.head = head;
    u.delta = static_cast<uint16_t>(delta);
    u.clipped = clipped;
    return u;
}

// Makes the layout of the frame without a CRC word at `frame` the sums' own.
void make_layout(gain_sums& g, const uint8_t* frame) {
    const int mpeg1 = (frame[1] >> 3 & 3) == 3;
    const int mode = frame[3] >> 6;
    const int channels = mode == 3 ? 1 : 2;
    const int side = side_info_bytes(mpeg1 ? 1 : 0, mode);
    const int head = header_bytes + side;
    const int first = mpeg1 ? 9 + (channels == 1 ? 5 : 3) + 4 * channels : 8 + channels;
    const int granule_bits = mpeg1 ? 59 : 63;
    g.layout = gain_layout_of(frame);
    g.head = head;
    g.fields = (mpeg1 ? 2 : 1) * channels;
    // The fields a layout lacks change nothing: every frame then takes as many lookups.
    for (int f = g.fields; f < most_gain_fields; ++f) {
        g.field_byte[f] = 0;
        g.field_shift[f] = 0;
        g.field_channel[f] = 2;
        std::memset(g.field_effect[f], 0, sizeof g.field_effect[f]);
    }
    for (int f = 0; f < g.fields; ++f) {
        const int bit = header_bytes * 8 + first + f * granule_bits + 12 + 9;
        const int j = bit / 8;
        const int shift = 8 - bit % 8;
        g.field_byte[f] = j;
        g.field_shift[f] = shift;
        g.field_channel[f] = f & (channels - 1);
        for (unsigned change = 0; change < 256; ++change) {
            const unsigned bits = change << shift;
            g.field_effect[f][change] = static_cast<uint16_t>(zeros.t[head - 1 - j][bits >> 8] ^
                                                              zeros.t[head - 2 - j][bits & 0xFF]);
        }
    }
}

}  // namespace

int parse_gain_undo(const char* text, size_t length, gain_undo* out) {
    *out = gain_undo{};
    size_t i = 0;
    gain_undo g{};
    if (read_step(text, length, i, g.left) != 0 || i >= length || text[i] != ',') {
        return -1;
    }
    ++i;
    if (read_step(text, length, i, g.right) != 0) {
        return -1;
    }
    const size_t steps_end = i;
    if (i + 2 > length || text[i] != ',') {
        return -1;
    }
    const char w = text[i + 1];
    if (w != 'W' && w != 'w' && w != 'N' && w != 'n') {
        return -1;
    }
    // Some writers end the value in a zero byte or a line break.
    for (size_t k = i + 2; k < length; ++k) {
        if (text[k] != '\0' && text[k] != '\r' && text[k] != '\n' && text[k] != ' ') {
            return -1;
        }
    }
    g.wrap = w == 'W' || w == 'w';
    g.found = 1;
    std::memcpy(g.text, text, steps_end);  // a sign and three digits each: within the buffer
    g.text[steps_end] = '\0';
    *out = g;
    return 0;
}

int undo_frame_gain(const uint8_t* frame, int64_t held, const gain_undo& undo, uint8_t* undone,
                    int* clipped) {
    frame_fields f;
    if (held < header_bytes || decode_header_bytes(frame, f) == 0) {
        return 0;
    }
    const head_undo u = undo_head(frame, held, undo, undone);
    *clipped |= u.clipped;
    return u.head;
}

void add_gain_delta(gain_crc_delta& d, int64_t at, const uint8_t* stored, const uint8_t* undone,
                    int head) {
    uint16_t c = 0;
    for (int j = 0; j < head; ++j) {
        c ^= zeros.t[head - 1 - j][stored[j] ^ undone[j]];
    }
    d.value = static_cast<uint16_t>(shift_zeros(d.value, at + head - d.at) ^ c);
    d.at = at + head;
}

uint16_t gain_delta_at(const gain_crc_delta& d, int64_t end) {
    return shift_zeros(d.value, end - d.at);
}

void start_gain_sums(gain_sums& g, const gain_undo& undo, int64_t frames_from,
                     int64_t range_bytes) {
    g.undo = undo;
    g.frames_from = frames_from;
    g.range_bytes = range_bytes;
    g.frames_bytes = 0;
    g.frames = {0, 0};
    g.range_noted = 0;
    g.range_delta = 0;
    g.range_lost = 0;
    g.clipped = 0;
    for (int v = 0; v < 256; ++v) {
        const unsigned clip = v == 0 || v == 255 ? 256 : 0;
        g.change_of[0][v] =
            static_cast<uint16_t>((v ^ undone_value(v, undo.left, undo.wrap)) | clip);
        g.change_of[1][v] =
            static_cast<uint16_t>((v ^ undone_value(v, undo.right, undo.wrap)) | clip);
        g.change_of[2][v] = 0;
    }
    g.layout = -1;
    g.shifts_made = 0;
    std::memset(g.shift_of, 0, sizeof g.shift_of);
}

void undo_frame(gain_sums& g, const uint8_t* frame, int64_t held, int64_t at, int64_t length) {
    if (at < g.frames_from) {
        return;  // the encoder header frame, which no music CRC covers
    }
    const int64_t p = g.frames_bytes;
    g.frames_bytes += length;
    if (!g.range_noted && at != g.frames_from + p) {
        g.range_lost = 1;
    }
    uint16_t delta = 0;
    int head = 0;
    if (held >= header_bytes && gain_layout_of(frame) == g.layout) {
        head = g.head;
        if (held < head) {
            return;
        }
        unsigned clipped = 0;
        delta = gain_fields_effect(g, frame, clipped);
        g.clipped |= static_cast<int>(clipped >> 8);
    } else {
        if (held >= header_bytes && (frame[1] & 1) != 0) {
            make_layout(g, frame);
        }
        const head_undo u = undo_head(frame, held, g.undo, nullptr);
        head = u.head;
        delta = u.delta;
        g.clipped |= u.clipped;
    }
    if (head == 0 || head > length) {
        return;
    }
    if (!g.range_noted && p + head > g.range_bytes) {
        g.range_noted = 1;
        g.range_delta = g.range_bytes >= g.frames.at ? gain_delta_at(g.frames, g.range_bytes) : 0;
        g.range_lost |= static_cast<int>(g.range_bytes < g.frames.at);
    }
    add_delta(g, p, head, delta);
}

uint16_t gain_shift_zeros(gain_sums& g, uint16_t crc, int64_t n) {
    if (n >= gain_shift_distances) {
        return shift_zeros(crc, n);
    }
    int e = g.shift_of[n] - 1;
    if (e < 0) {
        if (g.shifts_made == gain_shift_entries) {
            return shift_zeros(crc, n);
        }
        e = g.shifts_made++;
        g.shift_of[n] = static_cast<uint8_t>(e + 1);
        fill_shift(g.shifts[e].low, 0, n);
        fill_shift(g.shifts[e].high, 8, n);
    }
    const gain_shift& t = g.shifts[e];
    return static_cast<uint16_t>(t.low[crc & 0xFF] ^ t.high[crc >> 8]);
}

int gain_range_delta(const gain_sums& g, uint16_t* delta) {
    if (g.range_lost || (!g.range_noted && g.range_bytes < g.frames.at)) {
        return 0;
    }
    *delta = g.range_noted ? g.range_delta : gain_delta_at(g.frames, g.range_bytes);
    return 1;
}

uint16_t gain_frames_delta(const gain_sums& g) {
    return gain_delta_at(g.frames, g.frames_bytes);
}

}  // namespace tunelisk
