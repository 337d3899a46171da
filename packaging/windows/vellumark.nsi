; The Windows installer, made by makensis (NSIS 3) from an installed tree:
;   makensis -DPRODUCT=<build>/packaging/windows/product.nsh -DSTAGE=<installed tree> \
;            -DOUTFILE=<setup.exe> packaging/windows/vellumark.nsi
; scripts/package-windows.sh does this; product.nsh (written by
; cmake/Windows.cmake) defines VERSION, VENDOR and ICON. The tree is the one `cmake --install`
; writes (bin\ with the programs, their libraries, Qt's plugins and texts).
;
; It installs for the user alone or for every user (as an administrator the
; installer asks; /AllUsers or /CurrentUser choose on the command line), adds
; a Start menu entry, offers the window program under "Open with" for EPUB
; books and comic archives (.cbz .cbr .cb7 .cbt), and registers its
; uninstaller. Silent: Vellumark-...-setup.exe /S [/CurrentUser] [/D=C:\Folder]
; (/D last, without quotes).

; A 64-bit installer (the program is one): it runs where the program runs,
; and under wine64 alone.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef PRODUCT | STAGE | OUTFILE
  !error "PRODUCT, STAGE and OUTFILE must be defined"
!endif
!include "${PRODUCT}"

!define APP "Vellumark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define SETTINGS_KEY "Software\${VENDOR}\${APP}"
!define PROGID "${APP}.Book"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallFolder"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${VENDOR} ${APP} ${VERSION}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${VENDOR}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\bin\vellumark.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

Var GivenDir

Function .onInit
  SetRegView 64
  ; MultiUser sets the default folder; a folder given with /D= wins.
  StrCpy $GivenDir $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $GivenDir != ""
    StrCpy $INSTDIR $GivenDir
  ${EndIf}
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

!macro Extension ext
  WriteRegStr SHCTX "Software\Classes\${ext}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\Applications\vellumark.exe\SupportedTypes" "${ext}" ""
!macroend
!macro UnExtension ext
  DeleteRegValue SHCTX "Software\Classes\${ext}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${ext}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${ext}"
!macroend

Section "Vellumark" SecMain
  SectionIn RO
  ; A previous version's files go first (an older one may have held others).
  RMDir /r "$INSTDIR\bin"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\bin\vellumark.exe" "" "$INSTDIR\bin\vellumark.exe" 0

  ; "Open with": the program, the kind of file it opens, the extensions.
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Book (EPUB or comic archive)"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\bin\vellumark.exe",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\bin\vellumark.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\Applications\vellumark.exe" "FriendlyAppName" "${APP}"
  WriteRegStr SHCTX "Software\Classes\Applications\vellumark.exe\shell\open\command" "" '"$INSTDIR\bin\vellumark.exe" "%1"'
  !insertmacro Extension ".epub"
  !insertmacro Extension ".cbz"
  !insertmacro Extension ".cbr"
  !insertmacro Extension ".cb7"
  !insertmacro Extension ".cbt"
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\App Paths\vellumark.exe" "" "$INSTDIR\bin\vellumark.exe"

  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallFolder" "$INSTDIR"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\bin\vellumark.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; SHCNE_ASSOCCHANGED: Explorer reads the associations again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  RMDir /r "$INSTDIR\bin"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"

  !insertmacro UnExtension ".epub"
  !insertmacro UnExtension ".cbz"
  !insertmacro UnExtension ".cbr"
  !insertmacro UnExtension ".cb7"
  !insertmacro UnExtension ".cbt"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "Software\Classes\Applications\vellumark.exe"
  DeleteRegKey SHCTX "Software\Microsoft\Windows\CurrentVersion\App Paths\vellumark.exe"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  DeleteRegKey /ifempty SHCTX "Software\${VENDOR}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
