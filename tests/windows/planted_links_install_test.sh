#!/usr/bin/env bash
# velmora-install.exe /S with a host symbolic link planted where a standard
# user could put a link or junction: made with ln -s on the prefix's C: drive.
# What Wine 8 shows Windows programs of such a link: by name,
# GetFileAttributesW and FindFirstFileW report a link to a folder as
# FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY (reparse tag 0);
# a handle opened with FILE_FLAG_OPEN_REPARSE_POINT is the folder it leads
# to (no reparse attribute, the target's file index). A link to a file is
# reported as a plain file by every call. So the installer's name-based
# checks meet a folder link as they would meet a junction; its handle-based
# checks do not see the link at all.
#
# For each case of the table: a fresh state (no product in the registry, no
# install, data or work folder), one link to a canary folder (holding files)
# or to a canary file that lies outside every place the installer owns, one
# install with a time-out. The canaries must not change in any way (names,
# kinds, sizes, bytes, modes, mtimes, the folder's own mtime), and the run
# must end installed (exit 0, "set registery2 success") or with a clear
# failure line naming the stage, never hang. A failing case prints a replay
# line: the place and the kind.
#
# Run inside a fresh prefix:
#   tests/wine/with-prefix bash planted_links_install_test.sh WIN_BIN LINUX_BUILD SRC [CASE...]
set -euo pipefail
win_bin=$1 linux_build=$2 src=$3
shift 3
only=("$@")  # case names to run (replay); all when none
wine_run=$src/tests/wine/run
source "$(dirname "$0")/wine_e2e_setup.sh"

need_test_prefix
need_linux_build "$linux_build"
need_windows_exes "$win_bin" velmora-install.exe velmora-sys.exe velmora-demo-setup.exe

drive_c=$WINEPREFIX/drive_c
make_work_folder velmora-links
# The user's TEMP as Windows programs see it (Wine 8: C:\users\<name>\Temp).
win_user_temp=$("$wine_run" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
[[ $win_user_temp == [Cc]:\\* ]] || fail "the user's TEMP is not on C: ($win_user_temp)"
user_temp=$drive_c/$(tr '\\' / <<<"${win_user_temp:3}")
[ -d "$user_temp" ] || fail "the user's TEMP $win_user_temp is no folder"

"$src/demo/build-components" --windows "$win_bin/velmora-demo-setup.exe" "$tmp/components" >/dev/null
stamp_installer "$win_bin/velmora-install.exe" "$tmp/velmora-install.exe"
start_devserver links "$tmp/devserver.txt" \
  --root="$tmp/components/files" --manifest="$tmp/components/manifest.json" --log="$tmp/files.log"

work=$drive_c/windows/temp/Velmora
data=$drive_c/VelmoraData
# place (host path below C:) | what the link leads to | case name
cases=(
  "$work|folder|work-folder"
  "$work/velmora_install.log|file|work-log"
  "$data|folder|data-folder"
  "$data/Component|folder|component-root"
  "$data/Component/VelmoraBox|folder|component-folder"
  "$user_temp/Velmora|folder|user-temp-folder"
  "$user_temp/Velmora/velmora_install.log|file|user-temp-log"
)

# Everything a canary is, in one text: a change of any kind shows as a diff.
snapshot() {  # FOLDER FILE
  (cd "$1" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -print0 | sort -z | xargs -0 md5sum) 2>&1 ||
    echo "$1 cannot be listed"
  stat -c '%n %F %s %a %.9Y' "$2" 2>&1 || true
  md5sum <"$2" 2>&1 || true
}

# What the installs before left: the product, its folders, the registry.
reset_machine() {
  local key
  rm -rf "$work" "$data" "$user_temp/Velmora" "$drive_c/Program Files/Halvorn" "$drive_c/Program Files/VelmoraBox"
  for key in 'HKLM\SOFTWARE\Halvorn' 'HKLM\SOFTWARE\VelmoraBox' 'HKCR\Velmora' \
             'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' \
             'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{365ADADE-814B-400C-877C-95E9F684BBEB}'; do
    "$wine_run" reg delete "$key" /f >/dev/null 2>&1 || true
  done
}

failures=0
ran=0
for entry in "${cases[@]}"; do
  IFS='|' read -r place kind name <<<"$entry"
  if ((${#only[@]})) && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  ran=$((ran + 1))
  reset_machine
  canary=$tmp/canary-$name
  mkdir -p "$canary/inner"
  printf 'keep me\n' >"$canary/keep.txt"
  printf 'inner\n' >"$canary/inner/deep.txt"
  printf 'canary file of %s\n' "$name" >"$canary.file"
  # Old times, so that a write now would show even within the same second.
  touch -d '2001-02-03 04:05:06' "$canary/keep.txt" "$canary/inner/deep.txt" "$canary/inner" "$canary" "$canary.file"
  mkdir -p "$(dirname "$place")"
  if [ "$kind" = folder ]; then ln -s "$canary" "$place"; else ln -s "$canary.file" "$place"; fi
  before=$(snapshot "$canary" "$canary.file")

  code=0
  VELMORA_UPDATE_HOST="http://127.0.0.1:$port" VELMORA_UPDATE_TEST_HOST="http://127.0.0.1:$port" \
    VELMORA_REPORT_HOST=127.0.0.1 VELMORA_REPORT_PORT=9 \
    timeout -k 10 240 "$wine_run" "$win_tmp\\velmora-install.exe" /S 2>"$tmp/stderr-$name.txt" || code=$?
  after=$(snapshot "$canary" "$canary.file")

  log=$work/velmora_install.log
  text=""
  [ -f "$log" ] && [ ! -L "$log" ] && text=$(cat "$log")
  problems=()
  [ "$code" != 124 ] && [ "$code" != 137 ] || problems+=("the install hung (time-out)")
  [ "$before" = "$after" ] || problems+=("a canary changed: $( (diff <(echo "$before") <(echo "$after") || true) | tail -n +2 | head -n 12 | tr '\n' ' ')")
  if grep -q 'InstallMain: set registery2 success$' <<<"$text"; then
    [ "$code" = 0 ] || problems+=("installed but exit code $code")
  elif ! grep -Eq '(InstallMain|Download|InstallComps|ProtectInstallFolders|Initialize|Open)[^:]*: .*(fail|cannot)' \
      <<<"$text"$'\n'"$(cat "$tmp/stderr-$name.txt")"; then
    problems+=("neither installed nor a clear failure line (exit $code)")
  fi
  [ ! -L "$log" ] || problems+=("the log is still a link")
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "COUNTER-EXAMPLE $name: link at ${place#"$drive_c/"} to a canary $kind:"
    printf '  %s\n' "${problems[@]}"
    echo "  log tail:"; tail -n 8 <<<"$text" | sed 's/^/    /'
    echo "  replay: tests/wine/with-prefix bash $0 $win_bin $linux_build $src $name"
  else
    outcome=installed
    grep -q 'InstallMain: set registery2 success$' <<<"$text" || outcome="failed clearly"
    echo "ok $name: link at ${place#"$drive_c/"} to a canary $kind: canary unchanged, $outcome"
  fi
  rm -f "$place" 2>/dev/null || true
done
((ran)) || fail "no case named ${only[*]}"
((failures == 0)) || fail "$failures of $ran cases: a planted link redirected the installer or the run had no clear end"
echo "velmora-install.exe /S with planted host links: $ran cases, no canary changed, each installed or failed clearly"
