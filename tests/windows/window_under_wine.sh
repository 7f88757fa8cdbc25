#!/usr/bin/env bash
# The Windows installer's window under Wine, on an X server of its own (Xvfb),
# driven with xdotool against the Linux velmora-devserver on loopback, as the
# Linux window test drives the GTK window (tests/ui/window_under_xvfb.sh,
# whose screenshot and pixel helpers this shares):
# - the popup mode opens the update announcement; closing it ends the run;
# - the main window's client area is 664 x 480, then 664 x 580 expanded, the
#   drop shadow drawn around it;
# - Alt+F4 asks whether to quit (answered 取消);
# - the words beside the terms box tick it, 立即安装 starts the install, the
#   installing card shows, then the completion card;
# - 安装完成 starts the installed store with no arguments and closes the
#   window (exit code 0); a copy stamped for an app opens on the completion
#   card and starts the store with its deep link as one argument.
# Every step waits for its outcome on screen (with a generous limit), never
# for a fixed time.
#
#   window_under_wine.sh WIN_BIN LINUX_BUILD SRC [SHOT_DIR]
# WIN_BIN holds velmora-install.exe, velmora-demo-setup.exe and
# store-stand-in.exe; LINUX_BUILD the Linux velmora-devserver and
# velmora-stamp. SHOT_DIR (optional) keeps the screenshots (the README's).
# The script runs itself again in a fresh Wine prefix (tests/wine/with-prefix,
# which gives the prefix an Xvfb display of its own): the install writes HKLM
# and Program Files, which other tests must not see.
set -euo pipefail
inside=0
if [ "${1:-}" = --inside-prefix ]; then
  inside=1
  shift
fi
win_bin=$1 linux_build=$2 src=$3
shots=${4:-}
[ -z "$shots" ] || shots=$(cd "$shots" && pwd)
source "$(dirname "$0")/wine_e2e_setup.sh"  # its checks; this script cleans up itself
. "$src/tests/ui/xvfb.sh"        # find_installer_window
. "$src/tests/ui/window_checks.sh"

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps)"
done
need_linux_build "$linux_build"
need_windows_exes "$win_bin" velmora-install.exe velmora-demo-setup.exe store-stand-in.exe
if ((!inside)); then
  exec bash "$src/tests/wine/with-prefix" bash "$0" --inside-prefix "$win_bin" "$linux_build" "$src" "$shots"
fi
[ -n "${DISPLAY:-}" ] || fail "the Wine prefix has no display (tests/wine/with-prefix starts Xvfb)"

# From here on: inside the fresh prefix, on its own display.
wine_run=$src/tests/wine/run
# Windows' side of the test lives on its C: drive, named by Windows paths.
work=$(mktemp -d "$WINEPREFIX/drive_c/velmora-window.XXXXXX")
win_work="C:\\$(basename "$work")"
server_pid="" app_pid="" slow_pid=""
log_file() { find "$WINEPREFIX/drive_c" -name velmora_install.log 2>/dev/null | head -n 1; }
cleanup() {
  local code=$?
  for p in $app_pid $slow_pid $server_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  if ((code != 0)) && [ -n "$(log_file)" ]; then
    echo "--- velmora_install.log (tail)" >&2
    tail -n 30 "$(log_file)" | tr -d '\r' >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The demo components with their Windows Setup.exe; each component's size
# probe is answered late, so the installing card stays up a few seconds.
"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$work/components" >/dev/null
mkfifo "$work/ready"
"$linux_build/tools/velmora-devserver/velmora-devserver" --root="$work/components/files" \
  --manifest="$work/components/manifest.json" --probe-delay-ms=1500 > "$work/ready" &
server_pid=$!
read -r line < "$work/ready"
port=${line##*:}
export VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port"
export VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=9

cp "$win_bin/velmora-install.exe" "$work/"
start_installer() {  # EXE_NAME [ARG...]: in the background, sets app_pid and app_out
  local exe=$1
  shift
  app_out=$work/$exe.out
  "$wine_run" "$win_work\\$exe" "$@" > "$app_out" 2>&1 &
  app_pid=$!
}
wait_ended() {  # what -> waits for the installer to end with exit code 0
  local rc=0
  for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the window did not close after $1"
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" = 0 ] || { cat "$app_out" >&2; fail "velmora-install.exe exited with $rc after $1"; }
}

# The layered window carries the drop shadow (size 2, offset 1,1) in margins
# around the client area: one pixel left and above, three right and below.
margin_left=1 margin_top=1 margin_right=3 margin_bottom=3

# The popup mode: the update announcement (464 x 480), its 立即更新 button
# (208 x 56 at 128,368) drawn. It has no close button: Alt+F4 closes it with
# result 0 and the run ends without installing.
start_installer velmora-install.exe --mode=1
win=""
for _ in $(seq 600); do
  win=$(xdotool search --onlyvisible --name '^velmor_install_update_announcement$' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$win" ]; then
  cat "$app_out"
  if grep -qs "no installer window" "$(log_file)"; then
    echo "SKIPPED: this velmora-install.exe was built without its windows"
    exit 77
  fi
  fail "the update announcement did not appear"
fi
wait_for_size 464 480
expect_shown update_announcement 148 396 0080FF "立即更新 button"
expect_not_blank update_announcement
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key alt+F4
wait_ended "Alt+F4 on the announcement"
[ -z "$(find "$WINEPREFIX/drive_c" -name VelmoraStore.exe)" ] || fail "the closed announcement installed the store"

# A confirmed quit while the first archive downloads, from a second server
# that sends slowly: the window leaves the screen before anything of the
# shutdown waits (the exit marks' order), the process ends with 0, and what
# arrived stays for the next run, which resumes it (checked after the
# install below). How long each step takes is measured by bench/ui/quit.
"$linux_build/tools/velmora-devserver/velmora-devserver" --root="$work/components/files" \
  --manifest="$work/components/manifest.json" --throttle=20000 > "$work/ready" &
slow_pid=$!
read -r line < "$work/ready"
export VELMORA_UPDATE_HOST="http://127.0.0.1:${line##*:}" VELMORA_UI_FIRST_FRAME_MARK="$win_work\\quit-marks"
start_installer velmora-install.exe
export VELMORA_UPDATE_HOST="http://127.0.0.1:$port"
unset VELMORA_UI_FIRST_FRAME_MARK
win=$(find_installer_window 60)
[ -n "$win" ] || { cat "$app_out"; fail "the installer window did not appear"; }
wait_for_size 664 480
expect_shown quit_start 268 318 D9D9D9 "disabled install button"
click 80 447
expect_shown quit_ticked 268 318 0080FF "enabled install button"
click 332 305
partial=""
for _ in $(seq 300); do
  partial=$(find "$WINEPREFIX/drive_c" -name VelmoraStore.7z.ravud -size +0 2>/dev/null | head -n 1)
  [ -n "$partial" ] && break
  ended_early || sleep 0.1
done
[ -n "$partial" ] || fail "the first archive's download did not begin"
click 642 24
expect_quit_box "the close button"
xdotool mousemove $((bx + 262)) $((by + 188)) click 1
for _ in $(seq 300); do
  xdotool search --name '^velmora_install$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --name '^velmora_install$' >/dev/null 2>&1 && fail "the window stayed after 退出"
wait_ended 退出
kill "$slow_pid" 2>/dev/null && wait "$slow_pid" 2>/dev/null || true
exits=$(tr -d '\r' < "$work/quit-marks" | awk '$1 == "exit" {print $2}' | tr '\n' ' ')
[ "$exits" = "quit-answered window-gone reporting-stopped engine-stopped end " ] ||
  fail "after 退出 the way out went: $exits(expected the window first, then the shutdown's steps)"
grep -qs "download of VelmoraStore stopped, the user quit" "$(log_file)" || fail "the log does not tell of the quit"
[ -s "$partial" ] && [ -s "${partial%.ravud}.efdindex" ] || fail "what arrived before 退出 was not kept"

start_installer velmora-install.exe
win=$(find_installer_window 60)
[ -n "$win" ] || { cat "$app_out"; fail "the installer window did not appear"; }

# Centred on the 1024 x 768 screen; the X window is the client area and the
# shadow's margins.
wait_for_size 664 480
read -r _ _ xw xh < <(x_geometry)
[ "${xw}x$xh" = 668x484 ] || fail "the X window is ${xw}x$xh, expected 668x484 (client and shadow)"
((wx >= 178 && wx <= 180 && wy >= 142 && wy <= 144)) || fail "window at $wx,$wy, not centred on the screen"
# Install button: 148 x 42 at 258,284; the terms box at 24,439; the expand arrow at 522,440.
expect_shown start_card 268 318 D9D9D9 "disabled install button"
expect_not_blank start_card
# The shadow: drawn in the margins right of and below the client area; the
# corner above and left of it, which the offset leaves out, stays transparent
# (without a compositor the screen shows such pixels black).
import -window root -crop "${xw}x$xh+$((wx - margin_left))+$((wy - margin_top))" +repage "$work/whole.png"
for xy in "$((xw - 2)) 240" "$((xw - 1)) 240" "332 $((xh - 2))"; do
  [ "$(pixel whole $xy)" != 000000 ] || fail "no shadow at $xy in the X window"
done
expect_pixel whole 0 0 000000 "the transparent corner"

# Alt+F4 does what the close button does: the quit question, here answered 取消.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key alt+F4
# The box is centred over the owner; 取消 is 112 x 40 at 326,168 in it.
expect_quit_box Alt+F4
xdotool mousemove $((bx + 380)) $((by + 188)) click 1
wait_box_gone 取消
kill -0 "$app_pid" 2>/dev/null || fail "the installer ended although 取消 was pressed"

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
click 528 447
wait_for_size 664 480

# 立即安装.
click 332 305
expect_shown installing_card 600 410 E6E6E6 "progress track"
expect_not_blank installing_card
[ "$(pixel installing_card 130 120)" != FFFFFF ] || fail "installing_card: no carousel picture"

wait_for_pixel 268 318 0080FF 180 || { cat "$app_out"; fail "the completion card did not appear"; }
shot complete_card
expect_not_blank complete_card
grep -qs "resuming VelmoraStore from" "$(log_file)" || fail "the install did not resume what arrived before 退出"

# The store program: the stand-in at its installed path records its start.
store=$(find "$WINEPREFIX/drive_c" -name VelmoraStore.exe | head -n 1)
[ -n "$store" ] || fail "no VelmoraStore.exe was installed"
cp "$win_bin/store-stand-in.exe" "$store"
started=$(dirname "$store")/store-started.txt
expect_store() {  # arguments line
  for _ in $(seq 300); do [ -e "$started" ] && break; sleep 0.1; done
  [ -e "$started" ] || fail "the store was not started"
  [ "$(tr -d '\r' < "$started")" = "$1" ] || fail "store started with: $(cat "$started"), expected: $1"
}
click 332 305
wait_ended 安装完成
expect_store started

# A copy stamped for an app, on the same prefix: the product is installed, so
# the window opens on the completion card, and its button starts the store on
# the app.
rm -f "$started"
"$linux_build/tools/velmora-stamp/velmora-stamp" \
  --json '{"channel_id":10000,"app_id":"com.example.app","app_type":1,"build_id":7,"display_name":"Example"}' \
  "$win_bin/velmora-install.exe" "$work/velmora-install-app.exe" >/dev/null
# The pointer leaves the spot where the new window's button will be, or
# the button could open in its hot picture.
xdotool mousemove 0 0
start_installer velmora-install-app.exe
win=$(find_installer_window 60)
[ -n "$win" ] || { cat "$app_out"; fail "the app installer window did not appear"; }
wait_for_size 664 480
expect_shown app_complete_card 295 115 FF8C1A "app logo"
expect_pixel app_complete_card 268 318 0080FF "completion button"
expect_pixel app_complete_card 284 309 FFFFFF "arrow in the completion button"
click 332 305
wait_ended "安装完成 in app mode"
expect_store "started velmora://client/launchWithPkgName?pkgname=com.example.app&channelId=10000"
echo "window test under Wine passed"
