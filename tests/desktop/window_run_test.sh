#!/usr/bin/env bash
# A run through the window on a real X server, as a user makes it: the program started from
# another folder with --code-page 932 and the folder of the pages, a pair typed with the
# keyboard, the button clicked, the window closed. The outputs must land in that folder's
# NewFile, converted under code page 932 (a line feed that is the second byte of a two-byte
# character stays as it is), and the program must end with 0.
#
# Usage: window_run_test.sh WORDMILL
# Exit 0 when it works, 1 when it does not, 77 (skipped) when no X server can be started.
set -uo pipefail

wordmill=$1

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIPPED: no X server can be started here: Xvfb is not installed (scripts/setup installs it)"
    exit 77
fi
for tool in openbox xdotool xwininfo xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is not installed (scripts/setup installs it)"
        exit 1
    fi
done

source "$(dirname "$0")/xserver.sh"

start_x_server
start_window_manager

mkdir -p "$work/pages" "$work/elsewhere"
printf 'a\x82\nb\n' >"$work/pages/one.htm"
printf 'xyz\n' >"$work/pages/two.htm"

(cd "$work/elsewhere" &&
    exec env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1 \
        "$wordmill" --code-page 932 ../pages) >"$work/wordmill.log" 2>&1 &
program=$!
pids+=("$program")

window=
shown() {
    kill -0 "$program" 2>/dev/null || fail "wordmill ended before its window was shown"
    window=$(xdotool search --name '^ Wordmill$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'
}
within 300 shown || fail "the window \" Wordmill\" was not shown"
# The frame is fitted once the window manager has framed the window; click after that.
sleep 0.5
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

# Row 1: the search box at 15,80 and its replacement box to the right (Tab); then the button
# at 115,308 (273 by 37). Positions are in the window's own coordinates.
xdotool mousemove --window "$window" 40 92 click 1
xdotool type --delay 30 'a'
xdotool key Tab
xdotool type --delay 30 'A'
xdotool mousemove --window "$window" 250 326 click 1

written() { [ -f "$work/pages/NewFile/one.htm" ] && [ -f "$work/pages/NewFile/two.htm" ]; }
within 100 written || fail "no outputs in the pages' NewFile: $(ls -R "$work")"
sleep 0.3
[ ! -e "$work/elsewhere/NewFile" ] || fail "NewFile was made in the folder the program was started from"

expect() { # name, bytes as printf writes them
    local want got
    want=$(printf "$2" | od -An -tx1 | tr -s ' \n' ' ')
    got=$(od -An -tx1 "$work/pages/NewFile/$1" | tr -s ' \n' ' ')
    [ "$got" = "$want" ] || fail "NewFile/$1 holds $got, expected $want"
}
expect one.htm 'A\x82\nb\r\n\r\n'
expect two.htm 'xyz\r\n\r\n'

# Closed as a user closes it, through the window manager; the program then ends with 0.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1
ended() { ! kill -0 "$program" 2>/dev/null; }
within 100 ended || fail "wordmill did not end when its window was closed"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "wordmill ended with $status"
echo "the run through the window wrote NewFile/one.htm and NewFile/two.htm under code page 932"

# As on a UTF-8 desktop, with no option: each page in its own code page. Japanese rows (from a
# pair file, as the boxes take them) replace their text in a Shift-JIS page and an EUC-JP page,
# neither of which declares its charset.
mkdir -p "$work/jp"
text='当店は二〇〇三年から営業しています。お知らせ：年末年始の営業時間についてご案内いたします。ご来店をお待ちしております。'
printf '<p>%s</p>\n' "$text" | iconv -f UTF-8 -t CP932 >"$work/jp/sjis.htm"
printf '<p>%s</p>\n' "$text" | iconv -f UTF-8 -t EUC-JP >"$work/jp/euc.htm"
printf 'お知らせ\tニュース\n' >"$work/rows.txt"
(cd "$work/jp" &&
    exec env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1 \
        "$wordmill" --pairs ../rows.txt) >"$work/wordmill-jp.log" 2>&1 &
program=$!
pids+=("$program")
within 300 shown || fail "the window \" Wordmill\" was not shown under C.UTF-8"
sleep 0.5
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool mousemove --window "$window" 250 326 click 1
written() { [ -f "$work/jp/NewFile/sjis.htm" ] && [ -f "$work/jp/NewFile/euc.htm" ]; }
within 100 written || fail "no outputs in NewFile under C.UTF-8: $(cat "$work/wordmill-jp.log")"
sleep 0.3
want=$(printf '<p>%s</p>\r\n\r\n' "${text/お知らせ/ニュース}")
for page in sjis:CP932 euc:EUC-JP; do
    got=$(iconv -f "${page#*:}" -t UTF-8 "$work/jp/NewFile/${page%%:*}.htm")
    [ "$got" = "$want" ] || fail "NewFile/${page%%:*}.htm under C.UTF-8 reads: $got"
done
kill "$program" 2>/dev/null
echo "under C.UTF-8 the window replaced Japanese rows in undeclared Shift-JIS and EUC-JP pages"
