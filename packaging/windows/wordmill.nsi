; The Windows installer, wordmill-setup.exe: made by scripts/windows with NSIS's makensis from the
; cross-built program. It installs wordmill.exe with its README and licence into Program Files,
; a Start-menu entry that opens the window after asking for the folder to work in, one that opens
; a command prompt with the usage (for --batch), and an uninstaller, which Add or Remove Programs
; lists.
;     makensis -DPROGRAM=wordmill.exe -DVERSION=1.0 -DTOP=source-folder -DOUTFILE=... wordmill.nsi
; A 64-bit installer for the 64-bit program, and one that Wine without its 32-bit part runs.
Target amd64-unicode
!define NAME "Wordmill"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Wordmill"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Wordmill"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=wordmill.exe" "${PROGRAM}"
    File "/oname=README.md" "${TOP}/README.md"
    File "/oname=LICENSE.txt" "${TOP}/LICENSE"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${NAME}"
    CreateShortCut "$SMPROGRAMS\${NAME}\Wordmill.lnk" "$INSTDIR\wordmill.exe" "--ask-folder"
    CreateShortCut "$SMPROGRAMS\${NAME}\Wordmill command prompt.lnk" "$SYSDIR\cmd.exe" \
        '/k cd /d "%USERPROFILE%" && "$INSTDIR\wordmill.exe" --help' "$INSTDIR\wordmill.exe"
    CreateShortCut "$SMPROGRAMS\${NAME}\Uninstall Wordmill.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Wordmill authors"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    ; Only what the installer put there: a folder the user filled stays.
    Delete "$INSTDIR\wordmill.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}\Wordmill.lnk"
    Delete "$SMPROGRAMS\${NAME}\Wordmill command prompt.lnk"
    Delete "$SMPROGRAMS\${NAME}\Uninstall Wordmill.lnk"
    RMDir "$SMPROGRAMS\${NAME}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
