#!/usr/bin/env bash
# A signed Windows program, stamped with a channel record by velmora-stamp,
# still passes osslsigncode verify and velmora-stamp --verify, has its record
# read back under Wine by the reader's Windows build, and the stamp leaves
# every signed byte as it was: taking the record out again (the security
# directory and the entry's length back, the checksum recomputed) gives the
# signed program byte for byte.
#
#   signed_record_test.sh READER_EXE STAMP_TOOL CERT WINE_RUN
set -euo pipefail
reader=$1 stamp=$2 cert=$3 wine_run=$4
source "$(dirname "$0")/wine_e2e_setup.sh"

[ -x "$stamp" ] || fail "velmora-stamp not found at $stamp (build the Linux configuration first)"
need_test_prefix
make_work_folder velmora-signed-record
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

verify "$tmp/stamped.exe" "$tmp/verify-stamped.txt" ||
  { cat "$tmp/verify-stamped.txt"; fail "osslsigncode verify fails on the stamped program"; }
"$stamp" --verify "$tmp/stamped.exe" || fail "velmora-stamp --verify refuses the stamped program"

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

# Taking the record out again: the security directory's size and the entry's
# length shrink by the record's length, the file is cut there and the
# checksum recomputed.
python3 - "$tmp/stamped.exe" "$tmp/unstamped.exe" "$(dirname "$0")" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[3])
import pe_file
data = bytearray(open(sys.argv[1], "rb").read())
pe = pe_file.PeFile(data)
record = struct.unpack_from("<I", data, len(data) - 38)[0] + 40
offset, size = pe.directory(pe_file.DIR_SECURITY)
struct.pack_into("<I", data, pe.security_entry_offset + 4, size - record)
entry_length = struct.unpack_from("<I", data, offset)[0]
struct.pack_into("<I", data, offset, entry_length - record)
del data[len(data) - record:]
struct.pack_into("<I", data, pe.checksum_offset, pe_file.checksum(data, pe.checksum_offset))
open(sys.argv[2], "wb").write(data)
PY
cmp -s "$tmp/signed.exe" "$tmp/unstamped.exe" ||
  fail "stamping changed more than the security directory's size, the entry's length, the checksum and the bytes after the entry"
echo "signed, stamped program: record read back under Wine"
