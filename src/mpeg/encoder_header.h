#pragma once

#include <cstdint>

#include "core/records.h"

namespace tunelisk {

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

// Reads the encoder header of the frame at `frame` (decoded into `fields`, `length` bytes long),
// of which `available` bytes are at hand: the whole frame when the stream holds it. 1 with h
// filled, or 0 with h zeroed when the frame holds none.
int decode_encoder_header(const uint8_t* frame, int64_t available, const frame_fields& fields,
                          int length, encoder_header& h);

enum class rate_mode : int { cbr = 0, abr = 1, vbr = 2 };

// The extension's vbr_method decides where it has a known value; otherwise whether the frames
// were seen at more than one bit rate (rate_varies 1).
rate_mode bitrate_mode(const encoder_header& h, int rate_varies);
const char* rate_mode_name(rate_mode m);  // "cbr", "abr" or "vbr"

}  // namespace tunelisk
