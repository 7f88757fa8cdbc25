#!/usr/bin/env bash
# Runs https-check.exe under Wine against two TLS far ends on 127.0.0.1 that
# the host's nginx serves (certificates made with openssl): one with a certificate for localhost and one for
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
# A loopback port nobody listens on (ss comes with iproute2).
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    ss -Htln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
make_ca ca
make_ca other
# Wine's name check reads only DNS names, so the server is "localhost"
# (which /etc/hosts gives as 127.0.0.1) rather than an IP address entry.
make_server server DNS:localhost localhost
make_server named DNS:velmora.invalid velmora.invalid
server_port=$(free_port)
named_port=$(free_port)
mkdir -p nginx/logs nginx/tmp
cat >nginx/nginx.conf <<CONF
daemon off;
master_process off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events { worker_connections 32; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/tmp/body;
  proxy_temp_path $tmp/nginx/tmp/proxy;
  fastcgi_temp_path $tmp/nginx/tmp/fastcgi;
  uwsgi_temp_path $tmp/nginx/tmp/uwsgi;
  scgi_temp_path $tmp/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$server_port ssl;
    ssl_certificate $tmp/server.pem;
    ssl_certificate_key $tmp/server.key;
    location / { return 200 "secure"; }
  }
  server {
    listen 127.0.0.1:$named_port ssl;
    ssl_certificate $tmp/named.pem;
    ssl_certificate_key $tmp/named.key;
    location / { return 200 "secure"; }
  }
}
CONF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 1 100); do
  ss -Htln "sport = :$named_port" | grep -q . && ss -Htln "sport = :$server_port" | grep -q . && break
  sleep 0.1
done
ss -Htln "sport = :$named_port" | grep -q . || { cat nginx/logs/error.log >&2; fail "nginx did not start"; }

HTTPS_CHECK_URL="https://localhost:$server_port/" \
HTTPS_CHECK_OTHER_NAME_URL="https://localhost:$named_port/" \
HTTPS_CHECK_CA="$win_tmp\\ca.pem" HTTPS_CHECK_OTHER_CA="$win_tmp\\other.pem" HTTPS_CHECK_DIR="$win_tmp" \
WINEDLLOVERRIDES= "$wine_run" "$tmp/https-check.exe"
