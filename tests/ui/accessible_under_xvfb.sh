#!/usr/bin/env bash
# The installer window as a screen reader sees it: on a real X server (Xvfb)
# with its own D-Bus session and AT-SPI bus, an AT-SPI client
# (accessible_tree.py) reads each card's controls and works them through
# their actions only. Three runs against velmora-devserver:
#   start:    start, custom, the quit box, installing (the server stalls)
#   failure:  the server flips bytes: the failure card
#   complete: a normal install: the completion card
#   popup:    --mode=1: the update announcement, its button pressed through
#             its action, the installing card without a close button (the
#             server stalls; the install goes into the run's own prefix)
#
#   accessible_under_xvfb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

# A private session bus; the AT-SPI bus comes up on it when first asked.
if [ -z "${VELMORA_A11Y_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: no dbus-run-session (scripts/install-deps)"; exit 1; }
  exec dbus-run-session -- env VELMORA_A11Y_SESSION=1 "$0" "$@"
fi
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "FAIL: no pyatspi (scripts/install-deps)"; exit 1; }

install_bin=$build/src/startup/velmora-install
devserver=$build/tools/velmora-devserver/velmora-devserver
sys=$build/tools/velmora-sys/velmora-sys

work=$(mktemp -d /tmp/velmora-ui-a11y.XXXXXX)
xvfb_pid="" server_pid="" app_pid=""
stop_app() {
  for p in $app_pid $server_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  app_pid="" server_pid=""
}
cleanup() {
  stop_app
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

. "$(dirname "$0")/xvfb.sh"
start_xvfb || fail "no free display for Xvfb"

"$src/demo/build-components" "$work/components" >/dev/null
export VELMORA_SYS="$sys" VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=9 GDK_BACKEND=x11
unset NO_AT_BRIDGE

# run NAME [devserver flags...]: one installer on a fresh prefix against its
# own server, read by the client's NAME scenario. $installer_args go to the
# installer.
installer_args=""
run() {
  local name=$1
  shift
  rm -f "$work/ready"
  mkfifo "$work/ready"
  "$devserver" --root="$work/components/files" --manifest="$work/components/manifest.json" "$@" > "$work/ready" &
  server_pid=$!
  local line
  read -r line < "$work/ready"
  local port=${line##*:}
  export VELMORA_PREFIX="$work/prefix-$name"
  export VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port"
  "$install_bin" $installer_args > "$work/$name.out" 2>&1 &
  app_pid=$!
  if ! timeout 300 /usr/bin/python3 "$(dirname "$0")/accessible_tree.py" "$name"; then
    if grep -q "no installer window" "$work/$name.out"; then
      echo "SKIPPED: this velmora-install was built without its windows"
      exit 77
    fi
    tail -n 30 "$work/$name.out" >&2
    fail "the $name run"
  fi
  stop_app
}

# Every size probe waits ten minutes: the installing card stays at 0.
run start --probe-delay-ms=600000
run failure --flip-bytes
run complete
installer_args=--mode=1 run popup --probe-delay-ms=600000
echo "accessibility test passed"
