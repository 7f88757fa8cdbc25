# The far-server scenarios of bench/download/run (sourced; uses its $work,
# $plain_port, $ravud_get, $rounds and $here).
#
# "wan": wan_proxy.py in front of nginx adds a round-trip time and caps each
# connection at 2 MB/s and all of them at 16 MB/s, like a far CDN edge.
# ravud-get --threads 8, aria2c -x8 -s8 -k1M and curl fetch files of
# WAN_SIZES MiB (default "2 15 64") at WAN_RTTS ms (default "50 300"), tools
# taking turns for $rounds rounds. Medians of the wall time and of the time
# to the first byte (the first answer to a GET reaching the client, as the
# proxy saw it), ratios to aria2c and curl.
# "wan-silent": the same proxy at 50 ms, where 30 % of the connections go
# silent after 256 KiB-4 MiB (open, but nothing more comes); 64 MiB.
# Every result is checked by MD5; a wrong file is reported, never timed.

wan_results="$work/wan.tsv"
: > "$wan_results"

# Starts the proxy with FLAGS...; its port lands in $proxy_port, its events
# in $work/proxy-events.log.
start_wan_proxy() {
  : > "$work/proxy-events.log"
  mkfifo "$work/proxy-ready"
  python3 "$here/wan_proxy.py" --upstream="$plain_port" --events="$work/proxy-events.log" "$@" \
    > "$work/proxy-ready" &
  proxy_pid=$!
  local line
  read -r line < "$work/proxy-ready"
  rm -f "$work/proxy-ready"
  proxy_port=${line##*:}
}
stop_wan_proxy() {
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
}

# wan_run LABEL MIB TOOL: one timed fetch through the proxy; appends
# "LABEL MIB TOOL ROUND SECONDS TTFB_MS" to $wan_results.
wan_run() {
  local label=$1 mib=$2 tool=$3 round=$4 url="http://127.0.0.1:$proxy_port/w$2.bin"
  local cmd
  case $tool in
    ravud-get) cmd=("$ravud_get" "$url" "$work/dl/w.bin" --threads 8) ;;
    aria2c) cmd=(aria2c -q -x 8 -s 8 -k 1M --file-allocation=trunc --allow-overwrite=true
                 -d "$work/dl" -o w.bin "$url") ;;
    curl) cmd=(curl -sS -o "$work/dl/w.bin" "$url") ;;
  esac
  rm -f "$work/dl/"*
  sync
  local start end
  start=$(date +%s%N)
  if ! "${cmd[@]}" >"$work/cmd.log" 2>&1; then
    echo "  $label $mib MiB $tool failed:"; tail -3 "$work/cmd.log"; return 0
  fi
  end=$(date +%s%N)
  [ "$(md5sum "$work/dl/w.bin" | cut -c1-32)" = "${wan_md5[$mib]}" ] || {
    echo "  $label $mib MiB $tool: wrong file"; return 0; }
  local ttfb
  ttfb=$(awk -v s="$((start / 1000000))" '$1 == "first-get-byte" && $2 >= s { if (m == "" || $2 < m) m = $2 }
                                           END { print (m == "" ? -1 : m - s) }' "$work/proxy-events.log")
  printf "%s\t%s\t%s\t%s\t%s\t%s\n" "$label" "$mib" "$tool" "$round" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')" "$ttfb" |
    tee -a "$wan_results"
}

declare -A wan_md5
wan_files() {  # MIB...
  local mib
  for mib in "$@"; do
    [ -f "$work/www/w$mib.bin" ] && continue
    head -c "$((mib * 1048576))" /dev/urandom > "$work/www/w$mib.bin"
    chmod 644 "$work/www/w$mib.bin"
    wan_md5[$mib]=$(md5sum "$work/www/w$mib.bin" | cut -c1-32)
  done
}

wan_caps=(--conn-rate=2000000 --total-rate=16000000)
if wants wan; then
  sizes=${WAN_SIZES:-2 15 64}
  wan_files $sizes
  for rtt in ${WAN_RTTS:-50 300}; do
    start_wan_proxy --rtt-ms="$rtt" "${wan_caps[@]}"
    echo "== far server: RTT $rtt ms, 2 MB/s per connection, 16 MB/s in all, $rounds rounds"
    for round in $(seq "$rounds"); do
      for mib in $sizes; do
        for tool in ${WAN_TOOLS:-ravud-get aria2c curl}; do wan_run "rtt$rtt" "$mib" "$tool" "$round"; done
      done
    done
    stop_wan_proxy
  done
fi
if wants wan-silent; then
  wan_files 64
  start_wan_proxy --rtt-ms=50 "${wan_caps[@]}" --stall=0.3 --seed="${WAN_SEED:-7}"
  echo "== far server, RTT 50 ms, 30 % of connections go silent, $rounds rounds"
  for round in $(seq "$rounds"); do
    for tool in ravud-get aria2c; do wan_run silent30 64 "$tool" "$round"; done
  done
  stop_wan_proxy
fi

# Medians per case and tool, with the ratios to aria2c and curl.
wan_report() {
  [ -s "$wan_results" ] || return 0
  echo
  echo "far server (wan_proxy.py: 2 MB/s per connection, 16 MB/s in all); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf "%-9s %5s %-10s %9s %-24s %9s %9s %9s\n" case MiB tool "median s" "rounds s" "ttfb ms" "x aria2c" "x curl"
  awk -F'\t' '
    function median(list, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2 }
    { key = $1 SUBSEP $2 SUBSEP $3; if (!(key in count)) order[++keys] = key
      n = ++count[key]; secs[key, n] = $5; ttfb[key, n] = $6
      text[key] = text[key] (text[key] == "" ? "" : " ") $5 }
    END {
      for (k = 1; k <= keys; k++) { key = order[k]; n = count[key]
        delete l; for (i = 1; i <= n; i++) l[i] = secs[key, i]; med[key] = median(l, n)
        delete l; for (i = 1; i <= n; i++) l[i] = ttfb[key, i]; first[key] = median(l, n) }
      for (k = 1; k <= keys; k++) { key = order[k]; split(key, p, SUBSEP)
        aria = ((p[1], p[2], "aria2c") in med) ? med[p[1], p[2], "aria2c"] : 0
        curl = ((p[1], p[2], "curl") in med) ? med[p[1], p[2], "curl"] : 0
        printf "%-9s %5s %-10s %9.2f %-24s %9d %9s %9s\n", p[1], p[2], p[3], med[key], text[key], first[key],
          (aria > 0 ? sprintf("%.2f", med[key] / aria) : "-"), (curl > 0 ? sprintf("%.2f", med[key] / curl) : "-") } }' \
    "$wan_results"
}
