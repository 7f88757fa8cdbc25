#!/usr/bin/env bash
# The harness's checks can fail: against naive-get (curl into the target,
# credentials sent wherever a redirect leads) the harness must report the
# wrong files, the changed targets and the leaked credentials, each with its
# replay command.
#
#   bash catches_naive_test.sh HARNESS
set -uo pipefail
harness=$1
naive=$(cd "$(dirname "$0")" && pwd)/naive-get
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$harness" --first=1 --count=40 --jobs=4 --target=program --program="$naive" >"$out" 2>&1
status=$?
fail=0
if [ "$status" != 1 ]; then
  echo "harness exit $status against naive-get, expected 1" >&2
  fail=1
fi
# A naive run that fails (or is killed) leaves its partial file as the target.
for expected in "is not the file served at the end" \
  "changed the existing target|neither the old one nor the file" \
  "credential reached another host" "replay: bash tests/ravud-harness/replay "; do
  if ! grep -Eq "$expected" "$out"; then
    echo "no \"$expected\" against naive-get" >&2
    fail=1
  fi
done
if ((fail)); then
  cat "$out" >&2
  exit 1
fi
echo "harness caught naive-get: $(grep -c '^seed' "$out") seed runs"
