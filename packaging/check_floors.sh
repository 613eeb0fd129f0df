#!/usr/bin/env bash
# Fails when a source file includes a header of a floor that its own floor does not use, when
# CMakeLists.txt links a floor's library to one it does not use, or when a folder of src/ is no
# floor. The rule is the floors table of HACKING.md (its rows `| \`floor\` | holds | uses |`),
# read here, so changing the table changes the rule. The files are src/FLOOR/ and the floor tests
# in tests/FLOOR/; tests/support and tests/e2e belong to no floor. Silent and 0 when clean; each
# offence printed and 1 otherwise; 2 when the table cannot be read.
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per floor, ground floor first: the floor, then every floor it may include.
uses=$(awk '
    function fail(why) { print "check_floors: HACKING.md: " why > "/dev/stderr"; bad = 1; exit 2 }
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    /^## / { in_floors = ($0 == "## The floors"); next }
    !in_floors { next }
    /^\|/ {
        n = split($0, cell, "|")
        first = trim(cell[2])
        if (first == "floor") { header = 1; next }
        if (!header || first ~ /^-+$/) { next }
        if (first !~ /^`[a-z]+`$/) { fail("a floor row whose first cell is not a `floor`: " $0) }
        floor = substr(first, 2, length(first) - 2)
        used = trim(cell[n - 1])  # the last cell: "holds" may hold anything
        allowed = ""
        if (used == "all") {
            for (i = 1; i <= count; ++i) { allowed = allowed " " order[i] }
        } else if (used != "nothing") {
            rest = used
            below = sub(/ and below$/, "", rest)
            m = split(rest, names, ",")
            for (i = 1; i <= m; ++i) {
                name = trim(names[i])
                if (name !~ /^`[a-z]+`$/) { fail("cannot read the uses of `" floor "`: " used) }
                name = substr(name, 2, length(name) - 2)
                # A floor uses only those under it, so the rows run from the ground up.
                if (!(name in known)) { fail("`" floor "` uses `" name "`, not a floor under it") }
                allowed = allowed " " name
                if (below) { allowed = allowed allows[name] }
            }
        }
        order[++count] = floor
        known[floor] = 1
        allows[floor] = allowed
        next
    }
    header { in_floors = 0 }
    END {
        if (bad) { exit 2 }
        if (count == 0) { fail("no floors table under \"## The floors\"") }
        for (i = 1; i <= count; ++i) { print order[i] allows[order[i]] }
    }
' HACKING.md) || exit 2

declare -A may_use
floors=()
while read -r floor allowed; do
    floors+=("$floor")
    may_use[$floor]=" $floor $allowed "
done <<<"$uses"

status=0
is_floor() { [ -n "${may_use[$1]+set}" ]; }

# A folder of src/ without a row would be checked against nothing.
for folder in src/*/; do
    folder=${folder%/}
    if ! is_floor "${folder#src/}"; then
        echo "$folder: no row in HACKING.md's floors table"
        status=1
    fi
done

# Includes by subsystem path: a quoted header whose first folder is a floor.
folders=()
for floor in "${floors[@]}"; do
    for root in src tests; do
        [ -d "$root/$floor" ] && folders+=("$root/$floor")
    done
done
while IFS=: read -r file line header; do
    own=${file#*/}
    own=${own%%/*}
    used=${header%%/*}
    if [ "$used" != "$header" ] && is_floor "$used" && [[ ${may_use[$own]} != *" $used "* ]]; then
        echo "$file:$line: includes \"$header\": $own does not use $used"
        status=1
    fi
done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.inc' --include='*.c' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${folders[@]}" |
         sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2:\3/')

# Each floor's library links only the floors its row names: tunelisk_floor(tunelisk_X X ...).
while IFS=: read -r line floor linked; do
    for library in $linked; do
        used=${library#tunelisk_}
        if is_floor "$floor" && is_floor "$used" && [[ ${may_use[$floor]} != *" $used "* ]]; then
            echo "CMakeLists.txt:$line: links $library: $floor does not use $used"
            status=1
        fi
    done
done < <(grep -nE '^[[:space:]]*tunelisk_floor\(' CMakeLists.txt |
         sed -E 's/^([0-9]+):[[:space:]]*tunelisk_floor\([[:space:]]*[^[:space:]]+[[:space:]]+([a-z]+)[[:space:]]*([^)]*)\).*/\1:\2:\3/')

exit $status
