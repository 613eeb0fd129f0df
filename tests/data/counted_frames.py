#!/usr/bin/env python3
"""Writes the audio frames of an MP3's stream that a checker counts, in order, without the
encoder header frame (the first frame when it holds Xing, Info or VBRI), junk or a frame cut by
the end: python3 counted_frames.py IN START END OUT, START and END the stream's bounds."""
import sys

V1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def frame_length(b, i):
    """The Layer III frame's length at i, or 0 where no header is."""
    if i + 4 > len(b) or b[i] != 0xFF or b[i + 1] & 0xE0 != 0xE0:
        return 0
    version, layer = (b[i + 1] >> 3) & 3, (b[i + 1] >> 1) & 3
    rate_index, rate, pad = b[i + 2] >> 4, (b[i + 2] >> 2) & 3, (b[i + 2] >> 1) & 1
    if version == 1 or layer != 1 or rate_index in (0, 15) or rate == 3:
        return 0
    hz = RATES[version][rate]
    if version == 3:
        return 144000 * V1[rate_index] // hz + pad
    return 72000 * V2[rate_index] // hz + pad


def main():
    data = open(sys.argv[1], "rb").read()
    start, end = int(sys.argv[2]), int(sys.argv[3])
    frames = []
    i, after_junk = start, False
    while i + 4 <= end:
        n = frame_length(data, i)
        # After junk a header counts only when the next one (or the end) confirms it.
        if n and after_junk and i + n < end and not frame_length(data, i + n):
            n = 0
        if not n:
            i, after_junk = i + 1, True
            continue
        if i + n > end:
            break  # cut
        frames.append((i, n))
        i, after_junk = i + n, False
    if frames and any(w in data[frames[0][0]:frames[0][0] + 48] for w in (b"Xing", b"Info", b"VBRI")):
        frames = frames[1:]
    with open(sys.argv[4], "wb") as out:
        for at, n in frames:
            out.write(data[at:at + n])


main()
