#!/usr/bin/env bash
# The program started as the desktop's menu starts it, on a real X server under openbox: the
# entry's Exec line with no folder, in the folder a menu starts programs in (the home folder).
# First the folder dialog comes, and no window; a folder typed into it and Return make the window
# come up working in that folder. Escape instead ends the program with status 0, having shown
# nothing more and said nothing.
#
# Usage: menu_start_test.sh WORDMILL DESKTOP_ENTRY
# Exit 0 when it works, 1 when it does not, 77 (skipped) when no X server can be started.
# WORDMILL_MENU_SCREENSHOT=FILE saves the screen with the dialog up (needs imagemagick).
set -uo pipefail

wordmill=$1
entry=$2

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIPPED: no X server can be started here: Xvfb is not installed (scripts/setup installs it)"
    exit 77
fi
for tool in openbox xdotool xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is not installed (scripts/setup installs it)"
        exit 1
    fi
done

source "$(dirname "$0")/xserver.sh"

start_x_server
start_window_manager

exec_line=$(sed -n 's/^Exec=//p' "$entry")
read -r -a argv <<<"$exec_line"
[ "${argv[0]}" = wordmill ] || fail "the desktop entry starts ${argv[0]}, not wordmill"
# A menu launch hands over no file: the field code goes away.
started=("$wordmill")
for word in "${argv[@]:1}"; do
    [ "$word" = %f ] || started+=("$word")
done
dialog_title='wordmill: choose the folder of the pages'
mkdir -p "$work/site" "$work/home"
printf 'old\n' >"$work/site/a.htm"

# One start from the menu; $1: what the user does in the dialog, "choose" or "cancel".
start_from_menu() {
    local what=$1 program dialog
    # Under the leak checker, its count of the suppressions used would be words on stderr.
    (cd "$work/home" && exec env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
        LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0" "${started[@]}") \
        >"$work/$what.out" 2>"$work/$what.err" &
    program=$!
    pids+=("$program")
    # The window's title begins with a space; the dialog's is the program's own.
    find_dialog() { dialog=$(xdotool search --onlyvisible --name "^$dialog_title\$" 2>/dev/null | head -n 1) && [ -n "$dialog" ]; }
    within 300 find_dialog || fail "$what: no dialog \"$dialog_title\" came up ($exec_line); stderr: $(cat "$work/$what.err")"
    if xdotool search --onlyvisible --name '^ Wordmill$' >/dev/null 2>&1; then
        fail "$what: the window is up before a folder was chosen"
    fi
    if [ -n "${WORDMILL_MENU_SCREENSHOT:-}" ] && [ "$what" = choose ]; then
        sleep 1
        import -window root "$WORDMILL_MENU_SCREENSHOT"
    fi
    # The dialog settles (Qt may make its window anew as it is shown), then takes the focus as a
    # click would give it; the keys go where the focus is, as a keyboard's do.
    sleep 0.5
    within 50 find_dialog || fail "$what: the dialog went away by itself"
    xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
    if [ "$what" = choose ]; then
        # Typed into the dialog's name box, where the focus is, as a user types it.
        xdotool type --delay 30 "$work/site"
        sleep 0.5
        xdotool key Return
        # Where a completion list was up, the first Return closed it.
        gone() { ! xdotool search --onlyvisible --name "^$dialog_title\$" >/dev/null 2>&1; }
        within 20 gone || xdotool key Return
        window_up() { xdotool search --onlyvisible --name '^ Wordmill$' >/dev/null 2>&1; }
        within 300 window_up || fail "choose: no window after the folder was chosen; stderr: $(cat "$work/$what.err")"
        local cwd
        cwd=$(readlink "/proc/$program/cwd")
        [ "$cwd" = "$work/site" ] || fail "choose: the window works in $cwd, not in $work/site"
        echo "choose: the dialog came first; the window works in the folder typed into it"
        stop "$program"
    else
        xdotool key Escape
        ended() { ! kill -0 "$program" 2>/dev/null; }
        within 100 ended || fail "cancel: the program still runs after the dialog was cancelled"
        wait "$program"
        local status=$?
        [ "$status" -eq 0 ] || fail "cancel: exit status $status, expected 0"
        [ ! -s "$work/$what.err" ] || fail "cancel: said on stderr: $(cat "$work/$what.err")"
        [ ! -s "$work/$what.out" ] || fail "cancel: said on stdout: $(cat "$work/$what.out")"
        [ ! -e "$work/home/NewFile" ] || fail "cancel: a NewFile was made in the home folder"
        echo "cancel: the program ended quietly with status 0"
    fi
}

start_from_menu choose
start_from_menu cancel
