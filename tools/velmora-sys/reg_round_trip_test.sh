#!/bin/sh
# velmora-sys reg add, query and delete as a script uses them: what "reg add"
# wrote, "reg query" prints back in UTF-8, Chinese text included, and the same
# bytes on Linux and Windows. Arguments: the command that runs velmora-sys
# (under Wine: the runner, then the .exe).
set -eu
[ $# -ge 1 ] || { echo "usage: reg_round_trip_test.sh [RUNNER] VELMORA_SYS" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The Linux build keeps its registry in the prefix; Windows uses the system's.
export VELMORA_PREFIX="$tmp/prefix"

key="HKCU\\Software\\velmora-sys-test-$$"
fail() { echo "FAIL: $*" >&2; exit 1; }
ok='The operation completed successfully.'

# Written in name order, which is the order both registries list them in.
out=$("$@" reg add "$key" /v Count /t REG_QWORD /d 4294967297 /f) || fail "reg add qword: $out"
out=$("$@" reg add "$key" /v "名字" /t REG_SZ /d "数据 C:\\Program Files\\" /f) || fail "reg add: $out"
[ "$out" = "$ok" ] || fail "reg add printed: $out"

"$@" reg query "$key" > "$tmp/query" || fail "reg query: $(cat "$tmp/query")"
printf '\n%s\n    Count    REG_QWORD    0x100000001\n    名字    REG_SZ    数据 C:\\Program Files\\\n\n' \
  "HKEY_CURRENT_USER\\Software\\velmora-sys-test-$$" > "$tmp/expected"
cmp "$tmp/expected" "$tmp/query" || {
  echo "expected:"; od -c "$tmp/expected" | head -20; echo "got:"; od -c "$tmp/query" | head -20
  fail "reg query printed other bytes"
}

out=$("$@" reg query "$key" /v "名字") || fail "reg query /v: $out"
case $out in *"名字    REG_SZ    数据 C:\\Program Files\\"*) ;; *) fail "reg query /v printed: $out" ;; esac

out=$("$@" reg delete "$key" /f) || fail "reg delete: $out"
if "$@" reg query "$key" > "$tmp/gone" 2>&1; then fail "the key is still there"; fi
grep -q "unable to find" "$tmp/gone" || fail "reg query of the deleted key said: $(cat "$tmp/gone")"
echo "reg add/query/delete round trip: ok"
