# Sourced by the window tests and the window benchmark: starts Xvfb on the
# first free display number and exports DISPLAY; sets xvfb_pid. The caller
# kills $xvfb_pid when done.
start_xvfb() {
  xvfb_pid=""
  local n
  for n in $(seq $((90 + $$ % 50)) 199); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  return 1
}

# The installer window's id once it is on the screen, waiting up to 10 s (or
# $1 s); "" when none appears. Only a mapped window counts: Wine makes a
# window's X window again when it turns out to need another visual (a
# layered window's alpha), and the first one never shows.
find_installer_window() {
  local win=""
  for _ in $(seq $((${1:-10} * 10))); do
    win=$(xdotool search --onlyvisible --name '^velmora_install$' 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  echo "$win"
}
