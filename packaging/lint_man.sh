#!/usr/bin/env bash
# Checks the manual page with every formatter at hand; any warning fails.
# Usage: packaging/lint_man.sh [PAGE]   (default: man/tunelisk.1)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
page=${1:-$root/man/tunelisk.1}

if [ ! -f "$page" ]; then
    echo "lint_man: no such page: $page" >&2
    exit 1
fi

failed=0
checked=0

# Each checker's whole output is its verdict: a clean page gives none.
check() {
    local name=$1
    shift
    local out
    out=$("$@" 2>&1)
    local status=$?
    checked=$((checked + 1))
    if [ $status -ne 0 ] || [ -n "$out" ]; then
        echo "lint_man: $name found problems in $page (status $status):" >&2
        printf '%s\n' "$out" >&2
        failed=1
    else
        echo "lint_man: $name: clean"
    fi
}

if command -v mandoc >/dev/null; then
    check "mandoc -Tlint" mandoc -Tlint -W style "$page"
fi
if command -v groff >/dev/null; then
    check "groff -ww" groff -man -ww -z -Tutf8 "$page"
    # Line-breaking trouble shows only at a given width, so try a narrow terminal as well.
    check "groff -ww at 60 columns" groff -man -ww -z -Tutf8 -rLL=60n "$page"
fi

if [ $checked -eq 0 ]; then
    echo "lint_man: neither mandoc nor groff is installed" >&2
    exit 1
fi
exit $failed
