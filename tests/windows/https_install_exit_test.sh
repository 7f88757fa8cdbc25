#!/usr/bin/env bash
# End to end on Windows over HTTPS: a stamped velmora-install.exe /S in a
# fresh Wine prefix installs from the Linux velmora-devserver serving TLS on
# loopback (manifest and archives), and the process then ends cleanly: exit
# code 0, the install complete in the log, and nothing on stderr of a fault
# (no "Unhandled page fault", no err:seh line). A transfer handle that
# outlives the HTTP library's clean-up at exit faults inside the TLS layer's
# shutdown; Windows shows that as a crash, Wine only on stderr.
#
# The manifest is asked for at "localhost": Wine's WinHTTP does not match IP
# addresses in certificates, while Windows does. The archives' URLs name
# 127.0.0.1 (the server fills them in), which libcurl matches, so the
# certificate names both. It is signed by a CA made here and handed over with
# VELMORA_CA_FILE, as Schannel under Wine verifies nothing on its own.
#
# Run inside a fresh prefix:
#   tests/wine/with-prefix bash https_install_exit_test.sh WIN_BIN LINUX_BUILD SRC
set -euo pipefail
win_bin=$1 linux_build=$2 src=$3
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
need_linux_build "$linux_build"
need_windows_exes "$win_bin" velmora-install.exe velmora-demo-setup.exe

make_work_folder velmora-https-exit
cd "$tmp"
quiet() { "$@" >/dev/null 2>&1 || fail "$* failed"; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Velmora exit test CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign
quiet openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem
quiet openssl genrsa -out private.pem 1024
quiet openssl rsa -in private.pem -pubout -out public.pem

"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/components" >/dev/null
stamp_installer "$win_bin/velmora-install.exe" "$tmp/velmora-install.exe"

start_devserver https "$tmp/devserver.txt" --tls-cert="$tmp/server.pem" \
  --tls-key="$tmp/server.key" --root="$tmp/components/files" --manifest="$tmp/components/manifest.json" \
  --log="$tmp/files.log" --collector-port=0 --collector-private-key="$tmp/private.pem" \
  --collector-out="$tmp/events.jsonl"

# Wine's own err channel for exceptions is switched on; everything else
# stays quiet, as in every other test.
code=0
LC_ALL=C.UTF-8 WINEDEBUG=-all,err+seh VELMORA_CA_FILE="$win_tmp\\ca.pem" \
  VELMORA_UPDATE_HOST="https://localhost:$port" VELMORA_UPDATE_TEST_HOST="https://localhost:$port" \
  VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=$collector_port VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" \
  timeout 240 wine "$win_tmp\\velmora-install.exe" /S 2>"$tmp/stderr.txt" || code=$?
# A process whose exit faults may also never end (the old tear-down order did so under Wine).
[ "$code" != 124 ] || fail "velmora-install.exe /S did not end within 240 s: $(cat "$tmp/stderr.txt")"
[ "$code" = 0 ] || fail "velmora-install.exe /S exited with $code: $(cat "$tmp/stderr.txt")"

log=$(install_log)
[ -n "$log" ] || fail "no velmora_install.log in the prefix"
grep -q 'InstallMain: set registery2 success$' "$log" || fail "the install did not complete: $(cat "$log")"
# Every archive came over TLS through the segmented downloader.
[ "$(grep -c 'Download: download success ' "$log")" = 3 ] || fail "not three downloads: $(cat "$log")"
! grep -q 'curl download fail' "$log" || fail "a segmented download failed: $(grep 'curl download fail' "$log")"
if grep -E 'Unhandled (page fault|exception)|err:seh' "$tmp/stderr.txt"; then
  fail "the process faulted (stderr above)"
fi
echo "velmora-install.exe /S over HTTPS under Wine: install complete, exit 0, no fault on stderr"
