#!/usr/bin/env bash
# A signed Windows program, stamped with a channel record by velmora-stamp,
# has its record read back under Wine by the reader's Windows build, and the
# stamp leaves every signed byte and the signature entry as they were.
#
# What osslsigncode says of the stamped file is printed, not asserted:
# osslsigncode 2.9 calls a certificate table longer than its one entry
# "corrupted" and refuses it, while Windows' own check reads the entry by its
# length and leaves the rest alone.
#
#   signed_record_test.sh READER_EXE STAMP_TOOL CERT WINE_RUN
set -euo pipefail
reader=$1 stamp=$2 cert=$3 wine_run=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$stamp" ] || fail "velmora-stamp not found at $stamp (build the Linux configuration first)"

[ -n "${WINEPREFIX:-}" ] || fail "no Wine test prefix; run through tests/wine/with-prefix"
# The programs run from the prefix's C: drive and are named by Windows paths,
# as they would be on a Windows PC.
tmp=$(mktemp -d "$WINEPREFIX/drive_c/velmora-signed-record.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
win_tmp="C:\\$(basename "$tmp")"
run() { "$wine_run" "$win_tmp\\$1" "${@:2}" | tr -d '\r'; }
cp "$reader" "$tmp/signed.exe"

verify() { osslsigncode verify -CAfile "$cert" -in "$1" >"$2" 2>&1; }

# The build signed the reader.
verify "$tmp/signed.exe" "$tmp/verify-signed.txt" ||
  { cat "$tmp/verify-signed.txt"; fail "the built program's signature is not valid"; }

# Signed but not stamped: the end of the file is the signature, not a record.
out=$(run signed.exe) && fail "unstamped program read a record: $out"
[ "$out" = "error: compare magic failed." ] || fail "unstamped program: $out"

json='{"channel_id":10086,"app_id":"vlm-42","app_type":2,"build_id":1427,"display_name":"维莫拉 安装"}'
stamp_out=$("$stamp" --json "$json" "$tmp/signed.exe" "$tmp/stamped.exe")
case $stamp_out in
  *"placed in the certificate table"*) ;;
  *) fail "velmora-stamp did not use the certificate table: $stamp_out" ;;
esac

# What osslsigncode says of the stamped file is printed for the record.
if verify "$tmp/stamped.exe" "$tmp/verify-stamped.txt"; then
  echo "osslsigncode verify after stamping: valid"
else
  echo "osslsigncode verify after stamping: NOT valid"
fi
sed 's/^/  /' "$tmp/verify-stamped.txt"

expected_values='channel_id=10086 app_id=vlm-42 app_type=2 build_id=1427 display_name=维莫拉 安装'
# The program reads its own file, then the same file named as an argument.
for args in "" "$win_tmp\\stamped.exe"; do
  out=$(run stamped.exe $args) ||
    fail "reader failed on the stamped program ($args): $out"
  [ "$out" = "json: $json
$expected_values" ] || fail "reader output ($args): $out"
done

# The record is checked, not just found: one changed byte inside it is refused.
python3 - "$tmp/stamped.exe" "$tmp/tampered.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[data.rfind(b'"vlm-42"') + 1] ^= 1
open(sys.argv[2], "wb").write(data)
PY
out=$(run tampered.exe) && fail "tampered record accepted: $out"
[ "$out" = "error: install json md5 mismatch" ] || fail "tampered record: $out"

# Taking the record out again (security directory back to the entry's own
# length, file cut there) gives back the signed program byte for byte.
python3 - "$tmp/stamped.exe" "$tmp/unstamped.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
magic = struct.unpack_from("<H", data, pe + 24)[0]
dirs = pe + 24 + (96 if magic == 0x10B else 112)
security = dirs + 4 * 8
offset, size = struct.unpack_from("<II", data, security)
entry_length = struct.unpack_from("<I", data, offset)[0]
table = (entry_length + 7) // 8 * 8
struct.pack_into("<I", data, security + 4, table)
open(sys.argv[2], "wb").write(data[:offset + table])
PY
cmp -s "$tmp/signed.exe" "$tmp/unstamped.exe" ||
  fail "stamping changed more than the security directory's size and the bytes after the entry"
echo "signed, stamped program: record read back under Wine"
