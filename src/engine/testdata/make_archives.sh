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

# One file several times larger than the pieces extraction decodes at once
# and than the LZMA dictionary, full of x86 call instructions (0xE8 and an
# address ending in 00 00) that the branch filter converts; the test makes
# the same bytes.
big=$work/big
mkdir -p "$big"
perl -e 'print pack("CCCCCa3", 0xE8, $_ & 255, ($_ >> 8) & 255, 0, 0, "xy\n") for 0..399999' >"$big/big.bin"
for coding in copy lzma lzma2 bcj-lzma2 bcj-copy; do
  case $coding in
    copy) args=(-mx0) ;;
    lzma) args=(-m0=LZMA:d=256k) ;;
    lzma2) args=(-m0=LZMA2:d=256k) ;;
    bcj-lzma2) args=(-mf=BCJ -m0=LZMA2:d=256k) ;;
    bcj-copy) args=(-mf=BCJ -mx0) ;;
  esac
  pack "$big" "${args[@]}" "$out/big-$coding.7z" big.bin
done

# Many small files in one solid block, some of them empty: file NNN holds
# "file N" and a newline N times (the test makes the same).
small=$work/small
mkdir -p "$small"
for ((n = 0; n < 300; n++)); do
  name=$(printf 'f%03d.txt' "$n")
  if ((n % 50 == 0)); then : >"$small/$name"; else perl -e 'print "file $ARGV[0]\n" x $ARGV[0]' "$n" >"$small/$name"; fi
done
pack "$small" -m0=LZMA2 -ms=on "$out/many-small.7z" .

# A solid block of text files damaged half-way through its packed bytes: the
# files before the damage decode, the block as a whole does not.
mid=$work/mid
mkdir -p "$mid"
for ((n = 0; n < 200; n++)); do seq "$((n * 1000))" "$((n * 1000 + 1500))" | shuf --random-source=<(yes) >"$mid/t$n.txt"; done
pack "$mid" -m0=LZMA2 -ms=on "$work/mid.7z" .
packed=$("$seven" l -slt "$work/mid.7z" | sed -n 's/^Packed Size = \([0-9][0-9]*\)$/\1/p' | head -n 1)
printf '\xff\xff\xff\xff\xff\xff\xff\xff' | dd of="$work/mid.7z" bs=1 seek=$((32 + packed / 2)) conv=notrunc 2>/dev/null
cp "$work/mid.7z" "$out/damaged-mid-block.7z"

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
