# Sourced by the window tests (the Linux window, and the Windows one under
# Wine): finding the installer's windows on the X server, screenshots of the
# window and pixel checks on them, each waiting for its outcome on screen
# with a generous limit rather than for a fixed time.
#
# The caller sets:
#   work      a folder for the screenshots
#   shots     "" or a folder that keeps a copy of each named screenshot
#   win       the installer window's X id (find_installer_window, xvfb.sh)
#   app_pid   the installer's process, which must stay alive while waiting
#   app_out   the file with the installer's output, shown when it ends early
# and, where the X window is larger than the window's client area (a Windows
# layered window carries its drop shadow around it):
#   margin_left margin_top margin_right margin_bottom   (default 0)
# Positions given to these helpers are in the client area.

margin_left=${margin_left:-0} margin_top=${margin_top:-0}
margin_right=${margin_right:-0} margin_bottom=${margin_bottom:-0}

fail() { echo "FAIL: $*" >&2; exit 1; }

x_geometry() {  # [window] -> "X Y W H" of the X window
  xdotool getwindowgeometry "${1:-$win}" | awk '/Position/ {split($2, p, ","); x = p[1]; y = p[2]}
                                              /Geometry/ {split($2, s, "x"); print x, y, s[1], s[2]}'
}
geometry() {  # -> "X Y W H" of the installer window's client area on the screen
  local x y w h
  read -r x y w h < <(x_geometry)
  echo $((x + margin_left)) $((y + margin_top)) $((w - margin_left - margin_right)) $((h - margin_top - margin_bottom))
}
read_geometry() { read -r wx wy ww wh < <(geometry); }
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
shot() {  # name -> screenshot of the client area
  read_geometry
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
ended_early() {
  kill -0 "$app_pid" 2>/dev/null && return 1
  cat "$app_out" >&2 || true
  fail "velmora-install ended early"
}
wait_for_pixel() {  # x y colour seconds -> waits until the window shows it
  local end=$((SECONDS + $4))
  while ((SECONDS < end)); do
    ended_early || true
    shot probe
    [ "$(pixel probe "$1" "$2")" = "$3" ] && return 0
    sleep 0.2
  done
  return 1
}
expect_shown() {  # name x y colour what -> waits for the pixel, then keeps the shot
  wait_for_pixel "$2" "$3" "$4" 30 || fail "$1: $5 at $2,$3 is #$(pixel probe "$2" "$3"), expected #$4"
  cp "$work/probe.png" "$work/$1.png"
  [ -z "$shots" ] || cp "$work/probe.png" "$shots/$1.png"
}
wait_for_size() {  # width height [x y] -> waits until the client area has that size (and place)
  for _ in $(seq 150); do
    read_geometry
    [ "$ww" = "$1" ] && [ "$wh" = "$2" ] && [ "$wx" = "${3:-$wx}" ] && [ "$wy" = "${4:-$wy}" ] && return 0
    sleep 0.2
  done
  fail "window is ${ww}x${wh} at $wx,$wy, expected $1x$2${3:+ at $3,$4}"
}
find_box() {  # waits for the message box on the screen; prints its id
  local box=""
  for _ in $(seq 150); do
    box=$(xdotool search --onlyvisible --name '^velmora_install_messagebox$' 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] && break
    sleep 0.2
  done
  echo "$box"
}
wait_box_gone() {
  for _ in $(seq 150); do
    xdotool search --name '^velmora_install_messagebox$' >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  fail "the quit box stayed open after $1"
}
# The quit box (464 x 220 client area), centred over the installer window,
# with its 确定 button (0080FF) drawn: sets bx by to its client area's place.
expect_quit_box() {  # what
  local box x y w h
  box=$(find_box)
  [ -n "$box" ] || fail "$1 did not ask whether to quit"
  read -r x y w h < <(x_geometry "$box")
  bx=$((x + margin_left)) by=$((y + margin_top))
  [ "$bx" = $((wx + 100)) ] && [ "$by" = $((wy + 130)) ] || fail "quit box at $bx,$by, not centred over the window"
  for _ in $(seq 150); do
    import -window root -crop "464x220+$bx+$by" +repage "$work/quit_box.png"
    [ "$(pixel quit_box 220 188)" = 0080FF ] && break
    sleep 0.2
  done
  expect_pixel quit_box 220 188 0080FF "quit button"
  [ -z "$shots" ] || cp "$work/quit_box.png" "$shots/quit_confirmation.png"
}
