#!/usr/bin/env bash
# Makes the 7z archives the Windows engine tests unpack, with the host's 7z
# program at build time (the Windows tests start no host program).
#
#   make_archives.sh OUT_DIR SETUP_EXE
#
# SETUP_EXE (the tests' recording setup program) is packed into the archives
# that need a setup and also copied to OUT_DIR/recording-setup.exe for the
# archives the tests make themselves.
set -euo pipefail
out=$1 setup=$2
seven=$(command -v 7zz || command -v 7z) || { echo "make_archives.sh: 7z is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.7z
cp "$setup" "$out/recording-setup.exe"
pack() { (cd "$1" && shift && "$seven" a -t7z -bd -bso0 -bsp0 "$@"); }

# The same tree in every coding the decoder handles.
tree=$work/tree
mkdir -p "$tree/data/deep" "$tree/empty" "$tree/中文"
printf 'payload' >"$tree/data/deep/file.txt"
head -c 20000 /dev/urandom >"$tree/data/random.bin"
seq 1 20000 >"$tree/data/counting.txt"
printf '你好' >"$tree/中文/名字.txt"
cp "$setup" "$tree/Setup.exe"
for coding in copy lzma lzma2 ppmd bcj bcj2; do
  case $coding in
    copy) args=(-mx0) ;;
    lzma) args=(-m0=LZMA) ;;
    lzma2) args=(-m0=LZMA2 -ms=on) ;;
    ppmd) args=(-m0=PPMd) ;;
    bcj) args=(-mf=BCJ -m0=LZMA2) ;;
    bcj2) args=(-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3) ;;
  esac
  pack "$tree" -snl "${args[@]}" "$out/tree-$coding.7z" Setup.exe data empty 中文
done

# A link that stays inside, beside its target.
mkdir -p "$work/link/data"
printf 'payload' >"$work/link/data/file.txt"
ln -s data/file.txt "$work/link/inner_link"
pack "$work/link" -snl "$out/inner-link.7z" data inner_link

# Setup programs that exit with a given code.
for code in 0 1603 3221226505; do
  mkdir -p "$work/setup-$code"
  cp "$setup" "$work/setup-$code/Setup.exe"
  printf '%s' "$code" >"$work/setup-$code/exit_code.txt"
  pack "$work/setup-$code" "$out/setup-$code.7z" Setup.exe exit_code.txt
done

# Archives with one entry that would land outside the target folder, each
# after a harmless first entry.
bad=$work/bad
mkdir -p "$bad/sub/links" "$bad/sub/chain" "$bad/through/l"
printf 'first' >"$bad/sub/first.txt"
printf 'v' >"$bad/victim.txt"
ln -s ../../../victim.txt "$bad/sub/links/climbs"
ln -s /etc "$bad/sub/links/absolute"
ln -s . "$bad/sub/chain/a"
ln -s a/.. "$bad/sub/chain/b"
printf 'x' >"$bad/through/l/x.txt"
pack "$bad/sub" -spf "$out/bad-dotdot.7z" first.txt ../victim.txt
pack "$bad/sub" -spf "$out/bad-absolute.7z" first.txt "$bad/victim.txt"
pack "$bad/sub/links" -snl "$out/bad-link-climbs.7z" climbs
pack "$bad/sub/links" -snl "$out/bad-link-absolute.7z" absolute
pack "$bad/sub/chain" -snl "$out/bad-link-chain.7z" a b
# "l" is a link to "." first, then a file is written below "l".
mkdir -p "$bad/linkfirst"
ln -s . "$bad/linkfirst/l"
pack "$bad/linkfirst" -snl "$out/bad-through-link.7z" l
pack "$bad/through" "$out/bad-through-link.7z" l/x.txt
# A name holding backslashes, which are separators on Windows.
mkdir -p "$bad/backslash"
printf 'b' >"$bad/backslash/..\\..\\escaped.txt"
pack "$bad/backslash" "$out/bad-backslash.7z" '..\..\escaped.txt'

# Not archives: damaged bytes and plain text.
cp "$out/tree-lzma2.7z" "$work/damaged.7z"
size=$(stat -c %s "$work/damaged.7z")
printf '\xff\xff\xff\xff\xff\xff\xff\xff' | dd of="$work/damaged.7z" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
cp "$work/damaged.7z" "$out/damaged.7z"
printf 'this is not an archive' >"$out/text.7z"
