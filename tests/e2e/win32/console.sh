#!/usr/bin/env bash
# The console side of the Windows programs under Wine. Started on a
# pseudo-terminal (script), a program gets a real console from Wine: the
# console password prompt's unit test runs there instead of skipping, and
# sfs.exe shows its progress bar and writes Chinese names through the
# console's wide calls, right under the Chinese and the English ANSI code page
# alike.
# The command lines below are expanded by the shell that script starts.
# shellcheck disable=SC2016
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
: "${ZK_SFS_EXE:?}" "${ZK_PLATFORM_TEST_EXE:?}"

command -v script >/dev/null || abort "script is missing (package bsdutils)"
make_scratch console
cd "$SCRATCH" || abort "no scratch folder"

# on_console FILE LINE: the shell command LINE on a pseudo-terminal; its
# status is returned, and what the terminal received goes to FILE as plain
# text: control sequences, blanks (the console draws some of them by moving
# the cursor) and Wine's own notes left out.
on_console() {
  local file="$1" line="$2" status
  SHELL=/bin/bash timeout 120 script -qec "$line" /dev/null </dev/null >"$file.raw" 2>&1
  status=$?
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[()][0-9A-Za-z]//g' "$file.raw" |
    tr -d '\r \t' | grep -v '^wine:' >"$file"
  return "$status"
}
# shows WHAT FILE TEXT: FILE (from on_console) holds TEXT, blanks left out.
shows() { grep -qF -- "${3// /}" "$2" || fail "$1: '$3' not shown on the console: $(cat "$2")"; }

export RUN="$ZK_WINE_RUN" SFS="$ZK_SFS_EXE" TESTS="$ZK_PLATFORM_TEST_EXE"

step "the console password prompt's unit test"
on_console prompt.txt '"$RUN" "$TESTS" --gtest_color=no --gtest_filter="Win32PasswordPrompt.*"'
check_eq "exit status of the console prompt test" 0 "$?"
shows "the console prompt test" prompt.txt "[  PASSED  ] 1 test."
! grep -q SKIPPED prompt.txt || fail "the console prompt test was skipped: $(cat prompt.txt)"

step "sfs.exe on a console: the progress bar of a large put, Chinese names"
printf '报价' >报价单.txt
head -c $((17 << 20)) /dev/urandom >大文件.bin
wine_run "$ZK_SFS_EXE" create 工程.sfs >/dev/null 2>&1 || abort "sfs.exe create failed"
on_console put.txt '"$RUN" "$SFS" put 工程.sfs 大文件.bin /大文件.bin'
check_eq "exit status of put on a console" 0 "$?"
shows "put on a console" put.txt "put [##############################] 100%"
wine_run "$ZK_SFS_EXE" put 工程.sfs 报价单.txt /目录/报价单.txt >/dev/null 2>&1 ||
  abort "sfs.exe put failed"
for locale in zh_CN.UTF-8 C.UTF-8; do
  on_console "ls-$locale.txt" "ZK_WINE_LOCALE=$locale \"\$RUN\" \"\$SFS\" ls -R 工程.sfs /"
  check_eq "exit status of ls on a console ($locale)" 0 "$?"
  shows "ls on a console ($locale)" "ls-$locale.txt" "/目录/报价单.txt"
  shows "ls on a console ($locale)" "ls-$locale.txt" "/大文件.bin"
done
step "done"
