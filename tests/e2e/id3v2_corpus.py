#!/usr/bin/python3
"""Writes ID3v2 tags with other programs and by hand, and compares what `tunelisk -j` reads in
them with mutagen's reading (ID3(f, load_v1=False): mutagen's default fills missing v2 frames
from the v1 tag), its shadows with ffprobe's, and the edit's warning with the shadows.

Usage: id3v2_corpus.py BINARY BASE.mp3 (BASE holds a v1.1 tag and no ID3v2 tag). Run in an empty
folder. Prints each disagreement and exits 1 if there is any.
"""
import json
import os
import shutil
import struct
import subprocess
import sys

from mutagen.id3 import (APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TLEN, TPE1, TRCK, TXXX, TYER,
                         Encoding)

binary, base = sys.argv[1], sys.argv[2]
problems = []


def complain(name, what):
    problems.append(f"{name}: {what}")


def run(args, **kw):
    return subprocess.run(args, capture_output=True, check=False, **kw)


def record(path, *flags):
    out = run([binary, "-j", *flags, "--", path]).stdout
    return json.loads(out)


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(fid, data, version, flags=0, plain=False):
    size = struct.pack(">I", len(data)) if version == 3 or plain else syncsafe(len(data))
    return fid.encode() + size + bytes([0, flags]) + data


def tag(version, body, flags=0):
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


def unsynchronised(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def latin1(text):
    return b"\x00" + text.encode("latin-1")


audio = open(base, "rb").read()
v1 = audio[-128:]


def with_tag(name, tag_bytes):
    with open(name, "wb") as f:
        f.write(tag_bytes + audio)
    return name


def copy(name):
    shutil.copyfile(base, name)
    return name


def save(t, name, version):
    """mutagen's API, with the base's v1 tag put back as it was: saving would change it."""
    t.save(name, v2_version=version, v1=0)
    with open(name, "ab") as f:
        f.write(v1)


# Each: (file, whether ffprobe reads it as players do). ffprobe 5.1 misreads whole-tag
# unsynchronisation and 2.4 plain sizes: for those files mutagen alone is the oracle.
corpus = []

name = copy("mid3v2_24.mp3")
run(["mid3v2", "-t", "Test Tone", "-a", "Tunelisk \u00dcn\u00efc\u00f6de", "-A", "Fixtures",
     "-y", "2024", "-T", "3/9", "-g", "Rock", "-c", "a comment", name])
corpus.append((name, True))

name = copy("mutagen_23_latin1.mp3")
t = ID3()
t.add(TIT2(encoding=Encoding.LATIN1, text="Test Tone, a title longer than thirty bytes"))
t.add(TPE1(encoding=Encoding.LATIN1, text="Tunelisk"))
t.add(TYER(encoding=Encoding.LATIN1, text="2023"))
t.add(TCON(encoding=Encoding.LATIN1, text="(17)"))
t.add(COMM(encoding=Encoding.LATIN1, lang="eng", desc="", text="stereo tone"))
save(t, name, 3)
corpus.append((name, True))

name = copy("mutagen_23_utf16.mp3")
t = ID3()
t.add(TIT2(encoding=Encoding.UTF16, text="T\u00ebst T\u00f6ne \u266b"))
t.add(TALB(encoding=Encoding.UTF16, text="Fixtures"))
t.add(TRCK(encoding=Encoding.UTF16, text="4/10"))
t.add(TXXX(encoding=Encoding.UTF16, desc="MP3GAIN_UNDO", text="+004,+004,N"))
t.add(TXXX(encoding=Encoding.UTF16, desc="replaygain_track_gain", text="-6.20 dB"))
t.add(COMM(encoding=Encoding.UTF16, lang="eng", desc="iTunSMPB",
           text=" 00000000 00000240 000003C0 0000000000012345 00000000"))
t.add(TLEN(encoding=Encoding.UTF16, text="2000"))
save(t, name, 3)
corpus.append((name, True))

name = copy("mutagen_24_utf16be.mp3")
t = ID3()
t.add(TIT2(encoding=Encoding.UTF16BE, text="Test Tone"))
t.add(TPE1(encoding=Encoding.UTF8, text=["First", "Second"]))
t.add(TDRC(encoding=Encoding.UTF8, text="2024-05-06"))
t.add(TCON(encoding=Encoding.UTF16BE, text="Blues"))
t.add(TXXX(encoding=Encoding.UTF8, desc="REPLAYGAIN_ALBUM_GAIN", text="-7.00 dB"))
save(t, name, 4)
corpus.append((name, True))

# Pictures larger than the reader holds whole, before and after the fields.
for version in (3, 4):
    name = copy(f"picture_2{version}.mp3")
    t = ID3()
    t.add(APIC(encoding=Encoding.LATIN1, mime="image/jpeg", type=3, desc="front",
               data=b"\xff\xd8" + bytes(range(256)) * 6000))
    t.add(TIT2(encoding=Encoding.UTF8, text="Behind a large picture"))
    t.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=4, desc="back",
               data=b"\x89PNG" + b"\xff\x00\xe0" * 400000))
    t.add(TPE1(encoding=Encoding.UTF16, text="After the pictures"))
    # In 2.4, a kept frame longer than the reader copies, whose first value is short (2.3 has
    # no separator for a second value).
    text = ["short", "x" * 100000] if version == 4 else "short"
    t.add(COMM(encoding=Encoding.LATIN1, lang="eng", desc="", text=text))
    t.add(TALB(encoding=Encoding.LATIN1, text="Fixtures"))
    save(t, name, version)
    corpus.append((name, True))

name = copy("id3v2_23.mp3")
run(["id3v2", "-2", "-t", "Another Title", "-a", "Tunelisk", "-A", "Elsewhere", "-y", "2024",
     "-T", "3", "-g", "17", "-c", "stereo tone", name])
corpus.append((name, True))

name = copy("eyed3_24.mp3")
run(["eyeD3", "--quiet", "--no-color", "--to-v2.4", "-t", "Test Tone", "-a", "Somebody",
     "-A", "Fixtures", "-Y", "2024", "-n", "3", "-G", "Blues", name],
    env=dict(os.environ, LC_ALL="C.UTF-8"))
corpus.append((name, True))

for version in (3, 4):
    name = f"ffmpeg_2{version}.mp3"
    run(["ffmpeg", "-v", "error", "-y", "-i", base, "-c", "copy", "-map_metadata", "-1",
         "-metadata", "title=Test Tone", "-metadata", "artist=\u00c9ric",
         "-metadata", "album=Fixtures", "-id3v2_version", str(version), "-write_id3v1", "0",
         "tmp.mp3"])
    with open(name, "wb") as f:
        f.write(open("tmp.mp3", "rb").read() + v1)  # ffmpeg writes no v1 tag here
    corpus.append((name, True))

# Whole-tag unsynchronisation: FF E9 in a title and FF in a size byte.
body = (frame("TIT2", latin1("T\u00ff\u00e9st"), 3) +
        frame("TPE1", latin1("\u00ff" * 254), 3) + frame("TALB", latin1("Fixtures"), 3))
corpus.append((with_tag("unsync_23.mp3", tag(3, unsynchronised(body), 0x80)), False))
# 2.4 unsynchronised frame by frame, with the data length given.
data = unsynchronised(latin1("T\u00ff\u00e0st"))
corpus.append((with_tag("unsync_24.mp3", tag(4, frame("TIT2", syncsafe(6) + data, 4, 0x03) +
                                             frame("TALB", latin1("Fixtures"), 4))), True))
# A 2.4 tag with plain sizes, one of them past 127.
body = (frame("TIT2", latin1("Test Tone " * 20), 4, plain=True) +
        frame("TPE1", latin1("Tunelisk"), 4, plain=True))
corpus.append((with_tag("plain_24.mp3", tag(4, body)), False))
# Padded, and 2.2.
corpus.append((with_tag("padded_23.mp3", tag(3, frame("TIT2", latin1("Padded"), 3) +
                                             bytes(4096))), True))
body = b"".join(fid.encode() + struct.pack(">I", len(d))[1:] + d for fid, d in [
    ("TT2", latin1("Old Tone")), ("TP1", latin1("Tunelisk")), ("TAL", latin1("Fixtures")),
    ("TYE", latin1("1999")), ("TRK", latin1("3")), ("TCO", latin1("(0)")),
    ("COM", b"\x00eng\x00old comment")])
corpus.append((with_tag("v22.mp3", tag(2, body)), True))


def mutagen_fields(path):
    """The fields as -j names them, from mutagen's reading of the v2 tag alone."""
    t = ID3(path, load_v1=False)

    def first(key):
        f = t.get(key)
        return str(f.text[0]) if f is not None and f.text else None

    def number(key):
        text = first(key)
        try:
            return int(text.split("/")[0]) if text is not None else None
        except ValueError:
            return None

    comments = [c for c in t.getall("COMM") if c.desc == ""]
    tcon = t.get("TCON")
    fields = {
        "title": first("TIT2"), "artist": first("TPE1"), "album": first("TALB"),
        "year": (first("TDRC") or "")[:4] or None, "track": number("TRCK"),
        "genre": tcon.genres[0] if tcon is not None and tcon.genres else None,
        "comment": str(comments[0].text[0]) if comments and comments[0].text else None,
        "length_ms": number("TLEN"),
    }
    items = {x.desc.lower(): str(x.text[0]) for x in reversed(t.getall("TXXX")) if x.text}
    gain = {"mp3gain_undo": items.get("mp3gain_undo"),
            "replaygain_track": items.get("replaygain_track_gain"),
            "replaygain_album": items.get("replaygain_album_gain")}
    return fields, gain


def ffprobe_tags(path):
    out = run(["ffprobe", "-v", "quiet", "-of", "json", "-show_format", path]).stdout
    return {k.lower(): v for k, v in json.loads(out)["format"].get("tags", {}).items()}


def v1_shows(tag, key):
    """What a v1 field holds as ffprobe would print it."""
    return tag[key]


for name, ffprobe_reads in corpus:
    obj = record(name)
    if obj["tag"] is None:
        complain(name, "no v1 tag")
        continue
    id3v2 = obj["audio"]["id3v2"]
    if id3v2 is None or not id3v2["readable"]:
        complain(name, f"id3v2 {id3v2}")
        continue
    fields, gain = mutagen_fields(name)
    if id3v2["fields"] != fields:
        complain(name, f"fields {id3v2['fields']}, mutagen {fields}")
    if id3v2["gain"] != gain:
        complain(name, f"gain {id3v2['gain']}, mutagen {gain}")
    if ffprobe_reads:
        shown = ffprobe_tags(name)
        expected = [k for k in ("title", "artist", "album")
                    if k in shown and shown[k] != obj["tag"][k]]
        got = [k for k in id3v2["shadows"] if k in ("title", "artist", "album")]
        if got != expected:
            complain(name, f"shadows {id3v2['shadows']}, ffprobe {shown}")
    # The edit warns for the fields it wrote that the v2 tag then shadows: here, the title.
    edited = "edited_" + name
    shutil.copyfile(name, edited)
    result = run([binary, "-t", "Edited", "-c", "stereo tone", "--", edited],
                 env=dict(os.environ, LC_ALL="C.UTF-8"))
    after = record(edited)["audio"]["id3v2"]["shadows"]
    lines = result.stderr.decode("utf-8").splitlines()
    wrote = [k for k in after if k in ("title", "comment")]
    if fields["title"] is not None and "title" not in wrote:
        complain(name, f"after the edit the shadows are {after}")
    v2 = {"title": fields["title"], "comment": fields["comment"]}
    want = ([f"tunelisk: {edited}: players show the ID3v2 " +
             ", ".join(f"{k} '{v2[k]}'" for k in wrote) + "; only the ID3 v1 tag was changed"]
            if wrote else [])
    if result.returncode != 0 or lines != want:
        complain(name, f"edit status {result.returncode}, lines {lines}, expected {want}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(corpus)} tags: checked")
