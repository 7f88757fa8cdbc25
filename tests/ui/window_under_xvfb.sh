#!/usr/bin/env bash
# The installer window on a real X server (Xvfb on a free display), driven with
# xdotool against velmora-devserver: tick the terms box, expand and collapse,
# install, then the completion button starts the store and closes the window.
# Screenshots of each card are checked for expected pixels. Every step waits
# for its outcome on screen (with a generous limit), never for a fixed time.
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

. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/window_checks.sh"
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

# The folder chooser speaks Chinese where the system has that locale; one is
# made for this run when the machine has the locale sources.
if command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/zh_CN ]; then
  mkdir -p "$work/locale"
  localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 && export LOCPATH="$work/locale"
fi

app_out=$work/install.out
"$install_bin" > "$app_out" 2>&1 &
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

read_geometry

# Centred on the 1024 x 768 screen.
wait_for_size 664 480 180 144
# Install button: 148 x 42 at 258,284; the terms box at 24,439; the expand arrow at 522,440.
expect_shown start_card 268 318 D9D9D9 "disabled install button"
expect_not_blank start_card
# The window carries the product's icon for the window manager.
icon=$(xprop -id "$win" _NET_WM_ICON 2>&1 || true)
[[ $icon == *"Icon (64 x 64)"* ]] || fail "the window has no 64 x 64 icon: ${icon:0:200}"

# A second installer brings this one's window to the front and ends: the
# window, taken off the screen first, is shown again.
map_state() { xwininfo -id "$win" | awk '/Map State/ {print $3}'; }
xdotool windowunmap --sync "$win"
[ "$(map_state)" = IsUnMapped ] || fail "the window could not be taken off the screen"
timeout 60 "$install_bin" > "$work/second.out" 2>&1 || { cat "$work/second.out"; fail "the second installer did not end with 0"; }
for _ in $(seq 150); do
  [ "$(map_state)" = IsViewable ] && break
  sleep 0.2
done
[ "$(map_state)" = IsViewable ] || fail "the second installer did not bring the window back (map state $(map_state))"

# Alt+F4 does what the close button does: the quit question, here answered 取消.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key alt+F4
# The box is centred over the owner; 取消 is 112 x 40 at 326,168 in it.
expect_quit_box Alt+F4
xdotool mousemove $((bx + 380)) $((by + 188)) click 1
wait_box_gone 取消
kill -0 "$app_pid" 2>/dev/null || fail "the installer ended although 取消 was pressed"

# Esc acts as the close button: the quit question again, and Esc there
# closes it as its own close button does.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key Escape
box=$(find_box)
[ -n "$box" ] || fail "Esc did not ask whether to quit"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Escape
wait_box_gone Esc
kill -0 "$app_pid" 2>/dev/null || fail "the installer ended although the quit box was closed"

# The words "阅读并同意" tick the box as the box itself does.
click 80 447
expect_shown start_card_ticked 268 318 0080FF "enabled install button"
expect_pixel start_card_ticked 26 441 0080FF "ticked terms box"
# The pointer over the button shows its hot picture.
xdotool mousemove $((wx + 268)) $((wy + 318))
expect_shown start_card_hot 268 318 3399FF "install button under the pointer"

# The first Tab lands on the card's first control, the enabled install
# button (the caption's buttons come last), and draws the focus frame: two
# dark pixels a pixel away from the button, the card's white between.
xdotool mousemove $((wx + 5)) $((wy + 470))
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key Tab
expect_shown focus_frame 256 305 262626 "focus frame left of the install button"
expect_pixel focus_frame 255 305 262626 "focus frame's outer pixel"
expect_pixel focus_frame 257 305 FFFFFF "gap between the frame and the button"
expect_pixel focus_frame 332 282 262626 "focus frame above the install button"
expect_pixel focus_frame 268 318 0080FF "install button itself"

click 528 447
wait_for_size 664 580
expect_shown custom_card 100 522 F2F2F2 "install path box"

# The folder chooser: on the screen whole, its buttons usable at once; Esc
# cancels it and the path stays.
xdotool mousemove $((wx + 599)) $((wy + 512)) click 1
chooser=""
for _ in $(seq 150); do
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$w" = "$win" ] && continue
    read -r cx cy cw ch < <(xdotool getwindowgeometry "$w" |
      awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]} /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}')
    ((cw > 300)) && { chooser=$w; break; }
  done
  [ -n "$chooser" ] && break
  sleep 0.2
done
[ -n "$chooser" ] || fail "the folder chooser did not open"
echo "folder chooser: ${cw}x${ch} at $cx,$cy"
((cx >= 0 && cy >= 0 && cx + cw <= 1024 && cy + ch <= 768)) ||
  fail "the folder chooser (${cw}x${ch} at $cx,$cy) does not fit the 1024x768 screen"
# The accept button (bottom right) is drawn with dark, not greyed, text.
ink=1
for _ in $(seq 150); do
  import -window root -crop "84x36+$((cx + cw - 90))+$((cy + ch - 42))" +repage "$work/chooser_accept.png"
  ink=$(convert "$work/chooser_accept.png" -colorspace Gray -format '%[fx:minima]' info:)
  awk -v v="$ink" 'BEGIN { exit !(v < 0.35) }' && break
  sleep 0.2
done
awk -v v="$ink" 'BEGIN { exit !(v < 0.35) }' || fail "the chooser's accept button looks disabled (darkest $ink)"
[ -z "$shots" ] || import -window root -crop "${cw}x${ch}+$cx+$cy" +repage "$shots/folder_chooser.png"
xdotool windowfocus --sync "$chooser" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 150); do
  xdotool getwindowname "$chooser" >/dev/null 2>&1 && xwininfo -id "$chooser" 2>/dev/null | grep -q IsViewable || break
  sleep 0.2
done
xwininfo -id "$chooser" 2>/dev/null | grep -q IsViewable && fail "Esc did not close the folder chooser"

click 528 447
wait_for_size 664 480

# Enter presses the default button: the install starts.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key Return
expect_shown installing_card 600 410 E6E6E6 "progress track"
expect_not_blank installing_card
[ "$(pixel installing_card 130 120)" != FFFFFF ] || fail "installing_card: no carousel picture"

wait_for_pixel 268 318 0080FF 120 || { cat "$work/install.out"; fail "the completion card did not appear"; }
shot complete_card
expect_not_blank complete_card

# The store program: a stand-in at its installed path that records its start.
store=$(find "$VELMORA_PREFIX/drive_c" -name VelmoraStore.exe | head -n 1)
[ -n "$store" ] || fail "no VelmoraStore.exe was installed"
printf '#!/bin/sh\necho started "$@" > "%s"\n' "$work/store-started" > "$store"
chmod +x "$store"

click 332 305
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the window did not close after the completion button"
wait "$app_pid" || { rc=$?; tail -n 40 "$work/install.out" >&2; fail "velmora-install exited with $rc"; }
app_pid=""
for _ in $(seq 300); do [ -e "$work/store-started" ] && break; sleep 0.1; done
[ -e "$work/store-started" ] || fail "the store was not started"
[ "$(cat "$work/store-started")" = "started" ] || fail "store arguments: $(cat "$work/store-started")"

# A copy stamped for an app, on the same prefix: the product is installed, so
# the window opens on the completion card, and its button opens the store on
# the app.
rm -f "$work/store-started"
"$stamp" --json '{"channel_id":10000,"app_id":"com.example.app","app_type":1,"build_id":7,"display_name":"Example"}' \
  "$install_bin" "$work/velmora-install-app" >/dev/null
app_out=$work/install-app.out
# The pointer leaves the spot where the new window's button will be, or
# the button could open in its hot picture.
xdotool mousemove 0 0
"$work/velmora-install-app" > "$app_out" 2>&1 &
app_pid=$!
win=$(find_installer_window)
[ -n "$win" ] || { cat "$work/install-app.out"; fail "the app installer window did not appear"; }
wait_for_size 664 480 180 144
expect_shown app_complete_card 295 115 FF8C1A "app logo"
expect_pixel app_complete_card 268 318 0080FF "completion button"
# The app-mode button (8 pixels lower under the taller app header) carries
# a white arrow on the blue, not an empty square.
expect_pixel app_complete_card 284 309 FFFFFF "arrow in the completion button"
expect_pixel app_complete_card 278 306 0080FF "blue beside the arrow"
click 332 305
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app window did not close after the completion button"
app_pid=""
for _ in $(seq 300); do [ -e "$work/store-started" ] && break; sleep 0.1; done
[ "$(cat "$work/store-started" 2>/dev/null)" = \
  "started velmora://client/launchWithPkgName?pkgname=com.example.app&channelId=10000" ] ||
  fail "store arguments in app mode: $(cat "$work/store-started" 2>/dev/null)"
echo "window test passed"
