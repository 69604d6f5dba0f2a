; A stand-in for the main plug-in's installer, for demos and the Windows tests: it puts a
; GLAZE.vst3 bundle (no plug-in inside, only a note) into the system VST3 folder and
; records the version where the Hub looks for it. Silent with "/S"; exits with 0.
;
;   makensis [-DVERSION=0.4.2] [-DOUT_FILE=...] GlazeDemoSetup.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
    !define VERSION 0.4.2
!endif
!ifndef OUT_FILE
    !define OUT_FILE GlazeDemoSetup.exe
!endif

!define PRODUCT "Glaze"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VOCALGLAZE"

Name "${PRODUCT} ${VERSION} (demo)"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Glaze"
VIAddVersionKey "LegalCopyright" "Copyright Glaze"
VIAddVersionKey "FileDescription" "${PRODUCT} demo setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page instfiles
UninstPage instfiles

Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Glaze"
    SetOutPath "$COMMONFILES64\VST3\GLAZE.vst3\Contents\Resources"
    FileOpen $0 "$OUTDIR\README.txt" w
    FileWrite $0 "Glaze ${VERSION} demo bundle: installed by GlazeDemoSetup.exe, holds no plug-in.$\r$\n"
    FileClose $0

    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "Software\VOCALGLAZE" "Version" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Glaze"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'

    SetErrorLevel 0
SectionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\GLAZE.vst3"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "Software\VOCALGLAZE"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
