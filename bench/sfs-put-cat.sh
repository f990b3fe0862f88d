#!/usr/bin/env bash
# Whole documents through the sfs tool against the system's own tools, each
# command a fresh process: `sfs put` of 64 MiB of random bytes into a new
# container against `dd bs=1M conv=fsync` (a copy that reaches the disk, as a
# put does) in an empty container made beforehand, and `sfs cat` of it to /dev/null against `cat` of the copy;
# unencrypted and with a password. Prints the median of every command over
# the rounds and its ratio to its baseline of the same rounds.
#
#   bench/sfs-put-cat.sh [SFS] [ROUNDS]    (default build/default/tools/sfs/sfs, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
sfs=${1:-build/default/tools/sfs/sfs}
rounds=${2:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/sfs-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((64 << 20)) /dev/urandom >"$work/data.bin"

now() { date +%s%N; }
declare -A times
timed() {  # timed NAME COMMAND...
  local name=$1 start
  shift
  start=$(now)
  "$@"
  times[$name]+="$((($(now) - start) / 1000)) "
}

for ((round = 0; round < rounds; ++round)); do
  rm -f "$work"/copy.bin "$work"/plain.sfs "$work"/secret.sfs
  "$sfs" create "$work/plain.sfs"  # empty containers, made outside the timing
  "$sfs" create -p x "$work/secret.sfs"
  timed dd dd if="$work/data.bin" of="$work/copy.bin" bs=1M conv=fsync status=none
  timed put "$sfs" put "$work/plain.sfs" "$work/data.bin" data.bin
  timed put_p "$sfs" put -p x "$work/secret.sfs" "$work/data.bin" data.bin
  timed cat cat "$work/copy.bin" >/dev/null
  timed sfs_cat "$sfs" cat "$work/plain.sfs" data.bin >/dev/null
  timed sfs_cat_p "$sfs" cat -p x "$work/secret.sfs" data.bin >/dev/null
done
cmp <("$sfs" cat -p x "$work/secret.sfs" data.bin) "$work/data.bin"

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
report() {  # report NAME BASELINE LABEL
  local m b
  m=$(median "${times[$1]}")
  b=$(median "${times[$2]}")
  awk -v l="$3" -v m="$m" -v b="$b" 'BEGIN {printf "%-28s %8.1f ms  %5.2fx\n", l, m / 1000, m / b}'
}
report dd dd "dd conv=fsync (baseline)"
report put dd "sfs put"
report put_p dd "sfs put -p x"
report cat cat "cat (baseline)"
report sfs_cat cat "sfs cat"
report sfs_cat_p cat "sfs cat -p x"
