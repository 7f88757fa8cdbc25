#!/usr/bin/env python3
"""Checks the shipped Windows programs the way a stock Windows 10/11 will
treat them, from their bytes and without Wine (Wine brings DLLs Windows
lacks and checks no signatures):

- imports: only DLLs of the repository's list of stock Windows DLLs;
- PE header: checksum right, ASLR (with relocations), high-entropy VA and DEP
  set; GUI subsystem for the installer, console for the tools;
- resources: VERSIONINFO (company, product, description, the build's
  version), the icon group with its icons, a manifest; the installer's skin
  archive ZIPRES/102;
- manifest: requireAdministrator for the installer and asInvoker for the
  tools, Windows 10 among the supported systems, longPathAware; the
  installer DPI-unaware as start-up declares itself at run time;
- signature: each program passes osslsigncode verify against the build's
  test certificate, and so does the installer once velmora-stamp has stamped
  a channel record into it (and velmora-stamp --verify accepts the result).

Every failure is printed; the exit status is 1 when there was any.

  check_shipped.py --dlls LIST --cert CERT --stamp VELMORA_STAMP --version V
                   --work DIR --installer EXE [--tool EXE]...
"""

import argparse
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_file  # noqa: E402

WINDOWS_10_ID = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
STAMP_JSON = ('{"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,'
              '"display_name":"HalvornOrvistore"}')

failures = []


def fail(name, message):
    failures.append("%s: %s" % (name, message))
    print("FAIL: %s: %s" % (name, message))


def read_dll_list(path):
    allowed = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            dll, _, reason = line.partition(" ")
            if not reason.strip():
                raise SystemExit("%s: %s has no reason" % (path, dll))
            allowed[dll.lower()] = reason.strip()
    return allowed


def imports_of(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def check_imports(name, path, allowed):
    dlls = imports_of(path)
    if not dlls:
        fail(name, "objdump lists no imported DLL at all")
    for dll in dlls:
        if dll.lower() not in allowed:
            fail(name, "imports %s, which is not a stock Windows 10 DLL" % dll)
    return dlls


def check_header(name, pe, subsystem):
    if pe.machine != pe_file.MACHINE_AMD64:
        fail(name, "machine 0x%x, not x86-64" % pe.machine)
    if pe.stored_checksum != pe.computed_checksum():
        fail(name, "header checksum 0x%08x, the file's is 0x%08x"
             % (pe.stored_checksum, pe.computed_checksum()))
    flags = [(pe_file.DLL_DYNAMIC_BASE, "ASLR (DYNAMIC_BASE)"),
             (pe_file.DLL_HIGH_ENTROPY_VA, "high-entropy VA"),
             (pe_file.DLL_NX_COMPAT, "DEP (NX_COMPAT)")]
    for bit, what in flags:
        if not pe.dll_characteristics & bit:
            fail(name, "%s not set" % what)
    if (pe.characteristics & pe_file.FILE_RELOCS_STRIPPED
            or not pe.directory(pe_file.DIR_BASERELOC)[1]):
        fail(name, "no relocations: the loader cannot move it, ASLR does nothing")
    if pe.subsystem != subsystem:
        fail(name, "subsystem %d, expected %d" % (pe.subsystem, subsystem))


def check_version_info(name, resources, version):
    raw = resources.get((pe_file.RT_VERSION, 1))
    if raw is None:
        fail(name, "no VERSIONINFO resource")
        return
    fixed, strings = pe_file.version_info(raw)
    expected = tuple(int(x) for x in version.split("."))
    if fixed != expected:
        fail(name, "VERSIONINFO file version %s, the build's is %s"
             % (".".join(map(str, fixed)), version))
    wanted = {"CompanyName": "Halvorn", "ProductName": "Velmora",
              "FileVersion": version, "ProductVersion": version,
              "OriginalFilename": name}
    for key, value in wanted.items():
        if strings.get(key) != value:
            fail(name, "VERSIONINFO %s is %r, expected %r" % (key, strings.get(key), value))
    for key in ("FileDescription", "LegalCopyright"):
        if not strings.get(key):
            fail(name, "VERSIONINFO has no %s" % key)


def check_icon(name, resources):
    # Explorer and the elevation prompt show the first icon group.
    groups = sorted(k[1] for k in resources if k[0] == pe_file.RT_GROUP_ICON
                    and isinstance(k[1], int))
    if not groups:
        fail(name, "no icon group")
        return
    members = pe_file.icon_group_members(resources[(pe_file.RT_GROUP_ICON, groups[0])])
    if not members:
        fail(name, "the first icon group lists no icon")
    for icon in members:
        if (pe_file.RT_ICON, icon) not in resources:
            fail(name, "the icon group names icon %d, which is missing" % icon)


def check_manifest(name, text, installer):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        fail(name, "the manifest is not XML: %s" % e)
        return

    def values(local):
        return [(e.text or "").strip() for e in root.iter() if e.tag.split("}")[-1] == local]

    levels = [e.get("level") for e in root.iter()
              if e.tag.split("}")[-1] == "requestedExecutionLevel"]
    # The installer writes under Program Files and HKLM; the tools run with
    # the rights of whoever starts them.
    expected = "requireAdministrator" if installer else "asInvoker"
    if levels != [expected]:
        fail(name, "manifest execution level %s, expected %s" % (levels, expected))
    os_ids = [e.get("Id", "").lower() for e in root.iter() if e.tag.split("}")[-1] == "supportedOS"]
    if WINDOWS_10_ID not in os_ids:
        fail(name, "the manifest does not name Windows 10/11 as a supported system")
    if values("longPathAware") != ["true"]:
        fail(name, "manifest longPathAware is %s, expected true" % values("longPathAware"))
    if not installer:
        return
    # Start-up declares the process DPI-unaware; a manifest that made it
    # aware would win, and the window would be laid out for the wrong scale.
    if values("dpiAware") not in (["false"], []) or values("dpiAwareness") not in (["unaware"], []):
        fail(name, "manifest DPI setting dpiAware=%s dpiAwareness=%s, start-up declares unaware"
             % (values("dpiAware"), values("dpiAwareness")))
    if not values("dpiAware") and not values("dpiAwareness"):
        fail(name, "the manifest declares no DPI setting")


def check_resources(name, pe, version, installer):
    resources = pe.resources()
    check_version_info(name, resources, version)
    check_icon(name, resources)
    if installer and ("ZIPRES", 102) not in resources:
        fail(name, "no skin archive ZIPRES/102")
    manifest = resources.get((pe_file.RT_MANIFEST, 1))
    if manifest is None:
        fail(name, "no manifest (RT_MANIFEST 1)")
    else:
        check_manifest(name, manifest, installer)


def osslsigncode_verify(path, cert):
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                       capture_output=True, text=True)
    return r.returncode == 0, (r.stdout + r.stderr).strip()


def check_signature(name, path, cert):
    ok, out = osslsigncode_verify(path, cert)
    if not ok:
        fail(name, "osslsigncode verify fails:\n    " + out.replace("\n", "\n    "))


def check_stamped(name, path, cert, stamp, work):
    stamped = os.path.join(work, "stamped-" + name)
    r = subprocess.run([stamp, "--json", STAMP_JSON, path, stamped], capture_output=True, text=True)
    if r.returncode != 0:
        fail(name, "velmora-stamp refused it: " + (r.stdout + r.stderr).strip())
        return
    r = subprocess.run([stamp, "--verify", stamped], capture_output=True, text=True)
    if r.returncode != 0:
        fail(name, "velmora-stamp --verify on the stamped file: " + (r.stdout + r.stderr).strip())
    ok, out = osslsigncode_verify(stamped, cert)
    print("osslsigncode verify of the stamped %s:\n    %s"
          % (name, out.replace("\n", "\n    ")))
    if not ok:
        fail(name, "osslsigncode verify fails on the stamped file")
    pe = pe_file.PeFile(open(stamped, "rb").read())
    if pe.stored_checksum != pe.computed_checksum():
        fail(name, "stamped file's header checksum 0x%08x, the file's is 0x%08x"
             % (pe.stored_checksum, pe.computed_checksum()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dlls", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--stamp", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--tool", action="append", default=[])
    args = ap.parse_args()
    allowed = read_dll_list(args.dlls)
    os.makedirs(args.work, exist_ok=True)

    programs = [(args.installer, pe_file.SUBSYSTEM_GUI, True)]
    programs += [(tool, pe_file.SUBSYSTEM_CONSOLE, False) for tool in args.tool]
    for path, subsystem, installer in programs:
        name = os.path.basename(path)
        dlls = check_imports(name, path, allowed)
        print("%s: %d bytes, imports %s" % (name, os.path.getsize(path), " ".join(dlls)))
        try:
            pe = pe_file.PeFile(open(path, "rb").read())
            check_header(name, pe, subsystem)
            check_resources(name, pe, args.version, installer)
        except (pe_file.PeError, IndexError, ValueError) as e:
            fail(name, "unreadable PE file: %s" % e)
        check_signature(name, path, args.cert)
    check_stamped(os.path.basename(args.installer), args.installer, args.cert, args.stamp,
                  args.work)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("every shipped program passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
