# The plumbing of the tests that run the program on a real X server, sourced by each: a work
# folder, processes that are always ended, a bounded wait, an Xvfb of its own and openbox on it.
# Exit 77 (skipped) only where no X server can be started.

work=$(mktemp -d "${TMPDIR:-/tmp}/wordmill-frame-XXXXXX")
pids=()

# Ends one process we started: politely first, then for good.
stop() {
    kill -TERM "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop "${pids[i]}"
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Waits up to $1 tenths of a second for the command that follows to succeed.
within() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

fail() {
    echo "FAILED: $*"
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }
    done
    exit 1
}


# Starts an X server on a display of its own and exports DISPLAY; skips the test where none
# can be started.
start_x_server() {
    # The server picks a free display itself and names it once it accepts connections, so runs
    # side by side (the plain and the sanitizer build) never race for a number. Without -noreset it
    # would start over whenever its last client leaves, and refuse the next one meanwhile.
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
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
    mkdir -m 700 "$work/runtime"
}

# Starts openbox on the display and waits until it has taken charge.
start_window_manager() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    within 100 wm_ready || fail "openbox did not take charge of $DISPLAY"
}
