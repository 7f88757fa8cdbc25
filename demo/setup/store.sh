#!/usr/bin/env bash
# Setup.exe of the demo store component (type 1).
. "$(dirname "$0")/common.sh"
version=@VERSION@
app="$(install_folder)\\Application"
make_files "$app\\$version" VelmoraStore.exe Velmora.exe
make_files "$app" Uninstall.exe VelmoraLauncher.exe
set_version 'HKLM\SOFTWARE\Halvorn\Velmora\Velmora' "$version"
want_exit STORE
