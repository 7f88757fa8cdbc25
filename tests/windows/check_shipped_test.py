#!/usr/bin/env python3
"""The shipped-program checks of check_shipped.py catch what they are for:
each is run on the real programs (which pass) and on a program or a copy
that lacks what the check looks for (which must fail, naming the fault).
No Wine: the bytes are read and changed here.

  check_shipped_test.py --installer EXE --tool EXE... --plain-probe EXE
                        --known-dlls LIST --api-minimums LIST --readme README.md
"""

import argparse
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_shipped  # noqa: E402
import pe_file  # noqa: E402

ARGS = None
WINDOWS_7_ID = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"


def read(path):
    with open(path, "rb") as f:
        return bytearray(f.read())


def changed(data, how):
    """A PeFile of a copy of data changed by how(copy, pe)."""
    copy = bytearray(data)
    how(copy, pe_file.PeFile(copy))
    return pe_file.PeFile(copy)


def set_load_config_entry(copy, pe, rva, size):
    struct.pack_into("<II", copy, pe.directory_offset + 8 * pe_file.DIR_LOAD_CONFIG, rva, size)


def set_load_config_field(copy, pe, offset, fmt, value):
    struct.pack_into(fmt, copy, pe.offset_of(pe.directory(pe_file.DIR_LOAD_CONFIG)[0]) + offset, value)


def png(size):
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I4sII", 13, b"IHDR", size, size) + b"\0" * 8


def icon_resources(declared, stored=None):
    """Resources holding icon group 1 that lists images of the declared
    sizes, stored at the sizes given (the declared ones by default)."""
    group = struct.pack("<HHH", 0, 1, len(declared))
    resources = {}
    for i, (size, real) in enumerate(zip(declared, stored or declared)):
        group += struct.pack("<BBBBHHIH", size % 256, size % 256, 0, 0, 1, 32, 0, i + 1)
        resources[(pe_file.RT_ICON, i + 1)] = png(real)
    resources[(pe_file.RT_GROUP_ICON, 1)] = group
    return resources


def manifest(ids):
    return ('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
            '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
            '<requestedExecutionLevel level="asInvoker"/></requestedPrivileges></security></trustInfo>'
            '<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
            '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true'
            '</longPathAware></windowsSettings></application>'
            '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"><application>'
            + "".join('<supportedOS Id="%s"/>' % i for i in ids)
            + "</application></compatibility></assembly>")


class Checks(unittest.TestCase):
    def setUp(self):
        check_shipped.failures.clear()
        self.known = check_shipped.read_name_list(ARGS.known_dlls)

    def failures(self):
        found = list(check_shipped.failures)
        check_shipped.failures.clear()
        return found

    def assertFailsWith(self, *words):
        found = self.failures()
        self.assertTrue(found, "the check passed")
        for word in words:
            self.assertTrue(any(word in f for f in found), "no failure names %r: %s" % (word, found))

    def test_shipped_programs_pass_the_load_time_checks(self):
        for path in [ARGS.installer] + ARGS.tool:
            pe = pe_file.PeFile(read(path))
            outside = check_shipped.check_dll_search("x", pe, self.known)
            check_shipped.check_header("x", pe, pe.subsystem)
            check_shipped.check_icon("x", pe.resources())
            self.assertEqual(self.failures(), [], path)
            if path == ARGS.installer:
                # The five DLLs of the report, each shown and covered.
                for dll in ("bcrypt.dll", "crypt32.dll", "iphlpapi.dll", "netapi32.dll", "winhttp.dll"):
                    self.assertIn(dll, [d.lower() for d in outside])

    def test_a_program_without_the_protection_fails(self):
        pe = pe_file.PeFile(read(ARGS.plain_probe))
        check_shipped.check_dll_search("plain", pe, self.known)
        self.assertFailsWith("imports NETAPI32.dll", "no load configuration",
                             "does not import SetDefaultDllDirectories")
        check_shipped.check_header("plain", pe, pe.subsystem)
        self.assertFailsWith("TERMINAL_SERVER_AWARE not set")

    def test_a_damaged_load_configuration_fails(self):
        data = read(ARGS.installer)
        rva, size = pe_file.PeFile(data).directory(pe_file.DIR_LOAD_CONFIG)
        cases = [
            ("directory zeroed", lambda c, p: set_load_config_entry(c, p, 0, 0),
             "no load configuration"),
            ("no flags", lambda c, p: set_load_config_field(c, p, 78, "<H", 0),
             "DependentLoadFlags 0x0"),
            ("also the program's folder",
             lambda c, p: set_load_config_field(c, p, 78, "<H", 0x800 | 0x200),
             "DependentLoadFlags 0xa00"),
            ("default dirs (the program's folder too)",
             lambda c, p: set_load_config_field(c, p, 78, "<H", 0x1000), "DependentLoadFlags 0x1000"),
            ("directory size differs from Size",
             lambda c, p: set_load_config_entry(c, p, rva, size - 8), "its directory says"),
            ("Size of no version", lambda c, p: (set_load_config_field(c, p, 0, "<I", size - 2),
                                                set_load_config_entry(c, p, rva, size - 2)),
             "no version of the structure"),
            ("cookie outside the image", lambda c, p: set_load_config_field(c, p, 88, "<Q", 8),
             "SecurityCookie"),
        ]
        for what, how, word in cases:
            with self.subTest(what):
                check_shipped.check_dll_search("copy", changed(data, how), self.known)
                self.assertFailsWith(word)

    def test_terminal_server_aware_is_required(self):
        def clear(copy, pe):
            at = pe.checksum_offset + 6  # DllCharacteristics follows CheckSum and Subsystem
            flags = struct.unpack_from("<H", copy, at)[0]
            struct.pack_into("<H", copy, at, flags & ~pe_file.DLL_TERMINAL_SERVER_AWARE)
        pe = changed(read(ARGS.installer), clear)
        check_shipped.check_header("copy", pe, pe.subsystem)
        self.assertFailsWith("TERMINAL_SERVER_AWARE not set")

    def test_icon_sizes(self):
        cases = [
            ("every size", (16, 24, 32, 48, 256), None, None),
            ("16-64 only", (16, 24, 32, 48, 64), None, "no 256 pixel image"),
            ("no 24", (16, 32, 48, 256), None, "no 24 pixel image"),
            ("256 declared, 64 stored", (16, 24, 32, 48, 256), (16, 24, 32, 48, 64), "is 64x64"),
        ]
        for what, declared, stored, word in cases:
            with self.subTest(what):
                check_shipped.check_icon("icon", icon_resources(declared, stored))
                if word:
                    self.assertFailsWith(word)
                else:
                    self.assertEqual(self.failures(), [])

    def test_manifest_systems_must_be_the_readme_ones(self):
        systems = check_shipped.readme_systems(ARGS.readme)
        self.assertEqual(systems, {"Windows 10"})
        ok = check_shipped.check_manifest("m", manifest([check_shipped.WINDOWS_10_ID]), False, systems)
        self.assertEqual(self.failures(), [])
        self.assertEqual(ok, (10, 0))
        oldest = check_shipped.check_manifest(
            "m", manifest([check_shipped.WINDOWS_10_ID, WINDOWS_7_ID]), False, systems)
        self.assertFailsWith("README.md states")
        self.assertEqual(oldest, (6, 1))

    def test_an_import_newer_than_the_oldest_system_fails(self):
        minimums = check_shipped.read_api_minimums(ARGS.api_minimums)
        pe = pe_file.PeFile(read(ARGS.installer))
        check_shipped.check_api_minimums("installer", pe, minimums, (10, 0))
        self.assertEqual(self.failures(), [])
        check_shipped.check_api_minimums("installer", pe, minimums, (6, 1))
        self.assertFailsWith("BCryptHash, which needs Windows 10.0")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    for name in ("--installer", "--plain-probe", "--known-dlls", "--api-minimums", "--readme"):
        ap.add_argument(name, required=True)
    ap.add_argument("--tool", action="append", default=[])
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
