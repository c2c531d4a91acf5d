#!/usr/bin/env bash
# The Windows program's window under Wine: started in a folder of pages, a pair typed into row 1
# and Return pressed on the button, it writes NewFile byte for byte as expected and as its own
# --batch does, and its status line, button and boxes say what they should. Driven by
# window_driver.exe, which types through the window's own message loop.
#
#     tests/win32/window_test.sh WORDMILL.EXE WINDOW_DRIVER.EXE
#
# Runs on the display it is given, else on a virtual one (xvfb-run). WINEPREFIX names a prefix
# already made; LC_ALL=ja_JP.UTF-8 (installed) gives Wine the system code page 932.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
exe=$1
driver=$2
# A Wine server still running from programs started without a display (the command-line checks
# just before) would take the window's start too, and show it nowhere: it goes first.
wineserver -k 2>/dev/null || true
wineserver -w
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wordmill-window-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=ja_JP.UTF-8
failed=0

fail() {
    echo "window test: $1" >&2
    failed=1
}

# drive FOLDER [SEARCH REPLACEMENT]: starts the window in FOLDER (with the arguments in
# windowArgs), drives it, and leaves what the driver said in $scratch/said. The window must end
# with status 0 once closed.
windowArgs=()
drive() {
    local folder=$1
    shift
    (cd "$folder" && wine "$exe" "${windowArgs[@]}" 2>"$scratch/window.err") &
    local window=$!
    wine "$driver" "$@" >"$scratch/said" || true
    local status=0
    wait "$window" || status=$?
    [ "$status" = 0 ] || fail "$folder: the window ended with status $status"
}

# expect NAME TEXT: what the driver said is TEXT, exactly.
expect() {
    if ! diff -u <(printf '%s' "$2") "$scratch/said" >"$scratch/diff"; then
        fail "$1: the window said otherwise:"
        cat "$scratch/diff" >&2
    fi
}

# The tab order is by the controls' identifiers: Edit1 to Edit10 are 111 to 120, Button1 130.

# A Shift-JIS pair typed as Japanese: each page converted in code page 932, its line breaks made
# CR LF and one CR LF more; a file that is no page stays out; the sources stay as they were.
pages=$scratch/pages
mkdir "$pages"
printf '<p>\x94\x4c\x82\xc6\x8c\xa2</p>\n' >"$pages/one.htm"           # <p>猫と犬</p>
printf 'cat\r\n\x94\x4c\x94\x4c\rend' >"$pages/two.htm"                  # 猫猫, a lone CR
printf '\x94\x4c\n' >"$pages/notes.txt"
cp -r "$pages" "$scratch/pages.before"
drive "$pages" 猫 ねこ
expect "a typed pair" "caption: [ Wordmill]
status: HTML File Count : 2
button: enabled
tab order: 111 112 113 114 115 116 117 118 119 120 130
status: New File OK. See you again.
button: disabled
closed
"
if ! cmp -s <(printf '<p>\x82\xcb\x82\xb1\x82\xc6\x8c\xa2</p>\r\n\r\n') "$pages/NewFile/one.htm" ||
    ! cmp -s <(printf 'cat\r\n\x82\xcb\x82\xb1\x82\xcb\x82\xb1\r\nend\r\n') "$pages/NewFile/two.htm"; then
    fail "a typed pair: NewFile holds other bytes:"
    od -c "$pages/NewFile/one.htm" "$pages/NewFile/two.htm" >&2 || true
fi
[ "$(ls "$pages/NewFile")" = "one.htm
two.htm" ] || fail "a typed pair: NewFile holds $(ls "$pages/NewFile" | tr '\n' ' ')"
diff -r -x NewFile "$scratch/pages.before" "$pages" >&2 || fail "a typed pair: a source changed"

# The rows of a pair file (--pairs), row 2 Japanese, in the boxes as typed: one press, nothing
# typed, gives the same NewFile.
rm -rf "$pages/NewFile"
printf '\n\xe7\x8c\xab\t\xe3\x81\xad\xe3\x81\x93\n' >"$pages/rows.txt" # row 2: 猫, ねこ
windowArgs=(--pairs rows.txt)
drive "$pages" "" ""
windowArgs=()
grep -qx 'status: New File OK. See you again.' "$scratch/said" ||
    fail "a pair file: the run did not end: $(cat "$scratch/said")"
cmp -s <(printf '<p>\x82\xcb\x82\xb1\x82\xc6\x8c\xa2</p>\r\n\r\n') "$pages/NewFile/one.htm" ||
    fail "a pair file: NewFile/one.htm holds other bytes"

# examples/ through the window as through --batch: the same NewFile, byte for byte.
mkdir "$scratch/window" "$scratch/batch"
cp -r "$top/examples/." "$scratch/window"
cp -r "$top/examples/." "$scratch/batch"
drive "$scratch/window" お知らせ ご案内
(cd "$scratch/batch" && wine "$exe" --batch --pair お知らせ ご案内 >/dev/null 2>&1) ||
    fail "examples: --batch failed"
grep -q '^status: New File OK. See you again.$' "$scratch/said" ||
    fail "examples: the run did not end: $(cat "$scratch/said")"
diff -r "$scratch/batch/NewFile" "$scratch/window/NewFile" >&2 ||
    fail "examples: the window wrote otherwise than --batch"

# A row that replaces nothing: the run ends, and the note that says so comes in a box with the
# application's title, as a window's user sees no stderr.
rm -rf "$scratch/window/NewFile"
drive "$scratch/window" zzzz yyy
expect "a note" "caption: [ Wordmill]
status: HTML File Count : 3
button: enabled
tab order: 111 112 113 114 115 116 117 118 119 120 130
status: New File OK. See you again.
button: disabled
box: wordmill: row 1 (\"zzzz\") replaced nothing on any page
closed
"

# NewFile a plain file: the error box, with the application's title and the cause beneath; the
# status line keeps the wait text, the button stays grey, the window stays until closed.
blocked=$scratch/blocked
mkdir "$blocked"
printf 'a\n' >"$blocked/one.htm"
printf 'not a folder' >"$blocked/NewFile"
drive "$blocked" a b
grep -qx 'box: wordmill: ﾌｧｲﾙ ./NewFile/one.htm を作成できません.||./NewFile: not a folder' "$scratch/said" ||
    fail "a blocked NewFile: no error box: $(cat "$scratch/said")"
grep -q '^status: Plaese wait a moment .....$' "$scratch/said" ||
    fail "a blocked NewFile: the status line: $(cat "$scratch/said")"
[ "$(cat "$blocked/NewFile")" = "not a folder" ] || fail "a blocked NewFile: NewFile changed"

# No page: the count is 0 and the button grey from the start.
mkdir "$scratch/empty"
drive "$scratch/empty"
expect "no page" "caption: [ Wordmill]
status: HTML File Count : 0
button: disabled
tab order: 111 112 113 114 115 116 117 118 119 120
closed
"
[ ! -e "$scratch/empty/NewFile" ] || fail "no page: NewFile was made"

# Wine's own processes end while the display they opened is still there.
wineserver --wait
if [ "$failed" = 0 ]; then
    echo "window test: passed"
fi
exit "$failed"
