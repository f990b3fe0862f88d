; The Windows installer of ZKselector (a makensis script; the build runs it,
; see cmake/WindowsInstaller.cmake). A 64-bit, per-machine setup program that
; installs ZKselector.exe and sfs.exe, registers ZKselector under "Open with"
; and as the ProgID ZKselector.Document, associates the document extensions
; the user lists (none unless asked), adds the folder to the system PATH on
; request, and writes an uninstaller that takes back exactly what was written.
; Installing over an earlier version upgrades it in place.
;
; What the install wrote is recorded under the uninstall key: the folder it
; added to PATH (PathEntry) and, for each extension it took over, a subkey
; Extensions\<ext> with the extension's earlier default value (Previous, only
; when there was one) and whether the extension's key was made by the
; install (CreatedKey). The pricing programs' own keys (selector_ZK.Document)
; are never written.
;
; Defines the build passes (makensis -D...):
;   ZK_VERSION       the version, e.g. 0.1.0
;   ZK_VERSION_QUAD  the same in four numbers, e.g. 0.1.0.0
;   ZK_SELECTOR_EXE  ZKselector.exe to install
;   ZK_SFS_EXE       sfs.exe to install
;   ZK_ICON          the project's icon
;   ZK_OUTDIR        where ZKselector-<version>-setup.exe is written
;
; Command line of the setup program: /S silent; /EXT=.a;.b the extensions to
; associate; /PATH adds the folder to the system PATH, /NOPATH leaves it out;
; /D=<folder> the install folder (last, unquoted). The uninstaller takes /S.

!macro ZK_REQUIRE_DEFINE NAME
  !ifndef ${NAME}
    !error "define ${NAME} on the makensis command line"
  !endif
!macroend
!insertmacro ZK_REQUIRE_DEFINE ZK_VERSION
!insertmacro ZK_REQUIRE_DEFINE ZK_VERSION_QUAD
!insertmacro ZK_REQUIRE_DEFINE ZK_SELECTOR_EXE
!insertmacro ZK_REQUIRE_DEFINE ZK_SFS_EXE
!insertmacro ZK_REQUIRE_DEFINE ZK_ICON
!insertmacro ZK_REQUIRE_DEFINE ZK_OUTDIR

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define ZK_NAME "ZKselector"
!define ZK_PUBLISHER "ZKselector project"
!define ZK_PROGID "ZKselector.Document"
!define ZK_CLASSES "Software\Classes"
!define ZK_APPLICATION_KEY "Software\Classes\Applications\ZKselector.exe"
!define ZK_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZKselector"
!define ZK_UNINSTALLER "uninstall.exe"
!define SHCNE_ASSOCCHANGED 0x08000000
!define SHCNF_IDLIST 0

Name "${ZK_NAME}"
OutFile "${ZK_OUTDIR}/ZKselector-${ZK_VERSION}-setup.exe"
InstallDir "$PROGRAMFILES64\${ZK_NAME}"
; An earlier install's folder, so that an upgrade lands on it (/D= still wins).
InstallDirRegKey HKLM "${ZK_UNINSTALL_KEY}" "InstallLocation"
BrandingText "${ZK_NAME} ${ZK_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${ZK_VERSION_QUAD}"
VIFileVersion "${ZK_VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${ZK_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${ZK_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${ZK_VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${ZK_NAME} ${ZK_VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${ZK_PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${ZK_PUBLISHER}"
VIAddVersionKey /LANG=0 "OriginalFilename" "ZKselector-${ZK_VERSION}-setup.exe"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "WinMessages.nsh"

; --- Pages ---------------------------------------------------------------

!define MUI_ICON "${ZK_ICON}"
!define MUI_UNICON "${ZK_ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(ZK_WelcomeText)"
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
Page custom OptionsPageShow OptionsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

!addincludedir "${__FILEDIR__}"
!include /CHARSET=UTF8 "installer-strings.nsh"

; --- State ---------------------------------------------------------------

Var Extensions      ; the extensions to associate, ".a;.b" (may be empty)
Var AddPath         ; "1" to have the install folder in the system PATH
Var OldInstDir      ; the folder of an earlier install, or empty
Var ExtensionsField
Var PathCheckbox
Var ListError       ; what NormalizeExtensions refused, or empty
Var InListResult

!include "installer-functions.nsh"

; --- Extension lists -----------------------------------------------------

; Extensions that belong to programs and system files: associating them with
; a document launcher would break the system.
!define ZK_REFUSED_EXTENSIONS ".exe;.com;.bat;.cmd;.lnk;.dll;.sys;.msi;.msp;.scr;.pif;.cpl;.reg;.vbs;.vbe;.js;.jse;.wsf;.wsh;.ps1;.hta;.inf;.url"

; Turns what the user typed (in ListRest) into the list of extensions to
; associate (into Extensions): items separated by ";", blanks around them and
; empty items dropped, a leading dot added where missing, duplicates dropped.
; An item that is no plain extension, or one that belongs to programs, leaves
; its reason in ListError and Extensions unchanged.
Var NormalizeOut
Function NormalizeExtensions
  StrCpy $ListError ""
  StrCpy $NormalizeOut ""
  ${Do}
    Call ListNext
    Call TrimListItem
    ${If} $ListItem != ""
      StrCpy $HelperA $ListItem 1
      ${If} $HelperA != "."
        StrCpy $ListItem ".$ListItem"
      ${EndIf}
      ; A dot and 1 to 16 of the characters extensions are made of: the
      ; length of the run of such characters after the dot is the rest's.
      StrLen $HelperA $ListItem
      IntOp $HelperA $HelperA - 1
      Push $R6
      Push $R7
      StrCpy $R6 $ListItem "" 1
      System::Call 'shlwapi::StrSpnW(w R6, w "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") i .R7'
      StrCpy $HelperB $R7
      Pop $R7
      Pop $R6
      ${If} $HelperA < 1
      ${OrIf} $HelperA > 16
      ${OrIf} $HelperB != $HelperA
        StrCpy $ListError "$(ZK_BadExtension)$ListItem"
        Return
      ${EndIf}
      StrCpy $HelperC $ListItem
      StrCpy $HelperD "${ZK_REFUSED_EXTENSIONS}"
      Call InList
      ${If} $InListResult == 1
        StrCpy $ListError "$(ZK_RefusedExtension)$ListItem"
        Return
      ${EndIf}
      StrCpy $HelperD $NormalizeOut
      Call InList
      ${If} $InListResult == 0
        ${If} $NormalizeOut == ""
          StrCpy $NormalizeOut $ListItem
        ${Else}
          StrCpy $NormalizeOut "$NormalizeOut;$ListItem"
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${LoopUntil} $ListDone == 1
  StrCpy $Extensions $NormalizeOut
FunctionEnd

; Trims blanks and tabs off both ends of ListItem.
Function TrimListItem
  ${Do}
    StrCpy $HelperA $ListItem 1
    ${If} $HelperA == " "
    ${OrIf} $HelperA == "$\t"
      StrCpy $ListItem $ListItem "" 1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  ${Do}
    StrCpy $HelperA $ListItem 1 -1
    ${If} $HelperA == " "
    ${OrIf} $HelperA == "$\t"
      StrCpy $ListItem $ListItem -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
FunctionEnd

; InListResult := "1" when the item HelperC is in the list HelperD (letter
; case ignored, as the registry ignores it), else "0". The caller's own walk
; (ListRest, ListItem, ListDone) is kept.
Function InList
  Push $ListRest
  Push $ListItem
  Push $ListDone
  StrCpy $InListResult 0
  ${If} $HelperD != ""
    StrCpy $ListRest $HelperD
    ${Do}
      Call ListNext
      ${If} $ListItem == $HelperC
        StrCpy $InListResult 1
      ${EndIf}
    ${LoopUntil} $ListDone == 1
  ${EndIf}
  Pop $ListDone
  Pop $ListItem
  Pop $ListRest
FunctionEnd

; The extensions an earlier install took over (its records), as a list.
Var RecordedExtensions
Function ReadRecordedExtensions
  StrCpy $RecordedExtensions ""
  StrCpy $HelperA 0
  ${Do}
    ClearErrors
    EnumRegKey $HelperB HKLM "${ZK_UNINSTALL_KEY}\Extensions" $HelperA
    ${If} ${Errors}
    ${OrIf} $HelperB == ""
      ${Break}
    ${EndIf}
    ${If} $RecordedExtensions == ""
      StrCpy $RecordedExtensions $HelperB
    ${Else}
      StrCpy $RecordedExtensions "$RecordedExtensions;$HelperB"
    ${EndIf}
    IntOp $HelperA $HelperA + 1
  ${Loop}
FunctionEnd

; Associates the extension in ListItem with the ProgID. Unless an earlier
; install did so already, first records what the extension had: its default
; value when it had one that is not ours, and whether its key is new.
Function TakeOverExtension
  DetailPrint "$(ZK_ExtensionAssociating)$ListItem"
  StrCpy $HelperD "${ZK_CLASSES}\$ListItem"
  ClearErrors
  ReadRegStr $HelperA HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem" "CreatedKey"
  ${If} ${Errors}
    ClearErrors
    EnumRegKey $HelperA HKLM $HelperD 0
    ${If} ${Errors}
      WriteRegStr HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem" "CreatedKey" 1
    ${Else}
      WriteRegStr HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem" "CreatedKey" 0
      ClearErrors
      ReadRegStr $HelperA HKLM $HelperD ""
      ${IfNot} ${Errors}
      ${AndIf} $HelperA != "${ZK_PROGID}"
        WriteRegStr HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem" "Previous" $HelperA
      ${EndIf}
    ${EndIf}
  ${EndIf}
  WriteRegStr HKLM $HelperD "" "${ZK_PROGID}"
  WriteRegNone HKLM "$HelperD\OpenWithProgids" "${ZK_PROGID}"
  WriteRegStr HKLM "${ZK_APPLICATION_KEY}\SupportedTypes" $ListItem ""
FunctionEnd

; Puts the install folder at the end of the system PATH and records it, unless
; it is there already (an earlier install's entry stays recorded, one the
; user made stays the user's). A PATH too long to edit safely is left alone.
Function AddToSystemPath
  StrCpy $PathDir $INSTDIR
  Call ReadSystemPath
  ${If} $PathReadable != 1
    DetailPrint "$(ZK_PathUnreadable)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(ZK_PathUnreadable)" /SD IDOK
    Return
  ${EndIf}
  Call PathWithout
  ${If} $PathFound == 1
    Return
  ${EndIf}
  Push $INSTDIR
  Push ";"
  Call StrContains
  Pop $HelperA
  ${If} $HelperA == 1
    DetailPrint "$(ZK_PathSemicolon)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(ZK_PathSemicolon)" /SD IDOK
    Return
  ${EndIf}
  StrLen $HelperA $PathValue
  StrLen $HelperB $INSTDIR
  IntOp $HelperA $HelperA + $HelperB
  ${If} $HelperA >= 999
    DetailPrint "$(ZK_PathUnreadable)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(ZK_PathUnreadable)" /SD IDOK
    Return
  ${EndIf}
  StrCpy $HelperA $PathValue 1 -1
  ${If} $PathValue == ""
  ${OrIf} $HelperA == ";"
    StrCpy $PathOut "$PathValue$INSTDIR"
  ${Else}
    StrCpy $PathOut "$PathValue;$INSTDIR"
  ${EndIf}
  DetailPrint "$(ZK_PathAdding)$INSTDIR"
  WriteRegExpandStr HKLM "${ZK_ENVIRONMENT_KEY}" "Path" $PathOut
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "PathEntry" $INSTDIR
  StrCpy $PathChanged 1
FunctionEnd

; Stack: text, character (top) -> "1" when the text holds the character.
Function StrContains
  Exch $1
  Exch
  Exch $0
  Push $2
  Push $3
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${If} $3 == ""
      StrCpy $0 0
      ${Break}
    ${ElseIf} $3 == $1
      StrCpy $0 1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Administrator rights, without which nothing of the machine's can be written.
!macro ZK_REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $HelperA
  ${If} $HelperA != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "$(ZK_NeedAdmin)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

; --- Installer -----------------------------------------------------------

Function .onInit
  SetShellVarContext all
  !insertmacro ZK_REQUIRE_ADMIN
  ; An upgrade starts from what the earlier install chose.
  ReadRegStr $OldInstDir HKLM "${ZK_UNINSTALL_KEY}" "InstallLocation"
  Call ReadRecordedExtensions
  StrCpy $Extensions $RecordedExtensions
  ReadRegStr $HelperA HKLM "${ZK_UNINSTALL_KEY}" "PathEntry"
  ${If} $HelperA != ""
    StrCpy $AddPath 1
  ${Else}
    StrCpy $AddPath 0
  ${EndIf}
  ; Then the command line.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/EXT=" $R1
  ${IfNot} ${Errors}
    StrCpy $ListRest $R1
    Call NormalizeExtensions
    ${If} $ListError != ""
      MessageBox MB_OK|MB_ICONSTOP "$ListError" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    StrCpy $AddPath 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOPATH" $R1
  ${IfNot} ${Errors}
    StrCpy $AddPath 0
  ${EndIf}
FunctionEnd

Function OptionsPageShow
  !insertmacro MUI_HEADER_TEXT "$(ZK_OptionsTitle)" "$(ZK_OptionsSubtitle)"
  nsDialogs::Create 1018
  Pop $HelperA
  ${If} $HelperA == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "$(ZK_ExtensionsLabel)"
  Pop $HelperA
  ${NSD_CreateText} 0 26u 100% 13u "$Extensions"
  Pop $ExtensionsField
  ${NSD_CreateLabel} 0 44u 100% 32u "$(ZK_ExtensionsNote)"
  Pop $HelperA
  ${NSD_CreateCheckbox} 0 84u 100% 12u "$(ZK_PathCheckbox)"
  Pop $PathCheckbox
  ${If} $AddPath == 1
    ${NSD_Check} $PathCheckbox
  ${EndIf}
  ${NSD_SetFocus} $ExtensionsField
  nsDialogs::Show
FunctionEnd

Function OptionsPageLeave
  ${NSD_GetText} $ExtensionsField $ListRest
  Call NormalizeExtensions
  ${If} $ListError != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$ListError"
    Abort
  ${EndIf}
  ${NSD_GetState} $PathCheckbox $HelperA
  ${If} $HelperA == ${BST_CHECKED}
    StrCpy $AddPath 1
  ${Else}
    StrCpy $AddPath 0
  ${EndIf}
FunctionEnd

Section "-Install"
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=ZKselector.exe" "${ZK_SELECTOR_EXE}"
  File "/oname=sfs.exe" "${ZK_SFS_EXE}"
  WriteUninstaller "$INSTDIR\${ZK_UNINSTALLER}"
  ; An upgrade into another folder: the earlier install's files go.
  ${If} $OldInstDir != ""
  ${AndIf} $OldInstDir != $INSTDIR
    Delete "$OldInstDir\ZKselector.exe"
    Delete "$OldInstDir\sfs.exe"
    Delete "$OldInstDir\${ZK_UNINSTALLER}"
    RMDir "$OldInstDir"
  ${EndIf}

  ; The ProgID of project documents, and ZKselector under "Open with" (its
  ; supported types are written with the extensions below).
  DeleteRegKey HKLM "${ZK_CLASSES}\${ZK_PROGID}"
  WriteRegStr HKLM "${ZK_CLASSES}\${ZK_PROGID}" "" "$(ZK_DocumentType)"
  WriteRegStr HKLM "${ZK_CLASSES}\${ZK_PROGID}\DefaultIcon" "" "$INSTDIR\ZKselector.exe,0"
  WriteRegStr HKLM "${ZK_CLASSES}\${ZK_PROGID}\shell" "" "open"
  WriteRegStr HKLM "${ZK_CLASSES}\${ZK_PROGID}\shell\open\command" "" '"$INSTDIR\ZKselector.exe" "%1"'
  DeleteRegKey HKLM "${ZK_APPLICATION_KEY}"
  WriteRegStr HKLM "${ZK_APPLICATION_KEY}" "FriendlyAppName" "${ZK_NAME}"
  WriteRegStr HKLM "${ZK_APPLICATION_KEY}\DefaultIcon" "" "$INSTDIR\ZKselector.exe,0"
  WriteRegStr HKLM "${ZK_APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\ZKselector.exe" "%1"'

  ; Extensions an earlier install took over and that are no longer listed
  ; get their earlier association back; the listed ones are taken over.
  Call ReadRecordedExtensions
  ${If} $RecordedExtensions != ""
    StrCpy $ListRest $RecordedExtensions
    ${Do}
      Call ListNext
      StrCpy $HelperC $ListItem
      StrCpy $HelperD $Extensions
      Call InList
      ${If} $InListResult == 0
        Push $ListRest
        Push $ListDone
        Call RestoreExtension
        Pop $ListDone
        Pop $ListRest
      ${EndIf}
    ${LoopUntil} $ListDone == 1
  ${EndIf}
  ${If} $Extensions != ""
    StrCpy $ListRest $Extensions
    ${Do}
      Call ListNext
      Push $ListRest
      Push $ListDone
      Call TakeOverExtension
      Pop $ListDone
      Pop $ListRest
    ${LoopUntil} $ListDone == 1
  ${EndIf}

  ; The system PATH: an entry of an earlier install goes when it is not
  ; wanted any more or names another folder.
  StrCpy $PathChanged 0
  ReadRegStr $PathDir HKLM "${ZK_UNINSTALL_KEY}" "PathEntry"
  ${If} $PathDir != ""
    ${If} $AddPath != 1
    ${OrIf} $PathDir != $INSTDIR
      Call RemoveFromSystemPath
      DeleteRegValue HKLM "${ZK_UNINSTALL_KEY}" "PathEntry"
    ${EndIf}
  ${EndIf}
  ${If} $AddPath == 1
    Call AddToSystemPath
  ${EndIf}

  ; The entry of the installed programs list.
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "DisplayName" "${ZK_NAME}"
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "DisplayVersion" "${ZK_VERSION}"
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "Publisher" "${ZK_PUBLISHER}"
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZKselector.exe,0"
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${ZK_UNINSTALLER}"'
  WriteRegStr HKLM "${ZK_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${ZK_UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${ZK_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${ZK_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $HelperA $HelperB $HelperC
  IntFmt $HelperA "0x%08X" $HelperA
  WriteRegDWORD HKLM "${ZK_UNINSTALL_KEY}" "EstimatedSize" $HelperA

  Call NotifyShell
SectionEnd

; --- Uninstaller ---------------------------------------------------------

Function un.onInit
  SetShellVarContext all
  !insertmacro ZK_REQUIRE_ADMIN
FunctionEnd

Section "Uninstall"
  ; Every extension taken over gets its earlier association back (each
  ; restore deletes its record; one that cannot be deleted ends the loop).
  StrCpy $HelperB ""
  ${Do}
    ClearErrors
    EnumRegKey $ListItem HKLM "${ZK_UNINSTALL_KEY}\Extensions" 0
    ${If} ${Errors}
    ${OrIf} $ListItem == ""
    ${OrIf} $ListItem == $HelperB
      ${Break}
    ${EndIf}
    Push $ListItem
    Call un.RestoreExtension
    Pop $HelperB
  ${Loop}

  DeleteRegKey HKLM "${ZK_CLASSES}\${ZK_PROGID}"
  DeleteRegKey HKLM "${ZK_APPLICATION_KEY}"

  StrCpy $PathChanged 0
  ReadRegStr $PathDir HKLM "${ZK_UNINSTALL_KEY}" "PathEntry"
  ${If} $PathDir != ""
    Call un.RemoveFromSystemPath
  ${EndIf}

  Delete "$INSTDIR\ZKselector.exe"
  Delete "$INSTDIR\sfs.exe"
  Delete "$INSTDIR\${ZK_UNINSTALLER}"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${ZK_UNINSTALL_KEY}"
  Call un.NotifyShell
SectionEnd
