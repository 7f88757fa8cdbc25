#!/usr/bin/env bash
# End to end on Windows: a signed, stamped velmora-install.exe /S is killed
# (every process of the Wine prefix, as at a power cut) once about half of a
# three-component install has arrived from a slow server, then started again
# against a fast one. The second run must fetch at most what the first had
# not got on disk, and complete the install with the right files.
#
# Run inside a fresh prefix:
#   tests/wine/with-prefix bash resume_install_test.sh WIN_BIN LINUX_BUILD SRC
set -euo pipefail
win_bin=$1 linux_build=$2 src=$3
wine_run=$src/tests/wine/run
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
need_linux_build "$linux_build"
need_windows_exes "$win_bin" velmora-install.exe velmora-demo-setup.exe

drive_c=$WINEPREFIX/drive_c
make_work_folder velmora-resume

# 12 MiB of payload, split 1:2:3 between the three archives: the image's
# slices are larger than what a connection caches, so its index is saved
# while it downloads.
"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/components" 12 >/dev/null
stamp_installer "$win_bin/velmora-install.exe" "$tmp/velmora-install.exe"
total=$(cat "$tmp/components/files/"*.7z | wc -c)
image=$(wc -c <"$tmp/components/files/VelmoraImage.7z")

start_server() {  # NAME [FLAGS...] -> port
  local name=$1
  shift
  start_devserver "$name" "$tmp/devserver-$name.txt" \
    --root="$tmp/components/files" --manifest="$tmp/components/manifest.json" \
    --log="$tmp/files-$name.log" --etag "$@"
}

# Bytes of the components on disk in the working folder.
# (An elevated run works in C:\windows\temp\Velmora; otherwise in %TEMP%, which
# Wine keeps in C:\users\<login>\Temp, Windows in AppData\Local\Temp.)
work_folders=("$drive_c/windows/temp/Velmora" "$drive_c/windows/Temp/Velmora" "$drive_c/users/*/Temp/Velmora"
  "$drive_c/users/*/AppData/Local/Temp/Velmora")
on_disk() {  # [--wait BYTES PID]
  python3 "$src/tests/support/bytes-on-disk" "$@" "${work_folders[@]}"
}

run_install() {  # PORT
  VELMORA_UPDATE_HOST=http://127.0.0.1:$1 VELMORA_UPDATE_TEST_HOST=http://127.0.0.1:$1 \
    VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=9 \
    "$wine_run" "$win_tmp\\velmora-install.exe" /S
}

# Both servers send an ETag, as real ones do: without a validator nothing
# tells that a partial file still belongs to the file behind the URL, and
# the downloader rightly starts it afresh.
# The first server sends no more than all but a third of the image, which
# comes last, so the first run cannot finish it: what a connection holds in
# memory runs ahead of what the index on disk says, and a kill timed by the
# index alone could come after the archive was complete. The run is killed
# once 60 % is on disk, which is within the image, so that the second run has
# a partial file to resume, not only whole archives to reuse.
# Connections of uneven speed, as on the Internet: slices end one by one.
start_server slow --throttle=400000 --uneven=500000,125000 --byte-budget=$((total - image / 3))
run_install "$port" &
install_pid=$!
track_pid "$install_pid"
on_disk --wait $((total * 3 / 5)) "$install_pid" >/dev/null ||
  fail "the first run ended before it could be killed:
$(find "$drive_c" -name velmora_install.log -exec tail -n 30 {} \;)"
wineserver -k
wait "$install_pid" 2>/dev/null || true
untrack_pid "$install_pid"
stop_devserver
read -r kept partial < <(on_disk)
echo "first run killed with $kept of $total bytes on disk ($partial of a partial archive)"
((kept > 0 && kept < total)) || fail "kept $kept of $total bytes"
((partial > 0)) || fail "no archive was left partly downloaded by the kill"

# On the same port: the URL is part of what the partial file's index must
# match, as it would be for a user whose second run asks the same CDN.
start_server fast --port="$port"
code=0
run_install "$port" || code=$?
stop_devserver
[ "$code" = 0 ] || fail "the second run exited with $code"

fetched=$(awk '$1 == "GET" && $2 ~ /\.7z$/ { sum += $5 } END { print sum + 0 }' "$tmp/files-fast.log")
echo "second run fetched $fetched bytes; $((total - kept)) were missing"
log=$(install_log)
[ -n "$log" ] || fail "no velmora_install.log"
((fetched <= total - kept)) || fail "the second run fetched $fetched bytes, more than the $((total - kept)) missing:
$(tr -d '\r' <"$log" | grep -E 'Download|Slice|slice|resume|index' | tail -n 60)"
tr -d '\r' <"$log" | grep -qE 'Download: resuming .* from [0-9]+ bytes$' ||
  fail "the second run resumed no archive: $(tail -n 40 "$log")"
tr -d '\r' <"$log" | grep -qx 'Load exist slice success.' ||
  fail "the downloader loaded no partial file: $(tail -n 40 "$log")"
tr -d '\r' <"$log" | grep -q 'InstallMain: set registery2 success' || fail "the install did not complete"
for name in VelmoraStore VelmoraBox VelmoraImage; do
  [ -f "$drive_c/VelmoraData/Component/$name/payload/data.bin" ] || fail "$name's payload is missing"
  cmp -s "$drive_c/VelmoraData/Component/$name/payload/data.bin" \
    <(cd "$tmp" && 7zz x -so "components/files/$name.7z" payload/data.bin 2>/dev/null || 7z x -so "components/files/$name.7z" payload/data.bin) ||
    fail "$name's payload differs from the served one"
done
echo "resumed install complete"
