#!/usr/bin/env bash
# velmora-install.exe as built: a signed 64-bit Windows GUI program whose
# resources, read under Wine the way Windows reads them, are the manifest
# asking for administrator rights, the skin archive as "ZIPRES"/102, byte
# for byte the archive the build packed, an icon that loads and the version
# information Explorer shows. (check_shipped.py checks the same from the
# file's bytes, without Wine.)
#
#   installer_program_test.sh INSTALL_EXE READ_RESOURCES_EXE SKIN_ZIP CERT WINE_RUN VERSION
set -euo pipefail
installer=$1 reader=$2 skin_zip=$3 cert=$4 wine_run=$5 version=$6
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
make_work_folder velmora-installer-program

osslsigncode verify -CAfile "$cert" -in "$installer" >"$tmp/verify.txt" 2>&1 ||
  { cat "$tmp/verify.txt"; fail "velmora-install.exe is not validly signed"; }

# PE32+ (x86-64) with the Windows GUI subsystem (2).
python3 - "$installer" <<'PY' || fail "not a 64-bit Windows GUI program"
import struct, sys
data = open(sys.argv[1], "rb").read(4096)
pe = struct.unpack_from("<I", data, 0x3C)[0]
assert data[pe:pe + 4] == b"PE\0\0"
machine = struct.unpack_from("<H", data, pe + 4)[0]
magic, = struct.unpack_from("<H", data, pe + 24)
subsystem, = struct.unpack_from("<H", data, pe + 24 + 68)
assert (machine, magic, subsystem) == (0x8664, 0x20B, 2), (hex(machine), hex(magic), subsystem)
PY

cp "$installer" "$tmp/velmora-install.exe"
cp "$reader" "$tmp/read-resources.exe"
out=$("$wine_run" "$win_tmp\\read-resources.exe" "$win_tmp\\velmora-install.exe" "$win_tmp" 2>&1) ||
  fail "read-resources: $out"
[ "$(printf '%s\n' "$out" | tr -d '\r')" = "CompanyName=Halvorn
FileVersion=$version" ] || fail "version information read through the version API: $out"
grep -q 'level="requireAdministrator"' "$tmp/manifest.xml" ||
  fail "the manifest does not ask for administrator rights: $(cat "$tmp/manifest.xml")"
cmp -s "$tmp/zipres-102.bin" "$skin_zip" || fail "ZIPRES/102 is not the skin archive the build packed"
python3 -c 'import sys, zipfile; assert "velmor_install_ui.xml" in zipfile.ZipFile(sys.argv[1]).namelist()' \
  "$tmp/zipres-102.bin" || fail "the skin archive lacks its window description"
echo "velmora-install.exe: signed GUI program, requireAdministrator manifest, skin as ZIPRES/102, icon, version $version"
