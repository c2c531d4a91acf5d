#!/usr/bin/env bash
# What --diff and --pairs cost on inputs that would grow without a bound: the real program, one
# process a run, its wall time and peak resident memory from /usr/bin/time (the medians of
# `runs` runs). scripts/bench runs it and makes rows of what it prints; it runs on its own too:
#
#     bench/bounds.sh PROGRAM FOLDER [RUNS]
#
# FOLDER is made and filled with the pages (about 60 MB). Prints "key value" lines:
#   changed_N_s, changed_N_kib   a page of N lines, each changed (`line k I` -> `line K I`),
#                                N = 10000, 20000, 40000, 80000
#   moved_N_s, moved_N_kib       a page of 2N lines `a I`, `b I`, the a's made b's: each new line
#                                is one the page already has, so none can be set aside
#   page_bytes, page_s, page_kib, page_plain_kib
#                                a page of 6 million short lines (about 50 MB), one changed:
#                                with --diff, and the same run without it
#   pairs_bytes, pairs_s, pairs_kib, pairs_status, pairs_plain_kib, zero_s, zero_status
#                                --pairs on a 1.5 GB file (sparse), the same run with a pair file
#                                of one row, and --pairs /dev/zero
set -euo pipefail
program=$1
folder=$2
runs=${3:-3}
rm -rf "$folder"
mkdir -p "$folder"

# The medians of the runs of a command: "seconds kib status".
measure() {
    local i lines
    lines=$(for i in $(seq "$runs"); do
        local status=0
        /usr/bin/time -f "%e %M" -o "$folder/time.txt" "$@" >/dev/null 2>&1 || status=$?
        echo "$(tail -n 1 "$folder/time.txt") $status"
    done)
    median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
    echo "$(cut -d' ' -f1 <<<"$lines" | median) $(cut -d' ' -f2 <<<"$lines" | median)" \
        "$(tail -n 1 <<<"$lines" | cut -d' ' -f3)"
}
say() { # key prefix, "seconds kib status"
    local s k st
    read -r s k st <<<"$2"
    printf '%s_s %s\n%s_kib %s\n' "$1" "$s" "$1" "$k"
    [ -z "${3:-}" ] || printf '%s_status %s\n' "$1" "$st"
}

for n in 10000 20000 40000 80000; do
    mkdir -p "$folder/changed-$n" "$folder/moved-$n"
    seq 1 "$n" | awk '{print "line k " $1}' >"$folder/changed-$n/page.htm"
    seq 1 "$n" | awk '{print "a " $1; print "b " $1}' >"$folder/moved-$n/page.htm"
    say "changed_$n" "$(measure "$program" --batch --dry-run --diff --pair k K "$folder/changed-$n")"
    say "moved_$n" "$(measure "$program" --batch --dry-run --diff --pair a b "$folder/moved-$n")"
done

mkdir -p "$folder/page"
seq 1 6000000 | awk '{print (NR == 3000000 ? "l" $1 "x" : "l" $1)}' >"$folder/page/page.htm"
echo "page_bytes $(stat -c %s "$folder/page/page.htm")"
say page "$(measure "$program" --batch --dry-run --diff --pair x y "$folder/page")"
read -r _ kib _ <<<"$(measure "$program" --batch --dry-run --pair x y "$folder/page")"
echo "page_plain_kib $kib"

mkdir -p "$folder/pairs"
echo "line" >"$folder/pairs/page.htm"
truncate -s 1500000000 "$folder/big.txt"
printf 'line\tLINE\n' >"$folder/small.txt"
echo "pairs_bytes 1500000000"
say pairs "$(measure "$program" --batch --dry-run --pairs "$folder/big.txt" "$folder/pairs")" status
read -r _ kib _ <<<"$(measure "$program" --batch --dry-run --pairs "$folder/small.txt" "$folder/pairs")"
echo "pairs_plain_kib $kib"
say zero "$(measure "$program" --batch --dry-run --pairs /dev/zero "$folder/pairs")" status
rm -rf "$folder"
