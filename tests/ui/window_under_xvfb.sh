#!/usr/bin/env bash
# The installer window on a real X server (Xvfb on a free display), driven with
# xdotool against velmora-devserver: tick the terms box, expand and collapse,
# install, then the completion button starts the store and closes the window.
# Screenshots of each card are checked for expected pixels.
#
#   window_under_xvfb.sh BUILD_DIR SOURCE_DIR [SHOT_DIR]
# SHOT_DIR (optional) keeps the card screenshots (the README's pictures).
set -euo pipefail
build=$1
src=$2
shots=${3:-}

install_bin=$build/src/startup/velmora-install
devserver=$build/tools/velmora-devserver/velmora-devserver
stamp=$build/tools/velmora-stamp/velmora-stamp
sys=$build/tools/velmora-sys/velmora-sys

work=$(mktemp -d /tmp/velmora-ui-xvfb.XXXXXX)
xvfb_pid="" server_pid="" app_pid=""
cleanup() {
  for p in $app_pid $server_pid $xvfb_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

. "$(dirname "$0")/xvfb.sh"
start_xvfb || fail "no free display for Xvfb"

# Each component's size probe is answered late, so the installing card stays
# up a few seconds.
"$src/demo/build-components" "$work/components" >/dev/null
mkfifo "$work/ready"
"$devserver" --root="$work/components/files" --manifest="$work/components/manifest.json" \
  --probe-delay-ms=1500 > "$work/ready" &
server_pid=$!
read -r line < "$work/ready"
port=${line##*:}

export VELMORA_PREFIX="$work/prefix"
export VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port"
export VELMORA_SYS="$sys" VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=9
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

"$install_bin" > "$work/install.out" 2>&1 &
app_pid=$!

win=$(find_installer_window)
if [ -z "$win" ]; then
  cat "$work/install.out"
  if grep -q "no installer window" "$work/install.out"; then
    echo "SKIPPED: this velmora-install was built without its windows"
    exit 77
  fi
  fail "the installer window did not appear"
fi

geometry() {  # -> "X Y W H" of the installer window
  xdotool getwindowgeometry "$win" | awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]}
                                         /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}'
}
read -r wx wy ww wh < <(geometry)
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep 0.3; }
shot() {  # name -> screenshot of the window
  read -r wx wy ww wh < <(geometry)
  import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$work/$1.png"
  [ -z "$shots" ] || cp "$work/$1.png" "$shots/$1.png"
}
pixel() {  # shot x y -> RRGGBB
  convert "$work/$1.png" -crop "1x1+$2+$3" -format '%[hex:p{0,0}]' info: | cut -c1-6
}
expect_pixel() {  # shot x y colour what
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1: $5 at $2,$3 is #$got, expected #$4"
}
expect_not_blank() {
  local colours
  colours=$(convert "$work/$1.png" -format '%k' info:)
  ((colours > 50)) || fail "$1 looks blank ($colours colours)"
}
wait_for_pixel() {  # x y colour seconds -> waits until the window shows it
  local end=$((SECONDS + $4))
  while ((SECONDS < end)); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/install.out"; fail "velmora-install ended early"; }
    shot probe
    [ "$(pixel probe "$1" "$2")" = "$3" ] && return 0
    sleep 0.3
  done
  return 1
}

sleep 0.5
[ "$ww" = 664 ] && [ "$wh" = 480 ] || fail "window is ${ww}x${wh}, expected 664x480"
# Centred on the 1024 x 768 screen.
[ "$wx" = 180 ] && [ "$wy" = 144 ] || fail "window at $wx,$wy, not centred"
# Install button: 148 x 42 at 258,284; the terms box at 24,439; the expand arrow at 522,440.
shot start_card
expect_not_blank start_card
expect_pixel start_card 268 318 D9D9D9 "disabled install button"

# Alt+F4 does what the close button does: the quit question, here answered 取消.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key alt+F4
box=""
for _ in $(seq 50); do
  box=$(xdotool search --name '^velmora_install_messagebox$' 2>/dev/null | head -n 1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "Alt+F4 did not ask whether to quit"
read -r bx by < <(xdotool getwindowgeometry "$box" | awk '/Position/ {split($2, p, ","); print p[1], p[2]}')
# Centred over the owner; 取消 is 112 x 40 at 326,168 in the box.
[ "$bx" = $((wx + 100)) ] && [ "$by" = $((wy + 130)) ] || fail "quit box at $bx,$by, not centred over the window"
import -window root -crop "464x220+$bx+$by" +repage "$work/quit_box.png"
expect_pixel quit_box 220 188 0080FF "quit button"
xdotool mousemove $((bx + 380)) $((by + 188)) click 1
sleep 0.5
xdotool search --name '^velmora_install_messagebox$' >/dev/null 2>&1 && fail "the quit box stayed open after 取消"
kill -0 "$app_pid" 2>/dev/null || fail "the installer ended although 取消 was pressed"

click 30 446
shot start_card_ticked
expect_pixel start_card_ticked 268 318 0080FF "enabled install button"
expect_pixel start_card_ticked 26 441 0080FF "ticked terms box"
# The pointer over the button shows its hot picture.
xdotool mousemove $((wx + 268)) $((wy + 318))
sleep 0.3
shot start_card_hot
expect_pixel start_card_hot 268 318 3399FF "install button under the pointer"

click 528 447
read -r wx wy ww wh < <(geometry)
[ "$ww" = 664 ] && [ "$wh" = 580 ] || fail "expanded window is ${ww}x${wh}, expected 664x580"
shot custom_card
expect_pixel custom_card 100 522 F2F2F2 "install path box"
click 528 447
read -r wx wy ww wh < <(geometry)
[ "$wh" = 480 ] || fail "collapsed window is ${ww}x${wh}, expected 664x480"

click 332 305
sleep 0.5
shot installing_card
expect_not_blank installing_card
[ "$(pixel installing_card 130 120)" != FFFFFF ] || fail "installing_card: no carousel picture"
expect_pixel installing_card 600 410 E6E6E6 "progress track"

wait_for_pixel 268 318 0080FF 60 || { cat "$work/install.out"; fail "the completion card did not appear"; }
shot complete_card
expect_not_blank complete_card

# The store program: a stand-in at its installed path that records its start.
store=$(find "$VELMORA_PREFIX/drive_c" -name VelmoraStore.exe | head -n 1)
[ -n "$store" ] || fail "no VelmoraStore.exe was installed"
printf '#!/bin/sh\necho started "$@" > "%s"\n' "$work/store-started" > "$store"
chmod +x "$store"

click 332 305
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the window did not close after the completion button"
wait "$app_pid" || fail "velmora-install exited with $?"
app_pid=""
for _ in $(seq 50); do [ -e "$work/store-started" ] && break; sleep 0.1; done
[ -e "$work/store-started" ] || fail "the store was not started"
[ "$(cat "$work/store-started")" = "started" ] || fail "store arguments: $(cat "$work/store-started")"

# A copy stamped for an app, on the same prefix: the product is installed, so
# the window opens on the completion card, and its button opens the store on
# the app.
rm -f "$work/store-started"
"$stamp" --json '{"channel_id":10000,"app_id":"com.example.app","app_type":1,"build_id":7,"display_name":"Example"}' \
  "$install_bin" "$work/velmora-install-app" >/dev/null
"$work/velmora-install-app" > "$work/install-app.out" 2>&1 &
app_pid=$!
win=$(find_installer_window)
[ -n "$win" ] || { cat "$work/install-app.out"; fail "the app installer window did not appear"; }
sleep 0.5
shot app_complete_card
expect_pixel app_complete_card 268 318 0080FF "completion button"
expect_pixel app_complete_card 295 115 FF8C1A "app logo"
click 332 305
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app window did not close after the completion button"
app_pid=""
for _ in $(seq 50); do [ -e "$work/store-started" ] && break; sleep 0.1; done
[ "$(cat "$work/store-started" 2>/dev/null)" = \
  "started velmora://client/launchWithPkgName?pkgname=com.example.app&channelId=10000" ] ||
  fail "store arguments in app mode: $(cat "$work/store-started" 2>/dev/null)"
echo "window test passed"
