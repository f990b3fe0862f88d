#!/usr/bin/env bash
# Containers cross the systems: one written by the Linux sfs is read by
# sfs.exe under Wine and one written by sfs.exe is read by the Linux sfs, both
# multi-part, under a Chinese password, with Chinese names, several
# compression methods and a file with its own password; sfs.exe also on a
# system whose ANSI code page is not 936. The reader's listing,
# header and verify report must be the writer's, word for word, and every
# file must come back byte for byte; the product name of a project document
# too.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
: "${ZK_SFS_EXE:?}" "${ZK_LINUX_SFS:?}"

[[ -x "$ZK_LINUX_SFS" ]] ||
  abort "the Linux sfs is missing at $ZK_LINUX_SFS: build the default preset first" \
    "(cmake --preset default && cmake --build --preset default), or point the cache" \
    "variable ZK_LINUX_SFS at a Linux sfs"

make_scratch sfs-cross
cd "$SCRATCH" || abort "no scratch folder"

# run WHO ARGS...: the Linux sfs (WHO=linux) or sfs.exe (WHO=windows) in the
# scratch folder; output in .out, errors (without Wine's own notes) in .err.
run() {
  local who="$1"
  shift
  if [[ "$who" == linux ]]; then
    "$ZK_LINUX_SFS" "$@" </dev/null >.out 2>.err.all
  else
    wine_run "$ZK_SFS_EXE" "$@" </dev/null >.out 2>.err.all
  fi
  RC=$?
  grep -v '^wine: ' .err.all >.err
  ((RC == 0)) || fail "$who sfs $*: status $RC: $(cat .err)"
}
# keep NAME: the last output kept as NAME.
keep() { cp .out "$1"; }

mkdir -p 资料/子目录 资料/空目录
printf '报价' >资料/报价单.txt
head -c 150000 /dev/urandom >资料/子目录/深.bin
for i in $(seq 15000); do printf '工程 price %d\r\n' "$i"; done >资料/文本.txt
printf '[FILEINFO]\r\nProductName=计价软件\r\n' | iconv -t GBK >PROFILE.INI
pw=(-p 密码 --file-password 口令)

# write WHO DOC: a multi-part container under a Chinese password, written by
# WHO's sfs.
write() {
  local who="$1" doc="$2"
  run "$who" create --part-size 64K -p 密码 --compression ppm "$doc"
  run "$who" put -r -p 密码 "$doc" 资料 /工程/资料
  run "$who" put -p 密码 --compression bzip2 "$doc" 资料/文本.txt /压缩/文本-bzip2.txt
  run "$who" put -p 密码 --compression zlib-best "$doc" 资料/子目录/深.bin /压缩/深-zlib.bin
  run "$who" put "${pw[@]}" "$doc" 资料/报价单.txt /私/报价单.txt
  run "$who" mkdir -p 密码 "$doc" /空/目录
  run "$who" create --builtin "$doc.zbj"
  run "$who" put "$doc.zbj" PROFILE.INI /GC/PROFILE.INI
}

# The files of the containers and where their contents came from.
declare -A origin=(
  [/工程/资料/报价单.txt]=资料/报价单.txt
  [/工程/资料/子目录/深.bin]=资料/子目录/深.bin
  [/工程/资料/文本.txt]=资料/文本.txt
  [/压缩/文本-bzip2.txt]=资料/文本.txt
  [/压缩/深-zlib.bin]=资料/子目录/深.bin
  [/私/报价单.txt]=资料/报价单.txt
)

# describe WHO DOC PREFIX: WHO's listing, header, verify report and product
# name of DOC, kept as PREFIX.ls and so on.
describe() {
  local who="$1" doc="$2" prefix="$3"
  run "$who" ls -lR -p 密码 "$doc" && keep "$prefix.ls"
  run "$who" info -p 密码 "$doc" && keep "$prefix.info"
  run "$who" verify "${pw[@]}" "$doc" && keep "$prefix.verify"
  run "$who" product "$doc.zbj" && keep "$prefix.product"
}

# read_back WHO DOC: WHO's sfs gives every file of DOC back byte for byte.
read_back() {
  local who="$1" doc="$2" path
  for path in "${!origin[@]}"; do
    run "$who" cat "${pw[@]}" "$doc" "$path"
    cmp -s .out "${origin[$path]}" || fail "$who sfs: cat $path of $doc differs from ${origin[$path]}"
  done
  rm -rf 出
  run "$who" get -r "${pw[@]}" "$doc" /工程/资料 出
  diff -r 资料 出 >/dev/null || fail "$who sfs: get -r of $doc differs from 资料"
}

# compare WRITER READER DOC: the reader describes DOC as its writer does.
compare() {
  local writer="$1" reader="$2" doc="$3" what
  describe "$writer" "$doc" "$writer-$doc"
  describe "$reader" "$doc" "$reader-$doc"
  for what in ls info verify product; do
    if ! cmp -s "$writer-$doc.$what" "$reader-$doc.$what"; then
      fail "$what of $doc: $reader sfs differs from $writer sfs (which wrote it)"
      diff "$writer-$doc.$what" "$reader-$doc.$what" | sed 's/^/    /' >&2
    fi
  done
  check_eq "verify of $doc" "6 files checked, 0 damaged" "$(cat "$reader-$doc.verify")"
  check_eq "product of $doc.zbj" "计价软件" "$(cat "$reader-$doc.product")"
  grep -q '^part file 3: ' "$writer-$doc.info" || fail "$doc has fewer than three parts"
  check_eq "entries of $doc" 14 "$(wc -l <"$reader-$doc.ls")"
}

step "the Linux sfs writes, sfs.exe reads"
write linux "Linux 工程.sfs"
compare linux windows "Linux 工程.sfs"
read_back windows "Linux 工程.sfs"

step "sfs.exe writes, the Linux sfs reads"
write windows "Windows 工程.sfs"
compare windows linux "Windows 工程.sfs"
read_back linux "Windows 工程.sfs"

# Names are ordered by the user's locale, so only the listing's order may
# differ on a system of another language.
step "sfs.exe on a Windows whose ANSI code page is 1252 reads and writes"
export ZK_WINE_LOCALE=C.UTF-8
write windows "Windows 1252.sfs"
describe windows "Windows 1252.sfs" "windows-1252"
unset ZK_WINE_LOCALE
describe linux "Windows 1252.sfs" "linux-1252"
for what in info verify product; do
  cmp -s "windows-1252.$what" "linux-1252.$what" || fail "$what of a container written on code page 1252"
done
check_eq "ls -lR of a container written on code page 1252, in any order" \
  "$(sort "linux-1252.ls")" "$(sort "windows-1252.ls")"
check_eq "entries of a container written on code page 1252" 14 "$(wc -l <linux-1252.ls)"
read_back linux "Windows 1252.sfs"
ZK_WINE_LOCALE=C.UTF-8 read_back windows "Linux 工程.sfs"

step "done"
