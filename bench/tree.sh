#!/usr/bin/env bash
# What --recursive costs as a tree grows: the real program over trees of 25,000, 50,000 and
# 100,000 small pages (100 to a folder, the folders two levels deep), one process a run, its wall
# time and peak resident memory from /usr/bin/time (the medians of `runs` runs). scripts/bench
# runs it and makes a row of what it prints; it runs on its own too:
#
#     bench/tree.sh PROGRAM FOLDER [RUNS]
#
# FOLDER is made and filled with the trees (about 40 MB on disk for 175,000 pages). Prints
# "key value" lines, N = 25000, 50000, 100000, of a run into a fresh NewFile (moved aside
# before each run, then a sync):
#   tree_N_s, tree_N_cpu_s, tree_N_kib   wall time, CPU time (user and system), peak memory
# The wall time of a run that replaces a run's outputs is the file system's (ext4 with discard
# waits for each old output's blocks to be discarded), so it is left out here. The outputs of
# the runs are removed at the end.
set -euo pipefail
program=$1
folder=$2
runs=${3:-3}
rm -rf "$folder"
mkdir -p "$folder/moved-aside"

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The medians of the runs of the program over a tree: "seconds cpu-seconds kib".
measure() { # tree
    local i lines
    lines=$(for i in $(seq "$runs"); do
        # The outputs of the run before are moved aside, not removed: ext4 hands out new inodes
        # past those it freed moments ago, a search that grows with what was just removed and
        # that a user's first run, with nothing removed before it, never meets.
        [ ! -d "$1/NewFile" ] || mv "$1/NewFile" "$folder/moved-aside/$(basename "$1")-$i"
        sync
        /usr/bin/time -f "%e %U %S %M" -o "$folder/time.txt" \
            "$program" --batch --recursive --code-page 932 --pair href HREF "$1" >/dev/null
        tail -n 1 "$folder/time.txt" | awk '{print $1, $2 + $3, $4}'
    done)
    echo "$(cut -d' ' -f1 <<<"$lines" | median) $(cut -d' ' -f2 <<<"$lines" | median)" \
        "$(cut -d' ' -f3 <<<"$lines" | median)"
}

for n in 25000 50000 100000; do
    tree=$folder/tree-$n
    folders=$((n / 100))
    # One awk writes every page: a shell loop would take longer than the runs.
    awk -v tree="$tree" -v folders="$folders" 'BEGIN {
        for (f = 0; f < folders; f++) {
            dir = sprintf("%s/d%03d/e%02d", tree, int(f / 100), f % 100)
            system("mkdir -p " dir)
            for (p = 0; p < 100; p++) {
                page = sprintf("%s/p%02d.htm", dir, p)
                printf "<html><body>\n<p><a href=\"p%02d.htm\">page %d of %s</a></p>\n", \
                    (p + 1) % 100, p, dir > page
                printf "<p>text text text text text text text text text text</p>\n" > page
                printf "</body></html>\n" > page
                close(page)
            }
        }
    }'
    read -r s c k <<<"$(measure "$tree")"
    printf 'tree_%s_s %s\ntree_%s_cpu_s %s\ntree_%s_kib %s\n' "$n" "$s" "$n" "$c" "$n" "$k"
done
rm -rf "$folder/moved-aside"
