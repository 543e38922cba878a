; The per-user setup program: makensis -DVERSION=x.y.z -DEXE=path/Zemvo.exe -DOUTFILE=path/ZemvoSetup.exe
; (installer/make-setup.sh gives the defines). No administrator rights: everything goes under the
; user's own profile and HKEY_CURRENT_USER, so there is no UAC prompt and self-update can replace
; the program in place.
;
; Command line: /S silent with the defaults (start with Windows on, Zemvo started at the end);
; the uninstaller takes /S (keeps the settings) and /RemoveSettings (removes %APPDATA%\Zemvo
; without asking).

!ifndef VERSION | EXE | OUTFILE
  !error "makensis -DVERSION=x.y.z -DEXE=Zemvo.exe -DOUTFILE=ZemvoSetup.exe"
!endif

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; No file times in the archive: the same inputs give the same setup program.
SetDateSave off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "Sections.nsh"

!define PRODUCT "Zemvo"
!define PUBLISHER "Zemvo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zemvo"
; The value the tray menu's «Запускать при старте Windows» writes: a quoted path, no arguments.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Zemvo"
!define WINDOW_CLASS "ZemvoHiddenWindow"
; How long a running Zemvo is given to end after WM_CLOSE (it writes its settings first).
!define CLOSE_WAIT_MS 20000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zemvo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${__FILEDIR__}/../app/zemvo.ico"
!define MUI_UNICON "${__FILEDIR__}/../app/zemvo.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(RunNow)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartZemvo

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback; the one matching the system's UI language is chosen.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString SecProgram ${LANG_ENGLISH} "Zemvo"
LangString SecProgram ${LANG_RUSSIAN} "Zemvo"
LangString SecAutostart ${LANG_ENGLISH} "Start with Windows"
LangString SecAutostart ${LANG_RUSSIAN} "Запускать при старте Windows"
LangString RunNow ${LANG_ENGLISH} "Start Zemvo"
LangString RunNow ${LANG_RUSSIAN} "Запустить Zemvo"
LangString StillRunning ${LANG_ENGLISH} "Zemvo is still running and did not close when asked.$\r$\nQuit it from its tray menu, then press Retry."
LangString StillRunning ${LANG_RUSSIAN} "Zemvo всё ещё работает и не закрылся по просьбе.$\r$\nЗакройте его через меню в трее и нажмите «Повтор»."
LangString KeepSettings ${LANG_ENGLISH} "Keep your Zemvo settings for a later installation?"
LangString KeepSettings ${LANG_RUSSIAN} "Сохранить настройки Zemvo для будущей установки?"

; Asks every running Zemvo to end (WM_CLOSE to its hidden window, as the tray menu's «Выход»
; does) and waits for its process to end. A copy that does not end is never killed: the user is
; told and may retry; a silent run gives up with exit code 2.
!macro DEFINE_CLOSE_ZEMVO un
Function ${un}CloseZemvo
  StrCpy $4 0
  next:
    FindWindow $0 "${WINDOW_CLASS}" ""
    StrCmp $0 0 done
    IntOp $4 $4 + 1
    IntCmp $4 8 0 0 stuck
    StrCpy $1 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    ; SYNCHRONIZE: enough to wait for the end.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
    StrCmp $2 0 noHandle
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
    StrCmp $3 0 next stuck
  noHandle:
    ; Without a handle: wait for the window to go.
    StrCpy $3 0
    waitWindow:
      IsWindow $0 0 next
      Sleep 100
      IntOp $3 $3 + 100
      IntCmp $3 ${CLOSE_WAIT_MS} stuck waitWindow stuck
  stuck:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
  retry:
    StrCpy $4 0
    Goto next
  done:
FunctionEnd
!macroend
!insertmacro DEFINE_CLOSE_ZEMVO ""
!insertmacro DEFINE_CLOSE_ZEMVO "un."

Function StartZemvo
  Exec '"$INSTDIR\Zemvo.exe"'
FunctionEnd

Section "$(SecProgram)" SecProgram
  SectionIn RO
  Call CloseZemvo
  SetOutPath "$INSTDIR"
  ; What an earlier self-update may have left beside the program.
  Delete "$INSTDIR\Zemvo.exe.old"
  Delete "$INSTDIR\Zemvo-*.tmp.exe"
  SetOverwrite on
  File "/oname=Zemvo.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\Zemvo.lnk" "$INSTDIR\Zemvo.exe" "" "$INSTDIR\Zemvo.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zemvo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SecAutostart)" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\Zemvo.exe"'
SectionEnd

Function .onInit
  ; Over an installed copy whose start with Windows was switched off, the default follows it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    ClearErrors
    ReadRegStr $1 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} ${Errors}
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    ; Unticked: no start with Windows, whatever an earlier copy had set.
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  ${If} ${Silent}
    Call StartZemvo
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseZemvo
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Zemvo.lnk"
  Delete "$INSTDIR\Zemvo.exe"
  Delete "$INSTDIR\Zemvo.exe.old"
  Delete "$INSTDIR\Zemvo-*.tmp.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveSettings" $1
  ${IfNot} ${Errors}
    RMDir /r "$APPDATA\Zemvo"
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION "$(KeepSettings)" IDYES keep
    RMDir /r "$APPDATA\Zemvo"
    keep:
  ${EndIf}
SectionEnd
