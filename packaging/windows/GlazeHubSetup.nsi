; The Hub's own installer: GlazeHub.exe into Program Files, a Start-menu entry, an
; uninstaller, and the version value the Hub reads for itself. The Hub's self-update
; runs it silently ("/S") and quits only afterwards, so it must cope with a running Hub.
;
;   makensis -DHUB_EXE=/path/GlazeHub.exe [-DHUB_CLI_EXE=/path/GlazeHubCli.exe] -DVERSION=<the project's version> [-DICON=/path/icon.ico] [-DOUT_FILE=...] GlazeHubSetup.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef HUB_EXE
    !error "HUB_EXE must name the GlazeHub.exe to package"
!endif
!ifndef VERSION
    !error "VERSION must be the project's version (scripts/build-windows.sh passes CMake's)"
!endif
!ifndef OUT_FILE
    !define OUT_FILE GlazeHubSetup.exe
!endif

!define PRODUCT "Glaze Hub"
!define REGISTRY_NAME "VOCALGLAZE Hub"
; Under the upper-cased name: the Hub looks for an uninstall entry by that name.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VOCALGLAZE HUB"
!define STOP_CODE 2

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
!ifdef ICON
    Icon "${ICON}"
    UninstallIcon "${ICON}"
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Glaze"
VIAddVersionKey "LegalCopyright" "Copyright Glaze"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Glaze Hub"
    SetOutPath "$INSTDIR"

    ; Windows lets a program that is running be renamed but not overwritten, so the old
    ; one steps aside and goes once nothing holds it any more.
    Delete "$INSTDIR\GlazeHub.old.exe"
    IfFileExists "$INSTDIR\GlazeHub.exe" 0 +2
        Rename "$INSTDIR\GlazeHub.exe" "$INSTDIR\GlazeHub.old.exe"

    ; "try": a file that cannot be written must fail the install with an exit code, not
    ; wait for an answer to a question nobody sees in a silent run.
    SetOverwrite try
    ClearErrors
    File "/oname=GlazeHub.exe" "${HUB_EXE}"
    IfErrors 0 +3
        SetErrorLevel ${STOP_CODE}
        Abort
    Delete /REBOOTOK "$INSTDIR\GlazeHub.old.exe"

!ifdef HUB_CLI_EXE
    ; The command line for cmd, PowerShell and scripts, beside the window's program.
    ClearErrors
    File "/oname=GlazeHubCli.exe" "${HUB_CLI_EXE}"
    IfErrors 0 +3
        SetErrorLevel ${STOP_CODE}
        Abort
!endif

    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\GlazeHub.exe"

    WriteRegStr HKLM "Software\${REGISTRY_NAME}" "Version" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Glaze"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\GlazeHub.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\GlazeHub.exe"
    Delete "$INSTDIR\GlazeHubCli.exe"
    Delete "$INSTDIR\GlazeHub.old.exe"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"

    DeleteRegKey HKLM "Software\${REGISTRY_NAME}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
