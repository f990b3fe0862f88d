# shellcheck shell=bash
# Helpers shared by the end-to-end scripts under Wine: the programs and
# folders the build passes in, Windows paths of Linux paths, checks that count
# failures and go on, bounded polls, a scratch folder removed on exit, paths
# of a given length, project documents, the stand-in pricing program and a
# virtual display.
# Sourced by the scripts of this folder; the build passes the paths in the
# environment (see CMakeLists.txt).
set -uo pipefail

: "${ZK_WINE_RUN:?}" "${ZK_E2E_TMP:?}"

FAILURES=0
CLEANUPS=()

# Runs at exit: every registered cleanup (newest first), then the verdict.
on_exit() {
  local status=$?
  local i
  for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[i]}" || true; done
  if ((status == 0 && FAILURES > 0)); then status=1; fi
  if ((status == 0)); then echo "PASS"; else echo "FAILED ($FAILURES failed checks)" >&2; fi
  exit "$status"
}
trap on_exit EXIT
at_exit() { CLEANUPS+=("$1"); }

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# A fault that makes the rest of the script meaningless.
abort() {
  echo "ABORT: $*" >&2
  FAILURES=$((FAILURES + 1))
  exit 1
}

# check_eq WHAT EXPECTED ACTUAL
check_eq() {
  if [[ "$2" != "$3" ]]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
  fi
}

# The Windows path of a Linux path, through Wine's drive Z:.
winpath() {
  local p="$1"
  printf 'Z:%s' "${p//\//\\}"
}

# Runs a Windows program under Wine with the build's prefix and locale.
wine_run() { "$ZK_WINE_RUN" "$@"; }

# wait_for_file PATH [SECONDS]: true once PATH exists, false after SECONDS
# (30 by default) without it.
wait_for_file() {
  local path="$1" deadline=$((SECONDS + ${2:-30}))
  while [[ ! -e "$path" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# wait_for_exit PID SECONDS WHAT: waits for the background process PID to
# end and returns its exit status; aborts with WHAT when it still runs after
# SECONDS.
wait_for_exit() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || abort "$3"
    sleep 0.1
  done
  wait "$1"
}

# make_scratch NAME: a fresh folder under the build's test folder in SCRATCH,
# removed on exit when every check passed (kept to look at otherwise).
make_scratch() {
  mkdir -p "$ZK_E2E_TMP"
  SCRATCH=$(mktemp -d "$ZK_E2E_TMP/$1-XXXXXX") || abort "cannot make a scratch folder"
  at_exit "remove_scratch '$SCRATCH'"
}
remove_scratch() {
  if ((FAILURES == 0)); then rm -rf "$1"; else echo "kept for a look: $1" >&2; fi
}

# The number of bytes of a UTF-8 text in GBK.
gbk_length() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | wc -c; }

# gbk_long_path FOLDER LENGTH: the Linux path of a file in FOLDER (name
# "d...d.zbj") whose Windows path is LENGTH bytes in GBK; false when FOLDER
# leaves no room for such a name.
gbk_long_path() {
  local fixed name
  fixed=$(gbk_length "$(winpath "$1")\\")
  (($2 - fixed > 10)) || return 1
  printf -v name '%*s' $(($2 - fixed - 4)) ''
  printf '%s/%s.zbj' "$1" "${name// /d}"
}

# make_document PATH PRODUCT: a project document for an ASCII product name,
# made at an ASCII path in the scratch folder by zk_make_document.exe and then
# moved into place (the tool takes its arguments as UTF-8, which Windows does
# not give a program's main).
make_document() {
  local made="$SCRATCH/made.zbj"
  wine_run "${ZK_MAKE_DOCUMENT_EXE:?}" "$(winpath "$made")" "$2" >/dev/null 2>&1 ||
    abort "zk_make_document.exe could not make a document for $2"
  mkdir -p "$(dirname "$1")"
  mv "$made" "$1"
}

# install_standin PATH: the stand-in pricing program at PATH; once started it
# writes the file "received" beside itself.
install_standin() {
  mkdir -p "$(dirname "$1")"
  cp "${ZK_STANDIN_EXE:?}" "$1"
}

# step TEXT: says what the script is doing, with the seconds so far.
step() { printf '[%3ds] %s\n' "$SECONDS" "$*"; }

# copy_prefix FROM TO: the prefix FROM copied to TO, its program files
# hard-linked (Wine never writes them in place), every other file copied.
copy_prefix() {
  local from="$1" to="$2" part tmp="$2.tmp-$$"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  for part in .update-timestamp dosdevices drive_c system.reg user.reg userdef.reg; do
    cp -al "$from/$part" "$tmp/" || return 1
  done
  (cd "$tmp" && find . -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.drv' ! -iname '*.sys' \
    -print0 | while IFS= read -r -d '' f; do
    cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f" || exit 1
  done) || return 1
  mv "$tmp" "$to"
}

# start_xvfb: a virtual display for the rest of the script (1024x768, 24-bit
# colour, no TCP), stopped on exit; its name (":N") in display. Its display
# number and log go to the scratch folder (make_scratch first).
start_xvfb() {
  step "starting Xvfb"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$SCRATCH/display" 2>"$SCRATCH/xvfb.log" &
  local pid=$! deadline=$((SECONDS + 30))
  at_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
  until [[ -s "$SCRATCH/display" ]] && grep -q '^[0-9]' "$SCRATCH/display"; do
    kill -0 "$pid" 2>/dev/null || abort "Xvfb did not start: $(cat "$SCRATCH/xvfb.log")"
    ((SECONDS < deadline)) || abort "Xvfb gave no display number within 30 s"
    sleep 0.1
  done
  display=":$(head -n1 "$SCRATCH/display")"
}

# x COMMAND...: runs COMMAND on the display of start_xvfb.
x() { DISPLAY="$display" LC_ALL=C.UTF-8 "$@"; }
