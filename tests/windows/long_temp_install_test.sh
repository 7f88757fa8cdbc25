#!/usr/bin/env bash
# velmora-install.exe /S with the user's TEMP past 260 characters. The run is
# elevated (Wine runs it so, as Windows does after the prompt its manifest
# asks for), so nothing of it goes to the user's TEMP: the log, the work
# folder and its archives live in C:\windows\temp\Velmora. The install must
# complete (exit 0, "set registery2 success"), the long TEMP must stay without
# a Velmora folder, and no extended-length path ("\\?\") may reach the log,
# the registry values or the setup programs' command lines.
#
# Wine takes long paths in any form, so a pass here shows the plumbing and
# what the user sees; the form Windows gets is shown by the unit tests of the
# path conversion and of the file-system seam.
#
# Run inside a fresh prefix:
#   tests/wine/with-prefix bash long_temp_install_test.sh WIN_BIN LINUX_BUILD SRC
set -euo pipefail
win_bin=$1 linux_build=$2 src=$3
wine_run=$src/tests/wine/run
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
need_linux_build "$linux_build"
need_windows_exes "$win_bin" velmora-install.exe velmora-sys.exe velmora-demo-setup.exe

make_work_folder velmora-long-temp

# The long TEMP, made on the host side of the prefix's C: drive.
long_host=$tmp/temp win_long="$win_tmp\\temp"
while [ ${#win_long} -lt 280 ]; do
  long_host=$long_host/a-folder-with-a-rather-long-name
  win_long="$win_long\\a-folder-with-a-rather-long-name"
done
mkdir -p "$long_host"
for name in TEMP TMP; do
  "$wine_run" reg add 'HKCU\Environment' /v "$name" /t REG_EXPAND_SZ /d "$win_long" /f >/dev/null 2>&1 ||
    fail "cannot set $name in the prefix"
done

make_report_keys
"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/components" >/dev/null
stamp_installer "$win_bin/velmora-install.exe" "$tmp/velmora-install.exe"
cp "$win_bin/velmora-sys.exe" "$tmp/"

start_devserver long-temp "$tmp/devserver.txt" \
  --root="$tmp/components/files" --manifest="$tmp/components/manifest.json" --log="$tmp/files.log" \
  --collector-port=0 --collector-private-key="$tmp/private.pem" --collector-out="$tmp/events.jsonl"

code=0
VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port" \
  VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=$collector_port VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" \
  timeout 240 "$wine_run" "$win_tmp\\velmora-install.exe" /S || code=$?
[ "$code" = 0 ] || fail "velmora-install.exe /S exited with $code"

work=$WINEPREFIX/drive_c/windows/temp/Velmora
log=$work/velmora_install.log
[ -f "$log" ] || fail "no log in C:\\windows\\temp\\Velmora; logs found: $(find "$WINEPREFIX/drive_c" -name velmora_install.log)"
grep -q 'InstallMain: set registery2 success$' "$log" || fail "the install did not complete: $(cat "$log")"
[ "$(grep -c 'Download: download success ' "$log")" = 3 ] || fail "not three downloads: $(cat "$log")"
[ "$(find "$work" -name '*.7z' | wc -l)" = 3 ] || fail "the archives are not in the work folder: $(ls -la "$work")"
[ ! -e "$long_host/Velmora" ] || fail "the elevated run staged in the user's TEMP: $(ls -la "$long_host/Velmora")"

! grep -n -F '\\?\' "$log" || fail "an extended-length path reached the log (lines above)"
keys=('HKLM\SOFTWARE\Halvorn\Velmora' 'HKLM\SOFTWARE\Halvorn\Velmora\Settings\VelmoraStore'
      'HKLM\SOFTWARE\Halvorn\Velmora\Velmora' 'HKLM\SOFTWARE\Halvorn\Velmora\Image'
      'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' 'HKCR\Velmora\shell\open\command')
for key in "${keys[@]}"; do
  "$wine_run" "$win_tmp\\velmora-sys.exe" reg query "$key" | tr -d '\r'
done >"$tmp/registry.txt" 2>&1 || fail "a registry key is missing: $(cat "$tmp/registry.txt")"
grep -q 'InstallPath' "$tmp/registry.txt" || fail "no InstallPath value: $(cat "$tmp/registry.txt")"
! grep -n -F '\\?\' "$tmp/registry.txt" || fail "an extended-length path reached the registry (values above)"
setups=$(find "$WINEPREFIX/drive_c/VelmoraData" -name setup-args.txt)
[ "$(echo "$setups" | grep -c .)" = 3 ] || fail "not every setup ran: $setups"
for f in $setups; do
  ! grep -n -F '\\?\' "$f" || fail "an extended-length path reached a setup's command line ($f)"
done
echo "velmora-install.exe /S with TEMP past 260 characters (${#win_long}): complete, no \\\\?\\ in the log, registry or setup command lines"
