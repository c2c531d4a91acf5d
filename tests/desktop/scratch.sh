# The plumbing every desktop test shares, sourced by each with the name of its scratch folder
# (`source scratch.sh NAME`): a scratch folder $work removed at the end, the processes started in
# the background (their ids added to pids) always ended, and a bounded wait.

work=$(mktemp -d "${TMPDIR:-/tmp}/wordmill-$1-XXXXXX")
pids=()

# Ends one process we started: politely first, then for good. It is then no longer in pids.
stop() {
    local i
    for i in "${!pids[@]}"; do
        [ "${pids[i]}" = "$1" ] && unset 'pids[i]'
    done
    kill -TERM "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}
# The processes are ended last started first.
cleanup() {
    local started=("${pids[@]}") i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        stop "${started[i]}"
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
