#!/usr/bin/env bash
# sfs.exe end to end under Wine: every command over Chinese container paths
# and host paths (with blanks), standard input and output redirected to files
# (output UTF-8, binary data byte for byte), error lines and exit statuses, a
# damaged page found and left out, and a repair that compacts. The texts
# expected are what the Linux sfs prints.
# shellcheck source=tests/e2e/win32/common.sh
source "$(dirname "$0")/common.sh"
: "${ZK_SFS_EXE:?}"

make_scratch sfs-commands
cd "$SCRATCH" || abort "no scratch folder"

# sfs ARGS...: sfs.exe in the scratch folder, standard input from the file
# STDIN (or nothing); its status in RC, its output in .out and .err (without
# Wine's own notes), and OUT holds the output as text (without NUL bytes).
sfs() {
  wine_run "$ZK_SFS_EXE" "$@" <"${STDIN:-/dev/null}" >.out 2>.err.all
  RC=$?
  grep -v '^wine: ' .err.all >.err
  OUT=$(
    tr -d '\0' <.out
    printf x
  )
  OUT=${OUT%x}
}
# ok ARGS...: sfs.exe must succeed.
ok() {
  sfs "$@"
  ((RC == 0)) || fail "sfs $*: status $RC: $(cat .err)"
}
# fails STATUS PART ARGS...: sfs.exe must end with STATUS and one error line
# "sfs: ..." holding PART.
fails() {
  local status="$1" part="$2"
  shift 2
  sfs "$@"
  check_eq "sfs $*: status" "$status" "$RC"
  local err
  err=$(cat .err)
  [[ "$err" == "sfs: "*"$part"* && $(wc -l <.err) == 1 ]] ||
    fail "sfs $*: not one line 'sfs: ...$part...' on stderr: $err"
}
# out_is WHAT TEXT: standard output of the last run is exactly TEXT.
out_is() { check_eq "$1" "$2" "$OUT"; }
# out_has WHAT LINE: standard output of the last run holds LINE.
out_has() { grep -qxF -- "$2" .out || fail "$1: no line '$2' in: $OUT"; }

random_file() { head -c "$2" /dev/urandom >"$1"; }

D="工程 文档.sfs"
mkdir -p 资料/子目录
printf '报价' >资料/报价单.txt
random_file 资料/子目录/深.bin 200000
printf 'x' >文件.txt
{
  printf 'line\r\nline\n\x1a\x00end\r'
  head -c 70000 /dev/urandom
} >管道.bin
{
  for i in $(seq 20000); do printf '工程 price %d\r\n' "$i"; done
  head -c 4000 /dev/urandom
} >大文件.bin

step "create, info"
ok create --compression zlib --page-size 8K "$D"
ok info "$D"
for line in "page size: 8192" "encryption type: 0 (none)" "password: none" \
  "default compression method: 2 (zlib, normal)" "part files: 1" "part file 1: $D"; do
  out_has "info" "$line"
done
before=$(sha256sum <"$D")
fails 1 "exists already" create "$D"
check_eq "create over an existing container changes nothing" "$before" "$(sha256sum <"$D")"
fails 2 "unknown compression method" create --compression 12 新.sfs
[[ ! -e 新.sfs ]] || fail "a refused create left 新.sfs"
fails 1 "'不存在.sfs' not found" ls 不存在.sfs
# Absolute Windows paths and backslashes name the same container.
ok info "$(winpath "$SCRATCH/$D")"
out_has "info by an absolute path" "part file 1: $(winpath "$SCRATCH/$D")"
mkdir -p 子
cp "$D" 子/
ok ls "子\\$D"

step "put"
ok put -r "$D" 资料 /工程/资料
ok put "$D" 文件.txt /工程/
STDIN=管道.bin ok put "$D" - /工程/管道.bin
ok put --compression bzip2 "$D" 大文件.bin /大.bin
ok put --file-password 口令 "$D" 文件.txt /私/文件.txt
touch "smile😀.txt"
fails 1 "cannot be represented" put "$D" "smile😀.txt"
# In a folder tree such a name is reported and the rest is stored.
mkdir -p 混合/子
touch "混合/笑😀.txt" 混合/子/丙.txt
fails 1 "cannot be represented" put -r "$D" 混合 /混合
ok ls -R "$D" /混合
out_is "put -r of a tree with a name GBK cannot hold" "/混合/子
/混合/子/丙.txt
"
ok rm -r "$D" /混合

step "ls"
ok ls -R "$D"
out_is "ls -R" "/大.bin
/工程
/工程/管道.bin
/工程/文件.txt
/工程/资料
/工程/资料/报价单.txt
/工程/资料/子目录
/工程/资料/子目录/深.bin
/私
/私/文件.txt
"
ok ls -l "$D" 工程
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
for line in "f +70017 $stamp - 2 /工程/管道\\.bin" "f +1 $stamp - 2 /工程/文件\\.txt" \
  "d +- $stamp - - /工程/资料"; do
  grep -qE "^$line\$" .out || fail "ls -l: no line like '$line' in: $OUT"
done
check_eq "ls -l: lines" 3 "$(wc -l <.out)"
ok ls -l "$D" /私
if ! grep -qxE "f +\\? $stamp p \\? /私/文件\\.txt" .out || [[ $(wc -l <.out) != 1 ]]; then
  fail "ls -l of a file with its own password: $OUT"
fi

step "cat"
ok cat "$D" /工程/资料/报价单.txt
out_is "cat of a Chinese file" "报价"
ok cat "$D" 工程/管道.bin
cmp -s .out 管道.bin || fail "cat of binary data from standard input differs"
ok cat "$D" /大.bin
cmp -s .out 大文件.bin || fail "cat of a bzip2 file differs"
ok cat --raw "$D" /大.bin
[[ $(head -c 4 .out | od -An -tx1 | tr -d ' ') == 0a120601 ]] ||
  fail "cat --raw: the stored bytes do not start with the block signature"
(($(stat -c %s .out) < $(stat -c %s 大文件.bin))) || fail "cat --raw: not compressed"
fails 1 "--file-password" cat "$D" /私/文件.txt
ok cat --file-password 口令 "$D" /私/文件.txt
out_is "cat with the file's password" "x"

step "get"
ok get -r "$D" /工程 "出 口"
diff -r 资料 "出 口/资料" >/dev/null || fail "get -r: the folder 资料 differs"
cmp -s 管道.bin "出 口/管道.bin" || fail "get -r: 管道.bin differs"
cmp -s 文件.txt "出 口/文件.txt" || fail "get -r: 文件.txt differs"
ok get "$D" /工程/资料/报价单.txt 单个.txt
check_eq "get of one file" "报价" "$(cat 单个.txt)"
fails 1 "use -r" get "$D" /工程
leftovers=$(find . -name '*.sfs-*')
check_eq "temporary host files left" "" "$leftovers"

step "mkdir, mv, rm"
ok mkdir "$D" /新建/目录
ok mv "$D" /工程/文件.txt /工程/新文件.txt
ok mv "$D" /工程/新文件.txt /新建/目录
ok mv "$D" /新建 /改名
fails 1 "into itself" mv "$D" /改名 /改名/目录/里
fails 1 "not empty" rm "$D" /改名
ok rm "$D" /改名/目录/新文件.txt
ok rm -r "$D" /改名
fails 1 "no such" rm "$D" /改名
ok ls -R "$D" /工程
out_is "ls -R after mkdir, mv and rm" "/工程/管道.bin
/工程/资料
/工程/资料/报价单.txt
/工程/资料/子目录
/工程/资料/子目录/深.bin
"

step "passwd"
ok passwd --new 密码 --question 问题 --answer 答案 "$D"
fails 1 "--password" ls "$D"
fails 1 "invalid password" cat -p 错误 "$D" /工程/资料/报价单.txt
ok cat -p 密码 "$D" /工程/资料/报价单.txt
out_is "cat with a Chinese password" "报价"
printf '密码\n' >"口令 文件.txt"
ok info --password-file "口令 文件.txt" "$D"
out_has "info of an encrypted container" "encryption type: 1 (Rijndael)"
out_has "info of an encrypted container" "password: own password"
ok passwd -p 密码 "$D"
ok info "$D"
out_has "info after the password is removed" "encryption type: 0 (none)"

step "product"
ok create --builtin 项目.zbj
printf '[FILEINFO]\r\nProductName=计价软件\r\n' | iconv -t GBK >PROFILE.INI
ok put 项目.zbj PROFILE.INI /GC/PROFILE.INI
before=$(sha256sum <项目.zbj)
ok product 项目.zbj
out_is "product" "计价软件
"
ok info 项目.zbj
out_has "info of a project document" "password: built-in (current)"
check_eq "reading commands never write" "$before" "$(sha256sum <项目.zbj)"

step "verify, a damaged page, repair"
marker="ZK-E2E-MARKER-$RANDOM$RANDOM"
for i in $(seq 300); do printf '%s %05d\n' "$marker" "$i"; done >标记.txt
ok put --compression 0 "$D" 标记.txt /坏/标记.txt
ok verify --file-password 口令 "$D"
out_is "verify of a healthy container" "6 files checked, 0 damaged
"
check_eq "verify: notes" "" "$(cat .err)"
offset=$(grep -obUa -- "$marker 00150" "$D" | head -n1 | cut -d: -f1)
if [[ -z "$offset" ]]; then
  fail "the stored file's text is not in the container"
else
  printf '#' | dd of="$D" bs=1 seek="$((offset + 3))" conv=notrunc status=none
fi
sfs verify --file-password 口令 "$D"
check_eq "verify of a damaged container: status" 1 "$RC"
[[ "$OUT" == *"/坏/标记.txt: damaged"$'\n'*"the check value does not match"* ]] ||
  fail "verify does not name the damaged file: $OUT"
out_has "verify of a damaged container" "6 files checked, 1 damaged"
# The repair keeps a file whose pages can still be read, with new check values.
ok repair --skip-damaged "$D"
ok verify --file-password 口令 "$D"
out_is "verify after the repair" "6 files checked, 0 damaged
"
# Free pages inside the container, which only a repair gives back.
random_file 巨大.bin 2000000
ok put "$D" 巨大.bin
ok put "$D" 文件.txt /后/文件.txt
ok rm "$D" /巨大.bin
size=$(stat -c %s "$D")
ok repair "$D"
out_is "repair of a healthy container prints nothing" ""
check_eq "repair: no progress bar when standard error is a file" "" "$(cat .err)"
(($(stat -c %s "$D") < size)) || fail "repair did not compact the container"
ok cat "$D" /工程/资料/子目录/深.bin
cmp -s .out 资料/子目录/深.bin || fail "a file differs after the repairs"
step "done"
