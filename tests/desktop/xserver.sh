# The plumbing of the tests that run the program on a real X server, sourced by each: that of
# every desktop test (scratch.sh), an Xvfb of its own and openbox on it.
# Exit 77 (skipped) only where no X server can be started.

source "$(dirname "${BASH_SOURCE[0]}")/scratch.sh" frame

fail() {
    echo "FAILED: $*"
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }
    done
    exit 1
}

# Starts an X server on a display of its own (a screen of $1 pixels, 1024x768 unless given) and
# exports DISPLAY; skips the test where none can be started.
start_x_server() {
    local size=${1:-1024x768}
    # The server picks a free display itself and names it once it accepts connections, so runs
    # side by side (the plain and the sanitizer build) never race for a number. Without -noreset it
    # would start over whenever its last client leaves, and refuse the next one meanwhile.
    # A server started before in this test wrote its number here too; only the new one counts.
    rm -f "$work/display"
    Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    if ! within 100 test -s "$work/display" || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "SKIPPED: no X server could be started here:"
        cat "$work/xvfb.log"
        exit 77
    fi
    export DISPLAY=:$(head -n 1 "$work/display")
    unset WAYLAND_DISPLAY
    # The user's own settings for openbox or Qt play no part.
    export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
    mkdir -p -m 700 "$work/runtime"
}

# Starts openbox on the display and waits until it has taken charge.
start_window_manager() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    within 100 wm_ready || fail "openbox did not take charge of $DISPLAY"
}
