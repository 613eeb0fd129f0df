#!/bin/sh
# Makes the small real MP3 files of this folder from generated sound. Needs python3 (with
# python3-mutagen, which writes the APEv2 tag) and the lame encoder; the files are committed, so
# building and testing need neither.
# Run from anywhere: sh tests/data/make_fixtures.sh
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wave RATE CHANNELS SECONDS KIND OUT: 16-bit PCM; KIND tone (steady sines) or noise (seeded
# noise whose loudness swells and fades, so a variable bit rate really varies).
wave() {
    python3 - "$@" <<'PY'
import math, random, struct, sys, wave
rate, channels, seconds, kind, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
rng = random.Random(20240611)
frames = bytearray()
for i in range(int(rate * seconds)):
    t = i / rate
    for c in range(channels):
        if kind == "tone":
            v = 0.4 * math.sin(2 * math.pi * (440 + 220 * c) * t)
        else:
            swell = 0.05 + 0.6 * (0.5 + 0.5 * math.sin(2 * math.pi * 0.75 * t))
            v = swell * (rng.random() * 2 - 1) + 0.2 * math.sin(2 * math.pi * 330 * t)
        frames += struct.pack("<h", max(-32767, min(32767, int(v * 32767))))
with wave.open(out, "wb") as w:
    w.setnchannels(channels)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
PY
}

encode() {  # encode WAV OUT LAME-OPTIONS...
    in=$1 out=$2
    shift 2
    lame --quiet "$@" "$in" "$out"
}

wave 44100 2 2.0 tone "$work/tone44s.wav"
wave 44100 2 2.0 noise "$work/noise44s.wav"
wave 22050 1 2.0 tone "$work/tone22m.wav"
wave 24000 2 2.0 noise "$work/noise24s.wav"
wave 11025 1 2.0 tone "$work/tone11m.wav"
wave 44100 1 1.5 tone "$work/tone44m.wav"

encode "$work/tone44s.wav" mpeg1_cbr128_stereo_v11.mp3 -b 128 --cbr -m s \
    --id3v1-only --tt "Test Tone" --ta "Tunelisk" --tl "Fixtures" --ty 2024 \
    --tc "stereo tone" --tn 3 --tg Blues
encode "$work/noise44s.wav" mpeg1_vbr_joint.mp3 -V 2 -m j
encode "$work/tone22m.wav" mpeg2_cbr64_mono_crc_v10.mp3 -b 64 --cbr -m m -p \
    --id3v1-only --tt "Mono CRC" --ta "Tunelisk" --tg Other
encode "$work/noise24s.wav" mpeg2_vbr_stereo.mp3 -V 4 -m s
encode "$work/tone11m.wav" mpeg25_cbr32_mono.mp3 -b 32 --cbr -m m

# 300 KiB of bytes that are never 0xFF, like a block of cover art, before the audio.
encode "$work/tone44m.wav" "$work/late.mp3" -b 96 --cbr -m m
python3 -c '
import sys
sys.stdout.buffer.write(bytes((i * 7 + i // 251) % 255 for i in range(300 * 1024)))
' > late_start.mp3
cat "$work/late.mp3" >> late_start.mp3

# A cover picture of 120 KiB in an ID3v2 tag in front of 3 s of ABR audio. The picture is a JPEG
# marker and seeded random bytes, so it is full of 0xFF bytes, as real pictures are.
wave 44100 2 3.0 noise "$work/noise44s3.wav"
python3 -c '
import random, sys
rng = random.Random(1402)
sys.stdout.buffer.write(bytes([0xFF, 0xD8, 0xFF, 0xE0]) + bytes(rng.randrange(256) for _ in range(120 * 1024 - 4)))
' > "$work/cover.jpg"
encode "$work/noise44s3.wav" id3v2_picture_abr160.mp3 --abr 160 -m j --ti "$work/cover.jpg" \
    --tt "Behind a picture"

# An APEv2 tag (written by mutagen) between the audio and the ID3 v1 tag. Mutagen would append
# it after an ID3 v1 tag, so the encoder's tag is set aside and put back after the APE tag.
encode "$work/tone44s.wav" "$work/ape.mp3" -b 128 --cbr -m s --id3v1-only --tt "APE"
tail -c 128 "$work/ape.mp3" > "$work/v1.tag"
head -c -128 "$work/ape.mp3" > ape_tagged_cbr128.mp3
python3 -c '
import sys
from mutagen.apev2 import APEv2
tag = APEv2()
tag["Title"] = "Tagged twice"
tag["Comment"] = "an APEv2 tag before the ID3 v1 tag"
tag.save(sys.argv[1])
' ape_tagged_cbr128.mp3
cat "$work/v1.tag" >> ape_tagged_cbr128.mp3

# Cut in the middle of a frame: the frame at 20061 is 418 bytes and the file ends 171 bytes in.
encode "$work/tone44s.wav" "$work/whole.mp3" -b 128 --cbr -m s
head -c 20232 "$work/whole.mp3" > cut_in_frame.mp3

# For the encoder header: no header at all (-t); a 30.000 s file (240000 samples at 8000 Hz; at
# a constant 8 kbit/s its 72-byte frames could not hold the header); the track gain and the peak
# that only an accurate replay gain analysis writes.
wave 8000 1 30.0 tone "$work/tone8m30.wav"
encode "$work/tone44m.wav" mpeg1_vbr_mono_no_header.mp3 -V 5 -m m -t
encode "$work/tone8m30.wav" mpeg25_vbr_mono_30s.mp3 -V 9 -m m
encode "$work/tone22m.wav" mpeg2_abr48_mono_gain.mp3 --abr 48 -m m --replaygain-accurate
