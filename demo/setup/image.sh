#!/usr/bin/env bash
# Setup.exe of the demo Android image (type 3).
. "$(dirname "$0")/common.sh"
version=@VERSION@
make_files "$(install_folder)\\Image" system.vdi
set_version 'HKLM\SOFTWARE\Halvorn\Velmora\Image' "$version"
want_exit IMAGE
