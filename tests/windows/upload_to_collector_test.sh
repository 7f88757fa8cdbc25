#!/usr/bin/env bash
# The Windows build of the reporting SDK uploads to the Linux development
# server's collector on 127.0.0.1: the session key wrapped by BCrypt opens
# with the service's private key (OpenSSL), the body sealed with BCrypt's AES
# and zlib's gzip opens, every parameter arrives, and the Windows side reads
# the collector's answer. A rejecting collector is seen as a rejection.
#
#   upload_to_collector_test.sh UPLOAD_EXE DEVSERVER WINE_RUN
set -euo pipefail
upload=$1 devserver=$2 wine_run=$3
source "$(dirname "$0")/wine_e2e_setup.sh"

[ -x "$devserver" ] || fail "velmora-devserver not found at $devserver (build the Linux configuration first)"
need_test_prefix
make_work_folder velmora-upload
cp "$upload" "$tmp/upload-event.exe"

# A fresh service key pair; the Windows program reads the public half from C:.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$tmp/private.pem" 2>/dev/null
openssl pkey -in "$tmp/private.pem" -pubout -out "$tmp/public.pem"

start_collector() {  # MODE OUT -> sets collector_port
  start_devserver "$1 collector" "$tmp/devserver-$1.txt" --collector-port=0 \
    --collector-private-key="$tmp/private.pem" --collector-out="$2" --collector-mode="$1"
}

run_upload() {  # PORT ARGS...
  local port=$1
  shift
  VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=$port \
    VELMORA_REPORT_PUBLIC_KEY="$win_tmp\\public.pem" \
    VELMORA_FALLBACK_SESSION_KEY= VELMORA_FALLBACK_WRAPPED_KEY= \
    "$wine_run" "$win_tmp\\upload-event.exe" "$@" | tr -d '\r'
}

start_collector accept "$tmp/events.jsonl"
out=$(run_upload "$collector_port" dt_error card_id=install_start_card "name=维莫拉 安装") ||
  fail "upload to the accepting collector: $out"
[ "$out" = "uploaded; result 0" ] || fail "accepting collector: $out"
python3 - "$tmp/events.jsonl" <<'PY' || fail "the collector's record"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert len(lines) == 1, lines
text = json.dumps(lines[0], ensure_ascii=False)
for needle in ('"dt_error"', '"install_start_card"', '"维莫拉 安装"', '"UPLOADTESTKEY001"'):
    assert needle in text, (needle, text)
PY

start_collector reject "$tmp/rejected.jsonl"
out=$(run_upload "$collector_port" dt_error) && fail "a rejected upload counted as taken: $out"
[ "$out" = "uploaded; result -1" ] || fail "rejecting collector: $out"
echo "Windows upload decoded by the Linux collector; rejection seen"
