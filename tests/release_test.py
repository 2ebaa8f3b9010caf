#!/usr/bin/env python3
"""Makes a release with scripts/release and takes it as a user would: the zip
holds the stripped DLL, README.txt and LICENSE.txt; the DLL is small, imports
only system DLLs and is linked to the debug information in the symbols zip;
and, where Wine can run it, the DLL unpacked from the zip describes a package
through the test host.
release_test.py SOURCE OUT OBJDUMP WINE_RUN HOST PACKAGE"""

import os
import re
import shutil
import struct
import subprocess
import sys

from checks import expect, report
import zipfile
import zlib

SOURCE, OUT, OBJDUMP, WINE_RUN, HOST, PACKAGE = sys.argv[1:7]



def main():
    shutil.rmtree(OUT, ignore_errors=True)
    made = subprocess.run([os.path.join(SOURCE, "scripts", "release"), OUT], capture_output=True, text=True)
    expect("scripts/release", made.returncode == 0, made.stdout + made.stderr)
    if made.returncode != 0:
        return report()
    sums = re.findall(r"^[0-9a-f]{64}  (\S+)$", made.stdout, re.M)
    expect("SHA-256 of both zips printed", sums == ["Vantrel-1.0-win32.zip", "Vantrel-1.0-win32-symbols.zip"], made.stdout)

    unpacked = os.path.join(OUT, "unpacked")
    with zipfile.ZipFile(os.path.join(OUT, "Vantrel-1.0-win32.zip")) as archive:
        expect("entries", archive.namelist() == ["Vantrel.dll", "README.txt", "LICENSE.txt"], archive.namelist())
        archive.extractall(unpacked)
    with zipfile.ZipFile(os.path.join(OUT, "Vantrel-1.0-win32-symbols.zip")) as archive:
        expect("symbols entries", archive.namelist() == ["Vantrel.dll.debug"], archive.namelist())
        debug = archive.read("Vantrel.dll.debug")
    for text in ("README.txt", "LICENSE.txt"):
        with open(os.path.join(unpacked, text), "rb") as f:
            data = f.read()
        expect(f"{text} has CR LF line ends", b"\n" in data and data.count(b"\n") == data.count(b"\r\n"))
    with open(os.path.join(unpacked, "LICENSE.txt"), "rb") as f:
        licence = f.read()
    expect("MIT licence naming the maker", licence.startswith(b"MIT License") and b"Brellwick" in licence)

    # No C++ exception runtime: nothing in the plug-in throws, unwinds or keeps
    # a record of exceptions per thread, and it takes no TLS index of the host.
    built = os.path.join(SOURCE, "build", "release", "bin", "Vantrel.dll")
    table = subprocess.run([OBJDUMP, "-t", "-p", built], capture_output=True, text=True, check=True).stdout
    symbols = set(re.findall(r"\) 0x[0-9a-f]+ _*([\w@]+)$", table, re.M))
    imports = set(re.findall(r"^\t\S+\s+\d+\s+(\w+)$", table, re.M))
    runtime = {"cxa_throw", "cxa_get_globals", "gxx_personality_v0", "Unwind_RaiseException", "emutls_get_address",
               "TlsAlloc"}
    found = {name.split("@")[0] for name in symbols} | imports
    expect("no exception runtime, emulated TLS or TLS index", not found & runtime, sorted(found & runtime))
    expect("symbols and imports were read", "ImportDesc_SameFileEx@8" in symbols and "CreateFileA" in imports)

    dll = os.path.join(unpacked, "Vantrel.dll")
    expect("DLL of at most 96 KiB", os.path.getsize(dll) <= 96 * 1024, os.path.getsize(dll))
    headers = subprocess.run([OBJDUMP, "-p", "-h", dll], capture_output=True, text=True, check=True).stdout
    imports = re.findall(r"DLL Name: (\S+)", headers)
    expect("system imports only", sorted(imports) == ["KERNEL32.dll", "USER32.dll", "msvcrt.dll"], imports)
    expect("stripped", ".debug_" not in headers and "[ 0](sec" not in headers)
    sections = subprocess.run([OBJDUMP, "-s", "-j", ".gnu_debuglink", dll], capture_output=True, text=True).stdout
    # Lines of " ADDRESS WORD WORD WORD WORD  TEXT": the words are the section's bytes.
    link = bytes.fromhex("".join("".join(line.split("  ")[0].split()[1:]) for line in sections.splitlines()
                                 if re.match(r"^ [0-9a-f]+ ", line)))
    name = link.split(b"\0")[0]
    crc = struct.unpack("<I", link[-4:])[0] if len(link) >= 4 else None
    expect("linked to its debug information", name == b"Vantrel.dll.debug" and crc == zlib.crc32(debug), link)

    # The DLL as a user gets it, loaded by a host from the folder it was unpacked to.
    shutil.copy(HOST, unpacked)
    package = "Z:" + os.path.abspath(PACKAGE).replace("/", "\\")
    run = subprocess.run([WINE_RUN, os.path.join(unpacked, os.path.basename(HOST)), "describe", package],
                         capture_output=True, timeout=300)
    if run.returncode == 77:
        print(run.stderr.decode(errors="replace"))
        skipped = True
    else:
        skipped = False
        expect("described through the host", run.returncode == 0 and run.stdout.startswith(b"Name: ")
               and b"result 0" in run.stderr, run)

    status = report()
    return 77 if status == 0 and skipped else status


if __name__ == "__main__":
    sys.exit(main())
