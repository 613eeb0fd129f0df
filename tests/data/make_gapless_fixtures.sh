#!/bin/sh
# Makes the ffmpeg files of this folder that show its form of the encoder header: its libmp3lame
# writes "Lavc..." as the LAME extension's text and its own form of the tag CRC, and puts an
# ID3v2 tag in front. Needs ffmpeg with libmp3lame; the files are committed.
# Run from anywhere: sh tests/data/make_gapless_fixtures.sh
set -eu
cd "$(dirname "$0")"

sine() {  # sine RATE SECONDS OUT FFMPEG-OPTIONS...
    rate=$1 seconds=$2 out=$3
    shift 3
    ffmpeg -hide_banner -loglevel error -y -f lavfi \
        -i "sine=frequency=440:sample_rate=$rate:duration=$seconds" -ac 1 -c:a libmp3lame "$@" "$out"
}

# A header frame of 182 bytes, shorter than the 190 its tag CRC covers.
sine 22050 2 ffmpeg_mpeg2_cbr32_mono.mp3 -b:a 32k
# A 216-byte header frame whose tag CRC still covers 190 bytes, the field and what follows it
# included.
sine 8000 2 ffmpeg_mpeg25_cbr8_mono.mp3 -b:a 8k
# Variable rate: a Xing header 21 bytes in.
sine 44100 2 ffmpeg_mpeg1_vbr_mono.mp3 -q:a 4
