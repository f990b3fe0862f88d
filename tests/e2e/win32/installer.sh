#!/usr/bin/env bash
# The installer end to end under Wine, silent, in a Wine prefix of its own
# where the extension .zkt already opens with another program:
#   install  /S /EXT=.zkt: the files, the ProgID, "Open with", the extension
#            (its earlier association recorded), the installed programs entry;
#   open     a document by its association, as a double click does: the
#            installed ZKselector.exe starts the registered stand-in pricing
#            program with the document;
#   remove   the quiet uninstall command: no file and no key of the install
#            left, the registry as before the install, .zkt opens with the
#            other program again;
#   upgrade  an older version into another folder with /PATH, then this one
#            over it (same folder, files replaced, choices kept), then again
#            with another extension and /NOPATH, then the uninstall;
#   refuse   /EXT= values that are no extension or belong to programs;
#   PATH     a system PATH too long to edit whole stays as it is.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=tests/e2e/win32/installer-common.sh
source "$(dirname "$0")/installer-common.sh"
: "${ZK_PREVIOUS_INSTALLER_EXE:?}" "${ZK_SELECTOR_EXE:?}" "${ZK_SFS_EXE:?}" "${ZK_STANDIN_EXE:?}"
: "${ZK_MAKE_DOCUMENT_EXE:?}"

make_scratch installer
S=$SCRATCH

version=$(basename "$ZK_INSTALLER_EXE")
version=${version#ZKselector-}
version=${version%-setup.exe}
previous_version=$(basename "$ZK_PREVIOUS_INSTALLER_EXE")
previous_version=${previous_version#ZKselector-}
previous_version=${previous_version%-setup.exe}

step "the setup program: 64-bit, asks for administrator rights, carries its version"
[[ "$(objdump -f "$ZK_INSTALLER_EXE")" == *"file format pei-x86-64"* ]] || fail "the setup program is not 64-bit"
[[ "$(strings "$ZK_INSTALLER_EXE")" == *'level="requireAdministrator"'* ]] ||
  fail "the setup program's manifest does not ask for administrator rights"
info=$(strings -el "$ZK_INSTALLER_EXE" |
  awk '$0 != "" && key ~ /^(ProductName|ProductVersion|FileVersion|CompanyName)$/ { print key "=" $0 } { key = $0 }' |
  sort)
check_eq "the setup program's version information" \
  "$(printf '%s\n' "CompanyName=ZKselector project" "FileVersion=$version" ProductName=ZKselector \
    "ProductVersion=$version")" "$info"

step "a fresh Wine prefix"
fresh_prefix

# What the machine had before: .zkt opens with another program, and a
# pricing program is registered for the test's product.
wine_run reg add 'HKCR\.zkt' /ve /d Other.Document /f >/dev/null 2>&1 || abort "reg add .zkt"
wine_run reg add 'HKCR\Other.Document\shell\open\command' /ve /d 'notepad.exe "%1"' /f \
  >/dev/null 2>&1 || abort "reg add Other.Document"
product="Installer-${S##*-}"
standin="$S/计价程序/zk_pricing_standin.exe"
mkdir -p "$(dirname "$standin")"
cp "$ZK_STANDIN_EXE" "$standin"
wine_run reg add "HKCR\\selector_ZK.Document\\$product" /ve /d "$(winpath "$standin")" /f \
  >/dev/null 2>&1 || abort "reg add selector_ZK.Document"
path_before=$(system_path)
snapshot "$S/before.reg"
touch "$S/before.mark"

# run_installer WHAT SETUP ARGS...: a silent install; its exit status checked.
run_installer() {
  local what="$1" setup="$2"
  shift 2
  wine_run "$setup" "$@" >"$S/setup.out" 2>&1
  check_eq "$what: the installer's exit status" 0 "$?"
}

# check_installed WHAT DIR VERSION EXTENSIONS...: DIR (Windows path) holds
# this build's programs and the uninstaller; the ProgID, "Open with" and the
# installed programs entry name DIR; exactly EXTENSIONS are associated.
check_installed() {
  local what="$1" dir="$2" version="$3"
  shift 3
  local unix="$DRIVE_C/${dir#C:\\}"
  unix=${unix//\\//}
  cmp -s "$ZK_SELECTOR_EXE" "$unix/ZKselector.exe" || fail "$what: ZKselector.exe is not this build's"
  cmp -s "$ZK_SFS_EXE" "$unix/sfs.exe" || fail "$what: sfs.exe is not this build's"
  [[ -f "$unix/uninstall.exe" ]] || fail "$what: no uninstall.exe"
  local open="REG_SZ \"$dir\\ZKselector.exe\" \"%1\""
  check_reg "$what: the ProgID's open verb" 'HKCR\ZKselector.Document\shell\open\command' "" "$open"
  check_reg "$what: the ProgID's icon" 'HKCR\ZKselector.Document\DefaultIcon' "" \
    "REG_SZ $dir\\ZKselector.exe,0"
  check_reg "$what: Open with, the name" 'HKCR\Applications\ZKselector.exe' FriendlyAppName \
    "REG_SZ ZKselector"
  check_reg "$what: Open with, the command" 'HKCR\Applications\ZKselector.exe\shell\open\command' "" \
    "$open"
  local ext
  for ext in "$@"; do
    check_reg "$what: $ext opens as a project document" "HKCR\\$ext" "" "REG_SZ ZKselector.Document"
    check_reg "$what: $ext lists the ProgID" "HKCR\\$ext\\OpenWithProgids" ZKselector.Document "REG_NONE "
    check_reg "$what: Open with supports $ext" 'HKCR\Applications\ZKselector.exe\SupportedTypes' \
      "$ext" "REG_SZ "
  done
  local types
  types=$(wine_run reg query 'HKCR\Applications\ZKselector.exe\SupportedTypes' 2>/dev/null |
    grep -c '    REG_')
  check_eq "$what: the number of supported types" "$#" "$types"
  check_reg "$what: programs list, name" "$UNINSTALL_KEY" DisplayName "REG_SZ ZKselector"
  check_reg "$what: programs list, version" "$UNINSTALL_KEY" DisplayVersion "REG_SZ $version"
  check_reg "$what: programs list, publisher" "$UNINSTALL_KEY" Publisher "REG_SZ ZKselector project"
  check_reg "$what: programs list, icon" "$UNINSTALL_KEY" DisplayIcon "REG_SZ $dir\\ZKselector.exe,0"
  check_reg "$what: programs list, folder" "$UNINSTALL_KEY" InstallLocation "REG_SZ $dir"
  check_reg "$what: programs list, uninstaller" "$UNINSTALL_KEY" UninstallString \
    "REG_SZ \"$dir\\uninstall.exe\""
  check_reg "$what: programs list, no modify" "$UNINSTALL_KEY" NoModify "REG_DWORD 0x1"
  check_reg "$what: programs list, no repair" "$UNINSTALL_KEY" NoRepair "REG_DWORD 0x1"
  local size kib
  size=$(reg_get "$UNINSTALL_KEY" EstimatedSize | sed 's/^REG_DWORD //')
  kib=$(du -kc "$unix"/*.exe | tail -n1 | cut -f1)
  if [[ ! "$size" =~ ^0x[0-9a-f]+$ ]] || (($((size)) < kib * 9 / 10 || $((size)) > kib * 11 / 10)); then
    fail "$what: programs list, size $size for $kib KiB"
  fi
}

# check_removed WHAT DIR: nothing of the install is left: its folder, any
# file written since the start, any key (the registry as before the install);
# .zkt opens with the other program again.
check_removed() {
  local what="$1" unix="$DRIVE_C/${2#C:\\}"
  unix=${unix//\\//}
  [[ ! -e "$unix" ]] || fail "$what: the folder $2 is still there"
  local left
  left=$(find "$DRIVE_C" -type f -newer "$S/before.mark" -print)
  check_eq "$what: files written by the install and left behind" "" "$left"
  check_snapshot "$what: the registry is as before the install" "$S/before.reg"
  check_reg "$what: .zkt opens with the other program again" 'HKCR\.zkt' "" "REG_SZ Other.Document"
}

default_dir='C:\Program Files\ZKselector'

step "install: /S /EXT=.zkt"
run_installer "install" "$ZK_INSTALLER_EXE" /S /EXT=.zkt
check_installed "install" "$default_dir" "$version" .zkt
check_reg "install: the earlier association is recorded" "$UNINSTALL_KEY\\Extensions\\.zkt" Previous \
  "REG_SZ Other.Document"
check_eq "install: the PATH without /PATH" "$path_before" "$(system_path)"
check_reg "install: the pricing program's key is left alone" "HKCR\\selector_ZK.Document\\$product" "" \
  "REG_SZ $(winpath "$standin")"
if reg_has 'HKCR\selector_ZK.Document\ZKselector.Document' || reg_has 'HKCR\selector_ZK.Document\shell'; then
  fail "install: keys written under selector_ZK.Document"
fi

step "open: documents by their association, as a double click does"
made="$S/made.zkt"
wine_run "$ZK_MAKE_DOCUMENT_EXE" "$(winpath "$made")" "$product" >/dev/null 2>&1 ||
  abort "zk_make_document.exe could not make a document"
for doc in "$S/docs/plan.zkt" "$S/项目 文件/工程 一.zkt"; do
  mkdir -p "$(dirname "$doc")"
  cp "$made" "$doc"
  wine_run start /unix "$doc" >/dev/null 2>&1 || fail "open: wine start $doc"
  record="$(dirname "$standin")/received"
  if wait_for_file "$record" 30; then
    mapfile -t lines <"$record"
    check_eq "open $doc: the pricing program's command line" \
      "$(winpath "$standin") \"$(winpath "$doc")\"" "${lines[2]-}"
    check_eq "open $doc: the pricing program's argument" "$(winpath "$doc")" "${lines[4]-}"
    rm -f "$record"
  else
    fail "open $doc: the pricing program did not start within 30 s"
  fi
done

step "remove: the quiet uninstall command"
uninstall
check_removed "remove" "$default_dir"

step "upgrade: $previous_version into another folder with /PATH, then $version over it"
other_dir='C:\Apps\ZK选择器'
run_installer "upgrade, $previous_version" "$ZK_PREVIOUS_INSTALLER_EXE" /S /EXT=.zkt /PATH "/D=$other_dir"
check_reg "upgrade, $previous_version: version" "$UNINSTALL_KEY" DisplayVersion "REG_SZ $previous_version"
check_eq "upgrade, $previous_version: the PATH" "$path_before;$other_dir" "$(system_path)"
other_unix="$DRIVE_C/Apps/ZK选择器"
printf 'not the program' >"$other_unix/sfs.exe"
run_installer "upgrade, $version" "$ZK_INSTALLER_EXE" /S
check_installed "upgrade, $version" "$other_dir" "$version" .zkt
check_eq "upgrade, $version: the PATH holds the folder once" "$path_before;$other_dir" "$(system_path)"
check_reg "upgrade, $version: the earlier association is still recorded" \
  "$UNINSTALL_KEY\\Extensions\\.zkt" Previous "REG_SZ Other.Document"
[[ ! -e "$DRIVE_C/Program Files/ZKselector" ]] || fail "upgrade: a second install in the default folder"

step "upgrade: again with another extension and /NOPATH"
run_installer "reinstall" "$ZK_INSTALLER_EXE" /S '/EXT=zkn;.ZKN' /NOPATH
check_installed "reinstall" "$other_dir" "$version" .zkn
check_reg "reinstall: .zkt opens with the other program again" 'HKCR\.zkt' "" "REG_SZ Other.Document"
reg_has 'HKCR\.zkt\OpenWithProgids' && fail "reinstall: .zkt still lists the ProgID"
check_eq "reinstall: the PATH without the folder" "$path_before" "$(system_path)"
uninstall
check_removed "upgrade, removed" "$other_dir"

step "refuse: /EXT= values that are no extension or belong to programs"
for ext in '.exe' 'zkt;.LNK' '.a.b' '.zk*' '.' '.abcdefghijklmnopq'; do
  wine_run "$ZK_INSTALLER_EXE" /S "/EXT=$ext" >"$S/setup.out" 2>&1
  check_eq "refuse /EXT=$ext: exit status" 2 "$?"
done
reg_has "$UNINSTALL_KEY" && fail "refuse: something was installed"
check_snapshot "refuse: the registry is untouched" "$S/before.reg"

step "a system PATH longer than setup can edit whole is left as it is"
long_path="$path_before$(printf ';C:\\Tools\\tool-%04d' $(seq 1 100))"
wine_run reg add "$ENVIRONMENT_KEY" /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1 ||
  abort "reg add of a long PATH"
check_eq "the long PATH as set" "$long_path" "$(system_path)"
run_installer "long PATH" "$ZK_INSTALLER_EXE" /S /PATH
check_eq "long PATH: unchanged" "$long_path" "$(system_path)"
reg_get "$UNINSTALL_KEY" PathEntry >/dev/null && fail "long PATH: an entry is recorded"
step "done"
