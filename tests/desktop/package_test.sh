#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, holding exactly the files
# an installed application needs, with its dependencies, passed by lintian without an error or a
# hardening tag, its program built with Debian's hardening (relro and BIND_NOW, fortified
# functions, the stack protector, PIE) and searching no folder of its own for libraries, and
# working once unpacked: the unpacked program prints its version and converts a small folder with
# --batch.
#
# Usage: package_test.sh CPACK BUILD_FOLDER VERSION
# Exit 0 when it works, 1 when it does not, 77 (skipped) where the dpkg tools are missing.
set -uo pipefail

cpack=$1
build=$2
version=$3

for tool in dpkg-deb dpkg-shlibdeps dpkg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: no Debian package can be made or read here: $tool is missing (scripts/setup installs dpkg-dev)"
        exit 77
    fi
done
for tool in lintian file readelf; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is not installed (scripts/setup installs it)"
        exit 1
    fi
done

source "$(dirname "$0")/scratch.sh" package

fail() {
    echo "FAILED: $*"
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB did not make the package: $(cat "$work/cpack.log")"
deb=$work/out/wordmill_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"
echo "made $(basename "$deb")"

# The files, and nothing else: a file left out is a piece of the application missing, a file
# more (a test program, a static library) does not belong to it.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
expected="./usr/bin/wordmill
./usr/lib/$multiarch/wordmill/wordmill-window.so
./usr/share/applications/wordmill.desktop
./usr/share/bash-completion/completions/wordmill
./usr/share/doc/wordmill/README.md.gz
./usr/share/doc/wordmill/changelog.gz
./usr/share/doc/wordmill/copyright
./usr/share/icons/hicolor/128x128/apps/wordmill.png
./usr/share/icons/hicolor/16x16/apps/wordmill.png
./usr/share/icons/hicolor/22x22/apps/wordmill.png
./usr/share/icons/hicolor/24x24/apps/wordmill.png
./usr/share/icons/hicolor/256x256/apps/wordmill.png
./usr/share/icons/hicolor/32x32/apps/wordmill.png
./usr/share/icons/hicolor/48x48/apps/wordmill.png
./usr/share/icons/hicolor/64x64/apps/wordmill.png
./usr/share/icons/hicolor/scalable/apps/wordmill.svg
./usr/share/kio/servicemenus/wordmill.desktop
./usr/share/man/man1/wordmill.1.gz
./usr/share/metainfo/org.example.wordmill.metainfo.xml"
dpkg-deb -c "$deb" >"$work/contents" || fail "dpkg-deb -c cannot read the package"
files=$(awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort)
if [ "$files" != "$expected" ]; then
    echo "FAILED: the package's files differ from the expected ones (< expected, > in the package):"
    diff <(echo "$expected") <(echo "$files")
    exit 1
fi
if awk '$2 != "root/root"' "$work/contents" | grep -q .; then
    fail "entries not owned by root: $(awk '$2 != "root/root"' "$work/contents")"
fi
echo "its files are the application's: $(echo "$files" | wc -l) of them"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = wordmill ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
depends=$(field Depends)
# The libraries the binary links, as dpkg-shlibdeps names them, and the faces of the layout.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 \
    fonts-ipafont-gothic fonts-ipafont-mincho; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends has no $package: $depends"
done
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends: $(field Recommends), expected qt6-wayland"
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"

# lintian's verdict in full, every level; an error fails the test.
lintian --display-info --pedantic --fail-on error "$deb" >"$work/lintian" 2>"$work/lintian.err"
verdict=$?
echo "--- lintian (exit status $verdict):"
cat "$work/lintian"
grep -v 'running with root privileges is not recommended' "$work/lintian.err"
[ "$verdict" -eq 0 ] || fail "lintian reports errors"
echo "---"
# Hardening, and a binary that looks for libraries only where the system keeps them.
# A build with the sanitizers is not fortified (the sanitizers check the same calls themselves),
# so there lintian's tag for it, and the check of fortified calls below, say nothing.
sanitized=false
grep -qE '^WORDMILL_SANITIZE:STRING=.+' "$build/CMakeCache.txt" 2>/dev/null && sanitized=true
tags=$(grep -oE '(hardening-no-[a-z-]+|custom-library-search-path)' "$work/lintian" | sort -u)
$sanitized && tags=$(echo "$tags" | grep -vx 'hardening-no-fortify-functions')
[ -z "$tags" ] || fail "lintian: $(echo $tags)"

# Unpacked into a scratch root, the program runs from there.
dpkg -x "$deb" "$work/root" || fail "dpkg -x cannot unpack the package"
wordmill=$work/root/usr/bin/wordmill
[ -x "$wordmill" ] || fail "no usr/bin/wordmill once unpacked"
readelf -d "$wordmill" >"$work/dynamic" || fail "readelf -d cannot read usr/bin/wordmill"
grep -qE '\(FLAGS\).*BIND_NOW' "$work/dynamic" || fail "usr/bin/wordmill is not bound at start (no BIND_NOW): $(grep FLAGS "$work/dynamic")"
grep -qE '\(FLAGS_1\).*PIE' "$work/dynamic" || fail "usr/bin/wordmill is no PIE: $(grep FLAGS "$work/dynamic")"
! grep -qE '\((RUNPATH|RPATH)\)' "$work/dynamic" || fail "usr/bin/wordmill searches a folder of its own: $(grep -E 'RUNPATH|RPATH' "$work/dynamic")"
readelf -lW "$wordmill" | grep -q GNU_RELRO || fail "usr/bin/wordmill has no read-only relocations (GNU_RELRO)"
readelf --dyn-syms -W "$wordmill" >"$work/symbols"
$sanitized || grep -qE ' __[a-z_]+_chk(@|$)' "$work/symbols" ||
    fail "usr/bin/wordmill calls no fortified function"
grep -q ' __stack_chk_fail' "$work/symbols" || fail "usr/bin/wordmill has no stack protector"
echo "usr/bin/wordmill: BIND_NOW, PIE, GNU_RELRO, fortified, stack protector, no RUNPATH"
# KIO wants the executable bit only outside XDG_DATA_DIRS; here it would be a lintian warning.
grep -q 'executable-not-elf-or-script' "$work/lintian" && fail "lintian: a data file is executable"
got=$("$wordmill" --version 2>&1)
want="wordmill $version
Copyright (C) 2026 The Wordmill authors
License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
[ "$got" = "$want" ] || fail "the unpacked wordmill --version printed:
$got"
echo "the unpacked program prints its version"
# A version raised in CMake needs its entry in the changelog.
latest=$(gzip -dc "$work/root/usr/share/doc/wordmill/changelog.gz" | head -n 1)
[[ $latest == "wordmill ($version) "* ]] ||
    fail "the changelog's latest entry is \"$latest\", not of version $version (packaging/changelog)"

mkdir -p "$work/pages"
printf 'one two\none\n' >"$work/pages/a.htm"
printf 'two\r\n' >"$work/pages/b.html"
printf 'not a page\n' >"$work/pages/notes.txt"
(cd "$work/pages" && env LC_ALL=C.UTF-8 "$wordmill" --batch --pair one 1) \
    >"$work/report" 2>"$work/batch.err"
status=$?
[ "$status" -eq 0 ] || fail "the unpacked wordmill --batch ended with $status: $(cat "$work/batch.err")"
# Under a UTF-8 locale each page is read in its own code page, which the last column names.
want=$(printf 'page\trow1\trow2\trow3\trow4\trow5\tread\toutput\tcut\tcodepage\nb.html\t0\t-\t-\t-\t-\t5\t7\t0\t65001\na.htm\t2\t-\t-\t-\t-\t12\t12\t0\t65001\ntotal\t2\t-\t-\t-\t-\t17\t19\t0\t-')
[ "$(cat "$work/report")" = "$want" ] || fail "the report of --batch:
$(cat "$work/report")"
[ ! -s "$work/batch.err" ] || fail "--batch wrote to stderr: $(cat "$work/batch.err")"
hex() { od -An -tx1 "$1" | tr -s ' \n' ' '; }
[ "$(hex "$work/pages/NewFile/a.htm")" = "$(printf '1 two\r\n1\r\n\r\n' | od -An -tx1 | tr -s ' \n' ' ')" ] ||
    fail "NewFile/a.htm holds $(hex "$work/pages/NewFile/a.htm")"
[ "$(hex "$work/pages/NewFile/b.html")" = "$(printf 'two\r\n\r\n' | od -An -tx1 | tr -s ' \n' ' ')" ] ||
    fail "NewFile/b.html holds $(hex "$work/pages/NewFile/b.html")"
[ ! -e "$work/pages/NewFile/notes.txt" ] || fail "NewFile/notes.txt was made from a file that is no page"
echo "the unpacked program converts a folder with --batch"

# The window is the module beside it in the package, found from the program's own place: without a
# display it gets as far as saying so, which only the module does.
got=$(cd "$work/pages" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 "$wordmill" 2>&1)
case $got in
*"there is no display to show the window on"*) echo "the unpacked program finds its window" ;;
*) fail "the unpacked wordmill without a display said: $got" ;;
esac
