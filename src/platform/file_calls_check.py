#!/usr/bin/env python3
"""Fails when program code touches files around the long-path-safe layer.

On Windows, std::filesystem's operations and the fstreams of MinGW's
libstdc++ hand a plain path to the C runtime, which Windows refuses past 260
characters. Program code therefore calls platform/file_system.h for
file-system operations and opens streams on platform::FileApiPath (or the
downloader's LongPath). Path arithmetic (std::filesystem::path, absolute,
lexically_normal) is text only and stays allowed.

Skipped: the seam itself, Linux-only files (*_posix.cpp), tests and their
helpers (files named for tests or including gtest), test data and fuzz targets, and
programs that run only on Linux (tools other than ravud-get and velmora-sys).

usage: file_calls_check.py ROOT [PATH...]   (PATHs relative to ROOT; default
src, tools/ravud-get, tools/velmora-sys)
"""
import pathlib
import re
import sys

OPERATIONS = (
    "exists|remove|remove_all|file_size|rename|create_directories|create_directory|last_write_time|"
    "space|copy_file|copy|directory_iterator|recursive_directory_iterator|is_directory|is_regular_file|"
    "status|symlink_status|weakly_canonical|canonical|resize_file|equivalent|permissions|read_symlink|"
    "create_symlink|create_directory_symlink|hard_link_count|is_empty"
)
FS_CALL = re.compile(r"\b(?:std::filesystem|fs)::(?:" + OPERATIONS + r")\b")
# A stream opened on something that is not the long-path form.
STREAM = re.compile(r"\bstd::[io]?fstream(?:\s+\w+)?\s*[({](?!\s*(?:(?:velmora::)?platform::)?(?:FileApiPath|LongPath)\()")
FOPEN = re.compile(r"\b_?w?fopen\s*\((?!\s*(?:(?:velmora::)?platform::)?(?:FileApiPath|LongPath)\()")
SEAM = {"file_system.h", "file_system_win.cpp", "file_system_posix.cpp"}


def skipped(path: pathlib.Path, text: str) -> bool:
    name = path.name
    return (
        name in SEAM
        or name.endswith(("_posix.cpp", "_test.cpp", "_fuzz.cpp"))
        or "test" in name
        or "testdata" in path.parts
        or "<gtest/gtest.h>" in text
    )


def violations(root: pathlib.Path, places: list[str]):
    for place in places:
        base = root / place
        files = [base] if base.is_file() else sorted(base.rglob("*"))
        for path in files:
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            if place != str(path.relative_to(root)) and skipped(path, text):
                continue
            for number, line in enumerate(text.splitlines(), 1):
                code = line.split("//", 1)[0]
                if FS_CALL.search(code) or STREAM.search(code) or FOPEN.search(code):
                    yield f"{path.relative_to(root)}:{number}: {line.strip()}"


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    places = sys.argv[2:] or ["src", "tools/ravud-get", "tools/velmora-sys"]
    found = list(violations(root, places))
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} file call(s) bypass platform/file_system.h or FileApiPath", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
