#!/usr/bin/env bash
# What --diff and --pairs cost on inputs that would grow without a bound: the real program, one
# process a run, its wall time and peak resident memory from /usr/bin/time (the medians of
# `runs` runs). scripts/bench runs it and makes rows of what it prints; it runs on its own too:
#
#     bench/bounds.sh PROGRAM FOLDER [RUNS [DENSE]]
#
# FOLDER is made and filled with the pages (about 60 MB, 400 MB while the large pages below are
# measured). DENSE is a folder that `wordmill_make_corpus --dense` made (pages/ and pairs.txt);
# without it the dense_ keys are left out. Prints "key value" lines:
#   changed_N_s, changed_N_kib   a page of N lines, each changed (`line k I` -> `line K I`),
#                                N = 10000, 20000, 40000, 80000
#   moved_N_s, moved_N_kib       a page of 2N lines `a I`, `b I`, the a's made b's: each new line
#                                is one the page already has, so none can be set aside
#   page_bytes, page_s, page_kib, page_plain_kib
#                                a page of 6 million short lines (about 50 MB), one changed:
#                                with --diff, and the same run without it
#   wide_bytes, wide_s, wide_kib, wide_plain_kib
#                                the same for 10 million lines (about 85 MB): past the diff's
#                                budget of lines, one hunk
#   pairs_bytes, pairs_s, pairs_kib, pairs_status, pairs_plain_kib, zero_s, zero_status
#                                --pairs on a 1.5 GB file (sparse), the same run with a pair file
#                                of one row, and --pairs /dev/zero
#   baseline_kib                 a run that does nothing: one page of one byte, no row matching
#   converted_N_s, converted_N_kib
#                                a real run (NewFile written) on one page of N MiB of short lines
#                                with a replacement on each, N = 64, 128: the converter's growth
#   pairfile_N_s, pairfile_N_kib a dry run with a pair file of five rows of N KiB texts in all,
#                                N = 256, 512: the pair file's growth
#   dense_pages, dense_largest, dense_s, dense_kib
#                                a real run (NewFile written) on six pages of 8 to 30 MiB, the
#                                dense pages put together, with their rows: pages converted
#                                ahead on two threads
#   nobreak_bytes, nobreak_s, nobreak_kib
#                                a real run on one page of 200 MiB without a line break,
#                                `x.htm` -> `y.html` on each 144 bytes of it
set -euo pipefail
program=$1
folder=$2
runs=${3:-3}
dense=${4:-}
rm -rf "$folder"
mkdir -p "$folder"

# The medians of the runs of a command: "seconds kib status". The seconds to the millisecond:
# /usr/bin/time's hundredths would make some of these runs take no time at all.
measure() {
    local i lines
    lines=$(for i in $(seq "$runs"); do
        local status=0 start end
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$folder/time.txt" "$@" >/dev/null 2>&1 || status=$?
        end=$(date +%s%N)
        echo "$(awk -v n=$((end - start)) 'BEGIN {printf "%.3f", n / 1e9}')" \
            "$(tail -n 1 "$folder/time.txt") $status"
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
# Past the diff's budget of lines (10 million a side): one hunk, no table of lines.
seq 1 10000000 | awk '{print (NR == 5000000 ? "l" $1 "x" : "l" $1)}' >"$folder/page/page.htm"
echo "wide_bytes $(stat -c %s "$folder/page/page.htm")"
say wide "$(measure "$program" --batch --dry-run --diff --pair x y "$folder/page")"
read -r _ kib _ <<<"$(measure "$program" --batch --dry-run --pair x y "$folder/page")"
echo "wide_plain_kib $kib"
rm -rf "$folder/page"

mkdir -p "$folder/pairs"
echo "line" >"$folder/pairs/page.htm"
truncate -s 1500000000 "$folder/big.txt"
printf 'line\tLINE\n' >"$folder/small.txt"
echo "pairs_bytes 1500000000"
say pairs "$(measure "$program" --batch --dry-run --pairs "$folder/big.txt" "$folder/pairs")" status
read -r _ kib _ <<<"$(measure "$program" --batch --dry-run --pairs "$folder/small.txt" "$folder/pairs")"
echo "pairs_plain_kib $kib"
say zero "$(measure "$program" --batch --dry-run --pairs /dev/zero "$folder/pairs")" status

mkdir -p "$folder/baseline"
echo x >"$folder/baseline/page.htm"
read -r _ kib _ <<<"$(measure "$program" --batch --pair never seen "$folder/baseline")"
echo "baseline_kib $kib"

# The converter: twice the page, at most twice the time and the memory. The outputs are removed
# before each run, so that each is a first run.
for n in 64 128; do
    mkdir -p "$folder/converted-$n"
    awk -v n="$n" 'BEGIN {line = "<p>a line of the page, with a word to replace</p>"
        for (i = 0; i < n * 1048576 / (length(line) + 1); i++) print line}' \
        >"$folder/converted-$n/page.htm"
    say "converted_$n" "$(measure sh -c 'rm -rf "$1/NewFile" && exec "$2" --batch --pair word WORD "$1"' \
        sh "$folder/converted-$n" "$program")"
    rm -rf "$folder/converted-$n"
done

# The pair file: twice its texts, at most twice the time and the memory of a dry run.
for n in 256 512; do
    awk -v n="$n" 'BEGIN {for (r = 0; r < 5; r++) {t = ""
        while (length(t) < n * 1024 / 10) t = t "abcdefghij"
        print t r "\t" r t}}' >"$folder/pairs-$n.txt"
    say "pairfile_$n" "$(measure "$program" --batch --dry-run --pairs "$folder/pairs-$n.txt" "$folder/pairs")"
done
# Large pages converted ahead: what two threads hold is held against the largest page. The dense
# pages are put together, byte for byte, into pages of 8 to 30 MiB.
if [ -n "$dense" ]; then
    mkdir -p "$folder/dense"
    cat "$dense"/pages/*.htm >"$folder/all.htm"
    cat "$folder/all.htm" "$folder/all.htm" >"$folder/twice.htm"
    for n in 8 12 16 20 25 30; do
        head -c $((n << 20)) "$folder/twice.htm" >"$folder/dense/d$n.htm"
    done
    rm "$folder/all.htm" "$folder/twice.htm"
    echo "dense_pages 6"
    echo "dense_largest $((30 << 20))"
    say dense "$(measure sh -c 'rm -rf "$1/NewFile" && exec "$2" --batch --code-page 932 --pairs "$3" "$1"' \
        sh "$folder/dense" "$program" "$dense/pairs.txt")"
    rm -rf "$folder/dense"
fi

# One line of 200 MiB: a link on each 144 bytes, no line break anywhere.
mkdir -p "$folder/nobreak"
awk 'BEGIN {u = ""; for (i = 0; i < 16; i++) u = u "abcdefgh"; u = u "<a href=\"x.htm\">"
    s = ""; for (i = 0; i < 1024; i++) s = s u
    for (i = 0; i < 200 * 1048576 / length(s); i++) printf "%s", s}' >"$folder/nobreak/page.htm"
echo "nobreak_bytes $(stat -c %s "$folder/nobreak/page.htm")"
say nobreak "$(measure sh -c 'rm -rf "$1/NewFile" && exec "$2" --batch --pair x.htm y.html "$1"' \
    sh "$folder/nobreak" "$program")"
rm -rf "$folder"
