#!/usr/bin/env python3
"""Damages copies of the fixtures, one fault each, for the -C tests: make_damaged.py SRC OUT.

The offsets are the frames' as ffprobe's packets place them (README.md); each file's fault is
named in README.md with the readings of mp3check, mp3val and ffmpeg.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
from read_encoder_header import frame_length, main_data_begin  # noqa: E402  apart from the program

src, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


def read(name):
    with open(os.path.join(src, name), "rb") as f:
        return bytearray(f.read())


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def flipped(data, offset, mask):
    data[offset] ^= mask
    return data


crc = "mpeg2_cbr64_mono_crc_v10.mp3"
cbr = "mpeg1_cbr128_stereo_v11.mp3"
vbr = "mpeg1_vbr_joint.mp3"
picture = "id3v2_picture_abr160.mp3"
junk = b"\x55" * 1000

# Frame 9 (ffprobe's packet 8) at 1670: the first byte of its side information.
write("side_info_bit.mp3", flipped(read(crc), 1670 + 6, 0x01))
# Frame 40 (packet 39) at 16299: a byte of its main data.
write("audio_byte.mp3", flipped(read(cbr), 16299 + 200, 0x10))
# The LAME extension at 156 in the Info frame; its byte 10 is the lowpass.
write("lame_tag_byte.mp3", flipped(read(cbr), 156 + 10, 0x01))
data = read(cbr)
write("junk_middle.mp3", data[:16299] + junk + data[16299:])
# Frame 41 (packet 40) at 24105, 522 bytes: 300 of them kept.
write("cut_vbr.mp3", read(vbr)[:24105 + 300])
write("junk_in_front.mp3", junk[:500] + read(vbr))
# A ripper's zero padding with junk after it; a protected stream behind junk.
write("zeros_junk_in_front.mp3", bytes(300) + junk[:200] + read(vbr))
write("crc_junk_in_front.mp3", junk[:500] + read(crc))
data = read(picture)
write("junk_after_id3v2.mp3", data[:123031] + junk[:300] + data[123031:])
# The first file's frames without its ID3 v1 tag, then the second whole.
write("joined.mp3", read(cbr)[:33017] + read(vbr))
data = read(cbr)
write("junk_at_end.mp3", data[:33017] + junk[:300] + data[33017:])

# Zero padding in front and at the end: a ripper's, harmless.
write("zeros_in_front.mp3", bytes(500) + read(vbr))
data = read(cbr)
write("zeros_at_end.mp3", data[:33017] + bytes(300) + data[33017:])
# The VBR file without its 417-byte Xing frame, as a pipe gets it.
write("no_xing.mp3", read(vbr)[417:])


def frame_offsets(data, at):
    """The offsets of the frames that follow one another from at."""
    out = []
    while at + 4 <= len(data):
        n = frame_length(data[at:at + 4])
        if not n:
            break
        out.append(at)
        at += n
    return out


# The 30-second file's frames from frame 300 on (its Xing frame is frame 1), cut as a splitter
# cuts: the first frame kept whose main data begins in a frame left out.
data = read("mpeg25_vbr_mono_30s.mp3")
frames = frame_offsets(data, 0)
k = next(k for k in range(299, len(frames)) if main_data_begin(data, frames[k]))
write("cut_from_frame_300.mp3", data[frames[k]:])
