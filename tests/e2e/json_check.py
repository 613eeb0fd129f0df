#!/usr/bin/env python3
"""Reads `tunelisk -j` output back with Python's strict json and with jq, and compares every field
with what the program's own -p conversions print for the same file, and -C's check object with
its text lines.

Usage: json_check.py BINARY NAME... (run in the folder that holds the files; names are bytes of
the command line, given here as surrogate-escaped text). Prints each disagreement and exits 1 if
there is any; a missing file must come out as an error object.
"""
import json
import os
import re
import subprocess
import sys

TAG_KEYS = ["version", "title", "artist", "album", "year", "comment", "track", "genre",
            "genre_name"]
AUDIO_KEYS = ["mpeg_version", "layer", "bitrate_kbps", "vbr", "mean_bitrate_kbps",
              "median_bitrate_kbps", "sampling_hz", "mode", "crc", "copyright", "original",
              "padding", "emphasis", "frames", "corrupt_frames", "duration_s", "scan",
              "encoder_header", "bitrate_mode", "samples", "gapless_samples", "gapless_source",
              "duration_ms", "duration_source", "header_mismatch", "bitrates", "stream_start", "audio_end",
              "leading_junk_bytes", "id3v2", "ape_bytes", "lyrics3_bytes",
              "tag_plus_bytes"]
HEADER_KEYS = ["kind", "frames", "bytes", "toc", "quality", "encoder", "vbr_method", "lowpass_hz",
               "encoder_delay", "encoder_padding", "music_bytes", "replay_gain", "tag_crc_ok"]
CHECK_KEYS = ["ok", "verdict", "problems", "problems_not_kept", "crc_frames", "music_crc_ok",
              "audio_xxh128"]
ID3V2_KEYS = ["version", "bytes", "readable", "fields", "gain", "shadows"]
ID3V2_FIELD_KEYS = ["title", "artist", "album", "year", "track", "genre", "comment", "length_ms"]
ID3V2_GAIN_KEYS = ["mp3gain_undo", "replaygain_track", "replaygain_album"]
SHADOW_ORDER = ["title", "artist", "album", "year", "comment", "track", "genre"]
PROBLEM_KEYS = ["code", "class", "offset", "frame", "bytes", "field"]
# mp3gain's undo record carries its two steps as well.
GAIN_KEYS = ["code", "class", "offset", "frame", "bytes", "undo_left", "undo_right", "field"]
# One -p run for the values that are never file text, one line each.
HEADER_CONVERSIONS = ["%Q", "%o", "%E", "%C", "%O", "%p", "%e", "%u", "%S", "%v", "%L", "%r",
                      "%G", "%n"]

problems = []


def complain(name, text):
    problems.append(f"{os.fsdecode(name)!r}: {text}")


def run(binary, args):
    return subprocess.run([binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def strict_object(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate keys in {keys}")
    return dict(pairs)


def no_constant(text):
    raise ValueError(f"{text} is not JSON")


def parse_line(raw):
    text = raw.decode("utf-8")  # strict: any invalid byte fails
    control = re.search("[\x00-\x1f\x7f-\x9f]", text)
    if control:
        raise ValueError(f"unescaped control character {control.group()!r}")
    return json.loads(text, object_pairs_hook=strict_object, parse_constant=no_constant)


def printed(binary, name, fmt, extra=()):
    return run(binary, list(extra) + ["-p", fmt, "--", name]).stdout


def yes(flag):
    return b"Yes" if flag else b"No"


def check_tag(binary, name, tag, flags):
    texts = {"title": "%t", "artist": "%a", "album": "%l", "year": "%y", "comment": "%c"}
    if tag is None:
        if printed(binary, name, "%G", flags) != b"":
            complain(name, "tag null, but -p shows a genre byte")
        return
    if list(tag) != TAG_KEYS:
        complain(name, f"tag keys {list(tag)}")
        return
    for key, conversion in texts.items():
        want = printed(binary, name, conversion, flags)
        if tag[key].encode("latin-1") != want:
            complain(name, f"{key} {tag[key]!r} against -p {want!r}")
    track = printed(binary, name, "%n", flags)
    if (tag["track"] is None and track != b"") or (
            tag["track"] is not None and str(tag["track"]).encode() != track):
        complain(name, f"track {tag['track']} against -p {track!r}")
    if tag["version"] != ("1.0" if tag["track"] is None else "1.1"):
        complain(name, f"version {tag['version']} with track {tag['track']}")
    if str(tag["genre"]).encode() != printed(binary, name, "%G", flags):
        complain(name, f"genre {tag['genre']}")
    genre_text = printed(binary, name, "%g", flags)
    if tag["genre_name"] is None:
        unnamed = b"" if tag["genre"] == 255 else f"(UNKNOWN) [{tag['genre']}]".encode()
        if genre_text != unnamed:
            complain(name, f"genre_name null against -p {genre_text!r}")
    elif tag["genre_name"].encode("latin-1") != genre_text:
        complain(name, f"genre_name {tag['genre_name']!r} against -p {genre_text!r}")


def check_audio(binary, name, audio, raw_line, flags):
    lines = printed(binary, name, "\\n".join(HEADER_CONVERSIONS) + "\\n", flags).split(b"\n")
    p = dict(zip(HEADER_CONVERSIONS, lines))
    if audio is None:
        if p["%Q"] != b"":
            complain(name, "audio null, but -p shows a sampling rate")
        return
    if list(audio) != AUDIO_KEYS:
        complain(name, f"audio keys {list(audio)}")
        return
    want = {
        "sampling_hz": p["%Q"], "mode": p["%o"], "crc": p["%E"], "copyright": p["%C"],
        "original": p["%O"], "padding": p["%p"], "emphasis": p["%e"], "frames": p["%u"],
        "duration_s": p["%S"],
    }
    got = {
        "sampling_hz": str(audio["sampling_hz"]).encode(), "mode": audio["mode"].encode(),
        "crc": yes(audio["crc"]), "copyright": yes(audio["copyright"]),
        "original": yes(audio["original"]), "padding": yes(audio["padding"]),
        "emphasis": audio["emphasis"].encode(), "frames": str(audio["frames"]).encode(),
        "duration_s": str(audio["duration_s"]).encode(),
    }
    for key in want:
        if got[key] != want[key]:
            complain(name, f"{key} {got[key]!r} against -p {want[key]!r}")
    if float(p["%v"]) != audio["mpeg_version"] or p["%L"] != b"III" or audio["layer"] != 3:
        complain(name, f"version {audio['mpeg_version']} layer {audio['layer']}")
    variable = p["%r"] == b"Variable"
    if audio["vbr"] != variable or (
            not variable and str(audio["bitrate_kbps"]).encode() != p["%r"]) or (
            variable and audio["bitrate_kbps"] is not None):
        complain(name, f"bit rate {audio['bitrate_kbps']} vbr {audio['vbr']} against {p['%r']!r}")
    # The mean is the very text -r a prints, read from the line itself.
    mean_text = re.search(rb'"mean_bitrate_kbps":([^,}]*)', raw_line).group(1)
    if mean_text != printed(binary, name, "%r", list(flags) + ["-r", "a"]):
        complain(name, f"mean {mean_text!r}")
    walked = audio["scan"] == "full"
    if walked != ("-F" in flags or variable) or audio["scan"] not in ("full", "sampled"):
        complain(name, f"scan {audio['scan']}")
    if walked:
        median = printed(binary, name, "%r", list(flags) + ["-r", "m"])
        if str(audio["median_bitrate_kbps"]).encode() != median:
            complain(name, f"median {audio['median_bitrate_kbps']} against -p {median!r}")
        corrupt = printed(binary, name, "%b", flags)
        if str(audio["corrupt_frames"]).encode() != corrupt:
            complain(name, f"corrupt_frames {audio['corrupt_frames']} against -p {corrupt!r}")
    elif audio["median_bitrate_kbps"] is not None or audio["corrupt_frames"] is not None:
        complain(name, "a sampled scan claims a median or corrupt frames")
    check_exact(name, audio, walked)


def check_id3v2(name, id3v2):
    """The fields' types, and the shadows as a part of the v1 fields in their order."""
    fields, gain, shadows = id3v2["fields"], id3v2["gain"], id3v2["shadows"]
    if not id3v2["readable"]:
        if fields is not None or gain is not None or shadows != []:
            complain(name, f"unreadable id3v2 {id3v2}")
        return
    numbers = ("track", "length_ms")
    if list(fields) != ID3V2_FIELD_KEYS or any(
            v is not None and not isinstance(v, int if k in numbers else str)
            for k, v in fields.items()):
        complain(name, f"id3v2 fields {fields}")
    if list(gain) != ID3V2_GAIN_KEYS or any(
            v is not None and not isinstance(v, str) for v in gain.values()):
        complain(name, f"id3v2 gain {gain}")
    if shadows != [k for k in SHADOW_ORDER if k in shadows] or len(set(shadows)) != len(shadows):
        complain(name, f"id3v2 shadows {shadows}")


def check_exact(name, audio, walked):
    """The shape of the encoder header, length and layout fields, and how they hang together."""
    header = audio["encoder_header"]
    if header is not None and (list(header) != HEADER_KEYS or
                               header["kind"] not in ("Xing", "Info", "VBRI")):
        complain(name, f"encoder_header {header}")
        return
    if audio["bitrate_mode"] not in ("cbr", "abr", "vbr"):
        complain(name, f"bitrate_mode {audio['bitrate_mode']}")
    if audio["duration_source"] != ("walk" if walked else
                                    "header" if audio["samples"] is not None else "estimate"):
        complain(name, f"duration_source {audio['duration_source']}")
    if walked:
        rates = audio["bitrates"]
        # The encoder header's frame is a frame, but not one of the audio's bit rates.
        audio_frames = audio["frames"] - (header is not None and audio["frames"] > 1)
        if (not isinstance(rates, dict) or sum(rates.values()) != audio_frames or
                [int(k) for k in rates] != sorted(int(k) for k in rates)):
            complain(name, f"bitrates {rates} for {audio['frames']} frames")
        if not isinstance(audio["header_mismatch"], list) or any(
                list(m) != ["field", "header", "stream"] or m["header"] == m["stream"]
                for m in audio["header_mismatch"]):
            complain(name, f"header_mismatch {audio['header_mismatch']}")
    elif audio["bitrates"] is not None or audio["header_mismatch"] is not None:
        complain(name, "a sampled scan claims bit rates or a mismatch")
    source = audio["gapless_source"]
    if (source is None) != (audio["gapless_samples"] is None) or source not in (
            None, "lame", "itunsmpb"):
        complain(name, f"gapless_source {source}")
    if source == "lame" and (
            header is None or header["encoder_delay"] is None or
            audio["gapless_samples"] != audio["samples"] - header["encoder_delay"] -
            header["encoder_padding"]):
        complain(name, f"gapless_samples {audio['gapless_samples']}")
    id3v2 = audio["id3v2"]
    front = 0 if id3v2 is None else id3v2["bytes"]
    if id3v2 is not None and (list(id3v2) != ID3V2_KEYS or
                              id3v2["version"] not in ("2.2", "2.3", "2.4") or front <= 0):
        complain(name, f"id3v2 {id3v2}")
    elif id3v2 is not None:
        check_id3v2(name, id3v2)
    # What lies between the ID3v2 tags and the junk is APEv2 tags in front, counted in ape_bytes
    # with one at the end.
    ape_front = audio["stream_start"] - front - audio["leading_junk_bytes"]
    if (audio["leading_junk_bytes"] < 0 or ape_front < 0 or
            ape_front > (audio["ape_bytes"] or 0) or
            audio["stream_start"] >= audio["audio_end"]):
        complain(name, f"layout {audio['stream_start']} {audio['audio_end']}")
    for key in ("ape_bytes", "lyrics3_bytes"):
        if audio[key] is not None and audio[key] <= 0:
            complain(name, f"{key} {audio[key]}")
    if audio["tag_plus_bytes"] not in (0, 227):
        complain(name, f"tag_plus_bytes {audio['tag_plus_bytes']}")


def check_check(binary, name, check):
    """-C's object against the text lines of the same check: a line per problem kept, then one
    for those not kept."""
    if list(check) != CHECK_KEYS:
        complain(name, f"check keys {list(check)}")
        return
    kept, more = check["problems"], check["problems_not_kept"]
    if type(more) is not int or more < 0:
        complain(name, f"problems_not_kept {more!r}")
        return
    # Damage decides, then anything repairable; notes leave the file ok. A problem not kept may
    # be damage.
    classes = {p.get("class") for p in kept}
    verdict = "damaged" if more or "damage" in classes else \
        "repairable" if "repairable" in classes else "ok"
    if check["verdict"] != verdict:
        complain(name, f"verdict {check['verdict']!r} beside the classes {sorted(classes)}")
    def keys_right(p):
        if p.get("code") != "gain_applied":
            return list(p) == PROBLEM_KEYS
        return list(p) == GAIN_KEYS and all(type(p[k]) is int for k in GAIN_KEYS[5:7])
    if not all(keys_right(p) for p in kept) or not classes <= {"damage", "repairable", "note"}:
        complain(name, f"problems {kept}")
    if check["ok"] is not (verdict == "ok"):
        complain(name, f"ok {check['ok']} beside the verdict {verdict}")
    text = printed(binary, name, "", ["-C"]).split(b"\n")
    if not text[0].endswith(b": " + verdict.encode()):
        complain(name, f"first line {text[0]!r}")
    lines = text[1:-1]
    if len(lines) != len(kept) + (1 if more else 0):
        complain(name, f"{len(lines)} problem lines for {len(kept)} problems and {more} more")
    elif more and lines[-1] != b"  and %d more problems" % more:
        complain(name, f"last line {lines[-1]!r}")


def check_name(obj, name):
    try:
        as_utf8 = name.decode("utf-8")
    except UnicodeDecodeError:
        as_utf8 = None
    if as_utf8 is not None:
        if obj["file"] != as_utf8 or "file_bytes" in obj:
            complain(name, f"file {obj['file']!r}")
        return
    replaced = name.decode("utf-8", errors="replace")
    if obj["file"] != replaced or obj.get("file_bytes") != name.hex():
        complain(name, f"file {obj['file']!r} file_bytes {obj.get('file_bytes')!r}")


def check_run(binary, names, flags):
    result = run(binary, ["-j"] + flags + ["--"] + names)
    raw_lines = result.stdout.split(b"\n")
    if raw_lines[-1] != b"":
        complain(b"", "output does not end in a newline")
    raw_lines = raw_lines[:-1]
    if len(raw_lines) != len(names):
        complain(b"", f"{len(raw_lines)} lines for {len(names)} names")
        return
    jq = subprocess.run(["jq", "-c", "."], input=result.stdout, stdout=subprocess.PIPE)
    if jq.returncode != 0:
        complain(b"", "jq could not read the output")
    jq_lines = jq.stdout.split(b"\n")[:-1]
    if len(jq_lines) != len(names):
        complain(b"", f"jq read {len(jq_lines)} records")
        jq_lines = [b"null"] * len(names)
    status = 0
    for name, raw, jq_raw in zip(names, raw_lines, jq_lines):
        try:
            obj = parse_line(raw)
        except ValueError as e:
            complain(name, f"not strict JSON in UTF-8: {e}: {raw!r}")
            continue
        if json.loads(jq_raw) != obj:
            complain(name, "jq reads another record")
        check_name(obj, name)
        if not os.path.exists(name):
            if list(obj) != ["file", "error"] or obj["error"] != "No such file or directory":
                complain(name, f"missing file gives {obj}")
            status |= 1
            continue
        checking = "-C" in flags
        keys = ["size_bytes", "tag", "audio"] + (["check"] if checking else [])
        if list(obj)[-len(keys):] != keys:
            complain(name, f"keys {list(obj)}")
            continue
        if obj["size_bytes"] != os.path.getsize(name):
            complain(name, f"size_bytes {obj['size_bytes']}")
        # -C adds its lines to every -p report: the fields are read back without it.
        field_flags = [f for f in flags if f != "-C"]
        check_tag(binary, name, obj["tag"], field_flags)
        check_audio(binary, name, obj["audio"], raw, field_flags)
        if obj["audio"] is None:
            status |= 2
        if checking:
            check_check(binary, name, obj["check"])
            status |= 64 if obj["check"]["verdict"] == "damaged" else 0
    if result.returncode != status:
        complain(b"", f"status {result.returncode}, expected {status}")
    if b"does not have an ID3" in result.stderr:
        complain(b"", "a missing-tag warning was printed")
    print(f"{len(names)} records {' '.join(flags) or 'sampled'}: checked")


def main():
    binary = sys.argv[1]
    names = [os.fsencode(n) for n in sys.argv[2:]]
    check_run(binary, names, [])
    check_run(binary, names, ["-F"])
    check_run(binary, names, ["-F", "-C"])
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
