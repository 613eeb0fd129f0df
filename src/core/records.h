#pragma once

#include <cstdint>
#include "core/problem_list.h"

namespace tunelisk {

struct byte_stream;

// Ordered: the run's decisions only ever raise the depth.
// start: only the stream's start, whether there is MPEG audio at all, as an edit needs.
enum class scan_depth : int { none = 0, start = 1, sampled = 2, full = 3 };

// A decoded frame header; after a rejection only `sync` is meaningful.
struct frame_fields {
    int32_t sync;
    int32_t version_id;  // 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5
    int32_t layer_code;  // 1 Layer III in every accepted header
    int32_t protection_bit;
    int32_t bitrate_index;
    int32_t sampling_index;
    int32_t padding_bit;
    int32_t private_bit;
    int32_t mode;
    int32_t mode_extension;
    int32_t copyright;
    int32_t original;
    int32_t emphasis;
};

enum class encoder_header_kind : int { none = 0, xing = 1, info = 2, vbri = 3 };

constexpr int encoder_text_bytes = 9;

// The encoder's header in a stream's first frame: the Xing header ("Info" in a constant-rate
// stream) or VBRI, and the LAME extension that may follow a Xing header. A `_given` flag of 0
// leaves its value 0: the header does not say.
struct encoder_header {
    encoder_header_kind kind;
    int frames_given;
    int64_t frames;
    int bytes_given;
    int64_t bytes;
    int toc_given;
    int quality_given;
    int32_t quality;
    int extension_found;  // the LAME extension; the fields down to tag_crc_ok need it
    char encoder[encoder_text_bytes + 1];  // printable ASCII, trimmed, zero-terminated
    int32_t vbr_method;                    // 1 and 8 cbr, 2 and 9 abr, 3 to 6 vbr
    int32_t lowpass_hz;
    int32_t encoder_delay;    // samples
    int32_t encoder_padding;  // samples
    int64_t music_bytes;      // from the header frame's first byte to the last audio frame's end
    uint32_t peak_raw;        // the peak is peak_raw / 2^23; 0: not set
    int track_gain_given;
    int32_t track_gain_tenths_db;
    int album_gain_given;
    int32_t album_gain_tenths_db;
    uint16_t music_crc;  // over the audio after the header frame, music_bytes in all
    uint16_t tag_crc;
    int tag_crc_ok;
};

constexpr int bitrate_indexes = 15;     // 15 itself is rejected by the decoder
constexpr int version_count = 3;        // version_id: MPEG-2, MPEG-1, MPEG-2.5
constexpr int sampling_rate_count = 3;  // sampling_index 3 is rejected by the decoder
constexpr int kbps_value_count = 18;    // the Layer III bit rates of both tables, no repeats

// What a walk counted. The encoder header's frame is a frame and takes its time, but its bit
// rate is not the audio's: it is left out of at_kbps (unless it was the only frame).
struct frame_tally {
    int64_t at_kbps[kbps_value_count];                    // frames by bit rate, kbit/s ascending
    int64_t at_rate[version_count][sampling_rate_count];  // every frame by version and rate
    int header_frame;  // 1 when at_kbps leaves out the encoder header's frame
    int32_t header_version_id;
    int32_t header_sampling_index;
};

constexpr int tag_text_bytes = 30;
constexpr int tag_year_bytes = 4;

// Text buffers end in a zero byte; bytes after a text's terminator are kept state.
struct tag_v1 {
    char title[tag_text_bytes + 1];
    char artist[tag_text_bytes + 1];
    char album[tag_text_bytes + 1];
    char year[tag_year_bytes + 1];
    char comment[tag_text_bytes + 1];
    uint8_t track;  // 0: none (written as v1.0)
    uint8_t genre;  // 255: none
};

constexpr int gain_undo_text_bytes = 23;

// mp3gain's undo record ("+004,+004,N"): the steps to add back to each granule's global_gain
// of the left and right channel, and whether the change let values wrap around 0 and 255.
struct gain_undo {
    int found;
    int left;
    int right;
    int wrap;
    char text[gain_undo_text_bytes + 1];  // the two steps as stored, zero-terminated
};

constexpr int id3v2_text_bytes = 512;  // a kept text in UTF-8, cut at a character's end
constexpr int id3v2_item_bytes = 64;   // a kept gain item, as stored
constexpr int id3v2_year_bytes = 4;

// Which fields the ID3v2 tag holds: bits of id3v2_fields::present.
enum id3v2_field_bit : uint32_t {
    id3v2_title = 1,
    id3v2_artist = 2,
    id3v2_album = 4,
    id3v2_year = 8,
    id3v2_track = 16,
    id3v2_genre = 32,
    id3v2_comment = 64,
    id3v2_length = 128,
    id3v2_mp3gain_undo = 256,
    id3v2_mp3gain_minmax = 512,
    id3v2_replaygain_track = 1024,
    id3v2_replaygain_album = 2048,
    id3v2_itunsmpb = 4096,
};

// What the first ID3v2 tag says, read only when the run needs it; texts in UTF-8, zero-ended.
struct id3v2_fields {
    int read;      // the run read the tag
    int readable;  // it was an ID3v2 tag whose frames could be read
    uint32_t present;
    char title[id3v2_text_bytes];
    char artist[id3v2_text_bytes];
    char album[id3v2_text_bytes];
    char year[id3v2_year_bytes + 1];
    int64_t track;
    char genre[id3v2_text_bytes];  // by name where a number was stored
    char comment[id3v2_text_bytes];
    int64_t length_ms;
    char mp3gain_undo[id3v2_item_bytes];
    char mp3gain_minmax[id3v2_item_bytes];
    char replaygain_track[id3v2_item_bytes];
    char replaygain_album[id3v2_item_bytes];
    // The gapless item in samples.
    int64_t itunsmpb_delay;
    int64_t itunsmpb_padding;
    int64_t itunsmpb_samples;
};

// What the check found, decided once beside its problems; a file the run does not check is
// not_checked.
enum class check_verdict : int { not_checked = 0, ok = 1, damaged = 2, repairable = 3 };

// A Xing header's table of contents: 100 entries.
constexpr int toc_entries = 100;

// The check of every frame and of the encoder's checksums, made only when asked.
struct stream_check {
    check_verdict verdict;
    problem_list problems;  // in the order of the report
    int64_t crc_frames;     // frames whose CRC was checked
    int music_crc_checked;
    int music_crc_ok;
    // With a gain record, the music CRC could not be taken over the audio as it was before the
    // change: mp3gain had stopped some values at 0 or 255 (music_crc_checked 0).
    int gain_clipped;
    // With a gain record, the audio matched the music CRC as stored, not undone: the record was
    // copied, or the change undone by a tool that left it.
    int gain_stale;
    int64_t music_length_off;  // the encoder header's music length against the frames that match
    int audio_hashed;          // the counted frames after the encoder header frame, if asked
    uint64_t audio_hash_high;
    uint64_t audio_hash_low;
    // What the walk saw of the bytes around the frames: junk before the first frame or after
    // the last that holds only zeros is padding.
    int leading_zeros;
    int trailing_zeros;
    // The first audio frame when its main data starts in a frame before it; bytes 0: it does not.
    int64_t reservoir_offset;
    int64_t reservoir_frame;
    int64_t reservoir_bytes;
    // The counted frames after the encoder header frame: their bytes, when the walk took every
    // one (else -1), and, when a copy's header is to be rebuilt, their TOC as the encoder builds
    // it, so that the copy needs no walk of its own.
    int64_t frames_bytes;
    int toc_built;
    uint8_t toc[toc_entries];
};

struct media_file;

// Given the bytes of the frames the check counts after the encoder header frame, in order, as its
// walk passes them: a copy written while its input is checked reads the input once.
struct frames_sink {
    // Asked once, before the walk and with the first frame known: 1 to be given the frames.
    int (*wanted)(frames_sink& sink, const media_file& file);
    void (*take)(frames_sink& sink, const uint8_t* bytes, int64_t n);
};

// Sizes and offsets are 64-bit so that files of 2 GiB and more are handled.
struct media_file {
    const char* path;
    byte_stream* stream;
    int64_t audio_bytes;  // file size, less 128 when a tag was found
    int header_found;
    frame_fields header;  // the run's fourth frame's; a walk's bit rates are in `counted`
    int tag_found;
    tag_v1 tag;
    int is_vbr;
    float mean_bitrate;
    int64_t duration_s;
    int64_t frame_count;
    int64_t bad_frame_count;
    int64_t size_bytes;       // the file's size when inspected
    uint8_t last_bytes[128];  // its last min(128, size_bytes) bytes then: a write checks them
    int64_t audio_end;        // where the frames end: before the APEv2, Lyrics3 and TAG+ blocks
    scan_depth scanned;       // what inspection did: full when every frame was walked
    // The walk's stream now: a header of another version or rate is a frame only once confirmed,
    // and then the stream goes on in it.
    int walk_version_id;
    int walk_sampling_index;
    // The layout around the frames. Zero bytes: no such block.
    int64_t id3v2_bytes;   // all ID3v2 tags in front, headers and footers included
    int id3v2_version;     // the first tag's major version: 2, 3 or 4
    int64_t id3v2_offset;  // the first tag's
    int64_t id3v2_first_bytes;
    int64_t front_tags_bytes;  // the ID3v2 and APEv2 tags in front: where the frames are sought
    int64_t ape_bytes;         // the APEv2 tags in front and at the end
    int64_t lyrics3_bytes;
    int64_t tag_plus_bytes;  // the extended block right before the ID3 v1 tag
    int64_t stream_start;    // the first frame's offset, once header_found
    // The encoder header in the stream's first frame, which the walk counts as a frame.
    encoder_header encoder;
    frame_fields first_frame;
    id3v2_fields id3v2;
    gain_undo gain;  // from the APEv2 tag at the end
    // What the walk counted (scanned full), and the end of the last frame it counted.
    frame_tally counted;
    int64_t walk_end;
    stream_check check;
    frames_sink* sink;  // set by a run that copies the frames it checks
};

inline media_file fresh_media_file() {
    return media_file{};
}

}  // namespace tunelisk
