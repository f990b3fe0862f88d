#!/usr/bin/env bash
# ZKselector.exe end to end under Wine, without a display (a message box
# returns at once): project documents made with the Windows tools, registry
# keys made with Wine's reg, and the stand-in pricing program, which records
# how it was started. Each case has a product name of its own, so that keys
# and install folders of one case never serve another; the keys are deleted
# on exit.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
: "${ZK_SELECTOR_EXE:?}" "${ZK_STANDIN_EXE:?}" "${ZK_MAKE_DOCUMENT_EXE:?}" "${ZK_SFS_EXE:?}"

make_scratch selector
tag=${SCRATCH##*-}
S=$SCRATCH

KEYS=()
delete_keys() {
  local key
  for key in "${KEYS[@]}"; do wine_run reg delete "$key" /f >/dev/null 2>&1; done
}
at_exit delete_keys

# register PRODUCT WINDOWS_PATH: the default value of the product's key.
register() {
  local key="HKCR\\selector_ZK.Document\\$1"
  KEYS+=("$key")
  wine_run reg add "$key" /ve /d "$2" /f >/dev/null 2>&1 || abort "reg add $key failed"
}

# Documents for ASCII product names come from make_document (common.sh); the
# Chinese product's document is made with sfs.exe.

# run_selector EXE DOCUMENT_WINDOWS_PATH: runs it; its exit status in STATUS.
run_selector() {
  wine_run "$1" "$2" >"$S/selector.out" 2>&1
  STATUS=$?
}

# expect_started WHAT PROGRAM DOCUMENT_WINDOWS_PATH: the stand-in at the
# Linux path PROGRAM ran with the document path as its last argument, started
# by its path alone (the launcher's command line: the program path, a blank,
# the document path in quotes; an unquoted program path splits into words at
# its blanks), on a system of ANSI code page ACP (936 unless set). Its record
# is removed afterwards.
expect_started() {
  local what="$1" program="$2" doc="$3"
  local record
  record="$(dirname "$program")/received"
  if ! wait_for_file "$record" 30; then
    fail "$what: the program $program did not start within 30 s"
    return
  fi
  local lines
  mapfile -t lines <"$record"
  local exe words
  exe=$(winpath "$program")
  read -ra words <<<"$exe"
  check_eq "$what: the ANSI code page" "acp ${ACP:-936}" "${lines[0]-}"
  check_eq "$what: the program's own path" "$exe" "${lines[1]-}"
  check_eq "$what: the program's command line" "$exe \"$doc\"" "${lines[2]-}"
  check_eq "$what: the program's arguments" "$(printf '%s\n' "${words[@]}" "$doc")" \
    "$(printf '%s\n' "${lines[@]:3}")"
  rm -f "$record"
}

# A copy of ZKselector.exe in a folder of its own: the default install paths
# lie beside it.
installed="$S/安装目录/ZKselector.exe"
mkdir -p "$(dirname "$installed")"
cp "$ZK_SELECTOR_EXE" "$installed"
default_program() { printf '%s' "$S/安装目录/$1/计价程序/zk2016.exe"; }

# Cases that must start nothing come first; their install folders are
# checked for a record only at the end, after the other cases have run.
step "(d) a missing document"
missing="$S/文档/不存在 的文档.zbj"
run_selector "$installed" "$(winpath "$missing")"
check_eq "(d) exit status for a missing document" 1 "$STATUS"
[[ ! -e "$missing" ]] || fail "(d) the missing document was made"
# And nothing at all after the program's path.
wine_run "$installed" >"$S/selector.out" 2>&1
check_eq "(d) exit status without a document" 1 "$?"

step "(e) a document path of 256 bytes in GBK is too long, one of 255 opens"
product_e="Long-$tag"
install_standin "$(default_program "$product_e")"
make_document "$S/e.zbj" "$product_e"
folder="$S/$(printf '档%.0s' {1..30})" # 60 bytes in GBK
for length in 256 255; do
  doc_e[length]=$(gbk_long_path "$folder" "$length") ||
    abort "the scratch folder $S is too long for this test"
  mkdir -p "$folder"
  cp "$S/e.zbj" "${doc_e[length]}"
  check_eq "(e) the test's path length" "$length" "$(gbk_length "$(winpath "${doc_e[length]}")")"
done
run_selector "$installed" "$(winpath "${doc_e[256]}")"
check_eq "(e) exit status for a path of 256 bytes" 1 "$STATUS"
step "(g) a document path that GBK cannot hold is an error, never a lookalike"
doc_g="$S/笑脸😀.zbj"
cp "$S/e.zbj" "$doc_g"
run_selector "$installed" "$(winpath "$doc_g")"
check_eq "(g) exit status for a path GBK cannot hold" 2 "$STATUS"
step "(e) the path of 255 bytes"
run_selector "$installed" "$(winpath "${doc_e[255]}")"
check_eq "(e) exit status for a path of 255 bytes" 0 "$STATUS"
expect_started "(e) a path of 255 bytes" "$(default_program "$product_e")" \
  "$(winpath "${doc_e[255]}")"

step "(a) the registered program"
product_a="Registered-$tag"
program_a="$S/程序/zk_pricing_standin.exe"
install_standin "$program_a"
register "$product_a" "$(winpath "$program_a")"
doc_a="$S/docs/a.zbj"
make_document "$doc_a" "$product_a"
before=$(sha256sum <"$doc_a")
run_selector "$ZK_SELECTOR_EXE" "$(winpath "$doc_a")"
check_eq "(a) exit status" 0 "$STATUS"
expect_started "(a) registered program" "$program_a" "$(winpath "$doc_a")"
check_eq "(a) the document is never written" "$before" "$(sha256sum <"$doc_a")"

step "(f) a Chinese document path with blanks arrives whole"
doc_f="$S/项目 文件/工程 一.zbj"
mkdir -p "$(dirname "$doc_f")"
cp "$doc_a" "$doc_f"
run_selector "$ZK_SELECTOR_EXE" "$(winpath "$doc_f")"
check_eq "(f) exit status" 0 "$STATUS"
expect_started "(f) Chinese path with blanks" "$program_a" "$(winpath "$doc_f")"

step "(b) no key: the default path beside ZKselector.exe, for a Chinese product"
product_b="计价软件$tag"
install_standin "$(default_program "$product_b")"
doc_b="$S/docs/b.zbj"
printf '[FILEINFO]\r\nProductName=%s\r\n' "$product_b" | iconv -t GBK >"$S/PROFILE.INI"
(cd "$S" && wine_run "$ZK_SFS_EXE" create --builtin docs/b.zbj &&
  wine_run "$ZK_SFS_EXE" put docs/b.zbj PROFILE.INI /GC/PROFILE.INI) >/dev/null 2>&1 ||
  abort "sfs.exe could not make the document of a Chinese product"
run_selector "$installed" "$(winpath "$doc_b")"
check_eq "(b) exit status" 0 "$STATUS"
expect_started "(b) default path" "$(default_program "$product_b")" "$(winpath "$doc_b")"

step "(c) a registered file that does not exist: the default path"
product_c="Gone-$tag"
install_standin "$(default_program "$product_c")"
register "$product_c" "$(winpath "$S/gone/zk2016.exe")"
doc_c="$S/docs/c.zbj"
make_document "$doc_c" "$product_c"
run_selector "$installed" "$(winpath "$doc_c")"
check_eq "(c) exit status" 0 "$STATUS"
expect_started "(c) fallback to the default path" "$(default_program "$product_c")" \
  "$(winpath "$doc_c")"

step "(i) a registered path with a blank starts that program, never one at a prefix of it"
product_i="Blank-$tag"
program_i="$S/程序 目录/zk_pricing_standin.exe"
install_standin "$program_i"
# What a search over the prefixes of the unquoted path would start first; the
# final check finds its record if it ever runs.
install_standin "$S/程序.exe"
register "$product_i" "$(winpath "$program_i")"
make_document "$S/docs/i.zbj" "$product_i"
run_selector "$ZK_SELECTOR_EXE" "$(winpath "$S/docs/i.zbj")"
check_eq "(i) exit status" 0 "$STATUS"
expect_started "(i) program path with a blank" "$program_i" "$(winpath "$S/docs/i.zbj")"

step "(h) the Chinese cases on a Windows whose ANSI code page is 1252"
export ZK_WINE_LOCALE=C.UTF-8 ACP=1252
run_selector "$ZK_SELECTOR_EXE" "$(winpath "$doc_f")"
check_eq "(h) exit status, registered program" 0 "$STATUS"
expect_started "(h) Chinese path with blanks" "$program_a" "$(winpath "$doc_f")"
run_selector "$installed" "$(winpath "$doc_b")"
check_eq "(h) exit status, default path" 0 "$STATUS"
expect_started "(h) default path of a Chinese product" "$(default_program "$product_b")" \
  "$(winpath "$doc_b")"
unset ZK_WINE_LOCALE ACP

step "nothing started but what was expected"
leftover=$(find "$S" -name 'received*')
check_eq "records of programs that should not have started" "" "$leftover"
step "done"
