; The Windows installer of the Quor Matroska Splitter, built by
; scripts/package.sh with NSIS's makensis (Debian's nsis package):
;   makensis -DVERSION=X.Y.Z -DDLL32=... -DDLL64=... -DEXE32=... -DEXE64=... -DOUTFILE=... quor-mkv-splitter.nsi
; On 32-bit Windows it installs and registers the 32-bit DLL (and the 32-bit
; quor-mkv.exe); on 64-bit Windows both DLLs and both quor-mkv.exe, each DLL
; registered by the regsvr32 of its own architecture.
; Choices: the merit (default normal), the Matroska file types (default on),
; WebM (default on). Silent, for administrators:
;   quor-mkv-splitter-X.Y.Z-setup.exe /S [/MERIT=do-not-use|unlikely|normal|preferred|0xHEX] [/TYPES=0|1] [/WEBM=0|1] [/D=DIR]
; The uninstaller (Windows' list of programs: "Quor Matroska Splitter")
; unregisters each DLL first (DllInstall's undo of the file types and WebM,
; then DllUnregisterServer), then removes every file and key it added.

Unicode true
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include nsDialogs.nsh

!define PRODUCT "Quor Matroska Splitter"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorMatroskaSplitter"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES\${PRODUCT}"
ShowInstDetails show
SetCompressor /SOLID lzma

Var Merit
Var FileTypes
Var WebM
Var MeritList
Var TypesBox
Var WebMBox

Page custom ChoicesPage ChoicesLeave
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  StrCpy $Merit "normal"
  StrCpy $FileTypes 1
  StrCpy $WebM 1
  ${If} ${RunningX64}
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/MERIT=" $R1
  ${IfNot} ${Errors}
    StrCpy $Merit $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/TYPES=" $R1
  ${IfNot} ${Errors}
    StrCpy $FileTypes $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/WEBM=" $R1
  ${IfNot} ${Errors}
    StrCpy $WebM $R1
  ${EndIf}
FunctionEnd

Function ChoicesPage
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateLabel} 0 0 100% 24u "Merit: how readily players that build their graph themselves (RenderFile) choose the splitter."
  Pop $R0
  ${NSD_CreateDropList} 0 26u 60% 80u ""
  Pop $MeritList
  ${NSD_CB_AddString} $MeritList "normal"
  ${NSD_CB_AddString} $MeritList "preferred"
  ${NSD_CB_AddString} $MeritList "unlikely"
  ${NSD_CB_AddString} $MeritList "do-not-use"
  ${NSD_CB_SelectString} $MeritList $Merit
  ${NSD_CreateCheckbox} 0 50u 100% 12u "Register the Matroska file types (.mkv, .mka, .mks, .mk3d and the EBML signature)"
  Pop $TypesBox
  ${If} $FileTypes == 1
    ${NSD_Check} $TypesBox
  ${EndIf}
  ${NSD_CreateCheckbox} 0 66u 100% 12u "Open WebM files too (.webm)"
  Pop $WebMBox
  ${If} $WebM == 1
    ${NSD_Check} $WebMBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ChoicesLeave
  ${NSD_GetText} $MeritList $Merit
  ${NSD_GetState} $TypesBox $R0
  ${If} $R0 == ${BST_CHECKED}
    StrCpy $FileTypes 1
  ${Else}
    StrCpy $FileTypes 0
  ${EndIf}
  ${NSD_GetState} $WebMBox $R0
  ${If} $R0 == ${BST_CHECKED}
    StrCpy $WebM 1
  ${Else}
    StrCpy $WebM 0
  ${EndIf}
FunctionEnd

; The DllInstall options of the choices, in $R9.
Function InstallOptions
  StrCpy $R9 "merit=$Merit"
  ${If} $FileTypes == 1
    StrCpy $R9 "$R9,types"
  ${EndIf}
  ${If} $WebM == 1
    StrCpy $R9 "$R9,webm"
  ${EndIf}
FunctionEnd

; regsvr32 /n /i:"$R9" DLL (the options of InstallOptions); a failure aborts the installation.
!macro Register Regsvr32 Dll
  ExecWait '"${Regsvr32}" /s /n /i:"$R9" "${Dll}"' $R0
  ${If} $R0 != 0
    MessageBox MB_ICONSTOP "Registering ${Dll} failed (regsvr32 exit code $R0; the options were $R9)." /SD IDOK
    Abort
  ${EndIf}
!macroend

Section "Install"
  Call InstallOptions
  SetOutPath "$INSTDIR\x86"
  File "/oname=quor-mkv-splitter.dll" "${DLL32}"
  File "/oname=quor-mkv.exe" "${EXE32}"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "/oname=quor-mkv-splitter.dll" "${DLL64}"
    File "/oname=quor-mkv.exe" "${EXE64}"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The entry in the list of programs comes first: an installation that
  ; fails to register can still be removed from there.
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The 32-bit DLL with the 32-bit regsvr32 (SysWOW64 on 64-bit Windows: this
  ; installer is a 32-bit program), the 64-bit one with System32's.
  !insertmacro Register "$SYSDIR\regsvr32.exe" "$INSTDIR\x86\quor-mkv-splitter.dll"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Register "$SYSDIR\regsvr32.exe" "$INSTDIR\x64\quor-mkv-splitter.dll"
    ${EnableX64FSRedirection}
  ${EndIf}
SectionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; DllInstall's undo of the file types and WebM, then DllUnregisterServer,
  ; each DLL by its own regsvr32, before its file goes.
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u /i:"types,webm" "$INSTDIR\x64\quor-mkv-splitter.dll"'
    ${EnableX64FSRedirection}
  ${EndIf}
  ExecWait '"$SYSDIR\regsvr32.exe" /s /u /i:"types,webm" "$INSTDIR\x86\quor-mkv-splitter.dll"'
  Delete "$INSTDIR\x64\quor-mkv-splitter.dll"
  Delete "$INSTDIR\x64\quor-mkv.exe"
  RMDir "$INSTDIR\x64"
  Delete "$INSTDIR\x86\quor-mkv-splitter.dll"
  Delete "$INSTDIR\x86\quor-mkv.exe"
  RMDir "$INSTDIR\x86"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
