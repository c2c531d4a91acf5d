#!/usr/bin/env bash
# scripts/run checks the display before it sets up, builds or starts anything: without one, or
# with one that does not answer, it explains and ends with status 1, never with Qt's abort.
# It runs a copy of scripts/run whose set-up only records how it was called, so nothing is
# built or installed here.
#
# Usage: run_display_test.sh SCRIPTS_RUN
set -uo pipefail

run=$1
source "$(dirname "$0")/scratch.sh" run

mkdir -p "$work/tree/scripts" "$work/runtime"
cp "$run" "$work/tree/scripts/run"
cat >"$work/tree/scripts/setup" <<'STUB'
#!/usr/bin/env bash
echo "$*" >"$(dirname "$0")/../setup-called"
exit 3
STUB
chmod +x "$work/tree/scripts/run" "$work/tree/scripts/setup"

# A display number that nothing serves.
stale=77
while [ -e "/tmp/.X11-unix/X$stale" ] || [ -e "/tmp/.X$stale-lock" ]; do
    stale=$((stale + 1))
done

failures=0
# check WHAT STATUS SETUP_CALLED LINES ENV...: runs the copy with only the given display settings
# and checks its exit status, whether it reached the set-up, and the lines it wrote to stderr.
check() {
    local what=$1 status=$2 setup=$3 text=$4
    shift 4
    rm -f "$work/tree/setup-called"
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" "$@" \
        "$work/tree/scripts/run" pages >"$work/out" 2>"$work/err"
    local got=$? called=no problems=()
    [ -e "$work/tree/setup-called" ] && called=yes
    [ "$got" -eq "$status" ] || problems+=("exit status $got, expected $status")
    [ "$called" = "$setup" ] || problems+=("set-up called: $called, expected $setup")
    local line lines=()
    [ -z "$text" ] || mapfile -t lines <<<"$text"
    for line in "${lines[@]}"; do
        grep -qxF -- "$line" "$work/err" || problems+=("no line \"$line\" on stderr")
    done
    if [ "$status" -eq 1 ]; then
        local recipe
        for recipe in "    Xvfb :99 -screen 0 1024x768x24 &" "    DISPLAY=:99 $work/tree/scripts/run pages"; do
            grep -qxF -- "$recipe" "$work/err" || problems+=("no line \"$recipe\" on stderr")
        done
    fi
    if grep -q 'Reinstalling' "$work/err"; then
        problems+=("Qt's abort reached the user")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: $what"
    else
        failures=$((failures + 1))
        echo "FAILED: $what:"
        printf '    %s\n' "${problems[@]}"
        echo "--- stdout"
        cat "$work/out"
        echo "--- stderr"
        cat "$work/err"
    fi
}

check "no display" 1 no \
    "scripts/run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."
check "an X display nothing serves" 1 no \
    "scripts/run: the X display DISPLAY=:$stale does not answer (no X server runs there, or it refuses this user)." \
    DISPLAY=:$stale
check "a Wayland display without its socket" 1 no \
    "scripts/run: the Wayland display WAYLAND_DISPLAY=wordmill-none has no socket ($work/runtime/wordmill-none)." \
    WAYLAND_DISPLAY=wordmill-none
check "both, neither answering" 1 no \
    "scripts/run: the X display DISPLAY=:$stale does not answer (no X server runs there, or it refuses this user).
scripts/run: the Wayland display WAYLAND_DISPLAY=wordmill-none has no socket ($work/runtime/wordmill-none)." \
    DISPLAY=:$stale WAYLAND_DISPLAY=wordmill-none

# A display that answers passes on to the set-up (the stub's status 3).
if command -v Xvfb >/dev/null 2>&1; then
    Xvfb -displayfd 3 -noreset -screen 0 640x480x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    if within 100 test -s "$work/display"; then
        check "an X display that answers" 3 yes "" DISPLAY=:$(head -n 1 "$work/display")
        # Running needs no test tools, and warnings stay warnings.
        if [ "$(cat "$work/tree/setup-called" 2>/dev/null)" != --run ]; then
            failures=$((failures + 1))
            echo "FAILED: scripts/run set up with \"$(cat "$work/tree/setup-called")\", not --run"
        fi
    else
        echo "skipped: an X display that answers (Xvfb did not start)"
    fi
else
    echo "skipped: an X display that answers (Xvfb is not installed)"
fi

[ "$failures" -eq 0 ]
