#!/usr/bin/env bash
# The installer as a person sees it, on a virtual display: the setup program
# started without options in a Wine prefix of its own, each page waited for,
# saved as a screenshot in the build tree (e2e-screenshots/installer-*.png)
# and answered from the keyboard: welcome, folder, the options page (an
# extension typed in, the PATH box ticked), the install, the finish page.
# The result is checked (files, the association, PATH); then the
# uninstaller's pages the same way, and nothing of the install is left.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=tests/e2e/win32/installer-common.sh
source "$(dirname "$0")/installer-common.sh"
: "${ZK_E2E_SCREENSHOTS:?}" "${ZK_SELECTOR_EXE:?}"

for tool in Xvfb xdotool import identify compare; do
  command -v "$tool" >/dev/null || abort "$tool is missing (packages xvfb, xdotool, imagemagick)"
done
make_scratch installer-pages
S=$SCRATCH

start_xvfb

# The prefix after the display: its programs end before the display goes.
step "a fresh Wine prefix"
fresh_prefix
path_before=$(system_path)
snapshot "$S/before.reg"
mkdir -p "$ZK_E2E_SCREENSHOTS"
rm -f "$ZK_E2E_SCREENSHOTS"/installer-*.png

# differing A B: the number of pixels that differ between two screenshots.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# steady_shot FILE [PREVIOUS]: waits until the display shows something other
# than the screenshot PREVIOUS (more than a text caret apart), drawn steadily
# (three captures in a row alike but for a blinking caret, with more colours
# than an empty screen has), and saves the last capture as FILE. False after
# 30 s.
steady_shot() {
  local file="$1" previous="${2:-}" colours same=0 deadline=$((SECONDS + 30))
  rm -f "$S/last.png"
  while ((SECONDS < deadline)); do
    x import -window root "$S/shot.png" 2>/dev/null || return 1
    colours=$(identify -format '%k' "$S/shot.png")
    if ((colours > 50)) && [[ -f "$S/last.png" ]] && (($(differing "$S/shot.png" "$S/last.png") < 100)) &&
      { [[ -z "$previous" ]] || (($(differing "$S/shot.png" "$previous") >= 100)); }; then
      if ((++same >= 2)); then
        mv "$S/shot.png" "$file"
        return 0
      fi
    else
      same=0
    fi
    mv "$S/shot.png" "$S/last.png"
    sleep 0.3
  done
  return 1
}

# page NAME [KEYS...]: the next page, steady, saved as the screenshot
# installer-NAME.png once the keys (xdotool key names; "type:TEXT" types
# TEXT) were given; then Return (the default button: Next, Install, Finish).
shot=""
number=0
page() {
  local name="$1" key file
  shift
  number=$((number + 1))
  file="$ZK_E2E_SCREENSHOTS/installer-$number-$name.png"
  steady_shot "$S/page.png" "$shot" || abort "page $name: not shown steadily within 30 s"
  for key in "$@"; do
    if [[ "$key" == type:* ]]; then
      x xdotool type --window "$window" --delay 50 "${key#type:}" 2>/dev/null
    else
      x xdotool key --window "$window" "$key" 2>/dev/null
    fi
  done
  if (($#)); then
    steady_shot "$file" "$S/page.png" || abort "page $name: no change after the keys $*"
  else
    mv "$S/page.png" "$file"
  fi
  shot=$file
  echo "screenshot: $file"
  # Return once more when the page stays (a button enabled late), or is gone.
  local _
  for _ in 1 2 3; do
    x xdotool key --window "$window" Return 2>/dev/null
    changed_within 5 "$file" && break
  done
}

# changed_within SECONDS SHOT: true once the display differs from SHOT (or
# the window is gone).
changed_within() {
  local deadline=$((SECONDS + $1))
  while ((SECONDS < deadline)); do
    x import -window root "$S/check.png" 2>/dev/null || return 0
    (($(differing "$S/check.png" "$2") >= 100)) && return 0
    sleep 0.3
  done
  return 1
}

installed() { reg_get "$UNINSTALL_KEY" EstimatedSize >/dev/null; }
not_installed() { ! reg_has "$UNINSTALL_KEY"; }

# find_window PATTERN: the visible window whose name matches, in window.
find_window() {
  window=$(x timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1)
  [[ -n "$window" ]] || abort "no window named $1 appeared within 30 s"
}

step "the setup program on display $display"
ZK_WINE_DISPLAY="$display" wine_run "$ZK_INSTALLER_EXE" >"$S/setup.out" 2>&1 &
setup_pid=$!
find_window '^ZKselector'
page welcome
page folder
page options type:.zkx Tab space
# The install runs; its page is steady once the entry of the installed
# programs is complete (its size is written last).
wait_until "the install did not finish within 60 s" 60 installed
page install
page finish
wait_for_exit "$setup_pid" 30 "the setup program did not end within 30 s of Finish"
check_eq "the setup program's exit status" 0 "$?"

dir='C:\Program Files\ZKselector'
cmp -s "$ZK_SELECTOR_EXE" "$DRIVE_C/Program Files/ZKselector/ZKselector.exe" ||
  fail "ZKselector.exe is not installed"
check_reg "the typed extension is associated" 'HKCR\.zkx' "" "REG_SZ ZKselector.Document"
check_eq "the ticked box put the folder on the PATH" "$path_before;$dir" "$(system_path)"

step "the uninstaller's pages"
shot=""
ZK_WINE_DISPLAY="$display" wine_run "$dir\\uninstall.exe" >"$S/uninstall.out" 2>&1
find_window '^ZKselector'
page uninstall-confirm
wait_until "the uninstall did not finish within 60 s" 60 not_installed
page uninstall-done
WINEPREFIX="$PREFIX" wineserver -k
WINEPREFIX="$PREFIX" wineserver -p || abort "wineserver did not start"
check_snapshot "the registry is as before the install" "$S/before.reg"
[[ ! -e "$DRIVE_C/Program Files/ZKselector" ]] || fail "the install folder is still there"
step "done"
