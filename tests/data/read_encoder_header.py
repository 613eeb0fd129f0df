#!/usr/bin/env python3
"""Reads the encoder header of each MP3 file named, from its bytes alone, for the readings in
README.md: python3 tests/data/read_encoder_header.py FILE...

The first frame is the first header (after the ID3v2 tags) that a second header follows
directly. Bit by bit CRCs, so nothing is shared with the program's tables."""
import sys

KBPS = [[0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
        [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]]
HZ = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def crc_a001(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame_length(h):
    ver, br, sr = (h[1] >> 3) & 3, h[2] >> 4, (h[2] >> 2) & 3
    if h[0] != 0xFF or h[1] & 0xE0 != 0xE0 or ver == 1 or (h[1] >> 1) & 3 != 1 \
            or br in (0, 15) or sr == 3:
        return 0
    mpeg1 = ver == 3
    return (144000 if mpeg1 else 72000) * KBPS[mpeg1][br] // HZ[ver][sr] + ((h[2] >> 1) & 1)


def main_data_begin(data, at):
    """The first 9 bits of the side information in MPEG-1, 8 in MPEG-2 and 2.5."""
    side = at + 4 + (0 if data[at + 1] & 1 else 2)
    if (data[at + 1] >> 3) & 3 == 3:
        return data[side] << 1 | data[side + 1] >> 7
    return data[side]


def first_frame(d):
    s = 0
    while d[s:s + 3] == b"ID3":
        s += 10 + (d[s + 6] << 21 | d[s + 7] << 14 | d[s + 8] << 7 | d[s + 9]) \
            + (10 if d[s + 5] & 0x10 else 0)
    while s + 4 <= len(d):
        n = frame_length(d[s:s + 4])
        if n and frame_length(d[s + n:s + n + 4]):
            return s, n
        s += 1
    return None, 0


def read(path):
    d = open(path, "rb").read()
    s, n = first_frame(d)
    f = d[s:s + n]
    mono, mpeg1 = f[3] >> 6 == 3, (f[1] >> 3) & 3 == 3
    x = (21 if mono else 36) if mpeg1 else (13 if mono else 21)
    out = {"start": s, "frame_bytes": n}
    if f[36:40] == b"VBRI":
        v = f[36:]
        out.update(kind="VBRI", quality=int.from_bytes(v[8:10], "big"),
                   bytes=int.from_bytes(v[10:14], "big"), frames=int.from_bytes(v[14:18], "big"))
        return out
    if f[x:x + 4] not in (b"Xing", b"Info"):
        out["kind"] = None
        return out
    flags = int.from_bytes(f[x + 4:x + 8], "big")
    out["kind"] = f[x:x + 4].decode()
    p = x + 8
    for bit, name, size in ((1, "frames", 4), (2, "bytes", 4), (4, "toc", 100), (8, "quality", 4)):
        if flags & bit:
            out[name] = True if name == "toc" else int.from_bytes(f[p:p + 4], "big")
            p += size
    e = f[p:p + 36]
    if len(e) < 36 or not chr(e[0]).isalpha():
        return out
    gap = int.from_bytes(e[21:24], "big")
    track, album = int.from_bytes(e[15:17], "big"), int.from_bytes(e[17:19], "big")
    db = lambda g: (-1 if g & 0x200 else 1) * (g & 0x1FF) / 10
    stored = int.from_bytes(e[34:36], "big")
    span = bytearray(f[:190].ljust(190, b"\0"))
    span[p + 34:p + 36] = b"\0\0"
    out.update(encoder=e[:9].decode("ascii", "replace"), vbr_method=e[9] & 15,
               lowpass_hz=e[10] * 100, peak=int.from_bytes(e[11:15], "big") / 2**23,
               track_db=db(track) if track >> 13 == 1 else None,
               album_db=db(album) if album >> 13 == 2 else None,
               delay=gap >> 12, padding=gap & 0xFFF,
               music_bytes=int.from_bytes(e[28:32], "big"),
               music_crc=int.from_bytes(e[32:34], "big"),
               music_crc_ok=crc_a001(d[s + n:s + int.from_bytes(e[28:32], "big")])
               == int.from_bytes(e[32:34], "big"),
               tag_crc="%04X" % stored,
               tag_crc_lame=crc_a001(f[:p + 34]) == stored,
               tag_crc_ffmpeg=crc_a001(span[:190]) == stored)
    return out


if __name__ == "__main__":
    for path in sys.argv[1:]:
        print(path, read(path))
