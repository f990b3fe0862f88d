; Helpers of the ZKselector installer that the installer and the uninstaller
; both need (NSIS wants an "un." copy of every function the uninstaller
; calls, so each is defined by a macro inserted twice): walking a list
; separated by semicolons, editing the system PATH through its registry
; value, and giving a document extension back its association from before
; the install. They work on the global variables declared here rather than
; on the stack.

; The list walker: ListRest holds what is left, ListItem the item taken off.
Var ListRest
Var ListItem
Var ListDone        ; "1" once the last item was taken

; PATH editing: PathDir is the folder to look for, add or take out.
Var PathValue       ; the PATH as read from the registry
Var PathReadable    ; "1" when PATH was read whole and may be written back
Var PathChanged     ; "1" once PATH was written, so the change is broadcast
Var PathOut
Var PathFound
Var PathDir

; Scratch of the helpers.
Var HelperA
Var HelperB
Var HelperC
Var HelperD

!define ZK_ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

!macro ZK_SHARED_FUNCTIONS UN

; Takes the text up to the first ";" of ListRest into ListItem and leaves the
; rest after it in ListRest; ListDone becomes "1" with the last item (an empty
; list is one empty item, "a;" is "a" then an empty item).
Function ${UN}ListNext
  StrCpy $HelperA 0
  ${Do}
    StrCpy $HelperB $ListRest 1 $HelperA
    ${If} $HelperB == ";"
    ${OrIf} $HelperB == ""
      ${Break}
    ${EndIf}
    IntOp $HelperA $HelperA + 1
  ${Loop}
  StrCpy $ListItem $ListRest $HelperA
  ${If} $HelperB == ""
    StrCpy $ListDone 1
    StrCpy $ListRest ""
  ${Else}
    StrCpy $ListDone 0
    IntOp $HelperA $HelperA + 1
    StrCpy $ListRest $ListRest "" $HelperA
  ${EndIf}
FunctionEnd

; Reads the system PATH into PathValue. PathReadable is "1" only when the
; whole value was read: NSIS texts hold at most NSIS_MAX_STRLEN characters, and
; a longer PATH must never be written back cut short.
Function ${UN}ReadSystemPath
  StrCpy $PathReadable 0
  ClearErrors
  ReadRegStr $PathValue HKLM "${ZK_ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    ; Missing, or there but unreadable (too long, not a text): only a missing
    ; value may be made afresh.
    StrCpy $PathValue ""
    StrCpy $HelperA 0
    ${Do}
      ClearErrors
      EnumRegValue $HelperB HKLM "${ZK_ENVIRONMENT_KEY}" $HelperA
      ${If} ${Errors}
      ${OrIf} $HelperB == ""
        StrCpy $PathReadable 1
        ${Break}
      ${EndIf}
      ${If} $HelperB == "Path"
        ${Break}
      ${EndIf}
      IntOp $HelperA $HelperA + 1
    ${Loop}
  ${Else}
    StrLen $HelperA $PathValue
    ${If} $HelperA < 1000
      StrCpy $PathReadable 1
    ${EndIf}
  ${EndIf}
FunctionEnd

; PathValue without the entries naming PathDir (with or without a final
; backslash, in any letter case) into PathOut; PathFound "1" when there was
; one. Every other entry, empty ones included, stays as it was.
Function ${UN}PathWithout
  StrCpy $PathOut ""
  StrCpy $PathFound 0
  StrCpy $HelperC 1  ; the next kept entry is the first
  StrCpy $ListRest $PathValue
  ${Do}
    Call ${UN}ListNext
    ${If} $ListItem == $PathDir
    ${OrIf} $ListItem == "$PathDir\"
      StrCpy $PathFound 1
    ${ElseIf} $HelperC == 1
      StrCpy $PathOut $ListItem
      StrCpy $HelperC 0
    ${Else}
      StrCpy $PathOut "$PathOut;$ListItem"
    ${EndIf}
  ${LoopUntil} $ListDone == 1
FunctionEnd

; Takes PathDir out of the system PATH when it is there.
Function ${UN}RemoveFromSystemPath
  Call ${UN}ReadSystemPath
  ${If} $PathReadable != 1
    DetailPrint "$(ZK_PathUnreadable)"
    Return
  ${EndIf}
  Call ${UN}PathWithout
  ${If} $PathFound == 1
    DetailPrint "$(ZK_PathRemoving)$PathDir"
    WriteRegExpandStr HKLM "${ZK_ENVIRONMENT_KEY}" "Path" $PathOut
    StrCpy $PathChanged 1
  ${EndIf}
FunctionEnd

; Deletes the key HKLM\$HelperD when it holds neither a subkey nor a value.
Function ${UN}DeleteKeyIfEmpty
  ClearErrors
  EnumRegKey $HelperA HKLM $HelperD 0
  ${If} $HelperA != ""
    Return
  ${EndIf}
  ClearErrors
  EnumRegValue $HelperA HKLM $HelperD 0
  ${IfNot} ${Errors}
    Return  ; a value, perhaps the unnamed one
  ${EndIf}
  DeleteRegKey HKLM $HelperD
FunctionEnd

; Gives the extension in ListItem back what it had before the install (its
; record under the uninstall key says what): the earlier default value, or
; none; the OpenWithProgids entry goes, and the extension's key too when the
; install made it and it is empty now. A default the user changed since is
; left alone. The record is deleted.
Function ${UN}RestoreExtension
  DetailPrint "$(ZK_ExtensionRestoring)$ListItem"
  StrCpy $HelperD "${ZK_CLASSES}\$ListItem"
  DeleteRegValue HKLM "$HelperD\OpenWithProgids" "${ZK_PROGID}"
  StrCpy $HelperD "${ZK_CLASSES}\$ListItem\OpenWithProgids"
  Call ${UN}DeleteKeyIfEmpty
  StrCpy $HelperD "${ZK_CLASSES}\$ListItem"
  ReadRegStr $HelperC HKLM $HelperD ""
  ${If} $HelperC == "${ZK_PROGID}"
    ClearErrors
    ReadRegStr $HelperC HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem" "Previous"
    ${If} ${Errors}
      DeleteRegValue HKLM $HelperD ""
    ${Else}
      WriteRegStr HKLM $HelperD "" $HelperC
    ${EndIf}
  ${EndIf}
  ReadRegStr $HelperC HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem" "CreatedKey"
  ${If} $HelperC == 1
    Call ${UN}DeleteKeyIfEmpty
  ${EndIf}
  DeleteRegKey HKLM "${ZK_UNINSTALL_KEY}\Extensions\$ListItem"
FunctionEnd

; Tells running programs that associations (and, when PathChanged is "1", the
; environment) changed.
Function ${UN}NotifyShell
  ${If} $PathChanged == 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i ${SHCNF_IDLIST}, p 0, p 0)'
FunctionEnd

!macroend

!insertmacro ZK_SHARED_FUNCTIONS ""
!insertmacro ZK_SHARED_FUNCTIONS "un."
