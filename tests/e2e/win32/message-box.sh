#!/usr/bin/env bash
# ZKselector.exe's message boxes for real, on one virtual display: a missing
# document, then a document path too long for the launcher, each open the box
# "提示"; the test finds its window, saves a screenshot of the display into
# the build tree, answers the box with Return and checks that ZKselector.exe
# then ends with exit status 1. The too-long path names a real document whose
# pricing program is installed, which must never start. Then the password
# dialog's unit test runs on the same display.
#
# The boxes run in a Wine prefix of its own (a copy of the build's, made once
# and kept): Wine's desktop process attaches to the display of the program
# that starts it and ends when that display goes away, which must not happen
# under programs of other tests that share the build's prefix.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
: "${ZK_SELECTOR_EXE:?}" "${ZK_STANDIN_EXE:?}" "${ZK_MAKE_DOCUMENT_EXE:?}" "${ZK_PLATFORM_TEST_EXE:?}"
: "${ZK_E2E_SCREENSHOTS:?}" "${ZK_E2E_WINEPREFIX:?}"

for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || abort "$tool is missing (packages xvfb, xdotool, imagemagick)"
done
make_scratch message-box

# A copy of ZKselector.exe in a folder of its own, with the stand-in pricing
# program at its default path for the product of the long path's document:
# should the launcher take that path, the stand-in starts and leaves a record.
installed="$SCRATCH/安装目录/ZKselector.exe"
mkdir -p "$(dirname "$installed")"
cp "$ZK_SELECTOR_EXE" "$installed"
product="TooLong-${SCRATCH##*-}"
install_standin "$SCRATCH/安装目录/$product/计价程序/zk2016.exe"
missing="$SCRATCH/找不到的 文档.zbj"
# One byte over the limit, in a folder of 30 Chinese characters (60 bytes).
too_long=$(gbk_long_path "$SCRATCH/$(printf '档%.0s' {1..30})" 256) ||
  abort "the scratch folder $SCRATCH is too long for a path of 256 bytes"
check_eq "the long path's length in GBK" 256 "$(gbk_length "$(winpath "$too_long")")"
make_document "$too_long" "$product"

source_prefix="${ZK_WINEPREFIX:-$ZK_E2E_WINEPREFIX}"
[[ -f "$source_prefix/system.reg" ]] || abort "no Wine prefix at $source_prefix (test wine_prefix)"
prefix="$source_prefix-display"
if [[ ! -f "$prefix/system.reg" ]]; then
  step "copying the Wine prefix to $prefix"
  rm -rf "$prefix"
  copy_prefix "$source_prefix" "$prefix" || abort "cannot copy the Wine prefix to $prefix"
fi
export ZK_WINEPREFIX="$prefix"

# Ends the prefix's programs (its desktop process holds the display) before
# the display goes.
end_wine() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null; }

start_xvfb
at_exit end_wine
mkdir -p "$ZK_E2E_SCREENSHOTS"

# show_box NAME WHAT DOCUMENT: ZKselector.exe on DOCUMENT (a Linux path) on
# the display; its box "提示" is found, saved as the screenshot NAME.png once
# drawn (two captures in a row alike, with more colours than an empty screen
# and an unpainted box have) and answered with Return, after which
# ZKselector.exe must end with exit status 1.
show_box() {
  local name="$1" what="$2" doc="$3" pid window colours signature previous="" deadline
  step "ZKselector.exe on $what, on display $display"
  ZK_WINE_DISPLAY="$display" wine_run "$installed" "$(winpath "$doc")" >"$SCRATCH/$name.out" 2>&1 &
  pid=$!
  window=$(x timeout 30 xdotool search --sync --onlyvisible --name '^提示$' 2>/dev/null | head -n1)
  [[ -n "$window" ]] || abort "$what: no window named 提示 appeared within 30 s"

  step "screenshot $name.png"
  deadline=$((SECONDS + 30))
  while true; do
    x import -window root "$SCRATCH/shot.png" 2>/dev/null || abort "import failed"
    read -r colours signature < <(identify -format '%k %#\n' "$SCRATCH/shot.png")
    if ((colours > 50)) && [[ "$signature" == "$previous" ]]; then break; fi
    previous="$signature"
    ((SECONDS < deadline)) || abort "$what: the box was not drawn steadily within 30 s"
    sleep 0.2
  done
  mv "$SCRATCH/shot.png" "$ZK_E2E_SCREENSHOTS/$name.png"
  echo "screenshot: $ZK_E2E_SCREENSHOTS/$name.png"

  step "answering the box"
  x xdotool key --window "$window" Return 2>/dev/null
  wait_for_exit "$pid" 30 "$what: ZKselector.exe did not end within 30 s of Return"
  check_eq "exit status after the box for $what" 1 "$?"
}

show_box message-box "a missing document" "$missing"
[[ ! -e "$missing" ]] || fail "the missing document was made"
show_box message-box-too-long "a document path of 256 bytes" "$too_long"

# The password dialog needs a display too: its unit test runs here, answered
# from its own thread, and must run rather than skip.
step "the password dialog on display $display"
ZK_WINE_DISPLAY="$display" wine_run "$ZK_PLATFORM_TEST_EXE" \
  --gtest_filter='Win32PasswordDialog.*' >"$SCRATCH/dialog.out" 2>&1
dialog_status=$?
cat "$SCRATCH/dialog.out"
check_eq "exit status of the password dialog test" 0 "$dialog_status"
grep -q '^\[  PASSED  \] 1 test' "$SCRATCH/dialog.out" || fail "the password dialog test did not pass"
! grep -q 'SKIPPED' "$SCRATCH/dialog.out" || fail "the password dialog test was skipped"
step "nothing started"
check_eq "records of a pricing program that should not have started" "" \
  "$(find "$SCRATCH" -name 'received*')"
step "done"
