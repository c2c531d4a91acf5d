# Sourced by the bench scripts, with the folder to use when WORDMILL_BENCH_ASIDE is not set:
#
#     . "$(dirname "$0")/aside.sh" FOLDER-aside
#
# Outputs of a run before the next are moved aside into that folder, not removed: ext4 hands out
# a new inode only past those freed in the last half minute, each of them looked at, so removing
# hundreds of files before a run would make each file the run creates cost more the more were
# removed, and the figures would time that instead of the run. Where WORDMILL_BENCH_ASIDE is
# set, its owner (scripts/bench) removes it once every timed run is over; else done_aside does.
aside=${WORDMILL_BENCH_ASIDE:-$1}
mkdir -p "$aside"
aside=$(cd "$aside" && pwd)
aside_moved=0
move_aside() { # folder...
    local f
    for f in "$@"; do
        [ ! -e "$f" ] || mv "$f" "$aside/$(basename "$f")-$$-$((aside_moved++))"
    done
}
done_aside() {
    [ -n "${WORDMILL_BENCH_ASIDE:-}" ] || rm -rf "$aside"
}
