#!/usr/bin/env bash
# The Windows program under Wine converts examples/ exactly as the Linux program does: for each
# command line, the same outputs byte for byte, the same report and notes (the Windows ones
# written in its code page, Shift-JIS, read back as UTF-8) and the same exit status.
#
#     tests/win32/examples_test.sh LINUX-WORDMILL WORDMILL.EXE
#
# Wine's system code page follows the locale: ja_JP.UTF-8 (installed) gives 932, which the Linux program is given
# by --code-page 932 (no Shift-JIS locale needed). WINEPREFIX names a prefix already made.
set -euo pipefail
linux=$1
windows=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wordmill-windows-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

# compare NAME [again] OPTION...: `again` runs the command once first, so that the compared run
# replaces the outputs of an earlier one.
compare() {
    local name=$1 runs=1
    shift
    if [ "$1" = again ]; then
        runs=2
        shift
    fi
    rm -rf "$scratch/linux" "$scratch/windows"
    cp -r "$top/examples" "$scratch/linux"
    cp -r "$top/examples" "$scratch/windows"
    if [ $runs = 2 ]; then
        (cd "$scratch/linux" && LC_ALL=C.UTF-8 "$linux" --batch --code-page 932 "$@") >/dev/null 2>&1 || true
        (cd "$scratch/windows" && LC_ALL=ja_JP.UTF-8 wine "$windows" --batch "$@") >/dev/null 2>&1 || true
    fi
    local linuxStatus=0 windowsStatus=0
    (cd "$scratch/linux" && LC_ALL=C.UTF-8 "$linux" --batch --code-page 932 "$@" \
        >../linux.out 2>../linux.err) || linuxStatus=$?
    (cd "$scratch/windows" && LC_ALL=ja_JP.UTF-8 wine "$windows" --batch "$@" \
        >../windows.out 2>../windows.err) || windowsStatus=$?
    local problems=()
    [ "$linuxStatus" = "$windowsStatus" ] ||
        problems+=("exit status $windowsStatus, not $linuxStatus")
    for stream in out err; do
        iconv -f CP932 -t UTF-8 "$scratch/windows.$stream" >"$scratch/windows.$stream.utf8" ||
            problems+=("std$stream is no Shift-JIS")
        cmp -s "$scratch/linux.$stream" "$scratch/windows.$stream.utf8" ||
            problems+=("std$stream differs: $(diff "$scratch/linux.$stream" \
                "$scratch/windows.$stream.utf8" | head -5 || true)")
    done
    diff -r "$scratch/linux" "$scratch/windows" >/dev/null || problems+=("the folders differ")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: $name"
    else
        failed=1
        echo "FAILED: $name"
        printf '    %s\n' "${problems[@]}"
    fi
}

compare "two rows" --pair "Copyright 2003" "Copyright 2026" --pair "お知らせ" "ご案内"
compare "again over the outputs of a run" again --pair "Copyright 2003" "Copyright 2026"
compare "the diff of a dry run" --dry-run --diff --pair "Copyright 2003" "Copyright 2026"
compare "a cut two-byte character" --pair '\' '/'
compare "a cut two-byte character, strict" --strict --pair '\' '/'
compare "the pages in UTF-8" --code-page utf-8 --pair "価格" "値段"
compare "a usage error" --pair "ab" "a" --pair "aa"
# Not compared: --code-page auto on pages that declare no charset, which the Linux program reads
# with libuchardet and the Windows one, without a detector, converts in the system's code page.

# Without --batch it is the window: window_test.sh drives it.
exit $failed
