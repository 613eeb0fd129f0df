#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, unpacks it into a scratch root and
# checks what a user would get: the binary runs, the page formats without warnings, the
# completion loads and answers, the package depends on every library the binary needs, and
# lintian finds no error or warning.
# Usage: packaging/check_package.sh [BUILD_DIR]   (default: build/release, after a release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
build=$(cd "$build" && pwd)

fail() {
    echo "check_package: $*" >&2
    exit 1
}

[ -x "$build/tunelisk" ] || fail "no built binary in $build (build it first)"
for tool in cpack dpkg-deb dpkg man lintian; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# A build folder configured before the install rules existed has no packaging setup yet.
if [ ! -f "$build/CPackConfig.cmake" ]; then
    cmake "$build" >/dev/null || fail "cannot reconfigure $build"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The package goes to a folder of its own, so a stale one from an earlier run cannot be taken.
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
}
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made no single .deb: ${debs[*]}"
fi
deb=${debs[0]}
echo "check_package: built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tunelisk ] || fail "package name is '$(field Package)'"
version=$(sed -n 's/^project(tunelisk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)', project says '$version'"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
echo "check_package: Depends: $depends"

dpkg -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin/tunelisk
page=$scratch/root/usr/share/man/man1/tunelisk.1
completion=$scratch/root/usr/share/bash-completion/completions/tunelisk
doc=$scratch/root/usr/share/doc/tunelisk
module=$(find "$scratch/root/usr/lib" -path '*/tunelisk/tunelisk-editor.so' | head -n 1)
[ -x "$bin" ] || fail "no executable usr/bin/tunelisk in the package"
[ -f "$module" ] || fail "no editor module usr/lib/.../tunelisk/tunelisk-editor.so in the package"
[ ! -f "$page" ] || fail "the man page is not compressed"
page=$page.gz
[ -f "$page" ] || fail "no usr/share/man/man1/tunelisk.1.gz in the package"
[ -f "$completion" ] || fail "no usr/share/bash-completion/completions/tunelisk in the package"
[ -f "$doc/copyright" ] || fail "no usr/share/doc/tunelisk/copyright in the package"
[ -f "$doc/changelog.gz" ] || fail "no usr/share/doc/tunelisk/changelog.gz in the package"
# The changelog's last entry is the version being packaged: a version bump needs an entry.
entry=$(zcat "$doc/changelog.gz" | sed -n '1s/^tunelisk (\([^)]*\)) .*/\1/p')
[ "$entry" = "$version" ] || fail "packaging/changelog's last entry is for '$entry', not $version"

# Debian's own rules for a binary package; a warning fails as an error does.
lintian --fail-on error,warning "$deb" || fail "lintian found problems in $(basename "$deb")"

# Every shared library the binary or the editor module loads must come from a package named in
# Depends.
owner_of() {
    # With a merged /usr the library is known to dpkg under one of its two names only.
    dpkg -S "$1" 2>/dev/null || dpkg -S "$(readlink -f "$1")" 2>/dev/null || true
}
while read -r lib path; do
    [ -n "$path" ] || fail "library $lib is not found on this system"
    owner=$(owner_of "$path" | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package owns $path"
    case ", $depends" in
        *", $owner "* | *", $owner,"* | *", $owner") ;;
        *) fail "the package needs $lib from $owner, which Depends lacks" ;;
    esac
    echo "check_package: $lib comes from $owner"
done < <(ldd "$bin" "$module" |
    awk '$2 == "=>" && $1 !~ /^linux-vdso/ { print $1, ($3 ~ /^\// ? $3 : "") }' | sort -u)
ldd "$bin" | grep -q curses && fail "the binary loads curses at start-up; only the module should"

help_status=0
"$bin" -h >"$scratch/help" 2>"$scratch/help.err" || help_status=$?
[ $help_status -eq 0 ] || fail "tunelisk -h exited with $help_status"
[ ! -s "$scratch/help.err" ] || fail "tunelisk -h wrote to standard error: $(cat "$scratch/help.err")"
head -n 1 "$scratch/help" | grep -q '^Tunelisk 0\.8\.5a ' || fail "tunelisk -h does not start with the version"
grep -q '^USAGE:$' "$scratch/help" || fail "tunelisk -h shows no usage"

# The packaged program finds the packaged module: curses, loaded through it, then complains
# about the terminal instead of the loader about the module. The program loads it from the one
# folder fixed at build time, so this needs the package installed: as root, on a machine that
# has no tunelisk package yet, it is installed for the check and removed after it.
module_check=$scratch/module_check
printf 'x' >"$scratch/a.mp3"
if [ "$(id -u)" -eq 0 ] && ! dpkg -s tunelisk >/dev/null 2>&1; then
    dpkg -i "$deb" >/dev/null || fail "dpkg -i $(basename "$deb") failed"
    trap 'dpkg -r tunelisk >/dev/null 2>&1; rm -rf "$scratch"' EXIT
    # The editor needs a terminal on both ends: script gives it one.
    TERM=tunelisk-none script -qec "/usr/bin/tunelisk -i -f '$scratch/a.mp3' 2>'$module_check'" \
        /dev/null </dev/null >/dev/null || true
    grep -q 'tunelisk-none' "$module_check" ||
        fail "tunelisk -i does not reach curses: $(cat "$module_check")"
    dpkg -r tunelisk >/dev/null || fail "dpkg -r tunelisk failed"
else
    echo "check_package: not root, or a tunelisk package is installed: the module is not loaded"
fi

# man-db hands -w on to groff with --warnings; anything on standard error is a warning.
MANWIDTH=80 man --warnings -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" ||
    fail "man -l failed: $(cat "$scratch/man.err")"
[ ! -s "$scratch/man.err" ] || fail "man -l warned: $(cat "$scratch/man.err")"
grep -q 'EXIT STATUS' "$scratch/man.txt" || fail "the formatted page has no EXIT STATUS section"

bash -n "$completion" || fail "the completion is not valid bash"
# Answers from the completion, as bash would ask for them, run against the packaged binary.
complete_words() {
    PATH="$scratch/root/usr/bin:$PATH" bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
        _tunelisk tunelisk 2>/dev/null
        printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@"
}
[ "$(complete_words tunelisk -r '' | tr '\n' ' ')" = "a m v " ] || fail "completion of -r is not 'a m v'"
complete_words tunelisk -g 'Hard' | grep -qx 'Hard\\ Rock' || fail "completion of -g Hard misses Hard Rock"
[ -z "$(complete_words tunelisk -t '')" ] || fail "completion offers words for the free text of -t"
complete_words tunelisk -x | grep -qx -- '-x' || fail "completion of options misses -x"
complete_words tunelisk --v | grep -qx -- '--version' || fail "completion misses --version"
[ "$(complete_words tunelisk -jPr '' | tr '\n' ' ')" = "a m v " ] || fail "completion of -jPr is not 'a m v'"
PATH="$scratch/root/usr/bin:$PATH" bash -c 'source "$1" && complete -p tunelisk' bash "$completion" \
    >/dev/null || fail "the completion does not register for tunelisk"

echo "check_package: $(basename "$deb") is good"
