#include "mpeg/stream_scan.h"
#include "mpeg/frame_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/byte_stream.h"
#include "mpeg/frame_header.h"
#include "support/fixtures.h"
#include "support/frame_walk.h"
#include "support/memory_file.h"

namespace tunelisk {
namespace {

using test::at_index;
using test::bytes;
using test::concat;
using test::frame;
using test::frame_start;
using test::frames;
using test::header_spec;
using test::junk;
using test::memory_file;

struct walk_counts {
    int found = 0;
    int64_t start = -1;
    int64_t frame_count = 0;
    int64_t bad_frame_count = 0;
};

// The full scan's search and walk with audio_bytes chosen by the test rather than by the size
// and the tag.
walk_counts walk(memory_file& m, int64_t audio_bytes) {
    walk_counts w;
    m.file.audio_bytes = audio_bytes;
    m.file.audio_end = audio_bytes;
    w.found = find_stream_start(m.file, 0);
    if (!w.found) {
        return w;
    }
    w.start = position(m.stream);
    w.frame_count = test::walk_frames(m.file);
    w.bad_frame_count = m.file.bad_frame_count;
    return w;
}

TEST(SampledScan, ConstantBitRateEstimateFromOneHeader) {
    // 10023 frames of 417 bytes are 4179591 bytes; the rest pads the audio to 4180000.
    memory_file m(concat({frames(10023), junk(409)}));
    ASSERT_EQ(4180000u, m.content.size());
    test::scan_all(m.file, scan_depth::sampled, 1);
    EXPECT_EQ(4180000, m.file.audio_bytes);
    EXPECT_EQ(1, m.file.header_found);
    EXPECT_EQ(0, m.file.is_vbr);
    EXPECT_EQ(10023, m.file.frame_count);
    EXPECT_EQ(261, m.file.duration_s);  // 4179591 / 16000 = 261.2244
    EXPECT_EQ(128.0f, m.file.mean_bitrate);
    EXPECT_EQ(0, m.file.bad_frame_count);
}

TEST(SampledScan, DisagreeingSampleMarksVbrAndTheLastHeaderIsUsed) {
    // 1000 frames at 128 kbit/s (417 bytes) then 1000 at 160 kbit/s (522 bytes): the samples at
    // k = 2 and 3 land in the second half.
    memory_file m(concat({frames(1000), frames(1000, at_index(10))}));
    test::scan_all(m.file, scan_depth::sampled, 0);
    EXPECT_EQ(1, m.file.is_vbr);
    EXPECT_EQ(10, m.file.header.bitrate_index);
    EXPECT_EQ(939000 / 522, m.file.frame_count);
    EXPECT_EQ(160.0f, m.file.mean_bitrate);
    // 1798 frames * 522 bytes / 20000 bytes a second = 46.93
    EXPECT_EQ(47, m.file.duration_s);
}

TEST(SampledScan, LateStartIsNotTakenForVariableBitRate) {
    // 300 KiB in front: the last two samples fall past the end of the audio and find nothing.
    memory_file m(concat({junk(300 * 1024), frames(500)}));
    test::scan_all(m.file, scan_depth::sampled, 1);
    EXPECT_EQ(1, m.file.header_found);
    EXPECT_EQ(0, m.file.is_vbr);
    EXPECT_EQ(500, m.file.frame_count);
    EXPECT_EQ(13, m.file.duration_s);  // 500 * 417 / 16000 = 13.03
    EXPECT_EQ(128.0f, m.file.mean_bitrate);
}

TEST(SampledScan, RescanOnDisagreementWalksEveryFrameAndTheWalkDecides) {
    // A constant 320 kbit/s stream (1044-byte frames) whose one frame body hides four short
    // frames of another stream right where the second sample starts searching. The sample marks
    // VBR; the walk skips that body, sees one bit rate and takes the mark back.
    const header_spec main = at_index(14);
    header_spec hidden;
    hidden.version_id = 0;
    hidden.bitrate_index = 1;
    hidden.sampling_index = 1;  // MPEG-2, 8 kbit/s, 24000 Hz: 24 bytes a frame
    const int64_t length = test::expected_frame_bytes(main);
    ASSERT_EQ(1044, length);
    // A junk stretch after the run of four frames shows whether a walk took place.
    bytes content = concat({frames(4, main), junk(10), frames(37, main)});
    const int64_t audio = static_cast<int64_t>(content.size());
    const int64_t sample = audio / 4 + 1;
    const int64_t within = (sample - 4 * length - 10) % length;
    ASSERT_GE(within, 4);
    ASSERT_LE(within + 4 * 24, length);
    bytes run = frames(4, hidden);
    std::copy(run.begin(), run.end(), content.begin() + sample);

    for (int rescan : {0, 1}) {
        SCOPED_TRACE(rescan);
        memory_file m(content);
        test::scan_all(m.file, scan_depth::sampled, rescan);
        EXPECT_EQ(1 - rescan, m.file.is_vbr);
        EXPECT_EQ(41, m.file.frame_count);
        EXPECT_EQ(14, m.file.header.bitrate_index);
        EXPECT_EQ(rescan, m.file.bad_frame_count);
    }
}

struct full_case {
    const char* name;
    bytes content;
    int64_t frame_count;
    int median_kbps;
    float mean_kbps;
    int is_vbr;
    int64_t duration_s;
};

TEST(FullScan, CountsMedianMeanAndDuration) {
    header_spec padded_fourth;
    padded_fourth.padding_bit = 1;
    // Durations: frames x 1152 samples / 44100 Hz, half up.
    const full_case cases[] = {
        // half 5: the cumulative count reaches it at 160 only
        {"4 at 128k, 6 at 160k", concat({frames(4, at_index(9)), frames(6, at_index(10))}), 10, 160,
         147.2f, 1, 0},
        // half 5: 5 frames at 128 already reach it
        {"5 at 128k, 6 at 160k", concat({frames(5, at_index(9)), frames(6, at_index(10))}), 11, 128,
         1600.0f / 11, 1, 0},
        {"18 frames round down", frames(18), 18, 128, 128.0f, 0, 0},  // 0.470 s
        {"20 frames round up", frames(20), 20, 128, 128.0f, 0, 1},    // 0.522 s
        // 10.501 s either way: neither frame lengths nor the kept header's padding enter.
        {"402 unpadded", frames(402), 402, 128, 128.0f, 0, 11},
        {"402 with the fourth padded", concat({frames(3), frame(padded_fourth), frames(398)}), 402,
         128, 128.0f, 0, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        test::scan_all(m.file, scan_depth::full, 0);
        ASSERT_EQ(1, m.file.header_found);
        EXPECT_EQ(c.frame_count, m.file.frame_count);
        EXPECT_EQ(c.median_kbps, median_kbps(m.file.counted));
        EXPECT_EQ(c.mean_kbps, m.file.mean_bitrate);
        EXPECT_EQ(c.is_vbr, m.file.is_vbr);
        EXPECT_EQ(c.duration_s, m.file.duration_s);
        EXPECT_EQ(0, m.file.bad_frame_count);
    }
}

TEST(Inspection, NothingFoundLeavesTheStatisticsZero) {
    const bytes text = test::text_bytes("Just some words, no audio here at all.\n");
    // Headers that are each fine but never four of one stream in a row.
    header_spec mono;
    mono.mode = 3;
    const bytes alternating = concat({frame({}), frame(mono), frame({}), frame(mono)});
    for (const bytes* content : {&text, &alternating}) {
        for (scan_depth depth : {scan_depth::sampled, scan_depth::full}) {
            SCOPED_TRACE(static_cast<int>(depth));
            memory_file m(*content);
            test::scan_all(m.file, depth, 1);
            EXPECT_EQ(static_cast<int64_t>(content->size()), m.file.audio_bytes);
            EXPECT_EQ(0, m.file.header_found);
            EXPECT_EQ(0, m.file.header.sync);
            EXPECT_EQ(0, m.file.is_vbr);
            EXPECT_EQ(0.0f, m.file.mean_bitrate);
            EXPECT_EQ(0, m.file.duration_s);
            EXPECT_EQ(0, m.file.frame_count);
            EXPECT_EQ(0, m.file.bad_frame_count);
        }
    }
}

struct junk_case {
    const char* name;
    bytes content;
    int64_t frame_count;
    int64_t bad_frame_count;
};

TEST(FullScan, JunkStretchesBetweenFrames) {
    const bytes stray_ff = {0xFF};
    const junk_case cases[] = {
        {"clean", frames(8), 8, 0},
        {"100 junk bytes count once", concat({frames(4), junk(100), frames(4)}), 8, 1},
        {"two stretches", concat({frames(4), junk(5), frames(2), junk(7), frames(2)}), 8, 2},
        {"junk before the stream is not walked", concat({junk(50), frames(8)}), 8, 0},
        // The 0xFF takes the first three header bytes with it; the frame is lost in the junk.
        {"stray 0xFF before a frame", concat({frames(4), stray_ff, frames(4)}), 7, 1},
        {"stray 0xFF inside junk", concat({frames(4), junk(3), stray_ff, junk(1), frames(4)}), 7,
         1},
        {"0xFF junk bytes", concat({frames(4), junk(9, 0xFF), frames(4)}), 7, 1},
        {"one trailing byte is not counted", concat({frames(8), junk(1)}), 8, 0},
        {"two trailing bytes are", concat({frames(8), junk(2)}), 8, 1},
        // A 0xFF is tried as a frame even in the last byte, and then it is junk.
        {"one trailing 0xFF is counted", concat({frames(8), stray_ff}), 8, 1},
        // A frame cut by the end of the audio is not a frame but the last junk stretch.
        {"cut last frame", concat({frames(8), frame_start({}, 100)}), 8, 1},
        {"cut to its header", concat({frames(8), frame_start({}, 4)}), 8, 1},
        {"cut one byte short", concat({frames(8), frame_start({}, 416)}), 8, 1},
        {"junk and a cut frame count once", concat({frames(8), junk(9), frame_start({}, 50)}), 8,
         1},
        {"three header bytes are junk", concat({frames(8), frame_start({}, 3)}), 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        test::scan_all(m.file, scan_depth::full, 0);
        ASSERT_EQ(1, m.file.header_found);
        EXPECT_EQ(c.frame_count, m.file.frame_count);
        EXPECT_EQ(c.bad_frame_count, m.file.bad_frame_count);
    }
}

TEST(FrameWalk, TagRightAfterTheLastFrameEndsTheWalk) {
    memory_file m(concat({frames(6), test::tag_block("Title", "Artist")}));
    const int64_t audio = static_cast<int64_t>(m.content.size()) - 128;
    walk_counts w = walk(m, audio);
    EXPECT_EQ(6, w.frame_count);
    EXPECT_EQ(0, w.bad_frame_count);

    // Not known as a tag, the same bytes are a junk stretch.
    memory_file untagged(m.content);
    EXPECT_EQ(1, walk(untagged, static_cast<int64_t>(m.content.size())).bad_frame_count);
}

TEST(FrameWalk, FileShorterThanItsAudioSizeEndsAtItsEnd) {
    struct shrunk_case {
        const char* name;
        bytes content;
        int64_t frame_count;
        int64_t bad_frame_count;
    };
    const shrunk_case cases[] = {
        {"ends after a frame", frames(6), 6, 0},
        {"ends inside a frame", concat({frames(6), frame_start({}, 200)}), 7, 0},
        // The junk pending at the real end counts as one stretch.
        {"ends in junk", concat({frames(6), junk(20)}), 6, 1},
        {"ends on a 0xFF", concat({frames(6), bytes{0xFF, 0xFB}}), 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        walk_counts w = walk(m, static_cast<int64_t>(c.content.size()) + 5000);
        ASSERT_EQ(1, w.found);
        EXPECT_EQ(c.frame_count, w.frame_count);
        EXPECT_EQ(c.bad_frame_count, w.bad_frame_count);
        EXPECT_EQ(0, step_to_next_frame(m.file));  // and it stays at the end
    }
}

TEST(StreamStart, FindsTheRunAndKeepsItsFourthHeader) {
    memory_file m(concat({junk(33), frames(3), frame(at_index(11)), frames(2)}));
    m.file.audio_bytes = static_cast<int64_t>(m.content.size());
    m.file.audio_end = m.file.audio_bytes;
    ASSERT_EQ(1, find_stream_start(m.file, 0));
    EXPECT_EQ(33, position(m.stream));
    EXPECT_EQ(1, m.file.header_found);
    EXPECT_EQ(11, m.file.header.bitrate_index);
    // From an offset inside the first frame the next run starts at the second.
    ASSERT_EQ(1, find_stream_start(m.file, 34));
    EXPECT_EQ(33 + 417, position(m.stream));
}

TEST(StreamStart, RejectedThirdFrameResumesAtItsStart) {
    // Frame 1 hides a run of four short frames in its body, which only a search resuming at
    // P + 1 would find; frame 3 is mono and breaks the run. The search goes on at frame 3's start
    // (834), not 4 bytes past it, so the mono run begins with that frame.
    header_spec mono;
    mono.mode = 3;
    header_spec hidden;
    hidden.version_id = 0;
    hidden.bitrate_index = 1;
    hidden.sampling_index = 1;
    bytes first = frame({});
    bytes run = frames(4, hidden);
    std::copy(run.begin(), run.end(), first.begin() + 100);
    memory_file m(concat({first, frame({}), frames(5, mono)}));
    m.file.audio_bytes = static_cast<int64_t>(m.content.size());
    m.file.audio_end = m.file.audio_bytes;
    ASSERT_EQ(1, find_stream_start(m.file, 0));
    EXPECT_EQ(2 * 417, position(m.stream));
    EXPECT_EQ(3, m.file.header.mode);
}

TEST(StreamStart, LaterFramesMustBeginFourBytesBeforeTheAudioEnd) {
    struct end_case {
        const char* name;
        bytes content;
        int64_t audio_bytes;
        int found;
    };
    const end_case cases[] = {
        {"fourth frame's header fits", concat({frames(3), frame_start({}, 4)}), 1255, 1},
        {"three bytes of it", concat({frames(3), frame_start({}, 3)}), 1254, 0},
        // The bound is audio_bytes, not the file's end: the tag is never part of a run.
        {"header beyond the audio", concat({frames(3), frame_start({}, 4)}), 1254, 0},
        {"fourth frame runs past the audio", concat({frames(3), frame({})}), 1260, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        m.file.audio_bytes = c.audio_bytes;
        m.file.audio_end = c.audio_bytes;
        EXPECT_EQ(c.found, find_stream_start(m.file, 0));
        EXPECT_EQ(c.found, m.file.header_found);
        if (!c.found) {
            EXPECT_EQ(0, m.file.header.sync);  // untouched
            EXPECT_EQ(end_of_stream, next_byte(m.stream));
        }
    }
}

// Puts text into the first frame at offset from the frame's start.
bytes with_text_at(bytes stream, size_t offset, const char* text) {
    std::copy(text, text + 4, stream.begin() + static_cast<std::ptrdiff_t>(offset));
    return stream;
}

TEST(VbrEvidence, EncoderHeaderInTheFirstFrame) {
    // Constant-rate streams whose first frame carries the encoder's header: only the header can
    // say VBR. The junk stretch shows whether the full scan ran.
    header_spec mono;
    mono.mode = 3;
    header_spec mpeg2;
    mpeg2.version_id = 0;
    mpeg2.bitrate_index = 8;  // 64 kbit/s, 22050 Hz: 208 bytes
    header_spec mpeg2_mono = mpeg2;
    mpeg2_mono.mode = 3;
    struct xing_case {
        const char* name;
        header_spec h;
        size_t offset;
        const char* text;
        int is_vbr;
    };
    // After the 4-byte header come 32 bytes of side information in MPEG-1 (17 in mono) and 17
    // in MPEG-2 and 2.5 (9 in mono).
    const xing_case cases[] = {
        {"MPEG-1 stereo Xing", {}, 36, "Xing", 1},
        {"MPEG-1 mono Xing", mono, 21, "Xing", 1},
        {"MPEG-2 stereo Xing", mpeg2, 21, "Xing", 1},
        {"MPEG-2 mono Xing", mpeg2_mono, 13, "Xing", 1},
        {"VBRI", {}, 36, "VBRI", 1},
        {"VBRI in MPEG-2", mpeg2, 36, "VBRI", 1},
        {"Info is constant rate", {}, 36, "Info", 0},
        {"Xing at the mono place in stereo", {}, 21, "Xing", 0},
        {"VBRI at the Xing place", mono, 21, "VBRI", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes content =
            with_text_at(concat({frames(40, c.h), junk(10), frames(40, c.h)}), c.offset, c.text);
        for (int rescan : {0, 1}) {
            SCOPED_TRACE(rescan);
            memory_file m(content);
            test::scan_all(m.file, scan_depth::sampled, rescan);
            // The walk of a rescan finds the one bit rate.
            EXPECT_EQ(c.is_vbr && !rescan, m.file.is_vbr);
            EXPECT_EQ(c.is_vbr && rescan, m.file.bad_frame_count);
            EXPECT_EQ(c.is_vbr && rescan ? 80
                                         : (80 * test::expected_frame_bytes(c.h) + 10) /
                                               test::expected_frame_bytes(c.h),
                      m.file.frame_count);
        }
    }
}

TEST(VbrEvidence, RunHoldingTwoBitRates) {
    // The run at the start is 128, 160, 128, 128 kbit/s; every sample then lands on 128 kbit/s
    // frames, so only the run itself shows the variable rate.
    const bytes start_run = concat({frame(at_index(9)), frame(at_index(10)), frames(300)});
    // A run at the third sample: 10002 frames of 417 bytes and one of 522 make 4171356 bytes,
    // the sample spacing 4171356 / 4 + 1 = 1042840, so the third sample at 2085680 finds its
    // run at frame 5002 (offset 2085834), whose second frame is the 160 kbit/s one.
    const bytes late_run = concat({frames(5003), frame(at_index(10)), frames(4999)});
    struct run_case {
        const char* name;
        const bytes* content;
        int is_vbr;
    };
    const bytes steady = frames(300);
    const run_case cases[] = {
        {"steady", &steady, 0},
        {"mixed run at the start", &start_run, 1},
        {"mixed run at a sample", &late_run, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(*c.content);
        test::scan_all(m.file, scan_depth::sampled, 0);
        EXPECT_EQ(c.is_vbr, m.file.is_vbr);
    }
}

TEST(VbrEvidence, SamplesAreSpreadOverTheStreamNotTheFile) {
    // 1,200,000 bytes before a stream of 400 frames at 128 kbit/s, 100 at 160 and 400 at 128
    // (166800 + 52200 + 166800 = 385800 bytes). Spread over the file, the first sample after
    // the start lies at 1200000 + 1585800 / 4 + 1, past the end; spread over the stream they
    // lie at 1200000 + k x 96451, and k = 2 (192902) falls among the 160 kbit/s frames
    // (166800 to 219000).
    const bytes content =
        concat({junk(1200000), frames(400), frames(100, at_index(10)), frames(400)});
    memory_file m(content);
    test::scan_all(m.file, scan_depth::sampled, 0);
    EXPECT_EQ(1, m.file.is_vbr);
}

// A header frame in stereo (mode 0) before joint stereo audio frames, as one encoder writes it:
// it cannot begin the run, yet with its encoder's word it starts the stream.
TEST(StreamStart, EncoderHeaderFrameOfAnotherModeStartsTheStream) {
    header_spec stereo;
    stereo.mode = 0;
    header_spec stereo_48k = stereo;
    stereo_48k.sampling_index = 1;  // 144000 x 128 / 48000 = 384 bytes
    header_spec mono;
    mono.mode = 3;
    struct header_frame_case {
        const char* name;
        bytes content;
        int64_t start;
        int64_t frame_count;  // full scan
        int64_t bad_frame_count;
        int sampled_vbr;
    };
    const bytes audio = frames(8);  // joint stereo, 417 bytes each
    const header_frame_case cases[] = {
        {"Info", concat({with_text_at(frame(stereo), 36, "Info"), audio}), 0, 9, 0, 0},
        {"Xing", concat({with_text_at(frame(stereo), 36, "Xing"), audio}), 0, 9, 0, 1},
        {"VBRI", concat({with_text_at(frame(stereo), 36, "VBRI"), audio}), 0, 9, 0, 1},
        {"mono Xing at 21", concat({with_text_at(frame(mono), 21, "Xing"), audio}), 0, 9, 0, 1},
        // Without a word it is a frame of another stream, passed over like junk before the start.
        {"no word", concat({frame(stereo), audio}), 417, 8, 0, 0},
        {"Info 4 bytes early", concat({with_text_at(frame(stereo), 32, "Info"), audio}), 417, 8, 0,
         0},
        // It must end where the run begins: 10 bytes between them leave it out.
        {"junk after it", concat({with_text_at(frame(stereo), 36, "Info"), junk(10), audio}), 427,
         8, 0, 0},
        // Another sampling rate is another stream, word or not.
        {"another rate", concat({with_text_at(frame(stereo_48k), 36, "Info"), audio}), 384, 8, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file found(c.content);
        found.file.audio_bytes = static_cast<int64_t>(c.content.size());
        found.file.audio_end = found.file.audio_bytes;
        ASSERT_EQ(1, find_stream_start(found.file, 0));
        EXPECT_EQ(c.start, position(found.stream));
        EXPECT_EQ(1, found.file.header.mode);  // the run's fourth frame
        memory_file full(c.content);
        test::scan_all(full.file, scan_depth::full, 0);
        EXPECT_EQ(c.frame_count, full.file.frame_count);
        EXPECT_EQ(c.bad_frame_count, full.file.bad_frame_count);
        memory_file sampled(c.content);
        test::scan_all(sampled.file, scan_depth::sampled, 0);
        EXPECT_EQ(c.sampled_vbr, sampled.file.is_vbr);
        // The estimate counts from the stream's start: (bytes - start) / 417.
        EXPECT_EQ((static_cast<int64_t>(c.content.size()) - c.start) / 417,
                  sampled.file.frame_count);
    }
}

TEST(StreamStart, FailedSecondFrameResumesAtItsStart) {
    // A joint stereo frame, then mono frames: the run from 0 fails at frame 2 (mode), and the
    // mono run begins with that frame at 417, not 4 bytes past it at the next one (834).
    header_spec mono;
    mono.mode = 3;
    memory_file m(concat({frame({}), frames(4, mono)}));
    m.file.audio_bytes = static_cast<int64_t>(m.content.size());
    m.file.audio_end = m.file.audio_bytes;
    ASSERT_EQ(1, find_stream_start(m.file, 0));
    EXPECT_EQ(417, position(m.stream));
}

struct confirm_case {
    const char* name;
    bytes content;
    int64_t frame_count;
    int64_t bad_frame_count;
    int is_vbr;
};

// Frames of the default stream (MPEG-1, 128 kbit/s, 44100 Hz: 417 bytes) around headers the walk
// cannot take on trust: after junk, or of another version or rate.
TEST(FullScan, HeadersAfterJunkOrOfAnotherRateAreConfirmedByTheNext) {
    const bytes mpeg25_stray = {0xFF, 0xEB, 0x42, 0xFF};  // MPEG-2.5, 32 kbit/s, 11025 Hz: 209
    const bytes mpeg2_stray = {0xFF, 0xF3, 0x14, 0x00};   // MPEG-2, 8 kbit/s, 24000 Hz: 24
    header_spec at_48k;
    at_48k.sampling_index = 1;  // 384 bytes
    header_spec mpeg2;
    mpeg2.version_id = 0;
    mpeg2.bitrate_index = 8;  // 72000 x 64 / 22050 = 208 bytes
    header_spec short_mpeg2;
    short_mpeg2.version_id = 0;
    short_mpeg2.bitrate_index = 1;
    short_mpeg2.sampling_index = 1;  // 24 bytes
    const confirm_case cases[] = {
        // Its 209 bytes end among the zeros: junk, with the bytes around it one stretch.
        {"MPEG-2.5 header in junk",
         concat({frames(4), junk(10), mpeg25_stray, junk(300), frames(4)}), 8, 1, 0},
        {"MPEG-2 header in junk", concat({frames(4), junk(10), mpeg2_stray, junk(300), frames(4)}),
         8, 1, 0},
        // Two real 24-byte frames in the junk: the first is confirmed by the second, the walk
        // goes on at their rate, and the frame after the next junk is confirmed back.
        {"two frames of another stream in junk",
         concat({frames(4), junk(10), frames(2, short_mpeg2), junk(10), frames(4)}), 10, 2, 1},
        {"change of rate", concat({frames(4), frames(4, at_48k)}), 8, 0, 0},
        {"change of version", concat({frames(4), frames(4, mpeg2)}), 8, 0, 1},
        // One 48 kHz frame whose end holds a 44.1 kHz header: its bytes are a junk stretch.
        {"one frame of another rate", concat({frames(4), frame(at_48k), frames(4)}), 8, 1, 0},
        {"another rate ending at the end", concat({frames(4), frame(at_48k)}), 5, 0, 0},
        // Neither confirmed nor a cut frame of the stream: junk to the end.
        {"another rate cut by the end", concat({frames(4), frame_start(at_48k, 100)}), 4, 1, 0},
        {"after junk, cut by the end", concat({frames(4), junk(5), frame_start({}, 100)}), 4, 1, 0},
        // After junk, a 44.1 kHz frame followed by 48 kHz ones is junk; the first 48 kHz frame is
        // confirmed by the second.
        {"after junk, the next is of another rate",
         concat({frames(4), junk(10), frame({}), frames(4, at_48k)}), 8, 1, 0},
        {"after junk, ending at the end", concat({frames(4), junk(10), frame({})}), 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        test::scan_all(m.file, scan_depth::full, 0);
        ASSERT_EQ(1, m.file.header_found);
        EXPECT_EQ(c.frame_count, m.file.frame_count);
        EXPECT_EQ(c.bad_frame_count, m.file.bad_frame_count);
        EXPECT_EQ(c.is_vbr, m.file.is_vbr);
    }
}

TEST(FullScan, TimeOfEveryFrameAtItsOwnRate) {
    header_spec at_8k;
    at_8k.version_id = 2;
    at_8k.bitrate_index = 1;
    at_8k.sampling_index = 2;  // MPEG-2.5, 8 kbit/s, 8000 Hz: 72 bytes, 576 samples
    header_spec at_48k;
    at_48k.sampling_index = 1;
    struct time_case {
        const char* name;
        bytes content;
        int64_t frame_count;
        int64_t duration_s;
    };
    const time_case cases[] = {
        // 20 x 1152 / 44100 = 0.522 and 30 x 576 / 8000 = 2.16: 2.68 s; at one rate 1.31 s
        {"44.1 then 8 kHz", concat({frames(20), frames(30, at_8k)}), 50, 3},
        // and back: 0.522 + 2.16 + 0.522 = 3.20 s
        {"44.1, 8, 44.1 kHz", concat({frames(20), frames(30, at_8k), frames(20)}), 70, 3},
        // 2298 x 1152 / 44100 = 60.029 and 2502 x 1152 / 48000 = 60.048: 120.08 s, not 125
        {"a minute at 44.1 kHz, then one at 48", concat({frames(2298), frames(2502, at_48k)}), 4800,
         120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        test::scan_all(m.file, scan_depth::full, 0);
        EXPECT_EQ(c.frame_count, m.file.frame_count);
        EXPECT_EQ(c.duration_s, m.file.duration_s);
        EXPECT_EQ(0, m.file.bad_frame_count);
    }
}

}  // namespace
}  // namespace tunelisk
