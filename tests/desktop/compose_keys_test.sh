#!/usr/bin/env bash
# Dead keys and the compose key under ja_JP.CP932, whose codeset has no compose table of its own:
# on a real X server with a keyboard that has both, "´" typed as dead acute twice and "±" as
# Compose + - reach the boxes, and the run converts them (code page 932, as the locale says) like
# any typed text; Qt says nothing of a missing compose table. The locale is made where it is
# missing and can be.
#
# Usage: compose_keys_test.sh WORDMILL
# Exit 0 when it works, 1 when it does not, 77 (skipped) when no X server can be started or the
# locale cannot be made.
set -uo pipefail

wordmill=$1

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIPPED: no X server can be started here: Xvfb is not installed (scripts/setup installs it)"
    exit 77
fi
for tool in openbox xdotool xwininfo xprop setxkbmap; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is not installed (scripts/setup installs it)"
        exit 1
    fi
done
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.cp932' &&
    ! localedef -f WINDOWS-31J -i ja_JP ja_JP.CP932 >/dev/null 2>&1; then
    echo "SKIPPED: the locale ja_JP.CP932 is not installed and cannot be made here (localedef)"
    exit 77
fi

source "$(dirname "$0")/xserver.sh"

start_x_server
start_window_manager
# US international: dead acute on the apostrophe key; the right Alt key is Compose.
setxkbmap -layout us -variant intl -option compose:ralt || fail "setxkbmap could not set the keyboard"

mkdir -p "$work/pages"
# "a´b±c" in code page 932.
printf 'a\x81\x4cb\x81\x7dc\n' >"$work/pages/one.htm"

# No compose file of the user's (HOME is the scratch folder) and no input method but Qt's own.
(cd "$work/pages" &&
    exec env -u XCOMPOSEFILE -u XLOCALEDIR -u QT_IM_MODULE -u XMODIFIERS QT_QPA_PLATFORM=xcb \
        LC_ALL=ja_JP.CP932 QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1 "$wordmill") \
    >"$work/wordmill.log" 2>&1 &
program=$!
pids+=("$program")

window=
shown() {
    kill -0 "$program" 2>/dev/null || fail "wordmill ended before its window was shown"
    window=$(xdotool search --name '^ Wordmill$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'
}
within 300 shown || fail "the window \" Wordmill\" was not shown"
sleep 0.5
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

# Row 1 (the search box at 15,80): dead acute twice, then "A"; row 2: Compose + -, then "B"; then
# the button at 115,308. Positions are in the window's own coordinates.
xdotool mousemove --window "$window" 40 92 click 1
xdotool key --delay 50 dead_acute dead_acute Tab
xdotool type --delay 30 'A'
xdotool key --delay 50 Tab Multi_key plus minus Tab
xdotool type --delay 30 'B'
xdotool mousemove --window "$window" 250 326 click 1

written() { [ -f "$work/pages/NewFile/one.htm" ]; }
within 100 written || fail "no output in NewFile: $(ls -R "$work/pages")"
sleep 0.3
want=$(printf 'aAbBc\r\n\r\n' | od -An -tx1 | tr -s ' \n' ' ')
got=$(od -An -tx1 "$work/pages/NewFile/one.htm" | tr -s ' \n' ' ')
[ "$got" = "$want" ] || fail "NewFile/one.htm holds $got, expected $want (aAbBc): the composed characters did not reach the boxes"
if grep -q 'compose table' "$work/wordmill.log"; then
    fail "Qt found no compose table: $(cat "$work/wordmill.log")"
fi

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1
ended() { ! kill -0 "$program" 2>/dev/null; }
within 100 ended || fail "wordmill did not end when its window was closed"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "wordmill ended with $status"
echo "under ja_JP.CP932 dead acute twice typed ´ and Compose + - typed ±, converted in code page 932"
