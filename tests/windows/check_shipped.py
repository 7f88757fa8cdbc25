#!/usr/bin/env python3
"""Checks the shipped Windows programs the way a stock Windows 10/11 will
treat them, from their bytes and without Wine (Wine brings DLLs Windows
lacks and checks no signatures):

- imports: only DLLs of the repository's list of stock Windows DLLs;
- DLLs from System32 only: each imported DLL that is not one of Windows 10's
  KnownDLLs is kept to System32 by the load configuration's
  DependentLoadFlags (or, delay-imported, by SetDefaultDllDirectories), the
  load configuration is well formed, and the program imports
  SetDefaultDllDirectories for what it loads at run time;
- no imported function is newer than the oldest Windows the manifest names
  (for the functions of the repository's list of newer ones);
- PE header: checksum right, ASLR (with relocations), high-entropy VA, DEP
  and TERMINAL_SERVER_AWARE set; GUI subsystem for the installer, console
  for the tools;
- resources: VERSIONINFO (company, product, description, the build's
  version), the icon group with 16, 24, 32, 48 and 256 pixel images, a
  manifest; the installer's skin archive ZIPRES/102;
- manifest: requireAdministrator for the installer and asInvoker for the
  tools, exactly the supported systems README.md states, longPathAware; the
  installer DPI-unaware as start-up declares itself at run time;
- signature: each program passes osslsigncode verify against the build's
  test certificate, and so does the installer once velmora-stamp has stamped
  a channel record into it (and velmora-stamp --verify accepts the result).

Every failure is printed; the exit status is 1 when there was any.

  check_shipped.py --dlls LIST --known-dlls LIST --api-minimums LIST
                   --readme README.md --cert CERT --stamp VELMORA_STAMP --version V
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
# The supportedOS ids of the manifest schema and the Windows version each
# stands for; Windows 11 has no id of its own.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": ("Windows 7", (6, 1)),
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": ("Windows 8", (6, 2)),
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": ("Windows 8.1", (6, 3)),
    WINDOWS_10_ID: ("Windows 10", (10, 0)),
}
README_SYSTEMS = {"7": "Windows 7", "8": "Windows 8", "8.1": "Windows 8.1",
                  "10": "Windows 10", "11": "Windows 10"}
ICON_SIZES = (16, 24, 32, 48, 256)
# Search flags that would let an imported DLL come from somewhere other
# than System32: the program's folder, AddDllDirectory's folders, the
# folder of the DLL being loaded.
OUTSIDE_SYSTEM32 = (pe_file.LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
                    | pe_file.LOAD_LIBRARY_SEARCH_APPLICATION_DIR
                    | pe_file.LOAD_LIBRARY_SEARCH_USER_DIRS
                    | pe_file.LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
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


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def read_name_list(path):
    return {line.strip().lower() for line in read_lines(path)
            if line.strip() and not line.startswith("#")}


def read_api_minimums(path):
    """{(dll, function): (major, minor)} of the functions a system older than
    the given version lacks."""
    minimums = {}
    for line in read_lines(path):
        if line.strip() and not line.startswith("#"):
            dll, function, version = line.split()[:3]
            minimums[(dll.lower(), function)] = tuple(int(x) for x in version.split("."))
    return minimums


def readme_systems(path):
    """The set of systems (as manifest names) README.md's "Supported systems:"
    line states."""
    for line in read_lines(path):
        if line.startswith("Supported systems:"):
            return {README_SYSTEMS[v] for v in re.findall(r"\bWindows (8\.1|7|8|10|11)\b", line)}
    raise SystemExit("%s has no line starting with \"Supported systems:\"" % path)


def check_dll_search(name, pe, known):
    """Each imported DLL that is not a KnownDLL comes from System32 only.
    Returns those DLLs."""
    imports = pe.imports()
    outside = [dll for dll, _ in imports if dll.lower() not in known]
    delayed = [dll for dll, _ in pe.delay_imports() if dll.lower() not in known]
    try:
        config = pe.load_config()
    except pe_file.PeError as e:
        fail(name, "malformed load configuration, Windows may refuse the image: %s" % e)
        config = None
    flags = config.get("DependentLoadFlags", 0) if config else 0
    cookie = config.get("SecurityCookie", 0) if config else 0
    if cookie and not pe.image_base <= cookie < pe.image_base + pe.size_of_image:
        fail(name, "the load configuration's SecurityCookie 0x%x is outside the image" % cookie)
    system32_only = bool(flags & pe_file.LOAD_LIBRARY_SEARCH_SYSTEM32) and not flags & OUTSIDE_SYSTEM32
    narrows = any(dll.lower() == "kernel32.dll" and "SetDefaultDllDirectories" in functions
                  for dll, functions in imports)
    for dll in outside:
        if not system32_only:
            fail(name, "imports %s, which is not a KnownDLL, and the load configuration does not "
                 "keep it to System32 (%s)" % (dll, "DependentLoadFlags 0x%x" % flags if config
                                               else "no load configuration"))
    for dll in delayed:
        if not narrows:
            fail(name, "delay-imports %s, but never calls SetDefaultDllDirectories" % dll)
    if not narrows:
        fail(name, "does not import SetDefaultDllDirectories: DLLs loaded at run time "
             "are searched for beside the program")
    print("%s: not KnownDLLs: %s; load configuration %s, DependentLoadFlags 0x%x%s"
          % (name, " ".join(outside + delayed) or "none",
             "%d bytes" % config["Size"] if config else "none", flags,
             ", SetDefaultDllDirectories imported" if narrows else ""))
    return outside


def check_api_minimums(name, pe, minimums, oldest):
    """No imported function is newer than the oldest system the manifest names."""
    if oldest is None:
        return
    for dll, functions in pe.imports():
        for function in functions:
            needs = minimums.get((dll.lower(), function))
            if needs and needs > oldest:
                fail(name, "imports %s!%s, which needs Windows %s, but the manifest names Windows "
                     "%s as supported" % (dll, function, ".".join(map(str, needs)),
                                          ".".join(map(str, oldest))))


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
             (pe_file.DLL_NX_COMPAT, "DEP (NX_COMPAT)"),
             (pe_file.DLL_TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE")]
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
    entries = pe_file.icon_group_entries(resources[(pe_file.RT_GROUP_ICON, groups[0])])
    if not entries:
        fail(name, "the first icon group lists no icon")
    sizes = set()
    for width, height, icon in entries:
        image = resources.get((pe_file.RT_ICON, icon))
        if image is None:
            fail(name, "the icon group names icon %d, which is missing" % icon)
            continue
        stored = tuple(pe_file.icon_image_size(image))
        if stored != (width, height):
            fail(name, "icon %d is %dx%d, its group says %dx%d" % ((icon,) + stored + (width, height)))
        if width == height:
            sizes.add(width)
    missing = [size for size in ICON_SIZES if size not in sizes]
    if missing:
        fail(name, "the icon has no %s pixel image (it has %s)"
             % (", ".join(map(str, missing)), ", ".join(map(str, sorted(sizes)))))


def check_manifest(name, text, installer, systems):
    """Returns the version of the oldest system the manifest names."""
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        fail(name, "the manifest is not XML: %s" % e)
        return None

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
    unknown = [i for i in os_ids if i not in SUPPORTED_OS]
    if unknown:
        fail(name, "the manifest names unknown supportedOS ids %s" % unknown)
    named = {SUPPORTED_OS[i][0] for i in os_ids if i in SUPPORTED_OS}
    if named != systems:
        fail(name, "the manifest names %s as supported, README.md states %s"
             % (sorted(named) or "nothing", sorted(systems)))
    oldest = min((SUPPORTED_OS[i][1] for i in os_ids if i in SUPPORTED_OS), default=None)
    if values("longPathAware") != ["true"]:
        fail(name, "manifest longPathAware is %s, expected true" % values("longPathAware"))
    if not installer:
        return oldest
    # Start-up declares the process DPI-unaware; a manifest that made it
    # aware would win, and the window would be laid out for the wrong scale.
    if values("dpiAware") not in (["false"], []) or values("dpiAwareness") not in (["unaware"], []):
        fail(name, "manifest DPI setting dpiAware=%s dpiAwareness=%s, start-up declares unaware"
             % (values("dpiAware"), values("dpiAwareness")))
    if not values("dpiAware") and not values("dpiAwareness"):
        fail(name, "the manifest declares no DPI setting")
    return oldest


def check_resources(name, pe, version, installer, systems):
    """Returns the version of the oldest system the manifest names."""
    resources = pe.resources()
    check_version_info(name, resources, version)
    check_icon(name, resources)
    if installer and ("ZIPRES", 102) not in resources:
        fail(name, "no skin archive ZIPRES/102")
    manifest = resources.get((pe_file.RT_MANIFEST, 1))
    if manifest is None:
        fail(name, "no manifest (RT_MANIFEST 1)")
        return None
    return check_manifest(name, manifest, installer, systems)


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
    ap.add_argument("--known-dlls", required=True)
    ap.add_argument("--api-minimums", required=True)
    ap.add_argument("--readme", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--stamp", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--tool", action="append", default=[])
    args = ap.parse_args()
    allowed = read_dll_list(args.dlls)
    known = read_name_list(args.known_dlls)
    minimums = read_api_minimums(args.api_minimums)
    systems = readme_systems(args.readme)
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
            check_dll_search(name, pe, known)
            oldest = check_resources(name, pe, args.version, installer, systems)
            check_api_minimums(name, pe, minimums, oldest)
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
