#!/bin/sh
# Makes examples/sample.mp3: three seconds of a two-tone chord, MPEG-1 Layer III at a constant
# 128 kbit/s, 44100 Hz joint stereo, with an ID3 v1.1 tag. Needs python3 and Debian's lame.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
wav=$(mktemp --suffix=.wav)
trap 'rm -f "$wav"' EXIT
python3 - "$wav" <<'PY'
import math, struct, sys, wave
rate, seconds = 44100, 3
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * seconds):
        t = i / rate
        left = int(8000 * math.sin(2 * math.pi * 440 * t))
        right = int(8000 * math.sin(2 * math.pi * 660 * t))
        frames += struct.pack("<hh", left, right)
    w.writeframes(bytes(frames))
PY
lame --quiet -b 128 -m j --id3v1-only --tt "Sample Tone" --ta "Tunelisk" --tl "Examples" \
    --ty 2026 --tc "Made by make_sample.sh" --tn 1 --tg Electronic "$wav" "$here/sample.mp3"
