; The Vornimax setup program: VXMain.exe, VXMEx.dll, VXUnReg.exe, VXErase.exe
; and VXHelp.chm in one folder under Program Files, a Start-menu shortcut, an
; entry in the list of installed programs, and the Explorer command as a
; component. installer/CMakeLists.txt passes the version, the architecture
; (x64 or x86), the five files and the output file as VX_* defines.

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
; What the extension reads for every user who has no values of their own:
; where VXMain.exe is and the command's caption. Users' own settings and
; values are in their hives and never touched here.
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

; Whether the file cannot even be renamed: a program opened it without
; sharing its deletion. Explorer's loading of a DLL does not stop a rename.
!macro VX_NOTE_IF_HELD_OPEN name
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${name}"
        System::Call 'kernel32::CreateFileW(w "$INSTDIR\${name}", i 0x00010000, i 7, p 0, i 3, i 0, p 0) p .R8'
        ${If} $R8 == -1
            StrCpy $R9 "${name}"
        ${Else}
            System::Call 'kernel32::CloseHandle(p R8)'
        ${EndIf}
    ${EndIf}
!macroend

; Before anything is written or removed: the programs and the help must be
; free, or the user closes what holds them and retries, or cancels with the
; folder as it was. Silent runs cancel. VXMEx.dll only needs to be movable:
; Explorer keeps it loaded, so it is set aside instead (RemoveExtension).
!macro VX_FILE_IN_USE_FUNCTION prefix
Function ${prefix}EnsureNotInUse
  retry:
    StrCpy $R9 ""
    !insertmacro VX_NOTE_IF_IN_USE "VXMain.exe"
    !insertmacro VX_NOTE_IF_IN_USE "VXUnReg.exe"
    !insertmacro VX_NOTE_IF_IN_USE "VXErase.exe"
    !insertmacro VX_NOTE_IF_IN_USE "VXHelp.chm"
    !insertmacro VX_NOTE_IF_HELD_OPEN "VXMEx.dll"
    ${If} $R9 != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "$INSTDIR\$R9 is in use.$\r$\n$\r$\nClose ${PRODUCT} (or the program that holds the file) and press Retry, or press Cancel to leave ${PRODUCT} as it is." \
            /SD IDCANCEL IDRETRY retry
        Abort
    ${EndIf}
FunctionEnd
!macroend
!insertmacro VX_FILE_IN_USE_FUNCTION ""
!insertmacro VX_FILE_IN_USE_FUNCTION "un."

; Removes VXMEx.dll, whose registration is already gone. One that Explorer
; still has loaded cannot be deleted but can be renamed: it is set aside
; under a free name and deleted at the next restart, and the user is told
; (a silent run goes on). The restart's deletion only ever names the file
; set aside: a new copy may be written where the DLL was.
!macro VX_REMOVE_EXTENSION_FUNCTION prefix
Function ${prefix}RemoveExtension
    ${IfNot} ${FileExists} "$INSTDIR\VXMEx.dll"
        Return
    ${EndIf}
    ClearErrors
    Delete "$INSTDIR\VXMEx.dll"
    ${IfNot} ${Errors}
        Return
    ${EndIf}
    GetTempFileName $R6 "$INSTDIR"
    Delete "$R6"
    ClearErrors
    Rename "$INSTDIR\VXMEx.dll" "$R6"
    ${If} ${Errors}
        ; Opened since EnsureNotInUse by a program that does not share it.
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "$INSTDIR\VXMEx.dll is held by another program and could not be set aside, so it stays as it is." \
            /SD IDOK
        Return
    ${EndIf}
    Delete /REBOOTOK "$R6"
    MessageBox MB_OK|MB_ICONINFORMATION \
        "Explorer is still using the Explorer command of the previous copy (VXMEx.dll). It has been set aside and is deleted when Windows restarts." \
        /SD IDOK
FunctionEnd
!macroend
; The DLL's own registration for the current user alone (DllInstall with
; "user"), through the system's regsvr32 of the setup's architecture; $0 is
; its exit code, 0 when it succeeded.
!macro VX_USER_REGISTRATION switches
    nsExec::Exec '"$SYSDIR\regsvr32.exe" /s ${switches} "$INSTDIR\VXMEx.dll"'
    Pop $0
!macroend

!insertmacro VX_REMOVE_EXTENSION_FUNCTION ""
!insertmacro VX_REMOVE_EXTENSION_FUNCTION "un."

Section "Vornimax (required)" SecMain
    SectionIn RO
    Call EnsureNotInUse
    SetOutPath "$INSTDIR"
    ; The old copy's registration goes before its file, so that no
    ; registration ever names a file that is not there.
    ${If} ${FileExists} "$INSTDIR\VXMEx.dll"
    ${AndIf} ${FileExists} "$INSTDIR\VXUnReg.exe"
        nsExec::Exec '"$INSTDIR\VXUnReg.exe" "$INSTDIR\VXMEx.dll"'
        Pop $0
    ${EndIf}
    Call RemoveExtension
    File "/oname=VXMain.exe" "${VX_MAIN}"
    File "/oname=VXMEx.dll" "${VX_DLL}"
    File "/oname=VXUnReg.exe" "${VX_UNREG}"
    File "/oname=VXErase.exe" "${VX_ERASE}"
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

; The command for every user: the class registered for all users, and the
; two values the extension falls back on for users without their own. A
; user's own choice in Options stays theirs.
Section "Explorer command (right-click menu)" SecExplorer
    ReadRegStr $0 HKLM "${SHARED_KEY}" "MenuCap"
    ${If} $0 == ""
        StrCpy $0 "${DEFAULT_CAPTION}"
    ${EndIf}
    WriteRegStr HKLM "${SHARED_KEY}" "MainPath" "$INSTDIR\VXMain.exe"
    WriteRegStr HKLM "${SHARED_KEY}" "MenuCap" "$0"
    ClearErrors
    RegDLL "$INSTDIR\VXMEx.dll"
    ${If} ${Errors}
        ; Without the machine's registration the user's switch below would
        ; register the command for this administrator alone.
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "The Explorer command could not be registered for all users, so it is not there. Run the setup again to register it, or turn it on for yourself in ${PRODUCT}'s Options." \
            /SD IDOK
        Return
    ${EndIf}
    ; A registration of the class in this user's own hive, of another copy,
    ; would hide the one for all users from this user: the DLL's switch for
    ; the user takes it away now that the machine's serves.
    !insertmacro VX_USER_REGISTRATION "/n /i:user"
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "Your own Explorer command, of another copy of ${PRODUCT}, could not be replaced by the one for all users; turn it off in that copy's Options to see this one." \
            /SD IDOK
    ${EndIf}
SectionEnd

; Left out: no command for users without a choice of their own.
Section "-ExplorerOff"
    ${IfNot} ${SectionIsSelected} ${SecExplorer}
        UnRegDLL "$INSTDIR\VXMEx.dll"
        DeleteRegKey HKLM "${SHARED_KEY}"
        DeleteRegKey /ifempty HKLM "Software\Quillory"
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
    ; An upgrade keeps the choice of the setup before it: the Explorer
    ; command stays off when that one left it off.
    ClearErrors
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${IfNot} ${Errors}
        ReadRegStr $1 HKLM "${SHARED_KEY}" "MenuCap"
        ${If} $1 == ""
            !insertmacro UnselectSection ${SecExplorer}
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    !if "${VX_ARCH}" == "x64"
        SetRegView 64
    !endif
FunctionEnd

; The users' settings and values stay: a user who installs again finds the
; program as it was. The command this user turned on for themselves in
; Options goes with the one for all users (other users' own stay in their
; hives). Where a registration could not be removed, the copy stays as it
; is: the DLL, so that the command never names a missing file, and
; VXMain.exe, VXUnReg.exe, the uninstaller, the values the command reads,
; the shortcut and the entry in the installed programs, so that a second
; run can finish.
Section "Uninstall"
    Call un.EnsureNotInUse
    StrCpy $R5 0
    ${If} ${FileExists} "$INSTDIR\VXMEx.dll"
        !insertmacro VX_USER_REGISTRATION "/u /n /i:user"
        ${If} $0 != 0
            StrCpy $R5 1
            MessageBox MB_OK|MB_ICONEXCLAMATION \
                "The Explorer command you turned on for yourself in Options could not be removed, so it stays, and so does ${PRODUCT} in $INSTDIR with its uninstaller. Run the uninstaller again to remove them." \
                /SD IDOK
        ${EndIf}
        nsExec::Exec '"$INSTDIR\VXUnReg.exe" "$INSTDIR\VXMEx.dll"'
        Pop $0
        ${If} $0 != 0
            StrCpy $R5 1
            MessageBox MB_OK|MB_ICONEXCLAMATION \
                "The Explorer command could not be unregistered, so it stays, and so does ${PRODUCT} in $INSTDIR with its uninstaller. Run the uninstaller again as an administrator to remove them." \
                /SD IDOK
        ${EndIf}
        ${If} $R5 == 0
            Call un.RemoveExtension
        ${EndIf}
    ${EndIf}
    ${If} $R5 != 0
        SetErrorLevel 1
        Return
    ${EndIf}
    DeleteRegKey HKLM "${SHARED_KEY}"
    DeleteRegKey /ifempty HKLM "Software\Quillory"
    Delete "$INSTDIR\VXMain.exe"
    Delete "$INSTDIR\VXUnReg.exe"
    Delete "$INSTDIR\VXErase.exe"
    Delete "$INSTDIR\VXHelp.chm"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files of the user's own stay. A DLL set aside goes
    ; at the restart, and the folder after it.
    RMDir /REBOOTOK "$INSTDIR"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
