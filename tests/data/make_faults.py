#!/usr/bin/env python3
"""Writes one faulty copy of an MP3 file per kind of fault, for the verdict tests:
make_faults.py IN OUTDIR. Its own frame walk places each fault: the stream starts at the first
header that a second one follows directly (after the ID3v2 tags and any bytes between), and ends
where no header follows a frame.

changed_byte.mp3  the last byte of the middle frame, one bit flipped
cut_end.mp3       the file cut in the middle of the frame before last
cut_start.mp3     the front tags, then the stream from the middle of an audio frame whose next
                  frame's main data begins in it (written only where such a frame is)
junk_inserted.mp3 1000 bytes of 0x55 put in before the middle frame
junk_over.mp3     600 bytes from the middle frame's first byte made 0x55
joined.mp3        the stream twice, the tags around it once, as two files joined
leading_junk.mp3  500 bytes of 0x55 put in before the stream
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
# The frame tables of a reader apart from the program.
from read_encoder_header import first_frame, frame_length, main_data_begin  # noqa: E402


def frames_from(data, at):
    """The (offset, length) of the frames that follow one another from at."""
    out = []
    while at + 4 <= len(data):
        n = frame_length(data[at:at + 4])
        if not n or at + n > len(data):
            break
        out.append((at, n))
        at += n
    return out


def has_encoder_header(data, at):
    return any(w in data[at:at + 48] for w in (b"Xing", b"Info", b"VBRI"))


def main():
    data = open(sys.argv[1], "rb").read()
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)

    def write(name, content):
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)

    start, _ = first_frame(data)
    frames = frames_from(data, start)
    end = frames[-1][0] + frames[-1][1]
    front, audio, back = data[:start], data[start:end], data[end:]
    middle_at, middle_n = frames[len(frames) // 2]

    changed = bytearray(data)
    changed[middle_at + middle_n - 1] ^= 0x10
    write("changed_byte.mp3", changed)
    at, n = frames[-2]
    write("cut_end.mp3", data[:at + n // 2])
    first_audio = 1 if has_encoder_header(data, start) else 0
    for k in range(first_audio + 2, len(frames) - 8):
        if main_data_begin(data, frames[k + 1][0]):
            at, n = frames[k]
            write("cut_start.mp3", front + data[at + n // 2:])
            break
    write("junk_inserted.mp3", data[:middle_at] + b"\x55" * 1000 + data[middle_at:])
    write("junk_over.mp3", data[:middle_at] + b"\x55" * 600 + data[middle_at + 600:])
    write("joined.mp3", front + audio + audio + back)
    write("leading_junk.mp3", front + b"\x55" * 500 + audio + back)


main()
