#!/usr/bin/env bash
# End to end on Windows: a signed, stamped velmora-install.exe /S in a fresh
# Wine prefix against the Linux velmora-devserver on loopback (update service,
# the demo components with their Windows Setup.exe, the reporting collector).
#
# The Linux installer's full install is checked value by value by its own
# tests; this one holds the Windows install to the same result. The Linux
# build runs the same install (same record, components, manifest and service)
# on a prefix of its own, and the two must leave:
# - the same registry values with the same types (product, components,
#   switches, uninstall entries, URL scheme), read with velmora-sys on each
#   side;
# - the same files under Program Files and the data folder, byte for byte,
#   each setup's recorded arguments among them;
# - the same "dt_error" start and complete events with the same parameter
#   names, and the same values wherever the value does not describe the
#   machine or the run;
# and exit code 0. A second Windows run finds the product installed: it asks
# the update service nothing, logs so, and reports only its start.
#
# Run inside a fresh prefix:
#   tests/wine/with-prefix bash headless_install_test.sh WIN_BIN LINUX_BUILD SRC
set -euo pipefail
win_bin=$1 linux_build=$2 src=$3
wine_run=$src/tests/wine/run
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
need_linux_build "$linux_build" src/startup/velmora-install tools/velmora-sys/velmora-sys
need_windows_exes "$win_bin" velmora-install.exe velmora-sys.exe velmora-demo-setup.exe

make_work_folder velmora-e2e
linux_prefix=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e-linux.XXXXXX")  # the Linux install's machine
remove_at_exit "$linux_prefix"

"$src/demo/build-components" "$tmp/components-linux" >/dev/null
"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/components-windows" >/dev/null
# The same manifest for both: same versions, names and types; only the
# archives (and so their sizes and digests) differ.
python3 - "$tmp/components-linux/manifest.json" "$tmp/components-windows/manifest.json" <<'PY' ||
import json, sys
strip = lambda m: [{k: v for k, v in c.items() if k not in ("size", "md5")} for c in m["data"]["components"]]
a, b = (json.load(open(p)) for p in sys.argv[1:])
assert strip(a) == strip(b) and a["data"]["version"] == b["data"]["version"], (a, b)
PY
  fail "the Linux and Windows demo manifests differ"
make_report_keys

start_server() {  # SIDE -> sets port, collector_port
  local side=$1
  start_devserver "$side" "$tmp/devserver-$side.txt" \
    --root="$tmp/components-$side/files" --manifest="$tmp/components-$side/manifest.json" \
    --update-log="$tmp/update-$side.log" --log="$tmp/files-$side.log" \
    --collector-port=0 --collector-private-key="$tmp/private.pem" \
    --collector-out="$tmp/events-$side.jsonl"
}

keys=('HKLM\SOFTWARE\Halvorn\Velmora' 'HKLM\SOFTWARE\Halvorn\Velmora\Settings\VelmoraStore'
      'HKLM\SOFTWARE\Halvorn\Velmora\Velmora' 'HKLM\SOFTWARE\Halvorn\Velmora\Image' 'HKLM\SOFTWARE\VelmoraBox'
      'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
      'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{365ADADE-814B-400C-877C-95E9F684BBEB}'
      'HKCR\Velmora' 'HKCR\Velmora\DefaultIcon' 'HKCR\Velmora\shell' 'HKCR\Velmora\shell\open'
      'HKCR\Velmora\shell\open\command')
dump_registry() {  # SIDE: every key's values, one "key | name | type | data" line each, sorted
  local side=$1 key
  for key in "${keys[@]}"; do
    echo "### $key"
    if [ "$side" = windows ]; then
      "$wine_run" "$win_tmp\\velmora-sys.exe" reg query "$key" | tr -d '\r'
    else
      "$linux_build/tools/velmora-sys/velmora-sys" reg query "$key"
    fi || fail "$side: registry key $key is missing"
  done | python3 -c '
import re, sys
key, rows = None, []
for line in sys.stdin.read().splitlines():
    if line.startswith("### "):
        key = line[4:]
        continue
    m = re.match(r"^    (.*?)    (REG_[A-Z_]+)(?:    (.*))?$", line)
    if m:
        rows.append(" | ".join([key, m.group(1), m.group(2), m.group(3) or ""]))
print("\n".join(sorted(rows)))' >"$tmp/registry-$side.txt"
}

# What the install left under Program Files and the data folder: relative
# path and MD5 of each file, leaving out each component's own setup program
# (a script and its helper on Linux, Setup.exe and component.ini on Windows).
list_files() {  # DRIVE_C SIDE
  (cd "$1" && find "Program Files/Halvorn" "Program Files/VelmoraBox" VelmoraData -type f \
     ! -name Setup.exe ! -name common.sh ! -name component.ini -print0 | sort -z | xargs -0 md5sum) \
    >"$tmp/files-$2.txt"
}

# The Linux build's install: the reference.
start_server linux
stamped_linux=$tmp/velmora-install
stamp_installer "$linux_build/src/startup/velmora-install" "$stamped_linux"
VELMORA_PREFIX=$linux_prefix VELMORA_UPDATE_HOST="http://127.0.0.1:$port" \
  VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port" VELMORA_REPORT_HOST=127.0.0.1 \
  VELMORA_REPORT_PORT=$collector_port VELMORA_REPORT_PUBLIC_KEY="$tmp/public.pem" \
  VELMORA_SYS="$linux_build/tools/velmora-sys/velmora-sys" "$stamped_linux" /S ||
  fail "the Linux installer exited with $?"
VELMORA_PREFIX=$linux_prefix dump_registry linux
list_files "$linux_prefix/drive_c" linux

# The Windows build's install, signed as built and stamped by the Linux tool,
# as the maker stamps it.
start_server windows
stamp_installer "$win_bin/velmora-install.exe" "$tmp/velmora-install.exe"
cp "$win_bin/velmora-sys.exe" "$tmp/"
run_windows() {
  VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port" \
    VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=$collector_port \
    VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" "$wine_run" "$win_tmp\\velmora-install.exe" /S
}
code=0
run_windows || code=$?
[ "$code" = 0 ] || fail "velmora-install.exe /S exited with $code"
dump_registry windows
list_files "$WINEPREFIX/drive_c" windows

diff -u "$tmp/registry-linux.txt" "$tmp/registry-windows.txt" ||
  fail "the Windows install left other registry values than the Linux one (- Linux, + Windows)"
grep -q '| ChannelId | REG_QWORD | 0x2710$' "$tmp/registry-windows.txt" ||
  fail "no channel 10000 in the registry: $(cat "$tmp/registry-windows.txt")"
diff -u "$tmp/files-linux.txt" "$tmp/files-windows.txt" ||
  fail "the Windows install left other files than the Linux one (- Linux, + Windows)"
grep -c 'setup-args.txt$' "$tmp/files-windows.txt" | grep -qx 3 || fail "not every setup ran"

# Both installs' events: "dt_error" start and complete, nothing else.
events_check() {  # EXPECTED_STATES (space-separated, sorted)
  python3 - "$tmp/events-linux.jsonl" "$tmp/events-windows.jsonl" "$1" <<'PY'
import json, sys, time
def load(path, want):
    for _ in range(100):  # the installer sends before it exits; the collector writes as it decodes
        try:
            events = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
        except FileNotFoundError:
            events = []
        if len(events) >= want:
            return events
        time.sleep(0.1)
    return events
states = sys.argv[3].split()
linux = load(sys.argv[1], 2)
windows = load(sys.argv[2], len(states))
got = sorted(e["params"].get("state", "-") for e in windows if e["event_code"] == "dt_error")
assert len(windows) == len(states) and got == states, ("Windows events", [e["event_code"] for e in windows], got)
# Values that describe the machine or the run, not the install.
machine = {"guid", "session_id", "event_time", "log_id", "A3", "seq", "report_count", "architecture",
           "cpu_core_number", "cpu_model", "cpu_vendor", "dpi", "resolution", "physical_memory",
           "locale", "system_version"}
for state in ("start", "complete"):
    l = next(e for e in linux if e["params"].get("state") == state)["params"]
    w = next(e for e in windows if e["params"].get("state") == state)["params"]
    assert set(l) == set(w), (state, "parameter names", sorted(set(l) ^ set(w)))
    differ = {k: (l[k], w[k]) for k in l if k not in machine and l[k] != w[k]}
    assert not differ, (state, "Linux and Windows values", differ)
    assert w["channel_id"] == "10000" and w["media_channel"] == "10000", w
print("events: Windows", got, "with", len(w), "parameters each, as on Linux")
PY
}
events_check "complete start" || fail "the collector's events"

# The second run: the product is installed, nothing to do.
code=0
run_windows || code=$?
[ "$code" = 0 ] || fail "second velmora-install.exe /S exited with $code"
[ "$(wc -l <"$tmp/update-windows.log")" = 1 ] ||
  fail "update requests: $(cat "$tmp/update-windows.log") (the second run should ask nothing)"
log=$(install_log)
[ -n "$log" ] || fail "no velmora_install.log in the prefix"
[ "$(grep -c ' log start$' "$log")" = 2 ] || fail "log: not two runs: $(cat "$log")"
[ "$(grep -c 'Begin: velmora already install$' "$log")" = 1 ] || fail "log: second run did not find the product"
[ "$(grep -c 'InstallMain: set registery2 success$' "$log")" = 1 ] || fail "log: $(cat "$log")"
events_check "complete start start" || fail "the collector's events after the second run"
# Without /S the window would open; with no display to open it on, the run
# says so in its log, names /S and ends with 0, touching nothing.
code=0
env -u DISPLAY VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_REPORT_HOST=127.0.0.1 \
  VELMORA_REPORT_PORT=$collector_port VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" \
  "$wine_run" "$win_tmp\\velmora-install.exe" || code=$?
[ "$code" = 0 ] || fail "velmora-install.exe without /S and without a display exited with $code"
grep -q 'no display available for the installer window; run "velmora-install /S"' "$log" ||
  fail "log of the run without /S: $(tail -n 5 "$log")"
[ "$(wc -l <"$tmp/update-windows.log")" = 1 ] || fail "the run without /S asked the update service"
echo "velmora-install.exe /S under Wine: same registry, files and events as the Linux build; second run found the product"
