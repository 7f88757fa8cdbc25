#!/usr/bin/env bash
# Runs https-check.exe under Wine against two TLS far ends on 127.0.0.1 that
# the host's openssl serves: one with a certificate for 127.0.0.1 and one for
# another host name, both signed by a CA made here; a second CA signs nothing.
#
#   https_check_test.sh HTTPS_CHECK_EXE WINE_RUN
set -euo pipefail
exe=$1 wine_run=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -n "${WINEPREFIX:-}" ] || fail "no Wine test prefix; run through tests/wine/with-prefix"
tmp=$(mktemp -d "$WINEPREFIX/drive_c/velmora-https.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
win_tmp="C:\\$(basename "$tmp")"
cp "$exe" "$tmp/https-check.exe"

cd "$tmp"
make_ca() {  # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=Velmora test $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
make_server() {  # NAME SAN
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
}
start_server() {  # NAME -> port
  local log=$tmp/$1.log
  openssl s_server -accept 127.0.0.1:0 -cert "$1.pem" -key "$1.key" -www -quiet >"$log" 2>&1 </dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^ACCEPT 127.0.0.1:\([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  cat "$log" >&2
  fail "openssl s_server did not start"
}
make_ca ca
make_ca other
make_server server IP:127.0.0.1 127.0.0.1
make_server named DNS:velmora.invalid velmora.invalid
start_server server
server_port=$port
start_server named
named_port=$port

HTTPS_CHECK_URL="https://127.0.0.1:$server_port/" \
HTTPS_CHECK_OTHER_NAME_URL="https://127.0.0.1:$named_port/" \
HTTPS_CHECK_CA="$win_tmp\\ca.pem" HTTPS_CHECK_OTHER_CA="$win_tmp\\other.pem" HTTPS_CHECK_DIR="$win_tmp" \
WINEDLLOVERRIDES= "$wine_run" "$tmp/https-check.exe"
