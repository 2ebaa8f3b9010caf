#!/usr/bin/env python3
"""Makes a release with scripts/release and takes it as a user and a security
review would: the zip holds the stripped DLL, README.txt, LICENSE.txt and
BUILDINFO.txt, which names each tool of the build with its Debian package; the
DLL is small; its header carries ASLR, DEP, NO_SEH, the GUI subsystem and a
correct checksum, and no section is writable and executable or shared; it has
no TLS directory, its entry point is its own DllMain and no static
constructor or destructor waits for a C runtime start-up that it does not
have; it imports exactly what its own code calls; its CodeView entry names
the Vantrel.pdb of the symbols zip, and its .gnu_debuglink the debug
information there. The command-line tool beside it imports only what Windows
has. Where Wine can run them, the DLL unpacked from the zip describes a
package through the test host, and the tool gives the same text, under Wine
set to report Windows XP, 7 and 10.
release_test.py SOURCE OUT OBJDUMP WINE_RUN HOST PACKAGE"""

import os
import re
import shutil
import struct
import subprocess
import sys

from checks import expect, report
from pe_image import DYNAMIC_BASE, NO_SEH, NX_COMPAT, SUBSYSTEM_GUI, TLS_DIRECTORY, PeImage
from windows_versions import WineVersions
import zipfile
import zlib

SOURCE, OUT, OBJDUMP, WINE_RUN, HOST, PACKAGE = sys.argv[1:7]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import pdb_info  # noqa: E402

# What the plug-in's code calls, and the stack guard's seeding and failure.
IMPORTS = {
    "KERNEL32.dll": ["CloseHandle", "CreateFileA", "DisableThreadLibraryCalls", "GetCurrentProcess",
                     "GetCurrentProcessId", "GetCurrentThreadId", "GetFileType", "GetLastError", "GetLocaleInfoA",
                     "GetSystemTimeAsFileTime", "GetThreadLocale", "GetTickCount", "IsProcessorFeaturePresent",
                     "QueryPerformanceCounter", "ReadFile", "SetFilePointer", "SetUnhandledExceptionFilter",
                     "TerminateProcess", "UnhandledExceptionFilter", "lstrcpyA"],
    "msvcrt.dll": ["free", "malloc", "memchr", "memcmp", "memcpy", "memmove", "memset", "strlen"],
    "USER32.dll": ["MessageBoxIndirectA"],
}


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
        expect("entries", archive.namelist() == ["Vantrel.dll", "vantrel-describe.exe", "README.txt", "LICENSE.txt",
                                                 "BUILDINFO.txt"], archive.namelist())
        archive.extractall(unpacked)
        record = archive.read("BUILDINFO.txt").decode()
    # The toolchain the build used, each tool with its Debian package and version.
    for role, package in (("C\\+\\+ compiler", "g\\+\\+-mingw-w64-i686-posix"), ("linker", "binutils-mingw-w64-i686"),
                          ("MinGW runtime", "mingw-w64-i686-dev"), ("cmake", "cmake"), ("make", "make"),
                          ("zlib", "zlib1g")):
        expect(f"BUILDINFO.txt names the {role.replace(chr(92), '')} and its package",
               re.search(rf"^ {role}: /\S+ \({package}(:\w+)? \S+\)\r$", record, re.M), record)
    expect("BUILDINFO.txt lists the packages with their versions",
           re.search(r"^Installed-Build-Depends:\r\n( \S+ \(= \S+\)\r\n)+\Z", record, re.M), record)
    expect("OUT shows the two zips", sorted(n for n in os.listdir(OUT) if not n.startswith(".")) ==
           ["Vantrel-1.0-win32-symbols.zip", "Vantrel-1.0-win32.zip", "unpacked"], os.listdir(OUT))
    with zipfile.ZipFile(os.path.join(OUT, "Vantrel-1.0-win32-symbols.zip")) as archive:
        expect("symbols entries", archive.namelist() == ["Vantrel.pdb", "Vantrel.dll.debug"], archive.namelist())
        debug = archive.read("Vantrel.dll.debug")
    for text in ("README.txt", "LICENSE.txt"):
        with open(os.path.join(unpacked, text), "rb") as f:
            data = f.read()
        expect(f"{text} has CR LF line ends", b"\n" in data and data.count(b"\n") == data.count(b"\r\n"))
    with open(os.path.join(unpacked, "LICENSE.txt"), "rb") as f:
        licence = f.read()
    expect("MIT licence naming the maker", licence.startswith(b"MIT License") and b"Brellwick" in licence)

    dll = os.path.join(unpacked, "Vantrel.dll")
    with open(dll, "rb") as f:
        image = PeImage(f.read())
    expect("DLL of at most 56 KiB", len(image.data) <= 56 * 1024, len(image.data))
    flags = DYNAMIC_BASE | NX_COMPAT | NO_SEH
    expect("ASLR, DEP and NO_SEH", image.dll_characteristics & flags == flags, hex(image.dll_characteristics))
    expect("GUI subsystem", image.subsystem == SUBSYSTEM_GUI, image.subsystem)
    expect("correct checksum", image.checksum == image.computed_checksum(),
           f"{image.checksum:#x} against {image.computed_checksum():#x}")
    expect("no section writable and executable, or shared and writable", not image.writable_and_executable_or_shared(),
           image.writable_and_executable_or_shared())
    expect("no TLS directory", image.directories[TLS_DIRECTORY] == (0, 0), image.directories[TLS_DIRECTORY])
    imports = {name: sorted(functions) for name, functions in image.imports().items()}
    expect("imports exactly what its code calls", imports == IMPORTS, imports)
    codeview = image.codeview()
    with zipfile.ZipFile(os.path.join(OUT, "Vantrel-1.0-win32-symbols.zip")) as archive:
        pdb = archive.read("Vantrel.pdb")
    expect("CodeView entry naming the PDB of the symbols zip",
           codeview is not None and codeview[0] == "Vantrel.pdb" and codeview[1:] == pdb_info.guid_and_age(pdb),
           codeview)

    # From the symbols: the entry point is DllMain; no static constructor or
    # destructor, which no C runtime start-up would run; no C++ exception
    # runtime, emulated TLS or TLS index.
    symbols_file = os.path.join(OUT, "Vantrel.dll.debug")
    with open(symbols_file, "wb") as f:
        f.write(debug)
    table = subprocess.run([OBJDUMP, "-t", symbols_file], capture_output=True, text=True, check=True).stdout
    symbols = dict((name, int(value, 16)) for section, value, name in
                   re.findall(r"\(sec\s+(\d+)\).*\) 0x([0-9a-f]+) (\S+)$", table, re.M) if section == "1")
    bases = {name.lstrip("_").split("@")[0] for name in symbols} | set(re.findall(r"\) 0x[0-9a-f]+ _*([\w@]+)$",
                                                                                   table, re.M))
    expect("symbols were read", "DllMain@12" in {name.lstrip("_") for name in symbols}, sorted(symbols)[:5])
    text_start = image.sections[0][1]
    entry = [name for name, value in symbols.items() if value + text_start == image.entry_point]
    expect("entry point is DllMain", "_DllMain@12" in entry, entry)
    initializers = sorted(name for name in bases if "GLOBAL__sub_I" in name or "GLOBAL__sub_D" in name)
    expect("no static constructors or destructors", not initializers, initializers)
    runtime = {"cxa_throw", "cxa_get_globals", "gxx_personality_v0", "Unwind_RaiseException", "emutls_get_address",
               "TlsAlloc", "register_frame_info"}
    found = {name.split("@")[0] for name in bases}
    expect("no exception runtime, emulated TLS, TLS index or frame registration", not found & runtime,
           sorted(found & runtime))

    tool = os.path.join(unpacked, "vantrel-describe.exe")
    with open(tool, "rb") as f:
        tool_imports = sorted(PeImage(f.read()).imports())
    expect("the tool imports only what Windows has", tool_imports == ["KERNEL32.dll", "msvcrt.dll"], tool_imports)
    headers = subprocess.run([OBJDUMP, "-p", "-h", dll], capture_output=True, text=True, check=True).stdout
    expect("stripped", ".debug_" not in headers and "[ 0](sec" not in headers)
    sections = subprocess.run([OBJDUMP, "-s", "-j", ".gnu_debuglink", dll], capture_output=True, text=True).stdout
    # Lines of " ADDRESS WORD WORD WORD WORD  TEXT": the words are the section's bytes.
    link = bytes.fromhex("".join("".join(line.split("  ")[0].split()[1:]) for line in sections.splitlines()
                                 if re.match(r"^ [0-9a-f]+ ", line)))
    name = link.split(b"\0")[0]
    crc = struct.unpack("<I", link[-4:])[0] if len(link) >= 4 else None
    expect("linked to its debug information", name == b"Vantrel.dll.debug" and crc == zlib.crc32(debug), link)

    # The DLL as a user gets it, loaded by a host from the folder it was
    # unpacked to, under Wine set to report each Windows in turn.
    shutil.copy(HOST, unpacked)
    package = "Z:" + os.path.abspath(PACKAGE).replace("/", "\\")
    host = os.path.join(unpacked, os.path.basename(HOST))
    wine = WineVersions(WINE_RUN, os.path.join(OUT, "wine"))
    skipped = not wine.runs_32_bit(host)
    if not skipped:
        for number, ver in wine.each():
            expect(f"Wine reports Windows {number}", f"Windows {number}." in ver, ver)
            run = wine.run(host, "describe", package)
            expect(f"described through the host under Windows {number}", run.returncode == 0
                   and run.stdout.startswith(b"Name: ") and b"result 0" in run.stderr, run)
            alone = wine.run(tool, package)
            expect(f"the tool gives the same under Windows {number}", alone.returncode == 0
                   and alone.stdout == run.stdout and alone.stderr == b"", alone)
        wine.stop()

    status = report()
    return 77 if status == 0 and skipped else status


if __name__ == "__main__":
    sys.exit(main())
