#!/bin/sh
# Makes the MP3 files of this folder that encode one 16-bit source several ways: the lame
# program, ffmpeg's libmp3lame to a file and to a pipe (which gets no encoder header), shine
# through ffmpeg, and gstreamer's lamemp3enc with xingmux. Fed the same 16-bit samples with the
# same settings, lame and ffmpeg write the same audio frames byte for byte; only the frames around
# them differ. Needs ffmpeg (with libmp3lame and libshine), lame and gstreamer (its lame and
# xingmux elements); the files are committed, so building and testing need none of them.
# Run from anywhere: sh tests/data/make_one_source_fixtures.sh
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sines and the swelling noise of make_other_encoder_fixtures.sh, 2.0 s at 44100 Hz stereo,
# written as 16-bit samples: ffmpeg would otherwise feed libmp3lame floats, which lame's own
# reading of a WAV file does not give.
swell="(0.05+0.6*(0.5+0.5*sin(2*PI*0.75*t)))"
noise="aevalsrc=exprs='$swell*(2*random(0)-1)+0.2*sin(2*PI*330*t)|$swell*(2*random(1)-1)+0.2*sin(2*PI*440*t)':s=44100:d=2"
tone="aevalsrc=exprs='0.4*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)':s=44100:d=2"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$tone" -c:a pcm_s16le "$work/tone.wav"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$noise" -c:a pcm_s16le "$work/noise.wav"

ff() {  # ff WAV ENCODER-OPTIONS... (the output last)
    in=$1
    shift
    ffmpeg -hide_banner -loglevel error -y -i "$in" "$@"
}

lame --quiet -b 128 "$work/tone.wav" lame_cbr128_s16.mp3
ff "$work/tone.wav" -c:a libmp3lame -b:a 128k ffmpeg_cbr128_s16.mp3
ff "$work/tone.wav" -c:a libmp3lame -b:a 128k -f mp3 - >ffmpeg_cbr128_s16_pipe.mp3
lame --quiet -V 4 "$work/noise.wav" lame_vbr4_s16.mp3
ff "$work/noise.wav" -c:a libmp3lame -q:a 4 ffmpeg_vbr4_s16.mp3
ff "$work/noise.wav" -c:a libmp3lame -q:a 4 -f mp3 - >ffmpeg_vbr4_s16_pipe.mp3
ff "$work/tone.wav" -c:a libshine -b:a 128k shine_cbr128.mp3

# xingmux puts a Xing frame of its own (no LAME extension) in front of lamemp3enc's frames.
gst-launch-1.0 -q filesrc location="$work/noise.wav" ! wavparse ! audioconvert ! \
    lamemp3enc target=quality quality=4 ! xingmux ! filesink location=gst_xingmux_vbr.mp3
