#!/usr/bin/env bash
# ZKselector.exe's message box for real, on a virtual display: a missing
# document opens the box "提示"; the test finds its window, saves a screenshot
# of the display into the build tree, answers the box with Return and checks
# that ZKselector.exe then ends with exit status 1. Then the password dialog's
# unit test runs on the same display.
#
# The box runs in a Wine prefix of its own (a copy of the build's, made once
# and kept): Wine's desktop process attaches to the display of the program
# that starts it and ends when that display goes away, which must not happen
# under programs of other tests that share the build's prefix.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
: "${ZK_SELECTOR_EXE:?}" "${ZK_PLATFORM_TEST_EXE:?}" "${ZK_E2E_SCREENSHOTS:?}" "${ZK_E2E_WINEPREFIX:?}"

for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || abort "$tool is missing (packages xvfb, xdotool, imagemagick)"
done
make_scratch message-box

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

step "ZKselector.exe on a missing document, on display $display"
doc="$SCRATCH/找不到的 文档.zbj"
at_exit end_wine
ZK_WINE_DISPLAY="$display" wine_run "$ZK_SELECTOR_EXE" "$(winpath "$doc")" \
  >"$SCRATCH/selector.out" 2>&1 &
selector_pid=$!

window=$(x timeout 30 xdotool search --sync --onlyvisible --name '^提示$' 2>/dev/null | head -n1)
[[ -n "$window" ]] || abort "no window named 提示 appeared within 30 s"

# The screenshot once the box is drawn: two captures in a row alike, with
# more colours than an empty screen and an unpainted box have.
step "screenshot"
mkdir -p "$ZK_E2E_SCREENSHOTS"
shot="$ZK_E2E_SCREENSHOTS/message-box.png"
previous=""
deadline=$((SECONDS + 30))
while true; do
  x import -window root "$SCRATCH/shot.png" 2>/dev/null || abort "import failed"
  read -r colours signature < <(identify -format '%k %#\n' "$SCRATCH/shot.png")
  if ((colours > 50)) && [[ "$signature" == "$previous" ]]; then break; fi
  previous="$signature"
  ((SECONDS < deadline)) || abort "the box was not drawn steadily within 30 s"
  sleep 0.2
done
mv "$SCRATCH/shot.png" "$shot"
echo "screenshot: $shot"

step "answering the box"
x xdotool key --window "$window" Return 2>/dev/null
wait_for_exit "$selector_pid" 30 "ZKselector.exe did not end within 30 s of Return"
check_eq "exit status after the box for a missing document" 1 "$?"
[[ ! -e "$doc" ]] || fail "the missing document was made"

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
step "done"
