#!/usr/bin/env python3
"""Points a linked Windows program's load configuration directory at the
structure src/startup/windows/system32_only.cpp places in its own section,
".lcfg", and fills in the header checksum.

  set_load_config.py PROGRAM.exe

Debian 12's GNU ld (binutils 2.40) does not set the LOAD_CONFIG data
directory from a `_load_config_used` symbol, so without this step the
structure is in the file but Windows never reads it. The directory's size is
the structure's own Size field, as the loader expects. A directory the linker
has already set is left alone if it names the same place and size, and is an
error otherwise. Standard library only; runs after the link, before signing.
"""

import struct
import sys

DIR_LOAD_CONFIG = 10
SECTION = b".lcfg"


def pe_checksum(data, checksum_offset):
    padded = bytes(data) + b"\0" * (len(data) % 2)
    total = 0
    for i in range(0, len(padded), 2):
        if i != checksum_offset and i != checksum_offset + 2:
            total += padded[i] | padded[i + 1] << 8
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: set_load_config.py PROGRAM.exe")
    path = sys.argv[1]
    d = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", d, 0x3C)[0]
    if d[:2] != b"MZ" or d[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("%s: not a PE file" % path)
    sections, optional_size = struct.unpack_from("<H", d, pe + 6)[0], struct.unpack_from("<H", d, pe + 20)[0]
    opt = pe + 24
    if struct.unpack_from("<H", d, opt)[0] != 0x20B:
        raise SystemExit("%s: not PE32+" % path)
    if struct.unpack_from("<I", d, opt + 108)[0] <= DIR_LOAD_CONFIG:
        raise SystemExit("%s: the header has no load configuration directory slot" % path)
    entry = opt + 112 + 8 * DIR_LOAD_CONFIG
    found = None
    for i in range(sections):
        name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, opt + optional_size + 40 * i)
        if name.rstrip(b"\0") == SECTION:
            found = (va, min(vsize, raw_size), raw_ptr)
    if found is None:
        raise SystemExit("%s: no %s section: system32_only.cpp was not linked in"
                         % (path, SECTION.decode()))
    va, length, raw_ptr = found
    size = struct.unpack_from("<I", d, raw_ptr)[0]
    if not 0 < size <= length:
        raise SystemExit("%s: the structure's Size %d does not fit its section (%d bytes)"
                         % (path, size, length))
    current = struct.unpack_from("<II", d, entry)
    if current != (0, 0) and current != (va, size):
        raise SystemExit("%s: the linker set the directory to 0x%x/%d, the structure is at 0x%x/%d"
                         % (path, current[0], current[1], va, size))
    struct.pack_into("<II", d, entry, va, size)
    struct.pack_into("<I", d, opt + 64, pe_checksum(d, opt + 64))
    with open(path, "r+b") as out:
        out.write(d)


if __name__ == "__main__":
    main()
