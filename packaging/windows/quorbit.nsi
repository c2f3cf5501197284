; The Windows installer: the agent (and the companion and the now-playing helper when the build made
; them) for all users in Program Files or for the current user alone in the user's programs folder,
; a Start-menu entry, an entry in Apps & features, and for all users a firewall rule that lets phones
; on private networks reach port 6969. Silent with /S; /AllUsers or /CurrentUser picks the scope.
; Built by the `installer` target: makensis -DVERSION=x.y.z -DBIN_DIR=<build>/installer-files -DOUT_FILE=<exe>
; [-DCOMPANION when the build made the companion, whose tray icon is then in BIN_DIR\data\assets]
; [-DAMD64_STUBS for a 64-bit installer, where makensis has those stubs (Debian's does)].
; The release installer is a 32-bit program (the x86 stubs every NSIS build has, the official
; Windows one included) that installs 64-bit programs: the 64-bit Program Files, registry view and
; system folder. The 64-bit one does the same; it is what Wine runs here.
!ifdef AMD64_STUBS
  Target amd64-unicode
!else
  Unicode true
!endif
!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!define APP_NAME "Quorbit"
!define PUBLISHER "Quorbit"
!define FIREWALL_RULE "Quorbit Agent"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorbit"
!define SETTINGS_KEY "Software\Quorbit\Installer"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP_NAME}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!include MultiUser.nsh

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The program the Start-menu entry opens: the companion when this build has one, else the agent.
!ifdef COMPANION
  !define START_PROGRAM "quorbit_desktop.exe"
!else
  !define START_PROGRAM "quorbit-agent.exe"
!endif

; Waits up to TRIES half-seconds until FILE can be opened for writing: a running program's file
; cannot, so this is also the wait for that program's end.
!macro WAIT_WRITABLE FILE TRIES
  StrCpy $R1 0
  ${DoWhile} $R1 < ${TRIES}
    ${IfNot} ${FileExists} "${FILE}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R2 "${FILE}" a
    ${IfNot} ${Errors}
      FileClose $R2
      ${Break}
    ${EndIf}
    Sleep 500
    IntOp $R1 $R1 + 1
  ${Loop}
!macroend

; The running companion and agent end before their files are replaced or removed. The companion is
; ended at once (it would report the agent's end); the agent is first asked to close (it ends its
; terminal sessions and their programs) and ended with its programs when it has not within 3 s.
!macro STOP_PROGRAMS
  ; $SYSDIR names the 64-bit system folder from here on (the sections' thread has its own setting).
  ${DisableX64FSRedirection}
  DetailPrint "Stopping the running Quorbit programs"
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM quorbit_desktop.exe'
  Pop $0
  nsExec::Exec '"$SYSDIR\taskkill.exe" /IM quorbit-agent.exe'
  Pop $0
  !insertmacro WAIT_WRITABLE "$INSTDIR\quorbit-agent.exe" 6
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /T /IM quorbit-agent.exe'
  Pop $0
  !insertmacro WAIT_WRITABLE "$INSTDIR\quorbit-agent.exe" 10
  !insertmacro WAIT_WRITABLE "$INSTDIR\quorbit_desktop.exe" 10
!macroend

; 64-bit programs only; the 64-bit registry view holds the settings MultiUser reads back.
!macro INIT_64BIT
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Quorbit needs a 64-bit Windows." /SD IDOK
    Quit
  ${EndIf}
  SetRegView 64
!macroend

Function .onInit
  !insertmacro INIT_64BIT
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro INIT_64BIT
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Quorbit"
  !insertmacro STOP_PROGRAMS
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\quorbit-agent.exe"
  File "${BIN_DIR}\nowplaying_daemon.ps1"
  !ifdef COMPANION
    File "${BIN_DIR}\quorbit_desktop.exe"
    ; The companion reads its tray icon from data\assets beside itself.
    SetOutPath "$INSTDIR\data\assets"
    File "${BIN_DIR}\data\assets\tray_icon.png"
    SetOutPath "$INSTDIR"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${START_PROGRAM}"

  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${START_PROGRAM}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  ; Only an administrator may open the firewall, and only an all-users installation asks to.
  ${If} $MultiUser.InstallMode == "AllUsers"
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=6969 profile=private program="$INSTDIR\quorbit-agent.exe"'
    Pop $0
    ${If} $0 != 0
      DetailPrint "The firewall rule could not be added (netsh: $0); phones may not reach this PC"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro STOP_PROGRAMS
  ; A program that could not be removed keeps the Apps & features entry, so the uninstallation
  ; can be run again.
  ClearErrors
  Delete "$INSTDIR\quorbit-agent.exe"
  Delete "$INSTDIR\quorbit_desktop.exe"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "Quorbit is still running and could not be removed. Close it and try again." /SD IDOK
    Abort "Quorbit is still running"
  ${EndIf}
  ${If} $MultiUser.InstallMode == "AllUsers"
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
  ${EndIf}
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$INSTDIR\nowplaying_daemon.ps1"
  Delete "$INSTDIR\data\assets\tray_icon.png"
  RMDir "$INSTDIR\data\assets"
  RMDir "$INSTDIR\data"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The companion's launch at login (its own setting, for the user who uninstalls).
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Quorbit"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  DeleteRegKey /ifempty SHCTX "Software\Quorbit"
SectionEnd
