"""A small reader of the Windows PE files the build ships: the headers a
loader looks at, the header checksum, the import and delay-import tables,
the load configuration, the resource tree, a VERSIONINFO and icon groups.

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
DLL_TERMINAL_SERVER_AWARE = 0x8000

SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3

DIR_IMPORT = 1
DIR_RESOURCE = 2
DIR_SECURITY = 4
DIR_BASERELOC = 5
DIR_LOAD_CONFIG = 10
DIR_DELAY_IMPORT = 13

# LoadLibraryEx search flags, as DependentLoadFlags holds them.
LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100
LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x200
LOAD_LIBRARY_SEARCH_USER_DIRS = 0x400
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x1000

# IMAGE_LOAD_CONFIG_DIRECTORY64, field by field (name, size). Each version of
# the structure that Windows SDKs have written ends at one of these fields'
# ends, and its Size field says which.
LOAD_CONFIG64_FIELDS = (
    ("Size", 4), ("TimeDateStamp", 4), ("MajorVersion", 2), ("MinorVersion", 2),
    ("GlobalFlagsClear", 4), ("GlobalFlagsSet", 4), ("CriticalSectionDefaultTimeout", 4),
    ("DeCommitFreeBlockThreshold", 8), ("DeCommitTotalFreeThreshold", 8),
    ("LockPrefixTable", 8), ("MaximumAllocationSize", 8), ("VirtualMemoryThreshold", 8),
    ("ProcessAffinityMask", 8), ("ProcessHeapFlags", 4), ("CSDVersion", 2),
    ("DependentLoadFlags", 2), ("EditList", 8), ("SecurityCookie", 8),
    ("SEHandlerTable", 8), ("SEHandlerCount", 8),
    ("GuardCFCheckFunctionPointer", 8), ("GuardCFDispatchFunctionPointer", 8),
    ("GuardCFFunctionTable", 8), ("GuardCFFunctionCount", 8), ("GuardFlags", 4),
    ("CodeIntegrity", 12), ("GuardAddressTakenIatEntryTable", 8),
    ("GuardAddressTakenIatEntryCount", 8), ("GuardLongJumpTargetTable", 8),
    ("GuardLongJumpTargetCount", 8), ("DynamicValueRelocTable", 8),
    ("CHPEMetadataPointer", 8), ("GuardRFFailureRoutine", 8),
    ("GuardRFFailureRoutineFunctionPointer", 8), ("DynamicValueRelocTableOffset", 4),
    ("DynamicValueRelocTableSection", 2), ("Reserved2", 2),
    ("GuardRFVerifyStackPointerFunctionPointer", 8), ("HotPatchTableOffset", 4),
    ("Reserved3", 4), ("EnclaveConfigurationPointer", 8), ("VolatileMetadataPointer", 8),
    ("GuardEHContinuationTable", 8), ("GuardEHContinuationCount", 8),
    ("GuardXFGCheckFunctionPointer", 8), ("GuardXFGDispatchFunctionPointer", 8),
    ("GuardXFGTableDispatchFunctionPointer", 8), ("CastGuardOsDeterminedFailureMode", 8),
    ("GuardMemcpyFunctionPointer", 8),
)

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
        self.image_base = struct.unpack_from("<Q", d, opt + 24)[0]
        self.size_of_image = struct.unpack_from("<I", d, opt + 56)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", d, opt + 68)
        count = struct.unpack_from("<I", d, opt + 108)[0]
        self.directories = [struct.unpack_from("<II", d, opt + 112 + 8 * i)
                            for i in range(min(count, 16))]
        self.directory_offset = opt + 112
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

    def text_at(self, rva):
        at = self.offset_of(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def _names(self, table_rva):
        """The function names (or "#ordinal") of a 64-bit import name table."""
        names = []
        at = self.offset_of(table_rva)
        while True:
            thunk = struct.unpack_from("<Q", self.data, at)[0]
            if not thunk:
                return names
            names.append("#%d" % (thunk & 0xFFFF) if thunk >> 63 else self.text_at((thunk & 0x7FFFFFFF) + 2))
            at += 8

    def imports(self):
        """[(DLL name, [function names])] of the import table, in its order."""
        rva, size = self.directory(DIR_IMPORT)
        found = []
        if not rva or not size:
            return found
        at = self.offset_of(rva)
        while True:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", self.data, at)
            if not name and not first:
                return found
            found.append((self.text_at(name), self._names(lookup or first)))
            at += 20

    def delay_imports(self):
        """[(DLL name, [function names])] of the delay-import table."""
        rva, size = self.directory(DIR_DELAY_IMPORT)
        found = []
        if not rva or not size:
            return found
        at = self.offset_of(rva)
        while True:
            attributes, name, _, _, names, _, _, _ = struct.unpack_from("<8I", self.data, at)
            if not name:
                return found
            if not attributes & 1:
                raise PeError("a delay-import descriptor of the old, address-based form")
            found.append((self.text_at(name), self._names(names)))
            at += 32

    def load_config(self):
        """{field: value} of the load configuration, the fields its Size
        covers, or None when the directory is empty. PeError when it is
        malformed: a Size that is no version's, that differs from the
        directory's size, or that runs past the section's file bytes."""
        rva, size = self.directory(DIR_LOAD_CONFIG)
        if not rva and not size:
            return None
        at = self.offset_of(rva)
        if rva % 8:
            raise PeError("the load configuration at 0x%x is not 8-byte aligned" % rva)
        declared = struct.unpack_from("<I", self.data, at)[0]
        ends, offset, fields = set(), 0, {}
        for name, length in LOAD_CONFIG64_FIELDS:
            offset += length
            ends.add(offset)
        if declared != size:
            raise PeError("the load configuration's Size is %d, its directory says %d" % (declared, size))
        if declared not in ends or declared < 0x70:
            raise PeError("the load configuration's Size %d is no version of the structure" % declared)
        if self.offset_of(rva + declared - 1) != at + declared - 1:
            raise PeError("the load configuration runs past its section")
        offset = 0
        for name, length in LOAD_CONFIG64_FIELDS:
            if offset + length > declared:
                break
            if length in (2, 4, 8):
                fields[name] = struct.unpack_from({2: "<H", 4: "<I", 8: "<Q"}[length],
                                                  self.data, at + offset)[0]
            offset += length
        return fields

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


def icon_group_entries(resource):
    """[(width, height, icon id)] of an RT_GROUP_ICON resource; a width or
    height of 0 in the group stands for 256."""
    reserved, kind, count = struct.unpack_from("<HHH", resource, 0)
    if reserved != 0 or kind != 1:
        raise PeError("not an icon group")
    entries = []
    for i in range(count):
        width, height, _, _, _, _, _, icon = struct.unpack_from("<BBBBHHIH", resource, 6 + 14 * i)
        entries.append((width or 256, height or 256, icon))
    return entries


def icon_group_members(resource):
    """The icon ids an RT_GROUP_ICON resource lists."""
    return [icon for _, _, icon in icon_group_entries(resource)]


def icon_image_size(resource):
    """(width, height) of an RT_ICON image, as stored: a PNG's header, or a
    BITMAPINFOHEADER (whose height counts the AND mask too)."""
    if resource[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack_from(">II", resource, 16)
    header, width, height = struct.unpack_from("<Iii", resource, 0)
    if header < 40:
        raise PeError("an icon image that is neither PNG nor a bitmap")
    return width, abs(height) // 2
