#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds on a copy of its corpus.
# Fails on any crash, leak, timeout or sanitizer finding. Usage: fuzz/run_fuzzers.sh SECONDS
set -euo pipefail

seconds="${1:?usage: fuzz/run_fuzzers.sh SECONDS}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
targets=(inspect_fuzzer tag_round_trip_fuzzer escapes_fuzzer report_format_fuzzer
         genre_number_fuzzer terminal_text_fuzzer json_report_fuzzer id3v2_tag_fuzzer)

sanitizers="address,undefined"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" \
    -DTUNELISK_FUZZ=ON -DTUNELISK_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/tunelisk-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
    corpus="$work/$target/corpus"
    artifacts="$work/$target/artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "$root/fuzz/corpus/$target" ]; then
        cp -R "$root/fuzz/corpus/$target/." "$corpus/"
    fi
    echo "== $target: ${seconds}s"
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" \
        >"$work/$target/log" 2>&1; then
        failed+=("$target")
        tail -n 60 "$work/$target/log"
        for finding in "$artifacts"/*; do
            [ -e "$finding" ] || continue
            echo "-- finding $(basename "$finding") (base64):"
            base64 "$finding" | head -c 4000 || true
            echo
        done
    else
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$work/$target/log" || true
    fi
done

if [ "${#failed[@]}" -ne 0 ]; then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
