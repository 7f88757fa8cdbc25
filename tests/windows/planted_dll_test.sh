#!/usr/bin/env bash
# A DLL planted beside a program, under Wine with native DLLs preferred
# (WINEDLLOVERRIDES=NAME=n,b), as a user would leave one in Downloads:
#
# - plain import probe (no load configuration, no SetDefaultDllDirectories):
#   the planted netapi32.dll (a static import) and the planted dbghelp.dll
#   (loaded by name at run time) are both loaded. This shows the plant
#   works, so the cases below test something;
# - import probe linked as the shipped programs are: the DLL it loads at run
#   time comes from System32 (SetDefaultDllDirectories), never from beside it;
# - the same probe's static import: Windows 10 1607 and later keep it to
#   System32 (DependentLoadFlags). Wine 8's loader ignores the load
#   configuration and loads the planted DLL; the script says which it saw
#   and leaves the proof to the static check (check_shipped.py).
#
#   planted_dll_test.sh SHIPPED_PROBE PLAIN_PROBE PLANTED_DLL
set -euo pipefail
shipped=$1 plain=$2 planted=$3
source "$(dirname "$0")/wine_e2e_setup.sh"
need_test_prefix
make_work_folder velmora-planted-dll

# run NAME PROBE DLL_NAME [ARG]: the probe in a folder of its own with the
# planted DLL beside it under DLL_NAME; prints the probe's output.
loaded_planted() {
  local name=$1 probe=$2 dll=$3
  shift 3
  mkdir "$tmp/$name"
  cp "$probe" "$tmp/$name/probe.exe"
  cp "$planted" "$tmp/$name/$dll.dll"
  (cd "$tmp/$name" &&
     WINEDLLOVERRIDES="$dll=n,b" wine "$win_tmp\\$name\\probe.exe" "$@" | tr -d '\r') >&2 ||
    fail "$name: the probe failed"
  [ -e "$tmp/$name/planted-dll-was-loaded" ]
}

loaded_planted plain-static "$plain" netapi32 ||
  fail "the plain probe did not load the planted netapi32.dll: the plant is not effective"
loaded_planted plain-run-time "$plain" dbghelp dbghelp.dll ||
  fail "the plain probe did not load the planted dbghelp.dll: the plant is not effective"
if loaded_planted shipped-run-time "$shipped" dbghelp dbghelp.dll; then
  fail "the shipped-style probe loaded the dbghelp.dll beside it at run time"
fi
echo "run-time load: the shipped-style probe took dbghelp.dll from System32"
if loaded_planted shipped-static "$shipped" netapi32; then
  echo "static import: this Wine ignores DependentLoadFlags and loaded the planted netapi32.dll" \
       "(Windows 10 1607+ does not; check_shipped.py proves the flags are set)"
else
  echo "static import: this Wine honours DependentLoadFlags: the planted netapi32.dll was not loaded"
fi
