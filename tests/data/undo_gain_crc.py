#!/usr/bin/env python3
"""Undoes mp3gain's change in memory and takes the encoder header's music CRC over the result:
python3 tests/data/undo_gain_crc.py FILE... prints "FILE stored XXXX undone YYYY" for each.

The undo record is the APEv2 item MP3GAIN_UNDO ("+004,+004,N": the steps to add back to the
left and right channel's global_gain, W when values were let wrap). Each frame's side
information is read field by field with the widths of ISO/IEC 11172-3 and 13818-3, and a
protected frame's CRC word is computed again, bit by bit, over its header and side information
undone. Nothing is shared with the program."""
import sys

from read_encoder_header import crc_a001, frame_length, read


def undo_record(d):
    end = len(d) - (128 if d[-128:-125] == b"TAG" else 0)
    footer = d[end - 32:end]
    if footer[:8] != b"APETAGEX":
        return None
    at = end - int.from_bytes(footer[12:16], "little")
    for _ in range(int.from_bytes(footer[16:20], "little")):
        size = int.from_bytes(d[at:at + 4], "little")
        key_end = d.index(b"\0", at + 8)
        value = d[key_end + 1:key_end + 1 + size]
        if d[at + 8:key_end].upper() == b"MP3GAIN_UNDO":
            left, right, wrap = value.decode().split(",")[:3]
            return int(left), int(right), wrap.strip().upper().startswith("W")
        at = key_end + 1 + size
    return None


class Bits:
    def __init__(self, at):
        self.at = at

    def skip(self, n):
        self.at += n


def global_gain_bits(frame):
    """The bit offsets in the frame of every granule's global_gain, channel by channel."""
    mpeg1 = (frame[1] >> 3) & 3 == 3
    channels = 1 if frame[3] >> 6 == 3 else 2
    b = Bits(8 * (4 if frame[1] & 1 else 6))
    b.skip(9 if mpeg1 else 8)  # main_data_begin
    b.skip((5 if channels == 1 else 3) if mpeg1 else (1 if channels == 1 else 2))  # private
    if mpeg1:
        b.skip(4 * channels)  # scfsi
    out = []
    for granule in range(2 if mpeg1 else 1):
        for channel in range(channels):
            b.skip(12 + 9)  # part2_3_length, big_values
            out.append((channel, b.at))
            b.skip(8)  # global_gain
            b.skip(4 if mpeg1 else 9)  # scalefac_compress
            b.skip(1 + 22)  # window_switching_flag and the fields it chooses between
            b.skip(3 if mpeg1 else 2)  # (preflag,) scalefac_scale, count1table_select
    side_end = (b.at + 7) // 8  # the fields fill the side information exactly
    return out, side_end


def crc_8005(data):
    crc = 0xFFFF
    for byte in data:
        for i in range(7, -1, -1):
            bit = (byte >> i) & 1
            top = (crc >> 15) & 1
            crc = (crc << 1) & 0xFFFF
            if top ^ bit:
                crc ^= 0x8005
    return crc


def undo_frame(frame, left, right, wrap):
    fields, side_end = global_gain_bits(frame)
    for channel, bit in fields:
        j, shift = bit // 8, 8 - bit % 8
        word = frame[j] << 8 | frame[j + 1]
        value = (word >> shift) & 0xFF
        value += left if channel == 0 else right
        value = value & 0xFF if wrap else min(max(value, 0), 255)
        word = (word & ~(0xFF << shift)) | (value << shift)
        frame[j], frame[j + 1] = word >> 8, word & 0xFF
    if not frame[1] & 1:
        crc = crc_8005(bytes(frame[2:4]) + bytes(frame[6:side_end]))
        frame[4], frame[5] = crc >> 8, crc & 0xFF


def undone_crc(path):
    d = open(path, "rb").read()
    h = read(path)
    left, right, wrap = undo_record(d)
    start = h["start"] + h["frame_bytes"]
    end = h["start"] + h["music_bytes"]
    music = bytearray(d[start:end])
    at = 0
    while at + 4 <= len(music):
        n = frame_length(music[at:at + 4])
        if not n:
            break
        frame = music[at:at + n]
        undo_frame(frame, left, right, wrap)
        music[at:at + n] = frame
        at += n
    return h["music_crc"], crc_a001(music)


if __name__ == "__main__":
    for path in sys.argv[1:]:
        stored, undone = undone_crc(path)
        print("%s stored %04X undone %04X" % (path, stored, undone))
