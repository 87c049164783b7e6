; The Vornimax setup program: VXMain.exe, VXMEx.dll, VXUnReg.exe and
; VXHelp.chm in one folder under Program Files, a Start-menu shortcut, an
; entry in the list of installed programs, and the Explorer command as a
; component. installer/CMakeLists.txt passes the version, the architecture
; (x64 or x86), the four files and the output file as VX_* defines.

!if "${VX_ARCH}" == "x64"
    Target amd64-unicode
!else
    Target x86-unicode
!endif
SetCompressor /SOLID lzma
; "setup" in the name makes Windows ask for administrator rights, which the
; manifest asks for anyway.
!pragma warning disable 9000

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include x64.nsh

!define PRODUCT "Vornimax"
!define PUBLISHER "Quillory Software"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vornimax"
; The program's own settings, at the root of the user's hive.
!define SETTINGS_KEY "Quillory Software\Vornimax"
; What the extension reads: where VXMain.exe is and the command's caption.
!define SHARED_KEY "Software\Quillory\ShellMenuExt"
!define DEFAULT_CAPTION "&Delete by Vornimax"

Name "${PRODUCT}"
OutFile "${VX_OUTFILE}"
RequestExecutionLevel admin
!if "${VX_ARCH}" == "x64"
    InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
    InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
; An upgrade goes where the installed copy is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
BrandingText "${PRODUCT} ${VX_VERSION}"
ShowUninstDetails nevershow

VIProductVersion "${VX_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VX_VERSION} setup (${VX_ARCH})"
VIAddVersionKey /LANG=1033 "FileVersion" "${VX_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VX_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${VX_ICON}"
!define MUI_UNICON "${VX_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; No "run now" box: the program would run with the installer's
; administrator rights.
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Whether a file of the installed copy is in use: a running program or a
; loaded DLL cannot be opened for writing. Sets $R9 to the first such name.
!macro VX_NOTE_IF_IN_USE name
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${name}"
        ClearErrors
        FileOpen $R8 "$INSTDIR\${name}" a
        ${If} ${Errors}
            StrCpy $R9 "${name}"
        ${Else}
            FileClose $R8
        ${EndIf}
    ${EndIf}
!macroend

; Before anything is written or removed: every file of the copy must be
; free, or the user closes what holds it and retries, or cancels with the
; folder as it was. Silent runs cancel.
!macro VX_FILE_IN_USE_FUNCTION prefix
Function ${prefix}EnsureNotInUse
  retry:
    StrCpy $R9 ""
    !insertmacro VX_NOTE_IF_IN_USE "VXMain.exe"
    !insertmacro VX_NOTE_IF_IN_USE "VXMEx.dll"
    !insertmacro VX_NOTE_IF_IN_USE "VXUnReg.exe"
    !insertmacro VX_NOTE_IF_IN_USE "VXHelp.chm"
    ${If} $R9 != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "$INSTDIR\$R9 is in use.$\r$\n$\r$\nClose ${PRODUCT} (for VXMEx.dll: sign out, or restart Explorer) and press Retry, or press Cancel to leave ${PRODUCT} as it is." \
            /SD IDCANCEL IDRETRY retry
        Abort
    ${EndIf}
FunctionEnd
!macroend
!insertmacro VX_FILE_IN_USE_FUNCTION ""
!insertmacro VX_FILE_IN_USE_FUNCTION "un."

Section "Vornimax (required)" SecMain
    SectionIn RO
    Call EnsureNotInUse
    SetOutPath "$INSTDIR"
    File "/oname=VXMain.exe" "${VX_MAIN}"
    File "/oname=VXMEx.dll" "${VX_DLL}"
    File "/oname=VXUnReg.exe" "${VX_UNREG}"
    File "/oname=VXHelp.chm" "${VX_HELP}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\VXMain.exe" "" "$INSTDIR\VXMain.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VX_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\VXMain.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; What the Options switch does when it is turned on: the user's setting, the
; two values the extension reads, and the DLL's own registration, which
; needs the rights the installer has.
Section "Explorer command (right-click menu)" SecExplorer
    ClearErrors
    ReadRegStr $0 HKCU "${SETTINGS_KEY}\Explorer" "MenuCaption"
    ${If} ${Errors}
        StrCpy $0 "${DEFAULT_CAPTION}"
    ${EndIf}
    WriteRegStr HKCU "${SETTINGS_KEY}\Explorer" "Enable" "1"
    WriteRegStr HKCU "${SETTINGS_KEY}\Explorer" "MenuCaption" "$0"
    WriteRegStr HKCU "${SHARED_KEY}" "MainPath" "$INSTDIR\VXMain.exe"
    WriteRegStr HKCU "${SHARED_KEY}" "MenuCap" "$0"
    RegDLL "$INSTDIR\VXMEx.dll"
SectionEnd

; Left out: as the switch turned off. Only an existing choice is changed,
; so a fresh install without the command leaves no settings behind.
Section "-ExplorerOff"
    ${IfNot} ${SectionIsSelected} ${SecExplorer}
        ClearErrors
        ReadRegStr $0 HKCU "${SETTINGS_KEY}\Explorer" "Enable"
        ${IfNot} ${Errors}
            WriteRegStr HKCU "${SETTINGS_KEY}\Explorer" "Enable" "0"
        ${EndIf}
        UnRegDLL "$INSTDIR\VXMEx.dll"
    ${EndIf}
SectionEnd

Function .onInit
    !if "${VX_ARCH}" == "x64"
        ${IfNot} ${RunningX64}
            MessageBox MB_OK|MB_ICONSTOP "This is the 64-bit ${PRODUCT}; this Windows needs the 32-bit (x86) setup." /SD IDOK
            Abort
        ${EndIf}
        SetRegView 64
    !endif
    ; An upgrade keeps the user's choice: the Explorer command stays off
    ; when it was switched off in Options.
    ClearErrors
    ReadRegStr $0 HKCU "${SETTINGS_KEY}\Explorer" "Enable"
    ${IfNot} ${Errors}
        IntOp $0 $0 + 0
        ${If} $0 == 0
            !insertmacro UnselectSection ${SecExplorer}
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    !if "${VX_ARCH}" == "x64"
        SetRegView 64
    !endif
FunctionEnd

; The user's settings and the two shared values stay: a user who installs
; again finds the program as it was.
Section "Uninstall"
    Call un.EnsureNotInUse
    nsExec::Exec '"$INSTDIR\VXUnReg.exe" "$INSTDIR\VXMEx.dll"'
    Pop $0
    Delete "$INSTDIR\VXMain.exe"
    Delete "$INSTDIR\VXMEx.dll"
    Delete "$INSTDIR\VXUnReg.exe"
    Delete "$INSTDIR\VXHelp.chm"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"  ; only when empty: files of the user's own stay
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
