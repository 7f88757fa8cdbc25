# Stage times of one installer run from the moments its log lines appeared
# (sourced by bench/install/run and bench/install/windows).

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Copies the installer's log (velmora_install.log, once it exists below DIR) to
# OUT as it grows, each
# line prefixed with the milliseconds since T0 at which it was seen; runs in
# the background (stamp_pid) until stop_stamping. Returns once the log exists
# or the process PID has ended.
start_stamping() {  # DIR OUT T0 PID
  local dir=$1 out=$2 t0=$3 pid=$4 log=""
  stamp_pid=""
  while [ -z "$log" ] && kill -0 "$pid" 2>/dev/null; do
    log=$(find "$dir" -name velmora_install.log 2>/dev/null | head -n 1) || true
    [ -n "$log" ] || sleep 0.01
  done
  [ -n "$log" ] || log=$(find "$dir" -name velmora_install.log 2>/dev/null | head -n 1) || true
  [ -n "$log" ] || { : >"$out"; return 0; }
  tail -n +1 -F "$log" 2>/dev/null |
    perl -MTime::HiRes=time -ne 'BEGIN { $| = 1 } printf "%d %s", time * 1000 - '"$t0"', $_' >"$out" &
  stamp_pid=$!
}

# After the process ended: the last line is written before the process
# ends; give the reader a moment to see it.
stop_stamping() {  # OUT
  [ -n "$stamp_pid" ] || return 0
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    grep -q 'set registery2' "$1" && break
    sleep 0.05
  done
  kill "$stamp_pid" 2>/dev/null || true
  wait "$stamp_pid" 2>/dev/null || true
}

# Start-up and manifest (to "request compinfo success"), downloads (to the
# last transfer's end), the wait for the last MD5 check, extraction and
# setups (summed over the components), and the rest (registry, shut-down).
# Only the last run in the log counts: a log that an earlier run left starts
# the file, with the times at which the reader first saw it.
stage_times() {  # STAMPED_LOG TOTAL_MS
  awk -v total="$2" '
    { t = $1 }
    / log start\r?$/ { request = last_done = last_before = downloaded = start = extract = extracted = setup = 0 }
    /InstallMain: request compinfo success/ { request = t }
    /Download: download success/ { last_done = t; last_before = prev }
    /InstallMain: download success/ { downloaded = t }
    /InstallComps: start install/ { start = t }
    /InstallComps: extract file success/ { extract += t - start; extracted = t }
    /InstallComps: execute setup success/ { setup += t - extracted }
    /InstallMain: install comps success/ { comps_done = t }
    { prev = t }
    END {
      # Archives found already downloaded: no transfer, no check left to wait for.
      if (last_done == 0) last_before = last_done = downloaded
      download = last_before - request; md5 = last_done - last_before
      rest = total - request - download - md5 - extract - setup
      printf "start-up+manifest %d, downloads %d, last MD5 wait %d, extract %d, setups %d, rest %d",
        request, download, md5, extract, setup, rest
    }' "$1"
}
