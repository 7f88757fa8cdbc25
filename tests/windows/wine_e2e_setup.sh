# Sourced by the Wine end-to-end scripts in this folder: the set-up they all
# begin with (checks of what they need, a work folder on the prefix's C:
# drive that goes at exit with every background process, the Linux
# velmora-devserver, the stamped installer), so each script holds only its own
# steps.
# shellcheck shell=bash disable=SC2034  # the variables it sets are the callers'

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The scripts install into HKLM and Program Files: only a throwaway prefix may
# take that.
need_test_prefix() {
  [ -n "${WINEPREFIX:-}" ] || fail "no Wine test prefix; run through tests/wine/with-prefix"
}

# The far end of each test is the Linux build's; without it a script would
# fail later and for no clear reason. Sets stamp and devserver.
need_linux_build() {  # LINUX_BUILD [FURTHER_TOOL...]
  local build=$1 tool
  shift
  for tool in "$@" tools/velmora-stamp/velmora-stamp tools/velmora-devserver/velmora-devserver; do
    [ -x "$build/$tool" ] || fail "$build/$tool is missing (build the Linux configuration first)"
  done
  stamp=$build/tools/velmora-stamp/velmora-stamp
  devserver=$build/tools/velmora-devserver/velmora-devserver
}

need_windows_exes() {  # WIN_BIN EXE...
  local bin=$1 exe
  shift
  for exe in "$@"; do
    [ -f "$bin/$exe" ] || fail "$bin/$exe is missing"
  done
}

# What the EXIT trap undoes: a failing check must leave no server or install
# running, nor a folder in the prefix or on the host.
background_pids=()
exit_folders=()
track_pid() { background_pids+=("$1"); }
untrack_pid() {  # PID: ended and waited for, so its number may be reused
  local pid kept=()
  for pid in "${background_pids[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  background_pids=("${kept[@]}")
}
remove_at_exit() { exit_folders+=("$1"); }
clean_up_at_exit() {
  local pid
  for pid in "${background_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "${exit_folders[@]}"
}
trap clean_up_at_exit EXIT

# Windows' side of a test lives on its C: drive, named by Windows paths, as it
# would be on a Windows PC. Sets tmp and win_tmp.
make_work_folder() {  # NAME
  tmp=$(mktemp -d "$WINEPREFIX/drive_c/$1.XXXXXX")
  remove_at_exit "$tmp"
  win_tmp="C:\\$(basename "$tmp")"
}

# Starts $devserver in the background on free ports and waits for the lines
# naming them. Sets server_pid and port, and collector_port when FLAGS ask for
# the collector (whose line comes first).
start_devserver() {  # NAME OUT [FLAGS...]
  local name=$1 out=$2 flag collector=0
  shift 2
  for flag in "$@"; do
    [[ $flag != --collector-port=* ]] || collector=1
  done
  # Made here: the server opens it in the background, maybe after the first
  # look, and under set -e a look at a missing file ends the script silently.
  : >"$out"
  "$devserver" "$@" >"$out" 2>&1 &
  server_pid=$!
  track_pid "$server_pid"
  port="" collector_port=""
  for _ in $(seq 1 200); do
    port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$out")
    ((!collector)) || collector_port=$(sed -n 's/^collector listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out")
    [ -n "$port" ] && { ((!collector)) || [ -n "$collector_port" ]; } && return 0
    sleep 0.1
  done
  cat "$out"
  fail "velmora-devserver ($name) did not start"
}

stop_devserver() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  untrack_pid "$server_pid"
  server_pid=""
}

# The channel record the installs run for; the checks look for its channel
# 10000 and build 1427 in the registry and the events.
channel_record='{"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"}'

# Stamped by the Linux tool, as the maker stamps what it ships.
stamp_installer() {  # INSTALLER OUT
  "$stamp" --json "$channel_record" "$1" "$2" >/dev/null
}

# The reporting service's key pair; the installer reads the public half from C:.
make_report_keys() {  # -> $tmp/private.pem, $tmp/public.pem
  openssl genrsa -out "$tmp/private.pem" 1024 2>/dev/null
  openssl rsa -in "$tmp/private.pem" -pubout -out "$tmp/public.pem" 2>/dev/null
}

install_log() { find "$WINEPREFIX/drive_c" -name velmora_install.log | head -n 1; }
