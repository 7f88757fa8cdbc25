#!/usr/bin/env bash
# The harness's checks can fail: against naive-get (curl into the target,
# credentials sent wherever a redirect leads) the harness must report the
# wrong files, the changed targets and the leaked credentials, each with its
# replay command.
#
# Whether one seed's naive run fails, and so whether it changes the target,
# can depend on timing (a stall cut by curl's time-out, a kill after N ms).
# So the seeds run in batches until every expected fault has been seen, up
# to a fixed number of seeds: the bound is a count, never a time, and a
# loaded machine only needs more batches.
#
#   bash catches_naive_test.sh HARNESS [BATCHES]
set -uo pipefail
harness=$1
batches=${2:-10}
batch_size=40
naive=$(cd "$(dirname "$0")" && pwd)/naive-get
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# A naive run that fails (or is killed) leaves its partial file as the target.
expected=("is not the file served at the end"
  "changed the existing target|neither the old one nor the file"
  "credential reached another host" "replay: bash tests/ravud-harness/replay ")
missing() {
  local e
  for e in "${expected[@]}"; do
    grep -Eq "$e" "$out" || printf '%s\n' "$e"
  done
}
caught=0
for ((batch = 0; batch < batches; ++batch)); do
  first=$((1 + batch * batch_size))
  "$harness" --first=$first --count=$batch_size --jobs=4 --target=program --program="$naive" >>"$out" 2>&1
  status=$?
  if [ "$status" = 1 ]; then
    caught=1
  elif [ "$status" != 0 ]; then
    echo "harness exit $status against naive-get (seeds $first-$((first + batch_size - 1)))" >&2
    cat "$out" >&2
    exit 1
  fi
  [ -z "$(missing)" ] && break
done
fail=0
if ((!caught)); then
  echo "the harness never failed against naive-get" >&2
  fail=1
fi
while IFS= read -r e; do
  [ -n "$e" ] || continue
  echo "no \"$e\" against naive-get in $((batches * batch_size)) seeds" >&2
  fail=1
done < <(missing)
if ((fail)); then
  cat "$out" >&2
  exit 1
fi
echo "harness caught naive-get: $(grep -c '^seed' "$out") seed runs, $((batch + 1)) batch(es) of $batch_size seeds"
