#!/usr/bin/env bash
# A site that moves: a thousand renamed links (`old/page123.htm` -> `new/page123.html`) over real
# Japanese pages, by the real program (--batch, one process a run) against the floor of copying
# the same pages (cp into a fresh folder) and against one perl process doing the same conversion
# (the bench corpus's convert.pl: line breaks, the rows last first, one CR LF more). scripts/bench
# runs it and makes rows of what it prints; it runs on its own too:
#
#     bench/links.sh PROGRAM MAKE_CORPUS PAGES FOLDER [RUNS]
#
# PAGES: a folder of CP932 pages (scripts/bench's Debian pages). FOLDER is made: FOLDER/pages are
# those pages with every href made a link to one of old/page0.htm ... old/page999.htm in turn,
# FOLDER/pairs.txt and FOLDER/convert.pl the thousand rows. Each run moves the outputs of the
# one before aside (bench/aside.sh says where and why), outside the timed part, and syncs. Prints
# "key value" lines:
#   pages, bytes, links          the pages, their bytes, and the links the rows replace
#   floor_ms, batch_ms, perl_ms  the medians of the runs; *_best the fastest
#   plain_ms                     --batch with one row that meets nothing: what the run costs
#                                besides its rows, the same pages read and written
#   ratio                        the median of batch / floor, each run against the floor before it
#   perl_ratio                   the median of perl / batch, each against the batch run before it
#   perl_same                    1 where perl's outputs are the batch's, byte for byte
set -euo pipefail
program=$1
make_corpus=$2
source=$3
folder=$4
runs=${5:-9}
. "$(dirname "$0")/aside.sh" "$folder-aside"
move_aside "$folder"
mkdir -p "$folder/pages"
folder=$(cd "$folder" && pwd)

# Every href of the pages names one of the thousand old pages, in turn, so that most rows meet
# links on some page and the pages keep their own bytes besides.
for page in "$source"/*; do
    [ -f "$page" ] || continue
    LC_ALL=C perl -0777 -pe 's/href="[^"]*"/sprintf(q{href="old\/page%d.htm"}, $n++ % 1000)/ge' \
        "$page" >"$folder/pages/$(basename "$page")"
done
rows=()
for i in $(seq 0 999); do
    rows+=("old/page$i.htm" "new/page$i.html")
done
"$make_corpus" --rows "$folder" "${rows[@]}"
cat "$folder"/pages/* >/dev/null

ms_now() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
best() { sort -n | head -n 1; }
floor_runs=()
plain_runs=()
batch_runs=()
perl_runs=()
ratios=()
perl_ratios=()
pages=$(cd "$folder/pages" && pwd)
for _ in $(seq "$runs"); do
    move_aside "$pages/NewFile" "$folder/floor" && mkdir "$folder/floor" && sync
    start=$(ms_now)
    cp "$pages"/* "$folder/floor/"
    floor=$(($(ms_now) - start))
    sync
    start=$(ms_now)
    (cd "$pages" && LC_ALL=C.UTF-8 "$program" --batch --code-page 932 \
        --pair 'no/such/page.htm' x >/dev/null 2>&1)
    plain_runs+=("$(($(ms_now) - start))")
    move_aside "$pages/NewFile" && sync
    start=$(ms_now)
    (cd "$pages" && LC_ALL=C.UTF-8 "$program" --batch --code-page 932 \
        --pairs "$(cd "$folder" && pwd)/pairs.txt" >/dev/null 2>&1)
    batch=$(($(ms_now) - start))
    move_aside "$folder/perl" && mkdir "$folder/perl" && sync
    start=$(ms_now)
    (cd "$pages" && LC_ALL=C perl "$(cd "$folder" && pwd)/convert.pl" "$(cd "$folder" && pwd)/perl" \
        $(ls --ignore=NewFile))
    perl=$(($(ms_now) - start))
    floor_runs+=("$floor")
    batch_runs+=("$batch")
    perl_runs+=("$perl")
    ratios+=("$(awk -v b="$batch" -v f="$floor" 'BEGIN {printf "%.3f", b / (f > 0 ? f : 1)}')")
    perl_ratios+=("$(awk -v p="$perl" -v b="$batch" 'BEGIN {printf "%.3f", p / (b > 0 ? b : 1)}')")
done
echo "pages $(ls "$pages" | grep -vc '^NewFile$')"
echo "bytes $(cat "$pages"/*.* | wc -c)"
links=$(cd "$pages" && LC_ALL=C.UTF-8 "$program" --batch --dry-run --code-page 932 \
    --pairs "$(cd "$folder" && pwd)/pairs.txt" 2>/dev/null |
    awk -F'\t' '$1 == "total" {for (i = 2; i <= 1001; ++i) s += $i; print s}')
echo "links $links"
for kind in floor plain batch perl; do
    declare -n times=${kind}_runs
    echo "${kind}_ms $(printf '%s\n' "${times[@]}" | median)"
    echo "${kind}_ms_best $(printf '%s\n' "${times[@]}" | best)"
done
echo "ratio $(printf '%s\n' "${ratios[@]}" | median)"
echo "perl_ratio $(printf '%s\n' "${perl_ratios[@]}" | median)"
if diff -rq "$folder/perl" "$pages/NewFile" >/dev/null; then
    echo "perl_same 1"
else
    echo "perl_same 0"
fi
done_aside
