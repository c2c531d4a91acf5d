#!/usr/bin/env bash
# What the installation puts beside the program, installed from the build into a scratch prefix:
# the desktop entry (valid, claiming no MIME type, asking for a folder from the menu and taking
# one as a file manager's "Open with" hands it over), KDE's service menu for folders,
# the AppStream metainfo (valid with the entry and the icons), the icons in their sizes, the man
# page (an entry for every option --help names, and the sections a user looks for), and the bash
# completion (every option, and code page names the program takes).
#
# Usage: installed_files_test.sh CMAKE BUILD_FOLDER
# Exit 0 when all holds, 1 when anything does not.
set -uo pipefail

cmake=$1
build=$2

for tool in desktop-file-validate appstreamcli man file; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is not installed (scripts/setup installs it)"
        exit 1
    fi
done

source "$(dirname "$0")/scratch.sh" installed

failures=0
problem() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 || {
    echo "FAILED: cmake --install: $(cat "$work/install.log")"
    exit 1
}
prefix=$work/usr
wordmill=$prefix/bin/wordmill
share=$prefix/share

# --- The desktop entry
entry=$share/applications/wordmill.desktop
if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
    echo "ok: desktop-file-validate passes wordmill.desktop"
else
    problem "desktop-file-validate on wordmill.desktop: $out"
fi
exec_line=$(sed -n 's/^Exec=//p' "$entry")
# Claiming inode/directory would make Wordmill the program that opens folders where no file
# manager claims them; folders are offered through the service menu instead.
! grep -q '^MimeType=' "$entry" || problem "the desktop entry claims a MIME type: $(grep '^MimeType=' "$entry")"
[[ " $exec_line " == *" --ask-folder "* ]] || problem "the desktop entry does not ask for a folder: Exec=$exec_line"
menu=$share/kio/servicemenus/wordmill.desktop
grep -qx 'Type=Service' "$menu" && grep -qx 'MimeType=inode/directory;' "$menu" &&
    grep -qx 'Exec=wordmill -- %f' "$menu" ||
    problem "the service menu does not offer folders to wordmill: $(cat "$menu")"
# "Open with" on a folder: the launcher puts the folder's path for %f. Here a folder whose name
# begins with "-", holding more pages than a run takes, so that the program, working in it, says
# how many it leaves out.
folder="$work/-site"
mkdir -p "$folder"
for i in $(seq -w 1 502); do : >"$folder/page$i.htm"; done
read -r -a argv <<<"$exec_line"
for i in "${!argv[@]}"; do
    [ "${argv[i]}" = %f ] && argv[i]=$folder
done
[ "${argv[0]}" = wordmill ] || problem "the desktop entry starts ${argv[0]}, not wordmill"
argv[0]=$wordmill
(cd "$work" && exec env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "${argv[@]}") \
    >"$work/window.out" 2>"$work/window.err" &
program=$!
pids+=("$program")
said="wordmill: 2 more pages are left out: a run takes the first 500 in byte order of their names"
said_or_ended() { grep -qxF "$said" "$work/window.err" || ! kill -0 "$program" 2>/dev/null; }
within 300 said_or_ended
if grep -qxF "$said" "$work/window.err"; then
    echo "ok: started as \"$exec_line\" on a folder, the window works in that folder"
else
    problem "started as \"$exec_line\" on $folder, the window did not say \"$said\"; stderr: $(cat "$work/window.err")"
fi
stop "$program"

# --- The AppStream metainfo, alone and with the entry and icons it names
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
if out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then
    echo "ok: appstreamcli validate: $out"
else
    problem "appstreamcli validate $(basename "$metainfo"): $out"
fi
if out=$(appstreamcli validate-tree --no-net --pedantic "$work" 2>&1); then
    echo "ok: appstreamcli validate-tree: $out"
else
    problem "appstreamcli validate-tree: $out"
fi
grep -q '<launchable type="desktop-id">wordmill.desktop</launchable>' "$metainfo" ||
    problem "the metainfo does not name wordmill.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    problem "the metainfo does not name the licence"
grep -q '<image>.*/docs/window.png</image>' "$metainfo" || problem "the metainfo has no screenshot of the window"

# --- The icons
for size in 16 22 24 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x$size/apps/wordmill.png
    kind=$(file -b "$icon" 2>&1)
    [[ $kind == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || problem "$icon: $kind"
done
kind=$(file -b "$share/icons/hicolor/scalable/apps/wordmill.svg" 2>&1)
[[ $kind == "SVG Scalable Vector Graphics image"* ]] || problem "the scalable icon: $kind"
[ "$failures" -eq 0 ] && echo "ok: the icons, 16 to 256 pixels and scalable"

# --- The man page
page=$share/man/man1/wordmill.1.gz
MANWIDTH=100 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$work/man.err" | col -b >"$work/man.txt"
[ ! -s "$work/man.err" ] || problem "man reports on wordmill(1): $(cat "$work/man.err")"
# The options --help names, each with an entry of its own under OPTIONS.
options=$("$wordmill" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || problem "wordmill --help names no option"
# A section of the rendered page. Matched from a file rather than a pipe: grep -q leaves as soon
# as it matches, and under pipefail the writer cut short would count as a failure.
section() { awk -v name="$1" '/^[A-Z]/ {inside = ($0 == name)} inside' "$work/man.txt"; }
has() { # SECTION GREP-ARGS...: whether the section holds a match
    local name=$1
    shift
    section "$name" >"$work/section.txt"
    grep -q "$@" "$work/section.txt"
}
section OPTIONS >"$work/options.txt"
for option in $options; do
    grep -qE -- "^ {7}(-[a-z], )?$option([ ,=]|$)" "$work/options.txt" ||
        problem "wordmill(1) has no entry under OPTIONS for $option, which --help names"
done
for name in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES NOTES; do
    [ -n "$(section "$name")" ] || problem "wordmill(1) has no section $name"
done
for status in 0 1 2 3; do
    has "EXIT STATUS" -E "^ {7}$status " || problem "wordmill(1) does not explain exit status $status"
done
for variable in LC_ALL LC_CTYPE LANG NO_COLOR TERM; do
    has ENVIRONMENT -w "$variable" || problem "wordmill(1) does not name $variable under ENVIRONMENT"
done
has FILES NewFile || problem "wordmill(1) does not name NewFile under FILES"
for topic in "The locale" "Links" "NFS"; do
    has NOTES -x "   $topic" || problem "wordmill(1) has no note on $topic"
done
footer=$(tail -n 1 "$work/man.txt")
version=$("$wordmill" --version | head -n 1)
[[ $footer == "$version"[[:space:]]* ]] || problem "wordmill(1) is of \"$footer\", the program is $version"
[ "$failures" -eq 0 ] && echo "ok: wordmill(1) has an entry for each of $(echo $options)"

# --- The bash completion
completion=$share/bash-completion/completions/wordmill
# complete WORD...: what the completion offers for the last word, the words before it typed
# (bash cuts "--code-page=cp" into "--code-page", "=", "cp" by its COMP_WORDBREAKS).
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=(wordmill "$@"); COMP_CWORD=$#
             _wordmill; printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@"
}
cd "$work" || exit 1
mkdir -p "$work/docs-folder" "$work/data"
: >"$work/rows.txt"
offered=$(complete_words - | tr '\n' ' ')
for option in $options; do
    [[ " $offered" == *" $option "* ]] || problem "the completion does not offer $option for \"-\"; it offers: $offered"
done
check_completion() { # what, expected (one per line), words...
    local what=$1 want=$2
    shift 2
    local got
    got=$(complete_words "$@")
    if [ "$got" = "$want" ]; then
        echo "ok: completion: $what"
    else
        problem "completion: $what: offered [$(echo $got)], expected [$(echo $want)]"
    fi
}
check_completion "options beginning --d" "--diff
--dry-run" --d
check_completion "WHEN after --color=" "always
auto" --color = a
check_completion "files after --pairs" "rows.txt" --batch --pairs r
check_completion "auto after --code-page" "auto" --code-page au
check_completion "a code page after --code-page" "shift_jis
sjis" --code-page s
check_completion "a code page after --code-page=" "big5
big5-hkscs" --code-page = bi
check_completion "a code page after --to" "uhc
utf-8" --batch --to u
check_completion "a code page after --to=" "euc-cn
euc-jp
euc-kr
euc-tw" --to = euc-
check_completion "no auto after --to" "" --to au
check_completion "folders for FOLDER" "data
docs-folder" --batch d
check_completion "nothing for the texts of --pair" "" --batch --pair -
check_completion "nothing for the replacement of --pair" "" --batch --pair a d
check_completion "a folder after a whole --pair" "data
docs-folder" --batch --pair a b d
check_completion "only folders after --" "-site" -- -
check_completion "nothing for the GLOB of --pages" "" --batch --pages d
check_completion "nothing for the GLOB of --pages=" "" --pages = d
check_completion "a folder after --pages GLOB" "data
docs-folder" --recursive --pages '*.txt' d

# Each code page name it offers is one the program takes.
mkdir -p "$work/empty"
for name in $(complete_words --code-page ""); do
    (cd "$work/empty" && "$wordmill" --batch --dry-run --code-page "$name") >/dev/null 2>"$work/cp.err"
    status=$?
    [ "$status" -eq 0 ] || problem "the completion offers --code-page $name, which wordmill refuses ($status): $(cat "$work/cp.err")"
done
[ "$failures" -eq 0 ] && echo "ok: every code page name the completion offers is taken by wordmill"
for name in $(complete_words --to ""); do
    (cd "$work/empty" && "$wordmill" --batch --dry-run --to "$name") >/dev/null 2>"$work/cp.err"
    status=$?
    [ "$status" -eq 0 ] || problem "the completion offers --to $name, which wordmill refuses ($status): $(cat "$work/cp.err")"
done
[ "$failures" -eq 0 ] && echo "ok: every code page name the completion offers for --to is taken by wordmill"

if [ "$failures" -ne 0 ]; then
    echo "$failures problems"
    exit 1
fi
