; The Windows installer of Ferrovox, built on Linux by scripts/make-dist with Debian's makensis:
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder with the Windows files> -DFILES=<installed-files.nsh>
;            -DOUTFILE=<setup.exe> ferrovox.nsi
; FILES defines a macro per preset folder that deletes each file installed there by name, so the
; uninstaller leaves the presets a user saved beside them.
; The installer is a 32-bit program; the 64-bit hosts' folders are reached through $COMMONFILES64
; and $PROGRAMFILES64. Every format is a component of its own. What was installed, and where, is
; written to the registry, so the uninstaller removes exactly that.
; Silent: setup.exe /S [/D=<64-bit VST2 folder>] (the /D= argument last, without quotes).
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!define PRODUCT "Ferrovox"
!define VENDOR "quillstone"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${VENDOR} ${PRODUCT}"
!define STATE_KEY "Software\${VENDOR}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VSTPlugins"
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!include "${FILES}"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!insertmacro GetParent
!insertmacro un.GetParent

Var Vst32Dir
Var ProgramDir

!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "VST 2.4 plug-in folder (64-bit)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Ferrovox64.dll and its presets go into this folder. Choose the folder your 64-bit host scans for VST 2.4 plug-ins."
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST 2.4 plug-in folder (32-bit)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Ferrovox32.dll goes into this folder. Choose the folder your 32-bit host scans for VST 2.4 plug-ins."
!define MUI_DIRECTORYPAGE_VARIABLE $Vst32Dir
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Ferrovox's installer needs 64-bit Windows; on 32-bit Windows copy Ferrovox32.dll and the x86 CLAP module from the zip." /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext all
  SetRegView 64
  ; Installing over an installation would lose track of what the first one put where (another
  ; VST2 folder, the folders it created), so the uninstaller could no longer remove it all.
  ReadRegStr $0 HKLM "${STATE_KEY}" "ProgramDir"
  ${If} $0 != ""
    MessageBox MB_ICONSTOP "Ferrovox is installed already (in $0). Uninstall it first: Add/Remove Programs, or $\"$0\uninstall.exe$\" /S." /SD IDOK
    Abort
  ${EndIf}
  StrCpy $Vst32Dir "$PROGRAMFILES32\VSTPlugins"
  StrCpy $ProgramDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
FunctionEnd

; What one component put where, for the uninstaller: a flag per component and the folders.
!macro Installed NAME
  WriteRegDWORD HKLM "${STATE_KEY}" "${NAME}" 1
!macroend

; The outermost folder of a path that does not exist yet ("" when the path exists): what
; installing into the path creates, and what the uninstaller may remove again once empty.
Function OutermostNewFolder
  Exch $R0
  Push $R1
  StrCpy $R1 ""
  ${DoWhile} $R0 != ""
    ${If} ${FileExists} "$R0\*.*"
      ${Break}
    ${EndIf}
    StrCpy $R1 $R0
    ${GetParent} $R0 $R0
  ${Loop}
  StrCpy $R0 $R1
  Pop $R1
  Exch $R0
FunctionEnd

; Before installing into DIR: remembers under NAME the outermost folder the install creates.
!macro RememberNewFolders NAME DIR
  Push "${DIR}"
  Call OutermostNewFolder
  Pop $0
  WriteRegStr HKLM "${STATE_KEY}" "${NAME}" "$0"
!macroend

Section "-Program folder"
  SectionIn RO
  !insertmacro RememberNewFolders "ProgramCreated" "$ProgramDir"
  SetOutPath "$ProgramDir"
  File "${STAGE}\README.md"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$ProgramDir\uninstall.exe"
  WriteRegStr HKLM "${STATE_KEY}" "ProgramDir" "$ProgramDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$ProgramDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$ProgramDir\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$ProgramDir\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "VST3 (64-bit and 32-bit hosts)" SecVst3
  !insertmacro RememberNewFolders "Vst3Created" "$COMMONFILES64\VST3\Ferrovox.vst3"
  !insertmacro RememberNewFolders "Vst3PresetsCreated" "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT}"
  SetOutPath "$COMMONFILES64\VST3\Ferrovox.vst3"
  File /r "${STAGE}\VST3\Ferrovox.vst3\*.*"
  SetOutPath "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT}"
  File "${STAGE}\VST3 Presets\${VENDOR}\${PRODUCT}\*.vstpreset"
  SetOutPath "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT} Mono"
  File "${STAGE}\VST3 Presets\${VENDOR}\${PRODUCT} Mono\*.vstpreset"
  !insertmacro Installed "Vst3"
SectionEnd

Section "CLAP (64-bit hosts)" SecClap64
  !insertmacro RememberNewFolders "Clap64Created" "$COMMONFILES64\CLAP"
  SetOutPath "$COMMONFILES64\CLAP"
  File "${STAGE}\CLAP\x64\Ferrovox.clap"
  !insertmacro Installed "Clap64"
SectionEnd

Section "CLAP (32-bit hosts)" SecClap32
  !insertmacro RememberNewFolders "Clap32Created" "$COMMONFILES32\CLAP"
  SetOutPath "$COMMONFILES32\CLAP"
  File "${STAGE}\CLAP\x86\Ferrovox.clap"
  !insertmacro Installed "Clap32"
SectionEnd

Section "VST 2.4 (64-bit hosts)" SecVst64
  !insertmacro RememberNewFolders "Vst64Created" "$INSTDIR"
  SetOutPath "$INSTDIR"
  File "${STAGE}\VST2\Ferrovox64.dll"
  SetOutPath "$INSTDIR\Ferrovox Presets"
  File "${STAGE}\VST2\Ferrovox Presets\*.*"
  WriteRegStr HKLM "${STATE_KEY}" "Vst64Dir" "$INSTDIR"
  !insertmacro Installed "Vst64"
SectionEnd

Section "VST 2.4 (32-bit hosts)" SecVst32
  !insertmacro RememberNewFolders "Vst32Created" "$Vst32Dir"
  SetOutPath "$Vst32Dir"
  File "${STAGE}\VST2\Ferrovox32.dll"
  WriteRegStr HKLM "${STATE_KEY}" "Vst32Dir" "$Vst32Dir"
  !insertmacro Installed "Vst32"
SectionEnd

Section "Presets as plain states (CLAP hosts, the renderer)" SecStates
  SetOutPath "$ProgramDir\Presets"
  File "${STAGE}\Presets\*.state"
  !insertmacro Installed "States"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "Ferrovox.vst3 into Common Files\VST3, its presets into ProgramData\VST3 Presets."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecClap64} "Ferrovox.clap into Program Files\Common Files\CLAP."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecClap32} "Ferrovox.clap into Program Files (x86)\Common Files\CLAP."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst64} "Ferrovox64.dll, its .fxp programs and .fxb bank into the folder you choose."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst32} "Ferrovox32.dll into the 32-bit plug-in folder you choose."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecStates} "The presets as 88-byte states beside the uninstaller."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes a folder only when nothing is left in it (a host's or the user's files stay).
!macro RemoveIfEmpty DIR
  RMDir "${DIR}"
!macroend

; Removes DIR and its parents up to the folder remembered under NAME, each only when empty:
; exactly the folders the install created.
Function un.RemoveCreatedFolders
  Exch $R0 ; the outermost folder the install created
  Exch
  Exch $R1 ; the folder installed into
  Push $R2
  StrLen $R2 $R0
  StrCpy $R2 $R1 $R2
  ${If} $R0 != ""
  ${AndIf} $R2 == $R0 ; only within the folder the install created
    ${DoWhile} $R1 != ""
      RMDir "$R1"
      ${If} $R1 == $R0
        ${Break}
      ${EndIf}
      ${un.GetParent} $R1 $R1
    ${Loop}
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macro RemoveCreatedFolders NAME DIR
  Push "${DIR}"
  ReadRegStr $2 HKLM "${STATE_KEY}" "${NAME}"
  Push $2
  Call un.RemoveCreatedFolders
!macroend

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ReadRegStr $ProgramDir HKLM "${STATE_KEY}" "ProgramDir"
  ${If} $ProgramDir == ""
    StrCpy $ProgramDir "$INSTDIR"
  ${EndIf}

  ReadRegDWORD $0 HKLM "${STATE_KEY}" "Vst3"
  ${If} $0 == 1
    RMDir /r "$COMMONFILES64\VST3\Ferrovox.vst3"
    !insertmacro RemoveCreatedFolders "Vst3Created" "$COMMONFILES64\VST3\Ferrovox.vst3"
    !insertmacro DeleteVst3Presets "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT}"
    !insertmacro DeleteVst3MonoPresets "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT} Mono"
    !insertmacro RemoveIfEmpty "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT} Mono"
    !insertmacro RemoveCreatedFolders "Vst3PresetsCreated" "$APPDATA\VST3 Presets\${VENDOR}\${PRODUCT}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "Clap64"
  ${If} $0 == 1
    Delete "$COMMONFILES64\CLAP\Ferrovox.clap"
    !insertmacro RemoveCreatedFolders "Clap64Created" "$COMMONFILES64\CLAP"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "Clap32"
  ${If} $0 == 1
    Delete "$COMMONFILES32\CLAP\Ferrovox.clap"
    !insertmacro RemoveCreatedFolders "Clap32Created" "$COMMONFILES32\CLAP"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "Vst64"
  ReadRegStr $1 HKLM "${STATE_KEY}" "Vst64Dir"
  ${If} $0 == 1
  ${AndIf} $1 != ""
    Delete "$1\Ferrovox64.dll"
    !insertmacro DeleteVst2Presets "$1\Ferrovox Presets"
    !insertmacro RemoveIfEmpty "$1\Ferrovox Presets"
    !insertmacro RemoveCreatedFolders "Vst64Created" "$1"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "Vst32"
  ReadRegStr $1 HKLM "${STATE_KEY}" "Vst32Dir"
  ${If} $0 == 1
  ${AndIf} $1 != ""
    Delete "$1\Ferrovox32.dll"
    !insertmacro RemoveCreatedFolders "Vst32Created" "$1"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "States"
  ${If} $0 == 1
    !insertmacro DeleteStates "$ProgramDir\Presets"
    !insertmacro RemoveIfEmpty "$ProgramDir\Presets"
  ${EndIf}

  Delete "$ProgramDir\README.md"
  Delete "$ProgramDir\LICENSE.txt"
  Delete "$ProgramDir\uninstall.exe"
  !insertmacro RemoveCreatedFolders "ProgramCreated" "$ProgramDir"
  DeleteRegKey HKLM "${STATE_KEY}"
  DeleteRegKey /ifempty HKLM "Software\${VENDOR}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
