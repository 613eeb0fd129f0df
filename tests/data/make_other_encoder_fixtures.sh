#!/bin/sh
# Makes the small MP3 files of this folder that other encoders wrote: libmp3lame through ffmpeg
# (which writes its Info/Xing frame in stereo mode before joint stereo audio frames, behind an
# ID3v2 tag) and sox (no encoder header frame at all). Needs ffmpeg with libmp3lame and sox with
# its MP3 format (Debian: libsox-fmt-mp3); the files are committed, so building and testing need
# neither. The joined and junk-filled files are made from these at test time.
# Run from anywhere: sh tests/data/make_other_encoder_fixtures.sh
set -eu
cd "$(dirname "$0")"

# Seeded noise whose loudness swells and fades over a tone, so that a variable bit rate varies;
# RATE SECONDS, two channels unless -ac 1 follows on the encoder's line.
noise() {
    swell="(0.05+0.6*(0.5+0.5*sin(2*PI*0.75*t)))"
    echo "aevalsrc=exprs='$swell*(2*random(0)-1)+0.2*sin(2*PI*330*t)|$swell*(2*random(1)-1)+0.2*sin(2*PI*440*t)':s=$1:d=$2"
}
tone() {  # RATE SECONDS: 440 Hz and 660 Hz sines
    echo "aevalsrc=exprs='0.4*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)':s=$1:d=$2"
}
ff() {  # ff SOURCE OUT ENCODER-OPTIONS...
    src=$1 out=$2
    shift 2
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$src" -c:a libmp3lame "$@" "$out"
}

ff "$(tone 44100 2)" ffmpeg_cbr128.mp3 -b:a 128k
ff "$(tone 48000 2)" ffmpeg_cbr128_48k.mp3 -b:a 128k
ff "$(noise 44100 2)" ffmpeg_vbr_q0.mp3 -q:a 0
ff "$(noise 44100 2)" ffmpeg_vbr_q4.mp3 -q:a 4
ff "$(noise 44100 2)" ffmpeg_vbr_q9.mp3 -q:a 9
ff "$(noise 44100 2)" ffmpeg_abr160.mp3 -abr 1 -b:a 160k
ff "$(noise 24000 2)" ffmpeg_mpeg2_vbr_24k.mp3 -q:a 4
ff "$(tone 11025 2)" ffmpeg_mpeg25_cbr32_mono.mp3 -ac 1 -b:a 32k
ff "$(noise 44100 2)" ffmpeg_vbr_mono.mp3 -ac 1 -q:a 4

sox -n -r 44100 -c 2 -C 128 sox_cbr128.mp3 synth 2 sine 440 sine 660
sox -n -r 44100 -c 2 -C -4.2 sox_vbr.mp3 synth 2 pinknoise tremolo 0.75 90
