#!/usr/bin/env bash
# End to end on Windows, when the install fails: a signed, stamped
# velmora-install.exe /S in a fresh Wine prefix against the Linux
# velmora-devserver on loopback, once per way of failing:
# - no usable manifest: an answer without a body, and no update service at
#   all (error 1 with the HTTP status, or with WinHTTP's code);
# - an archive whose MD5 is not the manifest's (error 7);
# - a component whose setup program exits with 1603 (error 3, detail 1603:
#   the whole 32-bit exit code);
# - an archive with an entry that climbs out of its folder (error 5), made
#   with 7z -spf as the Linux tests make theirs.
# For each run: exit code 0; the collector receives "dt_error" start and
# then the error event with the error code, both detail codes and the
# component; the log names the failing stage; the registry keeps what
# start-up wrote (errors 1 and 7) or loses the product key (errors 3 and 5);
# and the disk holds only what the stages before the failure left.
#
# Run inside a fresh prefix:
#   tests/wine/with-prefix bash headless_install_failures_test.sh WIN_BIN LINUX_BUILD SRC
set -euo pipefail
win_bin=$1 linux_build=$2 src=$3
wine_run=$src/tests/wine/run
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
need_linux_build "$linux_build"
need_windows_exes "$win_bin" velmora-install.exe velmora-sys.exe velmora-demo-setup.exe
sevenzip=$(command -v 7zz || command -v 7z) || fail "7zz or 7z is needed"

drive_c=$WINEPREFIX/drive_c
make_work_folder velmora-failures
outside=$(mktemp -d "${TMPDIR:-/tmp}/velmora-failures-linux.XXXXXX")  # what Windows must not see
remove_at_exit "$outside"

"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/good" >/dev/null
make_report_keys
stamp_installer "$win_bin/velmora-install.exe" "$tmp/velmora-install.exe"
cp "$win_bin/velmora-sys.exe" "$tmp/"

# A served folder: the good components, with NAME's archive replaced by
# ARCHIVE (or kept) and the manifest's MD5 of NAME set to MD5 (or the
# archive's own).
serve() {  # CASE NAME ARCHIVE|"" MD5|""
  local dir=$tmp/$1
  mkdir -p "$dir/files"
  cp "$tmp/good/files/"*.7z "$dir/files/"
  [ -z "$3" ] || cp "$3" "$dir/files/$2.7z"
  python3 - "$tmp/good/manifest.json" "$dir/manifest.json" "$dir/files/$2.7z" "$2" "$4" <<'PY'
import hashlib, json, os, sys
source, target, archive, name, md5 = sys.argv[1:]
manifest = json.load(open(source))
for c in manifest["data"]["components"]:
    if c["name"] == name:
        c["size"] = os.path.getsize(archive)
        c["md5"] = md5 or hashlib.md5(open(archive, "rb").read()).hexdigest()
json.dump(manifest, open(target, "w"))
PY
}

# A component archive as demo/build-components packs it: the Windows demo
# setup program with its component.ini (EXTRA_INI lines added), plus the
# given further files (paths relative to the packing folder, -spf).
pack() {  # OUT KIND VERSION EXTRA_INI FILE...
  local out=$1 kind=$2 version=$3 extra=$4
  shift 4
  local dir=$outside/pack-$kind/in
  rm -rf "$outside/pack-$kind"
  mkdir -p "$dir/payload"
  cp "$win_bin/velmora-demo-setup.exe" "$dir/Setup.exe"
  printf '[component]\r\nkind=%s\r\nversion=%s\r\n%s' "$kind" "$version" "$extra" >"$dir/component.ini"
  echo "$kind $version" >"$dir/payload/readme.txt"
  printf 'escaped' >"$outside/pack-$kind/escaped.txt"
  (cd "$dir" && "$sevenzip" a -t7z -mx0 -spf -bd -bso0 "$out" Setup.exe component.ini payload/readme.txt "$@")
}

start_server() {  # CASE [FLAGS...] -> port, collector_port
  local case=$1
  shift
  mkdir -p "$tmp/$case"
  start_devserver "$case" "$tmp/$case/devserver.txt" \
    --root="$tmp/$case/files" --update-log="$tmp/$case/update.log" --log="$tmp/$case/files.log" \
    --collector-port=0 --collector-private-key="$tmp/private.pem" \
    --collector-out="$tmp/$case/events.jsonl" "$@"
}

# Runs the installer against the running server (UPDATE_HOST overrides the
# update service); sets run_log to what this run logged.
install() {  # CASE [UPDATE_HOST]
  local update=${2:-http://127.0.0.1:$port} before=0 code=0 log
  log=$(install_log)
  [ -z "$log" ] || before=$(wc -l <"$log")
  VELMORA_UPDATE_HOST=$update VELMORA_UPDATE_TEST_HOST=$update \
    VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=$collector_port \
    VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" "$wine_run" "$win_tmp\\velmora-install.exe" /S || code=$?
  [ "$code" = 0 ] || fail "$1: velmora-install.exe /S exited with $code"
  log=$(install_log)
  [ -n "$log" ] || fail "$1: no velmora_install.log in the prefix"
  run_log=$(tail -n +"$((before + 1))" "$log" | tr -d '\r')
}

logged() {  # CASE LINE: this run logged LINE ("Function: message")
  grep -qF -- "] $2" <<<"$run_log" || fail "$1: the log lacks \"$2\":
$run_log"
}

# The collector's events of this run: "dt_error" start, then one error event
# with these values (and the common ones of every event).
events() {  # CASE ERROR_CODE DETAIL_0 DETAIL_1 COMPONENT
  python3 - "$tmp/$1/events.jsonl" "$2" "$3" "$4" "$5" <<'PY' || fail "$1: the collector's events"
import json, sys, time
path, code, detail0, detail1, component = sys.argv[1:]
events = []
for _ in range(100):  # the installer sends before it exits; the collector writes as it decodes
    try:
        events = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
    except FileNotFoundError:
        events = []
    if len(events) >= 2:
        break
    time.sleep(0.1)
time.sleep(0.5)  # nothing else may follow
events = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
codes = [e["event_code"] for e in events]
assert codes == ["dt_error", "dt_error"], codes
states = [e["params"].get("state") for e in events]
assert sorted(states, key=str) == sorted(["start", None], key=str), states
error = next(e["params"] for e in events if "state" not in e["params"])
want = {"error_code": code, "detail_code_0": detail0, "detail_code_1": detail1,
        "current_component": component, "page_id": "popup_install", "card_id": "installing_card",
        "channel_id": "10000", "build_id": "1427"}
got = {k: error.get(k) for k in want}
assert got == want, ("error event", got, "expected", want)
print("events: start and error", {k: got[k] for k in ("error_code", "detail_code_0", "detail_code_1",
                                                         "current_component")})
PY
}

reg_has() { "$wine_run" "$win_tmp\\velmora-sys.exe" reg query "$1" /v "$2" >/dev/null 2>&1; }
product='HKLM\SOFTWARE\Halvorn\Velmora'
data=$drive_c/VelmoraData

# 1. The update service answers 200 without a body.
serve manifest-empty VelmoraStore "" ""
start_server manifest-empty --update-fail=empty-body
install manifest-empty
stop_devserver
logged manifest-empty "InstallMain: request compinfo fail"
events manifest-empty 1 200 0 ""
reg_has "$product" ChannelId || fail "manifest-empty: start-up's ChannelId is gone"
reg_has "$product" InstallSource || fail "manifest-empty: start-up's InstallSource is gone"
! reg_has "$product" InstallPath || fail "manifest-empty: InstallPath was written"
[ ! -s "$tmp/manifest-empty/files.log" ] || fail "manifest-empty: archives were fetched"
[ ! -e "$data/Component" ] || fail "manifest-empty: a component folder exists"
work=$(dirname "$(install_log)")

# 1. No update service at all: WinHTTP's "cannot connect" (12029).
start_server manifest-unreachable
install manifest-unreachable http://127.0.0.1:1
stop_devserver
logged manifest-unreachable "InstallMain: request compinfo fail"
events manifest-unreachable 1 0 12029 ""
reg_has "$product" ChannelId || fail "manifest-unreachable: start-up's ChannelId is gone"
[ -z "$(find "$work" -name '*.7z')" ] || fail "manifest-unreachable: archives in the work folder"

# 7. The store archive is not the one the manifest describes.
wrong=0123456789abcdef0123456789abcdef
serve md5 VelmoraStore "" "$wrong"
start_server md5 --manifest="$tmp/md5/manifest.json"
install md5
stop_devserver
real=$(md5sum "$tmp/md5/files/VelmoraStore.7z" | cut -d' ' -f1 | tr a-f A-F)
logged md5 "Download: compare md5 fail, local md5 $real, expect md5 $wrong"
logged md5 "InstallMain: download fail"
events md5 7 0 0 VelmoraStore
reg_has "$product" ChannelId || fail "md5: start-up's ChannelId is gone"
! reg_has "$product" InstallPath || fail "md5: InstallPath was written"
[ ! -e "$data/Component" ] || fail "md5: a component folder exists"

# 5. The store archive carries an entry that climbs out of its folder.
pack "$outside/slip.7z" store 5.1.0.0 "" ../escaped.txt
"$sevenzip" l -slt "$outside/slip.7z" | grep -qx 'Path = ../escaped.txt' || fail "7z did not keep ../escaped.txt"
serve slip VelmoraStore "$outside/slip.7z" ""
start_server slip --manifest="$tmp/slip/manifest.json"
install slip
stop_devserver
logged slip "InstallComps: extract file fail"
logged slip "InstallMain: install comps fail"
events slip 5 -1 0 VelmoraStore
[ -z "$(find "$drive_c" -name escaped.txt)" ] || fail "slip: written outside: $(find "$drive_c" -name escaped.txt)"
! reg_has "$product" ChannelId || fail "slip: the product key is still there"

# 3. The box's setup program exits with 1603 after doing its work.
pack "$outside/box-1603.7z" box 7.0.14.0 $'exit_code=1603\r\n'
serve setup-1603 VelmoraBox "$outside/box-1603.7z" ""
start_server setup-1603 --manifest="$tmp/setup-1603/manifest.json"
install setup-1603
stop_devserver
logged setup-1603 "InstallComps: execute setup success"
logged setup-1603 "InstallComps: execute setup fail"
logged setup-1603 "InstallMain: install comps fail"
events setup-1603 3 1603 0 VelmoraBox
! reg_has "$product" ChannelId || fail "setup-1603: the product key is still there"
! reg_has "$product\\Velmora" Version || fail "setup-1603: the store's version value (below the product key) is still there"
reg_has 'HKLM\SOFTWARE\VelmoraBox' Version || fail "setup-1603: the box setup's own value is missing"
for name in VelmoraStore VelmoraBox; do
  [ -f "$data/Component/$name/setup-args.txt" ] || fail "setup-1603: $name's setup did not run"
done
[ ! -e "$data/Component/VelmoraImage" ] || fail "setup-1603: the component after the failing one was extracted"

echo "velmora-install.exe /S under Wine: errors 1 (200, 12029), 7, 5 and 3 (1603) with their events, logs, registry and files"
