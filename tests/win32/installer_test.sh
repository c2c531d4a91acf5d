#!/usr/bin/env bash
# The installer installs the program, its Start-menu entries and its uninstaller, the installed
# program runs, and the uninstaller takes away what was installed and nothing else: under Wine,
# silently (/S), in the prefix WINEPREFIX names.
#
#     tests/win32/installer_test.sh WORDMILL-SETUP.EXE
set -euo pipefail
setup=$1
drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Wordmill"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Wordmill"
failed=0
check() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failed=1
    fi
}

# A file of the user's in the program's folder outlives the uninstaller, and so does the folder.
rm -rf "$folder" "$menu"
wine "$setup" /S
wineserver --wait
check "installed" '[ -f "$folder/wordmill.exe" ] && [ -f "$folder/uninstall.exe" ] &&
    [ -f "$folder/README.md" ] && [ -f "$folder/LICENSE.txt" ]'
check "Start-menu entries" '[ -f "$menu/Wordmill.lnk" ] && [ -f "$menu/Wordmill command prompt.lnk" ] &&
    [ -f "$menu/Uninstall Wordmill.lnk" ]'
check "listed in Add or Remove Programs" 'wine reg query \
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Wordmill" /v DisplayName \
    2>/dev/null | grep -q Wordmill'
check "the installed program runs" 'wine "$folder/wordmill.exe" --version | grep -q "^wordmill "'
echo "mine" >"$folder/notes.txt"
# The uninstaller copies itself away and runs from there: _?= keeps it in place, so that it is
# done when it returns.
wine "$folder/uninstall.exe" /S "_?=C:\\Program Files\\Wordmill"
wineserver --wait
rm -f "$folder/uninstall.exe" # left by _?=, as NSIS documents
check "uninstalled" '[ ! -e "$folder/wordmill.exe" ] && [ ! -e "$menu" ]'
check "the user's file stays" '[ "$(cat "$folder/notes.txt")" = mine ]'
check "no longer listed" '! wine reg query \
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Wordmill" >/dev/null 2>&1'
rm -rf "$folder"
exit $failed
