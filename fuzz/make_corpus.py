#!/usr/bin/env python3
"""Writes the fuzz seed corpora under fuzz/corpus/. Run from anywhere; rewrites the folders."""
import glob
import os
import shutil

ROOT = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(ROOT)

KBPS = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
        0: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
HZ = {0: [22050, 24000, 16000], 1: [44100, 48000, 32000], 2: [11025, 12000, 8000]}


def header(version=1, bitrate=9, sampling=0, padding=0, crc=False, mode=1):
    version_bits = {1: 3, 0: 2, 2: 0}[version]
    b1 = 0xE0 | version_bits << 3 | 1 << 1 | (0 if crc else 1)
    b2 = bitrate << 4 | sampling << 2 | padding << 1
    b3 = mode << 6 | 1 << 2
    return bytes([0xFF, b1, b2, b3])


def frame(fill=0, **h):
    version = h.get("version", 1)
    kbps = KBPS[version & 1][h.get("bitrate", 9)]
    per_frame = 144000 if version == 1 else 72000
    length = per_frame * kbps // HZ[version][h.get("sampling", 0)] + h.get("padding", 0)
    return header(**h) + bytes([fill]) * (length - 4)


def frames(count, **h):
    return b"".join(frame(**h) for _ in range(count))


def text(value, width):
    return value.encode("latin-1")[:width].ljust(width, b" ")


def tag(title="", artist="", album="", year="", comment="", track=0, genre=255):
    block = bytearray(b"TAG" + text(title, 30) + text(artist, 30) + text(album, 30)
                      + text(year, 4) + text(comment, 30) + bytes([genre]))
    if track:
        block[125] = 0
        block[126] = track
    return bytes(block)


def write(target, name, content):
    folder = os.path.join(ROOT, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


def real_files():
    """The committed encoder files, cut to their start and end so the corpus stays small."""
    for path in sorted(glob.glob(os.path.join(SOURCE, "tests", "data", "*.mp3"))):
        with open(path, "rb") as f:
            content = f.read()
        if len(content) > 12288:
            content = content[:4096] + content[-8192:]
        yield os.path.basename(path)[:-4], content


def id3v2(body, footer=False):
    size = bytes([body >> 21 & 0x7F, body >> 14 & 0x7F, body >> 7 & 0x7F, body & 0x7F])
    return b"ID3\x04\x00" + bytes([0x10 if footer else 0]) + size + bytes(body) + (
        b"3DI" + bytes(7) if footer else b"")


def ape(items):
    def footer(flags):
        return (b"APETAGEX" + (2000).to_bytes(4, "little") + (items + 32).to_bytes(4, "little")
                + (1).to_bytes(4, "little") + flags.to_bytes(4, "little") + bytes(8))
    return footer(0xA0000000) + b"i" * items + footer(0x80000000)


def lyrics3(fields):
    body = b"LYRICSBEGIN" + b"l" * fields
    return body + b"%06d" % len(body) + b"LYRICS200"


def xing_first():
    first = bytearray(frame())
    first[36:40] = b"Xing"
    return bytes(first)


def inspect_seeds():
    vbr = frames(3) + frames(2, bitrate=10) + frames(3, bitrate=11) + frames(2)
    files = {
        "cbr": frames(12),
        "cbr_tagged": frames(12) + tag("Title", "Artist", track=3, genre=17),
        "vbr": vbr,
        "junk_between": frames(4) + bytes(100) + frames(4) + b"\xff\x00\x12" + frames(4),
        "junk_before": bytes(700) + frames(8),
        "mpeg2": frames(16, version=0, bitrate=1, sampling=1),
        "mpeg25": frames(10, version=2, bitrate=14, sampling=2),
        "crc_padded": frames(10, crc=True, padding=1),
        "one_byte_late": b"".join(frame() + b"\x00" for _ in range(8)),
        "one_byte_early": b"".join(frame()[:-1] for _ in range(8)),
        "cut_last": frames(3) + frame()[:20],
        "claims_past_end": header(bitrate=14) * 4,
        "mixed_streams": frames(2) + frames(2, mode=3) + frames(5),
        "tag_only": tag("Only a tag"),
        "ff_run": b"\xff" * 600,
        "late_stream": bytes(3000) + frames(5),
        "near_end_header": frames(5) + b"\xff\xfb\x90",
        "id3v2_front": id3v2(600) + id3v2(40, footer=True) + frames(6),
        "ape_trailer": frames(6) + ape(50) + tag("Title"),
        "lyrics3_trailer": frames(6) + lyrics3(30) + tag("Title"),
        "xing_first": xing_first() + frames(7),
    }
    for name, content in real_files():
        files["real_" + name] = content
    for name, content in files.items():
        for selector, label in ((0x02, "full"), (0x05, "sampled_rescan")):
            write("inspect_fuzzer", f"{name}_{label}", bytes([selector]) + content)
    write("inspect_fuzzer", "cbr_tagged_none", bytes([0x00]) + files["cbr_tagged"])
    write("inspect_fuzzer", "vbr_sampled", bytes([0x01]) + files["vbr"])
    write("inspect_fuzzer", "cbr_tagged_start", bytes([0x03]) + files["cbr_tagged"])


def tag_seeds():
    v11 = bytearray(tag("Abc", "Artist", "Album", "1999", "x" * 30, track=7, genre=0))
    letter_track = bytearray(tag(comment="x" * 28))
    letter_track[126] = 5
    files = {
        "untagged": frames(2),
        "v10": frames(1) + tag("Abc", "Artist", "Album", "1999", "hi", genre=17),
        "v11": frames(1) + bytes(v11),
        "letter_track": bytes(letter_track),
        "zero_filled": b"TAG" + bytes(125),
        "white_space": b"TAG" + b"  Abc \t\n" + bytes(22) + b" " * 94 + b"\xa0" * 2 + bytes(1),
        "lower_marker": b"tag" + bytes(125),
        "short_127": b"TAG" + bytes(124),
        "exact_128": tag("Exactly"),
        "inner_zero": b"TAG" + b"Ab\x00cd" + b" " * 119 + b"\x00\x09\x11",
    }
    for name, content in files.items():
        write("tag_round_trip_fuzzer", f"{name}_keep", b"\x00" + content)
        write("tag_round_trip_fuzzer", f"{name}_overwrite", b"\x01" + content)


def escape_seeds():
    texts = ["plain", "", "%t\\n", "a\\\\b", "\\%t", "\\x41\\x42", "\\X41", "\\x414", "\\x4g",
             "\\x417", "\\x41\\n", "\\101", "\\1011", "\\12", "\\777", "ab\\0cd", "\\400",
             "\\x00", "ab\\x", "\\xZZ", "\\8\\q\\N", "ab\\", "\\a\\b\\f\\r\\t\\v"]
    for i, t in enumerate(texts):
        write("escapes_fuzzer", f"escape_{i:02d}", t.encode())


def format_seeds():
    # flags byte: header wanted, median index, tag found, vbr; then a valid MPEG-1 header.
    counts = b"".join(v.to_bytes(5, "big") for v in (4180000, 261, 10023, 2, 147200))
    record = bytes([0x0F]) + header() + bytes([4]) + counts + text("Song", 30) \
        + text("Artist", 30) + text("Album", 30) + b"2001" + text("Comment", 30) \
        + bytes([5, 17, 11]) + b"songs/a.mp3"
    bare = bytes([0x00]) + bytes(4) + bytes(25) + bytes(124) + bytes([0, 255, 0])
    formats = [
        "File: %F\n",
        "Title:   %-30t Track: %n\nArtist:  %a\nAlbum:   %-30l Year:  %y\n"
        "Comment: %-30c Genre: %g [%G]\n",
        "Media Type:  MPEG %2.1v Layer %L\nAudio:       %r KB/s, %qKHz (%o)\n"
        "Emphasis:    %e\nCRC:         %E\nCopyright:   %C\nOriginal:    %O\n"
        "Padding:     %p\nLength:      %m:%02s\n",
        "100%%", "%5%t", "%-5%t", "%Z %-5Z", "%ld", "[%5Q] %.1r %u %b %S %k %f", "ab%",
        "%-5", "%*d %$s", "ab%" + "-" * 998 + "t", "ab%" + "-" * 999 + "t", "%t xy%" + "1" * 999 + "y",
    ]
    for i, f in enumerate(formats):
        for display, label in ((0x00, "word"), (0x01, "average"), (0x02, "median")):
            write("report_format_fuzzer", f"format_{i:02d}_{label}",
                  bytes([display]) + record + f.encode())
        write("report_format_fuzzer", f"format_{i:02d}_bare", bytes([0x08]) + bare + f.encode())


def genre_seeds():
    texts = ["", "0", "00", "0x10", "17", "147", "148", "255", "-1", "-0", " 17", "+17", "17abc",
             "rock", "ROCK", "top 40", "Rock ", "Alt Rock", " 0", "99999999999"]
    for i, t in enumerate(texts):
        write("genre_number_fuzzer", f"text_{i:02d}", t.encode())
    for i, index in enumerate((0, 17, 60, 140, 147)):
        write("genre_number_fuzzer", f"name_{i}", bytes([index, 0xA5, 0x3C, 0xFF]))


def terminal_seeds():
    # kind byte (0 pipe, 1 UTF-8 terminal, 2 other terminal), limit byte, then the text.
    texts = [b"Mot\xf6rhead", "Mot\u00f6rhead".encode(), b"\x1b]52;c;cm0gLXJmIH4=\x07",
             b"\x1b]0;title\x07\x1b[2J\rForged line", b"\xc2\x85\xc2\x9b\x85\x9b\x7f",
             b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82", "\U0001f3b5 \u2028".encode(),
             bytes(range(256))]
    for i, t in enumerate(texts):
        for kind in range(3):
            write("terminal_text_fuzzer", f"text_{i}_{kind}", bytes([kind | 0x80, 30]) + t)
        write("terminal_text_fuzzer", f"text_{i}_cut", bytes([1, 203]) + t)


def json_seeds():
    # flags (tag, header, vbr, full, rescan), five texts, track, genre; with a header its byte,
    # bit-rate and sampling indexes, emphasis, mean and frame count; the size, then the name.
    texts = b"".join([text("Say \"hi\" \\", 30), bytes(range(1, 31)), bytes(range(0x80, 0x9E)),
                      b"19\x7f\xff", bytes(range(0xE0, 0xFE))])
    header = bytes([0x55, 8, 0, 1, 200, 90])
    names = [b"a.mp3", "Mot\u00f6rhead.mp3".encode(), b"b\xf6se\xc2\x85\x1b.mp3", b""]
    for i, name in enumerate(names):
        write("json_report_fuzzer", f"full_{i}", bytes([0x1F]) + texts + bytes([3, 17]) + header
              + bytes([77]) + name)
        write("json_report_fuzzer", f"bare_{i}", bytes([0x00]) + bytes(126) + bytes([0, 255, 5])
              + name)


def id3v2_seeds():
    # Whole tags as writers lay them out, and bodies behind the header that an odd first byte
    # asks for: version 2 + data[1] % 3, flags data[2].
    def syncsafe(n):
        return bytes([n >> 21 & 0x7F, n >> 14 & 0x7F, n >> 7 & 0x7F, n & 0x7F])

    def frame(fid, data, plain=False):
        size = len(data).to_bytes(4, "big") if plain else syncsafe(len(data))
        return fid + size + b"\x00\x00" + data

    texts = [frame(b"TIT2", b"\x00Title"), frame(b"TPE1", b"\x01\xff\xfeA\x00r\x00"),
             frame(b"TALB", b"\x02\x00A\x00b"), frame(b"TDRC", b"\x032004-05-06"),
             frame(b"TRCK", b"\x003/12"), frame(b"TCON", b"\x00(17)"),
             frame(b"COMM", b"\x00eng\x00comment"),
             frame(b"COMM", b"\x00engiTunSMPB\x00 00000000 00000240 000003C0 0000000000012345"),
             frame(b"TXXX", b"\x00replaygain_track_gain\x00-6.20 dB"), frame(b"TLEN", b"\x002000")]
    body = b"".join(texts)
    write("id3v2_tag_fuzzer", "v24_whole", b"ID3\x04\x00\x00" + syncsafe(len(body) + 16) + body
          + bytes(16))
    write("id3v2_tag_fuzzer", "v24_body", bytes([1, 2, 0]) + body)
    write("id3v2_tag_fuzzer", "v24_unsync_body", bytes([1, 2, 0x80]) + body)
    write("id3v2_tag_fuzzer", "v24_plain", bytes([1, 2, 0]) +
          frame(b"TIT2", b"\x00" + b"t" * 200, True) + frame(b"TPE1", b"\x00Artist", True))
    plain = b"".join(t[:4] + int.from_bytes(t[4:8], "big").to_bytes(4, "big") + t[8:]
                     for t in texts)
    write("id3v2_tag_fuzzer", "v23_body", bytes([1, 1, 0]) + plain)
    write("id3v2_tag_fuzzer", "v23_ext_body", bytes([1, 1, 0x40]) + bytes([0, 0, 0, 6]) +
          bytes(6) + plain)
    write("id3v2_tag_fuzzer", "v22_body", bytes([1, 0, 0]) + b"TT2\x00\x00\x04\x00Old" +
          b"COM\x00\x00\x06\x00eng\x00c")


def main():
    shutil.rmtree(os.path.join(ROOT, "corpus"), ignore_errors=True)
    inspect_seeds()
    tag_seeds()
    escape_seeds()
    format_seeds()
    genre_seeds()
    terminal_seeds()
    json_seeds()
    id3v2_seeds()


if __name__ == "__main__":
    main()
