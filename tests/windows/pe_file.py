"""A small reader of the Windows PE files the build ships: the headers a
loader looks at, the header checksum, the resource tree and a VERSIONINFO.

Read from the file's bytes only, so that no Wine (or Windows) is needed to
look at what a Windows loader will see.
"""

import array
import struct

MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B

FILE_RELOCS_STRIPPED = 0x0001
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100

SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3

DIR_RESOURCE = 2
DIR_SECURITY = 4
DIR_BASERELOC = 5

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeError(Exception):
    pass


def checksum(data, checksum_offset):
    """The header checksum as the image loader and imagehlp compute it: the
    file's 16-bit words (the checksum field left out) added with end-around
    carry, plus the file's length."""
    padded = bytes(data) + b"\0" * (len(data) % 2)
    words = array.array("H")
    words.frombytes(padded)
    if words.itemsize != 2:
        raise PeError("no 16-bit array type")
    if struct.pack("=H", 1) != struct.pack("<H", 1):
        words.byteswap()
    total = sum(words) - sum(struct.unpack_from("<HH", padded, checksum_offset))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


class PeFile:
    def __init__(self, data):
        self.data = bytes(data)
        d = self.data
        if len(d) < 0x40 or d[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        if self.magic != PE32_PLUS:
            raise PeError("not PE32+ (magic 0x%x)" % self.magic)
        self.checksum_offset = opt + 64
        self.stored_checksum = struct.unpack_from("<I", d, self.checksum_offset)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", d, opt + 68)
        count = struct.unpack_from("<I", d, opt + 108)[0]
        self.directories = [struct.unpack_from("<II", d, opt + 112 + 8 * i)
                            for i in range(min(count, 16))]
        self.security_entry_offset = opt + 112 + 8 * DIR_SECURITY
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"),
                                  va, max(vsize, raw_size), raw_ptr, raw_size))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def computed_checksum(self):
        return checksum(self.data, self.checksum_offset)

    def offset_of(self, rva):
        for _, va, size, raw_ptr, raw_size in self.sections:
            if va <= rva < va + size and rva - va < raw_size:
                return raw_ptr + rva - va
        raise PeError("address 0x%x is in no section's file bytes" % rva)

    def resources(self):
        """{(type, name): bytes} of the first language of each resource; type
        and name are numbers or upper-case texts, as Windows compares them."""
        rva, size = self.directory(DIR_RESOURCE)
        if not rva or not size:
            return {}
        base = self.offset_of(rva)
        d = self.data

        def entries(table):
            named, ids = struct.unpack_from("<HH", d, base + table + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", d, base + table + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", d, at)[0]
                    key = d[at + 2:at + 2 + 2 * length].decode("utf-16-le").upper()
                yield key, target

        found = {}
        for rtype, names in entries(0):
            for name, langs in entries(names & 0x7FFFFFFF):
                if not langs & 0x80000000:
                    continue
                for _, leaf in entries(langs & 0x7FFFFFFF):
                    data_rva, data_size = struct.unpack_from("<II", d, base + leaf)
                    at = self.offset_of(data_rva)
                    found[(rtype, name)] = d[at:at + data_size]
                    break
        return found


def _parse_block(data, off):
    length, value_length, kind = struct.unpack_from("<HHH", data, off)
    end = off + length
    p = off + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + value_size]
    p = (p + value_size + 3) & ~3
    children = []
    while p + 6 <= end:
        child, child_end = _parse_block(data, p)
        children.append(child)
        p = (child_end + 3) & ~3
    return (key, kind, value, children), end


def version_info(resource):
    """(file version tuple, {string name: text}) of an RT_VERSION resource."""
    (key, _, value, children), _ = _parse_block(resource, 0)
    if key != "VS_VERSION_INFO" or len(value) < 52:
        raise PeError("not a VS_VERSION_INFO block")
    signature, _, ms, ls = struct.unpack_from("<IIII", value, 0)
    if signature != 0xFEEF04BD:
        raise PeError("no VS_FIXEDFILEINFO")
    strings = {}
    for child_key, _, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, entries in tables:
            for name, _, text, _ in entries:
                strings[name] = text.decode("utf-16-le").rstrip("\0")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


def icon_group_members(resource):
    """The icon ids an RT_GROUP_ICON resource lists."""
    reserved, kind, count = struct.unpack_from("<HHH", resource, 0)
    if reserved != 0 or kind != 1:
        raise PeError("not an icon group")
    return [struct.unpack_from("<H", resource, 6 + 14 * i + 12)[0] for i in range(count)]
