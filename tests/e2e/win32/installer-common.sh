# shellcheck shell=bash
# Helpers of the installer's end-to-end scripts, sourced after common.sh: a
# Wine prefix of the script's own (a fresh copy of the build's, so that what
# an install writes never reaches the prefix other tests share), registry
# reads through Wine's reg, registry snapshots through regedit, and the
# places the installer writes to.
: "${ZK_INSTALLER_EXE:?}" "${ZK_E2E_WINEPREFIX:?}"

# Installs and uninstalls change associations: Wine's menu builder would turn
# them into desktop entries in the user's home.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZKselector'
ENVIRONMENT_KEY='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

# fresh_prefix: a copy of the build's prefix in the scratch folder, used by
# every Wine program of the script from here on; its server stays up until
# the script ends (each program then starts in a fraction of a second).
fresh_prefix() {
  local source_prefix="$ZK_E2E_WINEPREFIX"
  [[ -f "$source_prefix/system.reg" ]] || abort "no Wine prefix at $source_prefix (test wine_prefix)"
  PREFIX="$SCRATCH/prefix"
  copy_prefix "$source_prefix" "$PREFIX" || abort "cannot copy the Wine prefix to $PREFIX"
  export ZK_WINEPREFIX="$PREFIX"
  # shellcheck disable=SC2034 # used by the scripts that source this file
  DRIVE_C="$PREFIX/drive_c"
  at_exit "WINEPREFIX='$PREFIX' wineserver -k 2>/dev/null"
  WINEPREFIX="$PREFIX" wineserver -p || abort "wineserver did not start"
}

# reg_get KEY [NAME]: "TYPE DATA" of the value NAME of KEY (the default value
# without NAME); status 1 when there is no such value. A query that finds
# nothing is asked once more after a moment, so that a query failing for
# Wine's own reasons is not taken for a missing value.
reg_get() {
  local out try
  for try in 1 2; do
    if [[ -n "${2-}" ]]; then
      out=$(wine_run reg query "$1" /v "$2" 2>/dev/null)
    else
      out=$(wine_run reg query "$1" /ve 2>/dev/null)
    fi
    out=$(printf '%s\n' "$out" | iconv -f GBK -t UTF-8 | tr -d '\r' |
      sed -n 's/^    .*    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p' | head -n1)
    [[ -z "$out" ]] || break
    ((try == 2)) || sleep 0.5
  done
  [[ -n "$out" ]] || return 1
  printf '%s' "$out"
}

# reg_has KEY: true when the key exists.
reg_has() { wine_run reg query "$1" >/dev/null 2>&1; }

# check_reg WHAT KEY NAME EXPECTED: the value NAME ("" for the default) of KEY
# is "TYPE DATA" EXPECTED.
check_reg() {
  local actual
  actual=$(reg_get "$2" "$3") || actual="(no value)"
  check_eq "$1" "$4" "$actual"
}

# snapshot FILE: the parts of the registry an install may touch (the
# machine's software keys, its environment, the user's software keys),
# exported by regedit into FILE as UTF-8.
snapshot() {
  local key part i=0
  : >"$1"
  for key in 'HKEY_LOCAL_MACHINE\Software' \
    'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' \
    'HKEY_CURRENT_USER\Software'; do
    part="$1.part$((i++))"
    wine_run regedit /E "$(winpath "$part")" "$key" >/dev/null 2>&1 || abort "regedit could not export $key"
    # Without Wine's own settings, which its programs change as they run.
    iconv -f UTF-16 -t UTF-8 "$part" | tr -d '\r' |
      awk '/^\[/ { wine = index($0, "[HKEY_CURRENT_USER\\Software\\Wine") == 1 } !wine' >>"$1" ||
      abort "cannot read the export of $key"
    rm -f "$part"
  done
}

# check_snapshot WHAT BEFORE: the registry is as the snapshot BEFORE was.
check_snapshot() {
  local after="$2.now"
  snapshot "$after"
  if ! cmp -s "$2" "$after"; then
    fail "$1"
    diff "$2" "$after" | head -n 40 | sed 's/^/    /' >&2
  fi
  rm -f "$after"
}

# system_path: the system PATH as the registry holds it.
system_path() { reg_get "$ENVIRONMENT_KEY" Path | sed 's/^REG_[A-Z_]* //'; }

# wait_until WHAT SECONDS COMMAND...: polls COMMAND until it succeeds; a
# failed check after SECONDS.
wait_until() {
  local what="$1" deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    if ((SECONDS >= deadline)); then
      fail "$what"
      return 1
    fi
    sleep 0.2
  done
}

# uninstall: runs the uninstaller the way the installed programs list does
# in silent mode (its QuietUninstallString) and waits for it to finish: it
# starts a copy of itself from the temporary folder and returns at once, so
# the wait is for every program of the prefix to end (the server stops
# staying up for it, and is kept up again afterwards). That copy is deleted
# at the next start of Windows, which a restart of the prefix stands for.
uninstall() {
  local command
  command=$(reg_get "$UNINSTALL_KEY" QuietUninstallString | sed 's/^REG_SZ //') ||
    abort "no QuietUninstallString"
  # "C:\...\uninstall.exe" /S
  local program=${command#\"}
  program=${program%%\"*}
  check_eq "the quiet uninstall command" "\"$program\" /S" "$command"
  WINEPREFIX="$PREFIX" wineserver -k
  wine_run "$program" /S >/dev/null 2>&1 || fail "the uninstaller's exit status"
  WINEPREFIX="$PREFIX" timeout 120 wineserver -w || fail "the uninstaller did not end within 120 s"
  WINEPREFIX="$PREFIX" wineserver -p || abort "wineserver did not start"
  wine_run wineboot --restart >/dev/null 2>&1 || fail "the restart of the prefix"
}
