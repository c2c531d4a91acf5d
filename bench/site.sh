#!/usr/bin/env bash
# A whole site in one run: a tree of 2,000 real Japanese pages (the link pages of bench/links.sh,
# in four folders, two of them nested), a thousand link renames, every page moved from CP932 into
# UTF-8, in one command:
#
#     wordmill --batch --recursive --code-page 932 --to utf-8 --pairs pairs.txt
#
# Each output is checked by decoding: it must read, as UTF-8, what the same run without --to wrote
# in CP932 (iconv's reading, the charset declarations aside, which the move renames), and the run
# without --to must write what one perl process makes of each page (the rows byte for byte).
#
#     bench/site.sh PROGRAM LINKS_FOLDER FOLDER [RUNS]
#
# LINKS_FOLDER: what bench/links.sh made (its pages, pairs.txt and convert.pl). FOLDER is made.
# Prints "key value" lines:
#   pages, bytes         the pages of the tree and their bytes
#   to_ms, to_ms_best    the median and the fastest of the runs with --to; NewFile moved aside
#                        (bench/aside.sh) and the disk synced before each
#   floor_ms             cp -r of the same tree into a fresh folder, the median
#   to_kib               the peak resident memory of the last run with --to
#   read_back            how many outputs read back as the run without --to wrote them
#   perl_same            how many outputs of the run without --to are perl's, byte for byte
set -euo pipefail
program=$1
links=$(cd "$2" && pwd)
folder=$3
runs=${4:-3}
. "$(dirname "$0")/aside.sh" "$folder-aside"
move_aside "$folder"
mkdir -p "$folder/tree"
tree=$(cd "$folder/tree" && pwd)
for sub in . a a/b c; do
    mkdir -p "$tree/$sub"
    cp "$links"/pages/*.* "$tree/$sub/"
done
pages=$(cd "$tree" && find . -path ./NewFile -prune -o -type f -print | wc -l)
echo "pages $pages"
echo "bytes $(cd "$tree" && find . -type f -print0 | xargs -0 cat | wc -c)"

run() { # extra options...
    (cd "$tree" && LC_ALL=C.UTF-8 "$program" --batch --recursive --code-page 932 \
        --pairs "$links/pairs.txt" "$@" >/dev/null 2>"$folder/stderr.txt")
}
# The run without --to, and perl's outputs of the same pages.
move_aside "$tree/NewFile"
run
mv "$tree/NewFile" "$folder/plain"
same=0
for sub in . a a/b c; do
    move_aside "$folder/perl" && mkdir "$folder/perl"
    (cd "$tree/$sub" && LC_ALL=C perl "$links/convert.pl" "$folder/perl" \
        $(find . -maxdepth 1 -type f -printf '%f\n'))
    for out in "$folder/perl"/*; do
        cmp -s "$out" "$folder/plain/$sub/$(basename "$out")" && same=$((same + 1))
    done
done
echo "perl_same $same"

ms_now() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
to_runs=()
floor_runs=()
for _ in $(seq "$runs"); do
    move_aside "$folder/floor" "$tree/NewFile" && sync
    start=$(ms_now)
    cp -r "$tree" "$folder/floor"
    floor_runs+=("$(($(ms_now) - start))")
    sync
    start=$(ms_now)
    run --to utf-8
    to_runs+=("$(($(ms_now) - start))")
done
echo "to_ms $(printf '%s\n' "${to_runs[@]}" | median)"
echo "to_ms_best $(printf '%s\n' "${to_runs[@]}" | sort -n | head -n 1)"
echo "floor_ms $(printf '%s\n' "${floor_runs[@]}" | median)"
move_aside "$tree/NewFile"
(cd "$tree" && LC_ALL=C.UTF-8 /usr/bin/time -f '%M' -o "$folder/time.txt" "$program" --batch \
    --recursive --code-page 932 --to utf-8 --pairs "$links/pairs.txt" >/dev/null 2>&1)
echo "to_kib $(tail -n 1 "$folder/time.txt")"

# The declarations name the code page of their own output: set aside in both.
declared() { sed -E "s/(charset=[\"']?|encoding=[\"'])(Shift_JIS|UTF-8)/\\1CHARSET/gI"; }
read_back=0
while IFS= read -r -d '' plain; do
    relative=${plain#"$folder/plain/"}
    cmp -s <(iconv -f CP932 -t UTF-8 "$plain" | declared) \
        <(declared <"$tree/NewFile/$relative") && read_back=$((read_back + 1))
done < <(find "$folder/plain" -type f -print0)
echo "read_back $read_back"
done_aside
