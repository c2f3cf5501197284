; The Windows installer: the agent (and the companion and the now-playing helper when the build made
; them) for all users in Program Files or for the current user alone in the user's programs folder,
; a Start-menu entry, an entry in Apps & features, and for all users a firewall rule that lets phones
; on private networks reach port 6969. Silent with /S; /AllUsers or /CurrentUser picks the scope.
; Built by the `installer` target: makensis -DVERSION=x.y.z -DBIN_DIR=<build>/bin -DOUT_FILE=<exe>
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh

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
!if /FileExists "${BIN_DIR}\quorbit_desktop.exe"
  !define START_PROGRAM "quorbit_desktop.exe"
!else
  !define START_PROGRAM "quorbit-agent.exe"
!endif

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Quorbit"
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\quorbit-agent.exe"
  !if /FileExists "${BIN_DIR}\quorbit_desktop.exe"
    File "${BIN_DIR}\quorbit_desktop.exe"
  !endif
  !if /FileExists "${BIN_DIR}\nowplaying_daemon.ps1"
    File "${BIN_DIR}\nowplaying_daemon.ps1"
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
  ${If} $MultiUser.InstallMode == "AllUsers"
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
  ${EndIf}
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$INSTDIR\quorbit-agent.exe"
  Delete "$INSTDIR\quorbit_desktop.exe"
  Delete "$INSTDIR\nowplaying_daemon.ps1"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  DeleteRegKey /ifempty SHCTX "Software\Quorbit"
SectionEnd
