#!/usr/bin/env bash
# Fails on any clang-tidy finding in src/, with the checks of .clang-tidy, compiled as the release
# build compiles them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
if [ ! -f "$build/compile_commands.json" ]; then
    cmake --preset release >/dev/null
fi
# The exit status of every file counts: xargs returns nonzero when any run does.
git ls-files -z 'src/*.cpp' | xargs -0 -n 1 -P 8 clang-tidy --quiet -p "$build"
