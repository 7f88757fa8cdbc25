#!/usr/bin/env bash
# velmora-install.exe /S with the user's TEMP past 260 characters: the log,
# the work folder and its archives all live there. The install must complete
# (exit 0, "set registery2 success"), the archives must have been fetched into
# the long work folder, and no extended-length path ("\\?\") may reach the log,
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

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -n "${WINEPREFIX:-}" ] || fail "no Wine test prefix; run through tests/wine/with-prefix"
for tool in tools/velmora-stamp/velmora-stamp tools/velmora-devserver/velmora-devserver; do
  [ -x "$linux_build/$tool" ] || fail "$linux_build/$tool is missing (build the Linux configuration first)"
done
for exe in velmora-install.exe velmora-sys.exe velmora-demo-setup.exe; do
  [ -f "$win_bin/$exe" ] || fail "$win_bin/$exe is missing"
done

tmp=$(mktemp -d "$WINEPREFIX/drive_c/velmora-long-temp.XXXXXX")
win_tmp="C:\\$(basename "$tmp")"
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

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

openssl genrsa -out "$tmp/private.pem" 1024 2>/dev/null
openssl rsa -in "$tmp/private.pem" -pubout -out "$tmp/public.pem" 2>/dev/null
record='{"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"}'
"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/components" >/dev/null
"$linux_build/tools/velmora-stamp/velmora-stamp" --json "$record" "$win_bin/velmora-install.exe" \
  "$tmp/velmora-install.exe" >/dev/null
cp "$win_bin/velmora-sys.exe" "$tmp/"

# Made here: the server opens it in the background, maybe after the first look.
: >"$tmp/devserver.txt"
"$linux_build/tools/velmora-devserver/velmora-devserver" \
  --root="$tmp/components/files" --manifest="$tmp/components/manifest.json" --log="$tmp/files.log" \
  --collector-port=0 --collector-private-key="$tmp/private.pem" --collector-out="$tmp/events.jsonl" \
  >"$tmp/devserver.txt" 2>&1 &
server_pid=$!
port="" collector_port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$tmp/devserver.txt")
  collector_port=$(sed -n 's/^collector listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$tmp/devserver.txt")
  [ -n "$port" ] && [ -n "$collector_port" ] && break
  sleep 0.1
done
[ -n "$port" ] && [ -n "$collector_port" ] || fail "velmora-devserver did not start: $(cat "$tmp/devserver.txt")"

code=0
VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port" \
  VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=$collector_port VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" \
  timeout 240 "$wine_run" "$win_tmp\\velmora-install.exe" /S || code=$?
[ "$code" = 0 ] || fail "velmora-install.exe /S exited with $code"

log=$long_host/Velmora/velmora_install.log
[ -f "$log" ] || fail "no log in the long TEMP ($win_long\\Velmora); logs found: $(find "$WINEPREFIX/drive_c" -name velmora_install.log)"
grep -q 'InstallMain: set registery2 success$' "$log" || fail "the install did not complete: $(cat "$log")"
[ "$(grep -c 'Download: download success ' "$log")" = 3 ] || fail "not three downloads: $(cat "$log")"
[ "$(find "$long_host/Velmora" -name '*.7z' | wc -l)" = 3 ] ||
  fail "the archives are not in the long work folder: $(ls -la "$long_host/Velmora")"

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
