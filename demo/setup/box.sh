#!/usr/bin/env bash
# Setup.exe of the demo virtual-machine box (type 2).
. "$(dirname "$0")/common.sh"
version=@VERSION@
make_files 'C:\Program Files\VelmoraBox' VelmoraBox.exe VelmoraBoxVM.exe
set_version 'HKLM\SOFTWARE\VelmoraBox' "$version"
want_exit BOX
