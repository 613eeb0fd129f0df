/*
 * Turns raw frame counts from a walk into the totals, bit rates and times that reports print.
 * tally_frames comes first: it folds the counts into a frame_tally and takes the encoder header's
 * frame out of the bit-rate counts while leaving it in the sampling-rate counts. The other
 * functions read only that tally, so those built on at_kbps see audio frames alone, and those
 * built on at_rate must subtract the header frame themselves where it should not count.
 */
#include "mpeg/frame_summary.h"

#include "mpeg/frame_header.h"

namespace tunelisk {

namespace {

// Takes the first value not below kbps, so a rate outside the list would land on the next one up,
// and 0 on position 0.
int kbps_position(int kbps) {
    int i = 0;
    while (i < kbps_value_count - 1 && kbps_values[i] < kbps) {
        ++i;
    }
    return i;
}

// The least common multiple of the nine sampling rates: every frame's time is a whole number of
// its ticks, so times at several rates add up exactly.
constexpr int64_t rate_ticks_per_s = 14112000;

constexpr bool every_rate_divides_ticks() {
    for (const auto& row : frame_tables::sample_rates_hz) {
        // Stops before the placeholder column: 50000 does not divide the ticks.
        for (int i = 0; i < sampling_rate_count; ++i) {
            if (rate_ticks_per_s % row[i] != 0) {
                return false;
            }
        }
    }
    return true;
}
static_assert(every_rate_divides_ticks());

using rate_samples = int64_t[version_count][sampling_rate_count];

void samples_at_rates(const frame_tally& t, rate_samples& out) {
    frame_fields f{};
    for (f.version_id = 0; f.version_id < version_count; ++f.version_id) {
        for (f.sampling_index = 0; f.sampling_index < sampling_rate_count; ++f.sampling_index) {
            out[f.version_id][f.sampling_index] =
                t.at_rate[f.version_id][f.sampling_index] * samples_per_frame(f);
        }
    }
}

// Samples at their own rates in `units` per second, half up. Each rate's whole units are summed
// apart from the remainders, kept in ticks, so no product grows past the samples x units.
int64_t time_in_units(const rate_samples& samples, int64_t units) {
    int64_t whole = 0;
    int64_t ticks = 0;
    for (int v = 0; v < version_count; ++v) {
        for (int s = 0; s < sampling_rate_count; ++s) {
            const int64_t hz = frame_tables::sample_rates_hz[v][s];
            const int64_t n = samples[v][s];
            // For 1152 samples at 44100 Hz in milliseconds, part is 1152000: 26 whole units and
            // 5400 left over, kept as 5400 * 320 ticks of one unit.
            const int64_t part = n % hz * units;
            whole += n / hz * units + part / hz;
            ticks += part % hz * (rate_ticks_per_s / hz);
        }
    }
    return whole + (ticks * 2 + rate_ticks_per_s) / (2 * rate_ticks_per_s);
}

}  // namespace

int64_t frames_in(const walk_counts& counts) {
    int64_t total = 0;
    for (const auto& row : counts.at_index) {
        for (const int64_t n : row) {
            total += n;
        }
    }
    return total;
}

frame_tally tally_frames(const walk_counts& counts, const frame_fields* header_frame) {
    frame_tally t{};
    for (int row = 0; row < 2; ++row) {
        // Index 0, free format, is skipped, as it would be counted as 8 kbit/s. Both rows share
        // positions: 64 kbit/s is index 5 in MPEG-1 and 8 in MPEG-2.
        for (int i = 1; i < bitrate_indexes; ++i) {
            t.at_kbps[kbps_position(frame_tables::layer3_kbps[row][i])] += counts.at_index[row][i];
        }
    }
    for (int v = 0; v < version_count; ++v) {
        for (int s = 0; s < sampling_rate_count; ++s) {
            t.at_rate[v][s] = counts.at_rate[v][s];
        }
    }
    // A lone frame stays counted as audio even when it holds the encoder header.
    if (header_frame == nullptr || frames_in(counts) < 2) {
        return t;
    }
    int64_t& own = t.at_kbps[kbps_position(bitrate_kbps(*header_frame))];
    if (own == 0 || t.at_rate[header_frame->version_id][header_frame->sampling_index] == 0) {
        return t;  // not a frame the walk counted
    }
    // at_rate keeps the frame, so from here counted_frames is one more than audio_frames.
    --own;
    t.header_frame = 1;
    t.header_version_id = header_frame->version_id;
    t.header_sampling_index = header_frame->sampling_index;
    return t;
}

int64_t counted_frames(const frame_tally& t) {
    int64_t total = 0;
    for (const auto& row : t.at_rate) {
        for (const int64_t n : row) {
            total += n;
        }
    }
    return total;
}

int64_t audio_frames(const frame_tally& t) {
    int64_t total = 0;
    for (const int64_t n : t.at_kbps) {
        total += n;
    }
    return total;
}

float mean_kbps(const frame_tally& t) {
    const int64_t total = audio_frames(t);
    if (total == 0) {
        return 0;
    }
    float rate = 0;
    for (int i = 0; i < kbps_value_count; ++i) {
        // Rounded to single precision at each bit rate, as the sum was always kept.
        rate = static_cast<float>(static_cast<double>(rate) +
                                  static_cast<double>(t.at_kbps[i] * kbps_values[i]));
    }
    return static_cast<float>(static_cast<double>(rate) / static_cast<double>(total));
}

int median_kbps(const frame_tally& t) {
    const int64_t half = audio_frames(t) / 2;
    int64_t cumulative = 0;
    for (int i = 0; i < kbps_value_count; ++i) {
        cumulative += t.at_kbps[i];
        // With one frame half is 0, so without the test for a nonzero count the answer would be 8
        // kbit/s. Two frames at 128 and three at 320 give half = 2, hence 128.
        if (t.at_kbps[i] != 0 && cumulative >= half) {
            return kbps_values[i];
        }
    }
    return 0;
}

int rate_varies(const frame_tally& t) {
    int rates = 0;
    for (const int64_t n : t.at_kbps) {
        rates += n != 0;
    }
    return rates > 1;
}

int64_t counted_seconds(const frame_tally& t) {
    rate_samples samples;
    samples_at_rates(t, samples);
    return time_in_units(samples, 1);
}

int64_t audio_samples(const frame_tally& t) {
    rate_samples samples;
    samples_at_rates(t, samples);
    int64_t total = 0;
    for (const auto& row : samples) {
        for (const int64_t n : row) {
            total += n;
        }
    }
    if (t.header_frame) {
        frame_fields f{};
        f.version_id = t.header_version_id;
        // The version alone sets a frame's samples, so f needs no sampling index.
        total -= samples_per_frame(f);
    }
    return total;
}

int64_t audio_ms(const frame_tally& t, int64_t trimmed) {
    rate_samples samples;
    samples_at_rates(t, samples);
    if (t.header_frame) {
        frame_fields f{};
        f.version_id = t.header_version_id;
        // The header frame's samples join the trim, since both come off the same rate.
        trimmed += samples_per_frame(f);
    } else if (trimmed != 0) {
        return -1;  // no rate the trim belongs to
    }
    // Without a header frame the trim is 0 here, so whichever rate the indexes pick loses nothing.
    int64_t& own = samples[t.header_version_id][t.header_sampling_index];
    if (trimmed > own) {
        return -1;
    }
    own -= trimmed;
    return time_in_units(samples, 1000);
}

// The count and duration include the header frame; the mean and is_vbr leave it out.
void summarise_frames(const frame_tally& t, media_file& file) {
    file.frame_count = counted_frames(t);
    file.duration_s = counted_seconds(t);
    file.mean_bitrate = mean_kbps(t);
    file.is_vbr = rate_varies(t);
}

int shown_kbps(const media_file& file) {
    // A full scan that counted no audio frames would give a median of 0, so the header's rate
    // stands in.
    if (file.scanned == scan_depth::full && audio_frames(file.counted) > 0) {
        return median_kbps(file.counted);
    }
    return bitrate_kbps(file.header);
}

}  // namespace tunelisk
