#!/usr/bin/env bash
# The window's outer rectangle on a real X server, measured from outside the program as the
# server holds it: first on the bare server, where nothing frames the window, then under openbox,
# which frames it after it is shown. The layout gives the outer rectangle, frame included:
# 520x400 at 200,107, both times. Then at QT_SCALE_FACTOR=2 on a 1280x1024 screen under openbox,
# where the layout's place would put the frame partly off the screen: the frame, twice the size,
# is moved just far enough to fit, so its right edge is the screen's.
#
# Usage: frame_test.sh WORDMILL
# Exit 0 when the window is right, 1 when it is not, 77 (skipped) when no X server can be started.
# WORDMILL_FRAME_SCREENSHOT=FILE saves the screen under openbox as measured (needs imagemagick).
set -uo pipefail

wordmill=$1
expected=520x400+200+107

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIPPED: no X server can be started here: Xvfb is not installed (scripts/setup installs it)"
    exit 77
fi
for tool in openbox xwininfo xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is not installed (scripts/setup installs it)"
        exit 1
    fi
done

source "$(dirname "$0")/xserver.sh"

client_id() { xwininfo -name ' Wordmill' 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\) .*/\1/p'; }
parent_of() { xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\) .*/\1/p'; }
is_root() { xwininfo -children -id "$1" 2>/dev/null | grep -q 'Parent window id: 0x0 '; }
# The outermost window: the client's ancestor that is a child of the root window.
outermost_of() {
    local w=$1 parent
    while parent=$(parent_of "$w") && [ -n "$parent" ] && ! is_root "$parent"; do
        w=$parent
    done
    echo "$w"
}
# WIDTHxHEIGHT+X+Y of a window's outside, its X border included.
outer_of() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } /Border width:/ { b = $3 }
        END { if (w != "") printf "%dx%d+%d+%d\n", w + 2 * b, h + 2 * b, x - b, y - b }'
}

# Starts the program in an empty folder at the scale $2 (1 unless given), waits for its window to
# be shown (and framed, when $1 is "framed"), and measures the outermost window until it is
# $expected or time is up.
measure() {
    local how=$1 scale=${2:-1} program
    mkdir -p "$work/pages"
    (cd "$work/pages" &&
        exec env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 QT_ENABLE_HIGHDPI_SCALING=0 \
            QT_SCALE_FACTOR="$scale" "$wordmill") >"$work/wordmill.log" 2>&1 &
    program=$!
    pids+=("$program")

    shown() {
        kill -0 "$program" 2>/dev/null || fail "wordmill ended before its window was shown"
        client=$(client_id) && [ -n "$client" ] || return 1
        outer=$(outermost_of "$client")
        xwininfo -id "$outer" 2>/dev/null | grep -q 'Map State: IsViewable' || return 1
        [ "$how" != framed ] ||
            { [ "$outer" != "$client" ] &&
                xprop -id "$client" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
    }
    within 300 shown || fail "the window \" Wordmill\" was not shown ($how) on $DISPLAY"

    # A framed window is fitted once the window manager has told the program the frame's size;
    # give it a moment, and take the first measurement that matches.
    fitted() {
        kill -0 "$program" 2>/dev/null || fail "wordmill ended while its window was measured"
        measured=$(outer_of "$outer")
        if [ "$how" = scaled ]; then
            scaled_fits "$measured"
        else
            [ "$measured" = "$expected" ]
        fi
    }
    within 50 fitted
    local ok=$?
    if [ "$how" != unframed ] && [ -n "${WORDMILL_FRAME_SCREENSHOT:-}" ]; then
        import -window root "${WORDMILL_FRAME_SCREENSHOT%.png}-$how-$scale.png"
    fi
    local detail
    detail="window $(outer_of "$client")"
    [ "$outer" = "$client" ] ||
        detail+=", frame of left, right, top, bottom $(xprop -id "$client" _NET_FRAME_EXTENTS | sed 's/.*= //')"
    [ "$ok" -eq 0 ] || fail "$how: outside $measured, expected $expected ($detail)"
    echo "$how: outside $measured ($detail)"
    stop "$program"
}

start_x_server
measure unframed

start_window_manager
measure framed

# At scale 2 the frame is the layout's doubled, give or take the pixels by which the window
# manager's frame, halved, is rounded: about 1040x800, which at the layout's place (400,214)
# would reach 160 pixels past the right edge. It must be moved left just so far that its right
# edge is the screen's (that rounding again), and keep its top at the layout's.
scaled_fits() {
    local w h x y
    IFS='x+' read -r w h x y <<<"$1"
    ((w >= 1036 && w <= 1042 && h >= 796 && h <= 802 && x + w >= 1278 && x + w <= 1280 &&
        y >= 213 && y <= 215))
}
expected="about 1040x800 at $((1280 - 1040)),214"
start_x_server 1280x1024
start_window_manager
measure scaled 2
