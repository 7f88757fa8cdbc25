# Shared part of the demo components' Setup.exe scripts (copied into each
# archive beside Setup.exe). A real component's setup installs the product;
# these write down what they were given and leave the traces the installer's
# checks look for: marker files and the component's "Version" value.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
sys=${VELMORA_SYS:-velmora-sys}

# Every argument on its own line, so a test can compare them exactly.
printf '%s\n' "$@" > "$here/setup-args.txt"

# Exit code wanted by a test (DEMO_SETUP_EXIT_<NAME>), 0 by default.
want_exit() {
  local var="DEMO_SETUP_EXIT_$1"
  exit "${!var:-0}"
}

reg_value() {  # key value-name -> data of a REG_SZ value ("" when missing)
  "$sys" reg query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2 *REG_SZ *//p" | head -n 1
}

host_path() {  # Windows path -> host path
  "$sys" path -u "$1"
}

install_folder() {
  local p
  p=$(reg_value 'HKLM\SOFTWARE\Halvorn\Velmora' InstallPath)
  echo "${p:-C:\\Program Files\\Halvorn\\Velmora}"
}

make_files() {  # Windows folder, file names...
  local dir
  dir=$(host_path "$1"); shift
  mkdir -p "$dir"
  for f in "$@"; do
    printf 'demo %s\n' "$f" > "$dir/$f"
    chmod +x "$dir/$f"
  done
}

set_version() {  # key version
  "$sys" reg add "$1" /v Version /t REG_SZ /d "$2" /f >/dev/null
}
