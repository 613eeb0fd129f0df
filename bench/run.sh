#!/usr/bin/env bash
# Times tunelisk against plain baselines and peer tools, and prints the ratios.
#
#   bench/run.sh [--tiny] [--cold]
#
# --tiny: 20 seconds of audio, 20 library files and two runs a job, to keep the script working
#         in CI; it exits 0 whenever it ran. Without it a missed target gives exit status 1.
# --cold: root only; the page cache is dropped before every run, so the files come from the
#         device, and the jobs are those that read: the one-process run beside many processes
#         at once, peers and plain reads.
# TUNELISK=path picks the binary; otherwise a Release build is made in build/bench-release, with
# the test-only build that reads one file at a time (ONE_AT_A_TIME=path picks that one; without
# GoogleTest its jobs are left out).
# BENCH_CBR=file and BENCH_VBR=file pick the sources of the frames.
# Inputs go to bench/work/, made from the real encoder files in tests/data/ (from a lame tone
# when there are none), and are reused while their sources and sizes stay the same.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=$here/work
tiny=0 cold=0
for arg in "$@"; do
    case $arg in
        --tiny) tiny=1 ;;
        --cold) cold=1 ;;
        *)
            echo "usage: bench/run.sh [--tiny] [--cold]" >&2
            exit 2
            ;;
    esac
done
if ((cold)) && [[ $(id -u) -ne 0 ]]; then
    echo "bench: --cold drops the page cache, which only root may do" >&2
    exit 2
fi

if ((tiny)); then
    seconds=20 count=20 timing=(--runs 2) memory_runs=1 set_name=tiny
else
    seconds=3600 count=5000 timing=(--warmup 3 --min-runs 10) memory_runs=3 set_name=full
fi
# A warm-up is pointless when every run starts from an empty cache.
((cold && !tiny)) && timing=(--runs 10)
mib_limit_kib=$((8 * 1024))

need() {
    command -v "$1" >/dev/null || {
        echo "bench: $1 is needed ($2)" >&2
        exit 2
    }
}
need hyperfine "the timings"
need jq "reading the timings"
need cc "the baselines"
[[ -x /usr/bin/time ]] || {
    echo "bench: /usr/bin/time is needed (package time) for peak memory" >&2
    exit 2
}

mkdir -p "$work/bin"
for tool in "$here/make_inputs.c" "$here"/baselines/*.c; do
    name=$(basename "$tool" .c)
    if [[ ! -x $work/bin/$name || $tool -nt $work/bin/$name ]]; then
        cc -O2 -Wall -o "$work/bin/$name" "$tool"
    fi
done

if [[ -n ${TUNELISK:-} ]]; then
    tunelisk=$(realpath "$TUNELISK")
else
    build=$root/build/bench-release
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNELISK_TESTS=OFF >/dev/null
    cmake --build "$build" --target tunelisk >/dev/null
    tunelisk=$build/tunelisk
    if [[ -z ${ONE_AT_A_TIME:-} ]] &&
        cmake -S "$root" -B "$build" -DTUNELISK_TESTS=ON >/dev/null 2>&1 &&
        cmake --build "$build" --target tunelisk_one_at_a_time >/dev/null 2>&1; then
        ONE_AT_A_TIME=$build/tests/tunelisk_one_at_a_time
    fi
fi
one_at_a_time=${ONE_AT_A_TIME:+$(realpath "$ONE_AT_A_TIME")}

# A tone with bursts of noise, so that the VBR encoding really varies.
tone_sources() {
    need lame "a source file when tests/data holds none"
    need ffmpeg "a source file when tests/data holds none"
    local dir=$work/tone
    mkdir -p "$dir"
    if [[ ! -s $dir/vbr.mp3 ]]; then
        ffmpeg -loglevel error -y -f lavfi \
            -i "aevalsrc=0.4*sin(2*PI*440*t)+0.3*random(0)*gt(sin(2*PI*0.5*t)\,0):s=44100:c=stereo:d=30" \
            "$dir/tone.wav"
        lame --quiet -b 128 "$dir/tone.wav" "$dir/cbr.mp3"
        lame --quiet -V 2 "$dir/tone.wav" "$dir/vbr.mp3"
    fi
    echo "cbr $dir/cbr.mp3"
    echo "vbr $dir/vbr.mp3"
}

shopt -s nullglob
fixtures=("$root"/tests/data/*.mp3)
picked=$("$work/bin/make_inputs" pick "${fixtures[@]}")
# The same two sources every time, so that runs compare across changes: a new fixture with a
# longer run of frames would otherwise be picked silently. Picking serves when they are gone.
fixed_cbr=$root/tests/data/mpeg1_cbr128_stereo_v11.mp3
fixed_vbr=$root/tests/data/mpeg1_vbr_joint.mp3
[[ -f $fixed_cbr ]] || fixed_cbr=$(awk '$1 == "cbr" { print $2 }' <<<"$picked")
[[ -f $fixed_vbr ]] || fixed_vbr=$(awk '$1 == "vbr" { print $2 }' <<<"$picked")
cbr_src=${BENCH_CBR:-$fixed_cbr}
vbr_src=${BENCH_VBR:-$fixed_vbr}
if [[ -z $cbr_src || -z $vbr_src ]]; then
    tones=$(tone_sources)
    [[ -n $cbr_src ]] || cbr_src=$(awk '$1 == "cbr" { print $2 }' <<<"$tones")
    [[ -n $vbr_src ]] || vbr_src=$(awk '$1 == "vbr" { print $2 }' <<<"$tones")
fi

set_dir=$work/$set_name
stamp=$(cat "$cbr_src" "$vbr_src" "$work/bin/make_inputs" | sha256sum | cut -c1-16)-$seconds-$count
if [[ $(cat "$set_dir/stamp" 2>/dev/null) != "$stamp" ]]; then
    echo "bench: making the inputs in $set_dir" >&2
    rm -rf "$set_dir"
    mkdir -p "$set_dir/l"
    "$work/bin/make_inputs" stream "$cbr_src" "$seconds" "$set_dir/cbr.mp3"
    "$work/bin/make_inputs" stream "$vbr_src" "$seconds" "$set_dir/vbr.mp3"
    "$work/bin/make_inputs" stream "$vbr_src" "$seconds" "$set_dir/vbr_bare.mp3" bare
    "$work/bin/make_inputs" library "$cbr_src" "$vbr_src" "$count" "$set_dir/l"
    echo "$stamp" >"$set_dir/stamp"
fi
# The CBR stream levelled as mp3gain levels a library (its analysis takes a while: made once),
# against a plain copy: a file written a frame at a time, as the streams are, reads from the page
# cache at half the speed of one that cp wrote.
if [[ ! -s $set_dir/cbr_levelled.mp3 ]] && command -v mp3gain >/dev/null; then
    cp "$set_dir/cbr.mp3" "$set_dir/cbr_copy.mp3"
    cp "$set_dir/cbr.mp3" "$set_dir/levelling.mp3"
    mp3gain -q -r -k "$set_dir/levelling.mp3" >/dev/null 2>&1 &&
        mv "$set_dir/levelling.mp3" "$set_dir/cbr_levelled.mp3"
fi
cd "$set_dir"
"$work/bin/make_inputs" retag "$count" l
# Short relative names keep the 5,000-name command lines well inside the kernel's limits.
files=(l/*.mp3)
library="${files[*]}"
# The even-numbered files are the CBR ones, which a sampled scan can finish without a walk.
cbr_files=()
for ((i = 0; i < ${#files[@]}; i += 2)); do
    cbr_files+=("${files[i]}")
done
cbr_half="${cbr_files[*]}"
printf '%s\n' "${files[@]}" >library.list
# -R's inputs: the CBR stream after 777 bytes of junk, and the VBR stream without its Xing
# frame, as a pipe gets it (the copy gets one); their copies go to fixed/, emptied before each
# run.
[[ -s cbr_junk.mp3 ]] || { head -c 777 /dev/zero | tr '\0' 'U' && cat cbr.mp3; } >cbr_junk.mp3
mkdir -p fixed
# The flush of a copy is the storage's cost, not the program's: -R is timed without it.
unflushed=()
command -v eatmydata >/dev/null && unflushed=(eatmydata)
printf '%s\0' "${files[@]}" >library.list0
# The library four times over: a run long enough for the progress line to be drawn.
for _ in 1 2 3 4; do printf '%s\0' "${files[@]}"; done >library4.list0
# A million names (CI's tiny run: ten thousand), for the memory of a list read as the run goes;
# they name no file, so each costs only its failed open and its record.
listed=$((tiny ? 10000 : 1000000))
awk -v n="$listed" 'BEGIN { for (i = 0; i < n; ++i) printf "gone/%07d.mp3%c", i, 0 }' >million.list0
# The first 500 files: a run short enough that starting threads would show.
part="${files[*]:0:500}"
# An edit followed by the flush of the files it wrote, as the program's edits count as done.
cat >"$work/bin/id3_then_sync" <<'END'
#!/bin/sh
title=$1
shift
id3 -t "$title" "$@" >/dev/null && exec sync -f "$@"
END
chmod +x "$work/bin/id3_then_sync"
# Runs its words as a shell command on a pseudo-terminal, as a user at a terminal runs it.
cat >"$work/bin/on_pty" <<'END'
#!/bin/sh
exec script -qec "$*" /dev/null
END
chmod +x "$work/bin/on_pty"

# Jobs: name, command, preparation. Commands run without a shell; output goes to /dev/null.
names=() commands=() preparations=()
job() {
    names+=("$1")
    commands+=("$2")
    preparations+=("${3:-true}")
}
have() { command -v "$1" >/dev/null; }
bin=$work/bin
retag="$bin/make_inputs retag $count l"
if ((cold)); then
    drop=$here/drop_caches.sh
    for s in cbr vbr; do
        job "cat $s cold" "cat $s.mp3" "$drop"
        job "walk $s cold" "$bin/walk $s.mp3" "$drop"
        job "tunelisk -x -F $s cold" "$tunelisk -x -F $s.mp3" "$drop"
    done
    job "cat library cold" "cat $library" "$drop"
    job "probe library cold" "$bin/probe $library" "$drop"
    job "tunelisk -x library cold" "$tunelisk -x $library" "$drop"
    job "tunelisk -x list cold" "$tunelisk -x --files0-from=library.list0" "$drop"
    [[ -n $one_at_a_time ]] && job "one at a time cold" "$one_at_a_time -x $library" "$drop"
    job "xargs tunelisk -x cold" "xargs -a library.list -P 32 -n 16 $tunelisk -x" "$drop"
    have mutagen-inspect && job "mutagen library cold" "mutagen-inspect $library" "$drop"
    # Comparisons: job, baseline, target ratio (empty: shown, not judged), how a target is met,
    # and a target for the ratio of CPU times (user + system), where there is one.
    comparisons=(
        "tunelisk -x -F cbr cold|cat cbr cold|1.1|le"
        "tunelisk -x -F cbr cold|walk cbr cold||"
        "tunelisk -x -F vbr cold|cat vbr cold|1.1|le"
        "tunelisk -x -F vbr cold|walk vbr cold||"
        "tunelisk -x library cold|xargs tunelisk -x cold|1.2|le"
        "tunelisk -x library cold|mutagen library cold|0.3333|le"
        "tunelisk -x library cold|probe library cold||"
        "tunelisk -x library cold|cat library cold||"
        "tunelisk -x library cold|one at a time cold||"
        "tunelisk -x list cold|tunelisk -x library cold|1.02|le"
    )
else
    for s in cbr vbr; do
        job "cat $s" "cat $s.mp3"
        job "read loop $s" "$bin/read_loop $s.mp3"
        job "walk $s" "$bin/walk $s.mp3"
        job "mapped walk $s" "$bin/walk -m sequential $s.mp3"
        job "populated walk $s" "$bin/walk -m populate $s.mp3"
        have mp3val && job "mp3val $s" "mp3val $s.mp3"
        job "tunelisk -x -F $s" "$tunelisk -x -F $s.mp3"
        job "tunelisk -C $s" "$tunelisk -C $s.mp3"
    done
    job "tunelisk -C cbr junk" "${unflushed[*]} $tunelisk -C cbr_junk.mp3"
    job "tunelisk -R cbr junk" "${unflushed[*]} $tunelisk -R fixed cbr_junk.mp3" \
        "rm -f fixed/cbr_junk.mp3"
    job "tunelisk -C vbr bare" "${unflushed[*]} $tunelisk -C vbr_bare.mp3"
    job "tunelisk -R vbr bare" "${unflushed[*]} $tunelisk -R fixed vbr_bare.mp3" \
        "rm -f fixed/vbr_bare.mp3"
    if [[ -s cbr_levelled.mp3 ]]; then
        job "tunelisk -C cbr copy" "$tunelisk -C cbr_copy.mp3"
        job "tunelisk -C levelled cbr" "$tunelisk -C cbr_levelled.mp3"
    fi
    job "read loop library" "$bin/read_loop $library"
    job "probe library" "$bin/probe $library"
    job "tunelisk -x library" "$tunelisk -x $library"
    job "tunelisk -x -F library" "$tunelisk -x -F $library"
    job "tunelisk -C library" "$tunelisk -C $library"
    job "tunelisk -x 500" "$tunelisk -x $part"
    [[ -n $one_at_a_time ]] && job "one at a time -x 500" "$one_at_a_time -x $part"
    job "xargs tunelisk -x" "xargs -a library.list -n 100 $tunelisk -x"
    [[ -n $one_at_a_time ]] &&
        job "xargs one at a time" "xargs -a library.list -n 100 $one_at_a_time -x"
    job "xargs probe" "xargs -a library.list -n 100 $bin/probe"
    job "tunelisk -j library" "$tunelisk -j $library"
    job "tunelisk -x list" "$tunelisk -x --files0-from=library.list0"
    job "tunelisk -j list" "$tunelisk -j --files0-from=library.list0"
    # Standard error on a pseudo-terminal, standard output not: the progress line is drawn.
    # The same run with standard error on /dev/null draws none, under the same wrapper.
    job "tunelisk -C 4x progress" "$bin/on_pty $tunelisk -C --files0-from=library4.list0 >/dev/null"
    job "tunelisk -C 4x no progress" \
        "$bin/on_pty $tunelisk -C --files0-from=library4.list0 >/dev/null 2>/dev/null"
    job "tunelisk -j million names" "$tunelisk -j --files0-from=million.list0"
    job "probe cbr half" "$bin/probe $cbr_half"
    job "tunelisk -x cbr half" "$tunelisk -x $cbr_half"
    job "write library" "$bin/write_tag $library" "$retag"
    have id3 && job "id3 -t X library" "id3 -t X $library" "$retag"
    have id3 && job "id3 -t X, sync library" "$bin/id3_then_sync X $library" "$retag"
    job "tunelisk -t X library" "$tunelisk -t X $library" "$retag"
    job "nop" "$bin/nop"
    job "tunelisk -h" "$tunelisk -h"
    comparisons=(
        "tunelisk -x -F cbr|walk cbr|1.1|le"
        "tunelisk -x -F cbr|mp3val cbr|1.0|lt"
        "tunelisk -x -F cbr|cat cbr||"
        "tunelisk -x -F cbr|mapped walk cbr||"
        "tunelisk -x -F cbr|populated walk cbr||"
        "tunelisk -x -F vbr|walk vbr|1.1|le"
        "tunelisk -x -F vbr|mp3val vbr|1.0|lt"
        "tunelisk -x -F vbr|cat vbr||"
        "tunelisk -x -F vbr|mapped walk vbr||"
        "tunelisk -x -F vbr|populated walk vbr||"
        "tunelisk -C cbr|tunelisk -x -F cbr|1.5|le"
        "tunelisk -C cbr|mp3val cbr|1.0|lt"
        "tunelisk -C vbr|tunelisk -x -F vbr|1.5|le"
        "tunelisk -C vbr|mp3val vbr|1.0|lt"
        "tunelisk -C library|tunelisk -x -F library|1.5|le"
        "tunelisk -R cbr junk|tunelisk -C cbr junk|3.0|le"
        "tunelisk -R vbr bare|tunelisk -C vbr bare|3.0|le"
        "tunelisk -C levelled cbr|tunelisk -C cbr copy|1.1|le"
        "tunelisk -x library|probe library|2.0|le"
        "tunelisk -x 500|one at a time -x 500|1.05|le|1.2"
        # Short processes pay nothing for the readers: judged against one file at a time. The
        # prober is shown for scale only: it reads about 76 KiB a file, while -x walks every
        # frame of a VBR file, which copies the whole file out of the page cache.
        "xargs tunelisk -x|xargs one at a time|1.05|le|1.2"
        "xargs tunelisk -x|xargs probe||"
        "tunelisk -x library|read loop library||"
        "tunelisk -j library|tunelisk -x library|1.1|le"
        "tunelisk -x list|tunelisk -x library|1.02|le"
        "tunelisk -j list|tunelisk -j library|1.02|le"
        "tunelisk -C 4x progress|tunelisk -C 4x no progress|1.01|le"
        "tunelisk -x cbr half|probe cbr half|2.0|le"
        "tunelisk -t X library|id3 -t X, sync library|1.3|le"
        "tunelisk -t X library|id3 -t X library||"
        "tunelisk -t X library|write library||"
        "tunelisk -h|nop|1.15|le"
    )
fi

for i in "${!names[@]}"; do
    # shellcheck disable=SC2086  # the prepared and timed commands are word lists
    ${preparations[i]}
    # shellcheck disable=SC2086
    if ! ${commands[i]} >/dev/null 2>"$work/stderr"; then
        echo "bench: note: '${names[i]}' exits non-zero: $(head -c 200 "$work/stderr")" >&2
    fi
done

hyperfine_args=(-N -i --style none --export-json "$work/timings.json" "${timing[@]}")
for i in "${!names[@]}"; do
    hyperfine_args+=(-n "${names[i]}" --prepare "${preparations[i]}")
done
hyperfine "${hyperfine_args[@]}" "${commands[@]}" >/dev/null 2>"$work/hyperfine.err" || {
    cat "$work/hyperfine.err" >&2
    exit 1
}
outliers=$(grep -c 'outliers were detected' "$work/hyperfine.err" || true)

# Peak resident memory of every tunelisk job, the largest of a few runs, in KiB.
memory_rows=""
for i in "${!names[@]}"; do
    [[ ${names[i]} == tunelisk* ]] || continue
    peak=0
    for ((r = 0; r < memory_runs; ++r)); do
        # shellcheck disable=SC2086
        ${preparations[i]}
        # shellcheck disable=SC2086
        /usr/bin/time -f %M -o "$work/peak" ${commands[i]} >/dev/null 2>&1 || true
        kib=$(tail -n 1 "$work/peak")
        ((kib > peak)) && peak=$kib
    done
    memory_rows+="${names[i]}|$peak"$'\n'
done

echo "Tunelisk benchmark ($set_name: $seconds s streams, $count library files$( ((cold)) && echo ', page cache dropped before every run'))"
echo "binary: $tunelisk"
echo "sources: cbr $(realpath --relative-to="$root" "$cbr_src"), vbr $(realpath --relative-to="$root" "$vbr_src")"
echo
jq -r '.results[] | [.command, .mean, .stddev, .min, .max, (.user + .system)] | @tsv' \
    "$work/timings.json" >"$work/means.tsv"
printf '%s\n' "${comparisons[@]}" | awk -F'|' -v means="$work/means.tsv" -v tiny="$tiny" '
    BEGIN {
        while ((getline line < means) > 0) {
            split(line, f, "\t")
            mean[f[1]] = f[2]; sd[f[1]] = f[3]; lo[f[1]] = f[4]; hi[f[1]] = f[5]; cpu[f[1]] = f[6]
        }
        fmt = "%-26s %10s %-24s %-24s %10s %-14s %-9s %-4s %10s %10s %-6s %-7s %s\n"
        printf fmt, "job", "mean", "spread (sd; min..max)", "baseline", "mean", "ratio", "target", "met", \
            "cpu", "base cpu", "ratio", "target", "met"
        missed = 0
    }
    function ms(t) { return sprintf("%.2f ms", t * 1000) }
    function spread(n) { return sprintf("%.2f; %.1f..%.1f", sd[n] * 1000, lo[n] * 1000, hi[n] * 1000) }
    {
        job = $1; base = $2; target = $3; how = $4; cpu_target = $5
        if (!(job in mean) || !(base in mean)) {
            printf fmt, job, "-", "", base, "-", "n/a", "", "", "", "", "", "", ""
            next
        }
        r = mean[job] / mean[base]
        # Relative spreads add in quadrature for a quotient.
        rs = r * sqrt((sd[job] / mean[job]) ^ 2 + (sd[base] / mean[base]) ^ 2)
        met = ""
        shown = ""
        if (target != "") {
            ok = (how == "lt") ? (r < target) : (r <= target)
            met = ok ? "yes" : "NO"
            shown = (how == "lt" ? "< " : "<= ") target
            if (!ok) missed = 1
        }
        cr = cpu[base] > 0 ? cpu[job] / cpu[base] : 0
        cpu_met = ""
        if (cpu_target != "") {
            cpu_met = cr <= cpu_target ? "yes" : "NO"
            if (cr > cpu_target) missed = 1
        }
        printf fmt, job, ms(mean[job]), spread(job), base, ms(mean[base]), \
            sprintf("%.2f +-%.2f", r, rs), shown, met, ms(cpu[job]), ms(cpu[base]), \
            sprintf("%.2f", cr), (cpu_target != "" ? "<= " cpu_target : ""), cpu_met
    }
    END { exit missed && !tiny }
' && missed=0 || missed=1
echo
printf '%-26s %12s %-9s %s\n' "job" "peak memory" "target" "met"
while IFS='|' read -r name kib; do
    [[ -n $name ]] || continue
    met=yes
    if ((kib > mib_limit_kib)); then
        met=NO
        ((tiny)) || missed=1
    fi
    printf '%-26s %8d KiB %-9s %s\n' "$name" "$kib" "<= 8 MiB" "$met"
done <<<"$memory_rows"
echo
echo "all timings (ms): wall mean +- sd, min..max, runs, CPU (user + system); hyperfine saw outliers in $outliers jobs"
jq -r '.results[] | [.command, (.mean * 1000), (.stddev * 1000), (.min * 1000), (.max * 1000), (.times | length), (.user * 1000), (.system * 1000)] | @tsv' \
    "$work/timings.json" | awk -F'\t' '{ printf "  %-26s %9.2f +- %6.2f  %8.2f..%-8.2f %4d  cpu %9.2f (user %.2f, system %.2f)\n", $1, $2, $3, $4, $5, $6, $7 + $8, $7, $8 }'

exit $((missed && !tiny))
