#!/usr/bin/python3
"""The files of a release, as scripts/release writes them and verify-release
makes them again to compare: one code path for both.

  release_files.py write WORK EPOCH ZIP SYMBOLS BUILD FIXED_FOLDER
      writes ZIP (Vantrel.dll, vantrel-describe.exe, README.txt, LICENSE.txt,
      BUILDINFO.txt) and SYMBOLS (Vantrel.pdb, Vantrel.dll.debug) into WORK
      from the binaries there, dated EPOCH; the PDB's folder BUILD is
      renamed FIXED_FOLDER
  release_files.py buildinfo BUILD VERSION
      writes WORK's BUILDINFO.txt to standard output: the commit and the
      toolchain that the build in BUILD used, with their Debian packages
  release_files.py replace OUT FILE FILE
      puts the two files into OUT together, replacing the pair there so that
      OUT holds the old pair or the new one at every moment

The zip entries are written in a fixed order with fixed dates and
attributes; a signed binary is the unsigned one with its signature attached
as osslsigncode attaches it. The toolchain record lists what the build
actually ran (the compilers, binutils, the MinGW runtime, CMake, make, the
Python and zlib that write the zips), each with its Debian
package and version, so that a build on another machine is compared only
where the same toolchain is installed."""

import collections
import fcntl
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARIES = ["Vantrel.dll", "vantrel-describe.exe"]
RECORD = "BUILDINFO.txt"
ENTRIES = BINARIES + ["README.txt", "LICENSE.txt", RECORD]  # the release zip's entries, in their order
# What a release zip can hold, far above what it holds (the largest entry,
# vantrel-describe.exe, is about 0.4 MiB; the zip about 0.2 MiB): a zip or an
# entry beyond these is no release, and is read no further.
ZIP_LIMIT = 16 << 20
ENTRY_LIMIT = 4 << 20
HEADER_LIMIT = 1000  # headers of each kind read (a release has 5)
PROCESSOR = "i686"  # the processor of the released plug-in, as cmake/mingw-i686.cmake names it

# Zips ---------------------------------------------------------------------------


def zip_stamp(epoch):
    """The date of every entry: the last commit's (zip dates begin in 1980)."""
    return time.gmtime(max(epoch, 315532800))[:6]


def zip_bytes(entries, stamp):
    """The zip of (name, bytes) entries, as the release writes it."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 0  # as made on Windows: no Unix owner or mode
            info.external_attr = 0x20  # the archive attribute, as Windows sets it
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    return buffer.getvalue()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def release_entries(work, record):
    """The entries of the release zip, in their order (ENTRIES): the binaries in WORK, then the texts."""
    texts = {"README.txt": crlf(read_file(os.path.join(SOURCE, "docs", "release-readme.txt"))),
             "LICENSE.txt": crlf(read_file(os.path.join(SOURCE, "LICENSE"))), RECORD: crlf(record)}
    return [(name, texts[name] if name in texts else read_file(os.path.join(work, name))) for name in ENTRIES]


def stamp_of(time_, date):
    """The (year, month, day, hour, minute, second) of a zip header's MS-DOS time and date."""
    return (date >> 9) + 1980, (date >> 5) & 15, date & 31, time_ >> 11, (time_ >> 5) & 63, (time_ & 31) * 2


def write(work, epoch, zip_name, symbols_name, build, fixed):
    sys.path.insert(0, os.path.join(SOURCE, "tools"))
    import pdb_info
    stamp = zip_stamp(epoch)
    record = read_file(os.path.join(work, RECORD))
    pdb = pdb_info.rename_folder(pdb_info.stamp(read_file(os.path.join(work, "Vantrel.pdb")), epoch), build, fixed)
    for name, entries in ((zip_name, release_entries(work, record)),
                          (symbols_name, [("Vantrel.pdb", pdb),
                                          ("Vantrel.dll.debug", read_file(os.path.join(work, "Vantrel.dll.debug")))])):
        with open(os.path.join(work, name), "wb") as f:
            f.write(zip_bytes(entries, stamp))


# What a zip holds, read as leniently as any extractor reads it ---------------------

EXTRA_FIELDS = {0x0001: "zip64", 0x000A: "NTFS times", 0x5455: "extended timestamp", 0x7075: "Info-ZIP Unicode Path",
                0x6375: "Info-ZIP Unicode Comment", 0x7875: "Info-ZIP Unix owner", 0x000D: "Unix"}


class Entry:
    """One header of a zip: a local one (with its data) or one of the central directory."""

    def __init__(self, where, at, flags, method, stamp, crc, packed, size, name, extra, comment=b"",
                 local_at=None, attributes=None):
        self.where, self.at, self.flags, self.method, self.stamp = where, at, flags, method, stamp
        self.crc, self.packed, self.size, self.name, self.extra = crc, packed, size, name, extra
        self.comment, self.local_at, self.attributes = comment, local_at, attributes
        self.data = None  # a local entry's bytes, unpacked, where they can be
        self.damaged = False  # a local entry whose bytes do not unpack to what its CRC says
        self.too_large = False  # a local entry larger than any of a release, not unpacked

    def shown_name(self):
        return self.name.decode("utf-8" if self.flags & 0x800 else "cp437", errors="replace")

    def extra_fields(self):
        """(id, bytes) of each extra field."""
        fields, at = [], 0
        while at + 4 <= len(self.extra):
            kind, length = struct.unpack_from("<HH", self.extra, at)
            fields.append((kind, self.extra[at + 4:at + 4 + length]))
            at += 4 + length
        if at < len(self.extra):
            fields.append((None, self.extra[at:]))
        return fields


def unpack(method, packed, size, limit):
    """The bytes of an entry, unpacked; None where they cannot be, or would be
    more than LIMIT. PACKED is a view of the zip: only what is unpacked is read."""
    if size > limit:
        return None
    if method == 0:
        return bytes(packed[:size]) if len(packed) >= size else None
    if method != 8:
        return None
    out, length, inflater = [], 0, zlib.decompressobj(-15)
    try:
        for at in range(0, len(packed), 1 << 16):
            out.append(inflater.decompress(packed[at:at + (1 << 16)], limit + 1 - length))
            length += len(out[-1])
            if length > limit or inflater.unconsumed_tail:
                return None
            if inflater.eof:
                break
    except zlib.error:
        return None
    return b"".join(out)


class ZipShape:
    """Every header found in the bytes of a zip, wherever it stands: the end
    record, the central directory it points to, and each local header that
    the central directory names or that a scan from the start finds. No entry
    is unpacked beyond ENTRY_LIMIT, nor all of them together beyond ZIP_LIMIT,
    and no more than HEADER_LIMIT headers of the directory are read: the rest
    are too large to be a release's."""

    def __init__(self, data):
        self.data = data
        self.end = data.rfind(b"PK\x05\x06")
        self.zip64 = b"PK\x06\x06" in data or b"PK\x06\x07" in data
        self.central, self.local, self.comment, self.after, self.before = [], [], b"", 0, 0
        self.shift = 0
        if self.end >= 0 and self.end + 22 <= len(data):
            _, _, _, _, count, size, offset, comment_length = struct.unpack_from("<IHHHHIIH", data, self.end)
            self.comment = data[self.end + 22:self.end + 22 + comment_length]
            self.after = len(data) - (self.end + 22 + comment_length)
            # Zips with bytes before them are read as extractors read them:
            # the directory stands right before the end records.
            directory_end = self.end
            locator = self.end - 20
            if locator >= 0 and data[locator:locator + 4] == b"PK\x06\x07":
                record = struct.unpack_from("<Q", data, locator + 8)[0]
                if record + 56 <= len(data) and data[record:record + 4] == b"PK\x06\x06":
                    directory_end = record
                    size, offset = struct.unpack_from("<QQ", data, record + 40)
            start = directory_end - size
            if 0 <= start:  # else a directory larger than all before it: none
                self.shift = start - offset
            at = start
            while 0 <= at and at + 46 <= directory_end and data[at:at + 4] == b"PK\x01\x02" and \
                    len(self.central) < HEADER_LIMIT:
                (_, made, _, flags, method, t, d, crc, packed, size_, name_length, extra_length, comment_length_,
                 _, _, attributes, local) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
                name = data[at + 46:at + 46 + name_length]
                extra = data[at + 46 + name_length:at + 46 + name_length + extra_length]
                comment = data[at + 46 + name_length + extra_length:
                               at + 46 + name_length + extra_length + comment_length_]
                self.central.append(Entry("central", at, flags, method, (t, d), crc, packed, size_, name, extra,
                                          comment, local + self.shift, (made, attributes)))
                at += 46 + name_length + extra_length + comment_length_
        pointed = {}  # the directory's first entry that points to each local header
        for entry in self.central:
            pointed.setdefault(entry.local_at, entry)
        starts = set(pointed)
        at = data.find(b"PK\x03\x04")
        while at >= 0 and len(starts) < 2 * HEADER_LIMIT:
            starts.add(at)
            at = data.find(b"PK\x03\x04", at + 4)
        self.too_many = len(self.central) >= HEADER_LIMIT or at >= 0
        view, budget = memoryview(data), ZIP_LIMIT
        for at in sorted(starts):
            if at < 0 or at + 30 > len(data) or data[at:at + 4] != b"PK\x03\x04":
                continue
            _, _, flags, method, t, d, crc, packed, size, name_length, extra_length = \
                struct.unpack_from("<IHHHHHIIIHH", data, at)
            name = data[at + 30:at + 30 + name_length]
            extra = data[at + 30 + name_length:at + 30 + name_length + extra_length]
            entry = Entry("local", at, flags, method, (t, d), crc, packed, size, name, extra)
            start = at + 30 + name_length + extra_length
            if flags & 0x8:  # sizes in a data descriptor: those of the directory's entry, where one points here
                named = pointed.get(at)
                if named:
                    packed, size = named.packed, named.size
            entry.too_large = size > min(ENTRY_LIMIT, budget)
            entry.data = unpack(method, view[start:start + packed], size, min(ENTRY_LIMIT, budget))
            budget -= len(entry.data or b"")
            entry.damaged = entry.data is None or (not flags & 0x8 and zlib.crc32(entry.data) != crc)
            self.local.append(entry)
        first = min([e.at for e in self.local] + ([self.end] if self.end >= 0 else [len(data)]))
        self.before = first if first >= 0 else 0

    def candidates(self, name):
        """The bytes that the zip holds under NAME, in any header."""
        found = []
        for entry in self.local:
            if entry.name == name.encode() and entry.data is not None:
                found.append(entry.data)
        return found


def differences(given, expected, binaries, reference="this commit's build"):
    """How the bytes GIVEN differ from the zip EXPECTED, each difference in
    a user's words; [] where they are the same."""
    if given == expected:
        return []
    found = shape_differences(given, expected, binaries, reference)
    if not found:
        at = next((i for i, (a, b) in enumerate(zip(given, expected)) if a != b), min(len(given), len(expected)))
        found.append(f"{len(given)} bytes against the release's {len(expected)}, the first difference at byte {at}")
    return found


def shape_differences(given, expected, binaries, reference="this commit's build"):
    """How the zip GIVEN differs from the zip EXPECTED in what its headers
    say and its entries hold (an entry that differs is not REFERENCE), each
    in a user's words: [] where they differ only in how their entries are
    compressed, or not at all."""
    g, e = ZipShape(given), ZipShape(expected)
    found = []
    if g.end < 0:
        return ["no zip: its end record is missing (a download cut short?)"]
    if g.before:
        found.append(f"{g.before} bytes before the zip")
    if g.after:
        found.append(f"{g.after} bytes after the zip's end")
    if g.comment:
        found.append(f"a zip comment, which the release never writes: {g.comment.decode('cp437')!r}")
    if g.zip64:
        found.append("zip64 records, which the release never writes")
    if g.too_many:
        found.append(f"more than {HEADER_LIMIT:,} headers, which no release holds (read no further)")
    names = [c.shown_name() for c in g.central]
    wanted = [c.shown_name() for c in e.central]
    counts = collections.Counter(names)
    for name, count in counts.items():
        if count > 1:
            found.append(f"{name} stands {count} times in its central directory")
    if names != wanted and len(counts) == len(names):
        shown = ", ".join(names[:10]) + (f" and {len(names) - 10} more" if len(names) > 10 else "")
        found.append(f"its central directory lists {shown or 'nothing'}; the release's lists {', '.join(wanted)}")
    named = {c.local_at for c in g.central}
    for entry in g.local:
        if entry.at not in named:
            found.append(f"an entry {entry.shown_name()} at byte {entry.at} that its central directory does not list")
    locals_at = {entry.at: entry for entry in g.local}
    reference = {c.name: c for c in e.central}
    reference_local = {entry.name: entry for entry in e.local}
    for c in g.central:
        local = locals_at.get(c.local_at)
        name = c.shown_name()
        if local is None:
            found.append(f"{name}: its central directory points to no entry (byte {c.local_at})")
            continue
        disagree = [what for what, a, b in (("name", c.name, local.name), ("flags", c.flags, local.flags),
                                            ("compression", c.method, local.method), ("date", c.stamp, local.stamp),
                                            ("extra fields", c.extra, local.extra))
                    if a != b]
        if not local.flags & 0x8:
            disagree += [what for what, a, b in (("CRC", c.crc, local.crc), ("size", (c.packed, c.size),
                                                                          (local.packed, local.size))) if a != b]
        if disagree:
            found.append(f"{name}: its central directory and its local header disagree ({', '.join(disagree)})")
        if c.flags & 0x8:
            found.append(f"{name}: a data descriptor, which the release never writes")
        for header in (c, local):
            for kind, value in header.extra_fields():
                what = EXTRA_FIELDS.get(kind, "unknown") if kind is not None else "cut short"
                if kind == 0x7075 and len(value) > 5:
                    what += f", naming it {value[5:].decode('utf-8', errors='replace')!r}"
                label = f"0x{kind:04X} " if kind is not None else ""
                found.append(f"{name}: an extra field {label}({what}) in its {header.where} header, "
                             "which the release never writes")
        if c.comment:
            found.append(f"{name}: a comment {c.comment.decode('cp437')!r}, which the release never writes")
        if local.too_large:
            found.append(f"{name}: {local.size:,} bytes unpacked, more than any entry of a release holds")
        elif local.damaged:
            found.append(f"{name}: its bytes are damaged: they do not unpack to what its CRC says")
        want = reference.get(c.name)
        if want is None:
            continue
        if local.data is not None and local.data != reference_local[c.name].data:
            if name in binaries:
                found.append(f"{name}: not {reference} with its signature attached")
            else:
                found.append(f"{name}: differs from {reference}")
        elif (c.method, c.stamp, c.attributes) != (want.method, want.stamp, want.attributes):
            found.append(f"{name}: the same bytes in a header of other dates, attributes or compression")
        elif c.flags & ~0x8 != want.flags:
            found.append(f"{name}: the same bytes in a header of other flags")
    return found[:20] + [f"and {len(found) - 20} more differences"] * (len(found) > 20)


# Signatures on a PE file ------------------------------------------------------------


def security_directory(data):
    """The file offset of the certificate table's directory entry, and the
    table's offset and size; None for a file that is no PE file."""
    if len(data) < 64 or data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 + 2 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        return None
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    if directories + 5 * 8 > len(data) or struct.unpack_from("<I", data, directories - 4)[0] <= 4:
        return None
    return (directories + 4 * 8, *struct.unpack_from("<II", data, directories + 4 * 8))


def extract_signature(data):
    """The signature (DER) of the first certificate of a PE file's
    certificate table, cut at its DER length; None where there is none."""
    directory = security_directory(data)
    if directory is None:
        return None
    _, offset, size = directory
    if not offset or size < 8 or offset + 8 > len(data):
        return None
    length, _, kind = struct.unpack_from("<IHH", data, offset)
    blob = data[offset + 8:offset + min(length, size)]
    if kind != 2 or len(blob) < 2:
        return None
    # The DER element's own length; what follows it is padding.
    if blob[1] & 0x80:
        count = blob[1] & 0x7F
        whole = 2 + count + int.from_bytes(blob[2:2 + count], "big")
    else:
        whole = 2 + blob[1]
    return blob[:whole]


def pe_checksum(data, at):
    """The PE checksum as Windows computes it, the field at AT taken as zero."""
    length = len(data)
    data = data[:at] + bytes(4) + data[at + 4:] + bytes(length % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + length


def attach_signature(unsigned, signature):
    """The unsigned PE file with the signature attached, as osslsigncode's
    sign writes it: the file padded to 8 bytes, one certificate (revision
    2.0, PKCS#7) padded to 8 bytes, the directory pointing to it and the
    checksum computed anew."""
    directory = security_directory(unsigned)
    if directory is None:
        raise ValueError("not a Windows program or DLL")
    at, _, _ = directory
    data = bytearray(unsigned + bytes(-len(unsigned) % 8))
    offset = len(data)
    length = 8 + len(signature)
    entry = struct.pack("<IHH", length + -length % 8, 0x0200, 2) + signature + bytes(-length % 8)
    data += entry
    struct.pack_into("<II", data, at, offset, len(entry))
    checksum = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", data, checksum, 0)
    struct.pack_into("<I", data, checksum, pe_checksum(bytes(data), checksum))
    return bytes(data)


def unsigned_of(signed):
    """The PE file without its certificate table, as it was before signing
    (its checksum computed anew)."""
    at, offset, _ = security_directory(signed)
    data = bytearray(signed[:offset])
    struct.pack_into("<II", data, at, 0, 0)
    checksum = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", data, checksum, pe_checksum(bytes(data), checksum))
    return bytes(data)


# The toolchain a release was built with -----------------------------------------------


def tool_names():
    """The programs of the build by role, as cmake/mingw.cmake and scripts/release name them."""
    prefix = f"{PROCESSOR}-w64-mingw32"
    return {"C compiler": f"{prefix}-gcc-posix", "C++ compiler": f"{prefix}-g++-posix",
            "resource compiler": f"{prefix}-windres", "linker": f"{prefix}-ld", "archiver": f"{prefix}-ar",
            "objcopy": f"{prefix}-objcopy", "strip": f"{prefix}-strip", "cmake": "cmake", "make": "make"}


def cmake_choices(build):
    """The programs that CMake chose when it configured BUILD, by role."""
    chosen = {}
    cache = read_file(os.path.join(build, "CMakeCache.txt")).decode(errors="replace")
    for role, variable in (("linker", "CMAKE_LINKER"), ("archiver", "CMAKE_AR"), ("make", "CMAKE_MAKE_PROGRAM"),
                           ("cmake", "CMAKE_COMMAND")):
        found = re.search(rf"^{variable}:[A-Z]+=(.*)$", cache, re.M)
        if found:
            chosen[role] = found.group(1)
    files = os.path.join(build, "CMakeFiles")
    for version in os.listdir(files):
        for role, name, variable in (("C compiler", "CMakeCCompiler.cmake", "CMAKE_C_COMPILER"),
                                     ("C++ compiler", "CMakeCXXCompiler.cmake", "CMAKE_CXX_COMPILER"),
                                     ("resource compiler", "CMakeRCCompiler.cmake", "CMAKE_RC_COMPILER")):
            path = os.path.join(files, version, name)
            if os.path.exists(path):
                found = re.search(rf'^set\({variable} "(.*)"\)$', read_file(path).decode(errors="replace"), re.M)
                if found:
                    chosen[role] = found.group(1)
    return chosen


def toolchain_files(build=None):
    """(role, file) of every program and library of the toolchain that a
    build uses: as CMake chose them in BUILD, else as this machine's PATH
    gives them; then what the compilers themselves run and link, and the
    Python and zlib that write the zips."""
    chosen = cmake_choices(build) if build else {}
    files = []
    for role, name in tool_names().items():
        path = chosen.get(role) or name
        path = path if os.path.isabs(path) else shutil.which(path)
        files.append((role, os.path.realpath(path) if path and os.path.exists(path) else name))
    compiler = dict(files)["C++ compiler"]
    if os.path.exists(compiler):
        for role, query in (("C++ compiler proper", "-print-prog-name=cc1plus"),
                            ("assembler", "-print-prog-name=as"), ("linker of the compiler", "-print-prog-name=ld"),
                            ("GCC runtime", "-print-libgcc-file-name"),
                            ("MinGW runtime", "-print-file-name=libmsvcrt.a"),
                            ("MinGW runtime", "-print-file-name=libkernel32.a"),
                            ("MinGW runtime start-up", "-print-file-name=crt2.o")):
            said = subprocess.run([compiler, query], capture_output=True, text=True).stdout.strip()
            path = said if os.path.isabs(said) else shutil.which(said) or said
            files.append((role, os.path.realpath(path)))
        headers = subprocess.run([compiler, "-M", "-x", "c++", "-"], input="#include <windows.h>\n",
                                 capture_output=True, text=True).stdout
        header = next((h for h in headers.replace("\\\n", " ").split() if h.endswith("/windows.h")), None)
        if header:
            files.append(("MinGW headers", os.path.realpath(header)))
    files.append(("Python that writes the zips", os.path.realpath(sys.executable)))
    files.append(("Python's zip writer", os.path.realpath(zipfile.__file__)))
    with open("/proc/self/maps") as maps:
        libz = next((line.split()[-1] for line in maps if re.search(r"/libz\.so", line)), None)
    if libz:
        files.append(("zlib", os.path.realpath(libz)))
    return files


def packages_of(paths):
    """{path: (package, version)} of the Debian packages that hold the files."""
    found = {}
    said = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True).stdout
    for line in said.splitlines():
        owners, _, path = line.partition(": ")
        if path in paths:
            found[path] = owners.split(", ")[0]
    # A file reached through a symbolic link of /usr is known to dpkg by its /usr-less name too.
    for path in paths:
        if path not in found and path.startswith("/usr/"):
            other = subprocess.run(["dpkg-query", "-S", path[4:]], capture_output=True, text=True).stdout
            if other:
                found[path] = other.split(": ")[0].split(", ")[0]
    versions = {}
    names = sorted(set(found.values()))
    if names:
        shown = subprocess.run(["dpkg-query", "-W", "-f", "${binary:Package} ${Version}\\n", *names],
                               capture_output=True, text=True).stdout
        for line in shown.splitlines():
            package, _, version = line.partition(" ")
            versions[package] = version
            versions[package.split(":")[0]] = version
    return {path: (package, versions.get(package, "")) for path, package in found.items()}


def commit_of_source():
    """The commit of the source tree, and whether it has changes not committed."""
    head = subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], capture_output=True, text=True)
    if head.returncode != 0:
        return "unknown (not a git clone)"
    changed = subprocess.run(["git", "-C", SOURCE, "status", "--porcelain"], capture_output=True, text=True).stdout
    return head.stdout.strip() + (" with uncommitted changes" if changed else "")


def toolchain(build=None):
    """[(role, file, package, version)] of the toolchain."""
    files = toolchain_files(build)
    owners = packages_of([path for _, path in files if os.path.isabs(path)])
    return [(role, path, *owners.get(path, ("", ""))) for role, path in files]


def buildinfo(build, version):
    """The record of a release's source and toolchain, the file BUILDINFO.txt."""
    return buildinfo_text(version, commit_of_source(), toolchain(build))


def buildinfo_text(version, commit, tools):
    lines = ["Format: vantrel-buildinfo 1", "Source: Vantrel", f"Version: {version}", f"Commit: {commit}",
             "Architecture: win32", "Tools:"]
    lines += [f" {role}: {path} ({package} {version_})" if package else f" {role}: {path} (in no Debian package)"
              for role, path, package, version_ in tools]
    packages = sorted({(package, version_) for _, _, package, version_ in tools if package})
    lines += ["Installed-Build-Depends:"] + [f" {package} (= {version_})" for package, version_ in packages]
    return ("\n".join(lines) + "\n").encode()


def read_record(text):
    """The fields of a BUILDINFO.txt: {field: value or [lines]}."""
    fields, current = {}, None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith(" ") and current:
            if not isinstance(fields[current], list):
                fields[current] = []
            fields[current].append(line.strip())
        elif ":" in line:
            current, _, value = line.partition(":")
            fields[current] = value.strip()
    return fields


def toolchain_differences(theirs, ours):
    """The packages whose versions differ between two records' lists, each
    as (package, theirs, ours), None where one has none."""
    def packages(fields):
        listed = fields.get("Installed-Build-Depends") or []
        found = {}
        for line in listed if isinstance(listed, list) else []:
            match = re.match(r"(\S+) \(= (.*)\)$", line.rstrip(","))
            if match:
                found[match.group(1)] = match.group(2)
        return found
    a, b = packages(theirs), packages(ours)
    return [(name, a.get(name), b.get(name)) for name in sorted(set(a) | set(b)) if a.get(name) != b.get(name)]


# Replacing the pair in OUT ------------------------------------------------------------------


def fsync_folder(path):
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def point(link, target):
    """Makes LINK a symbolic link to TARGET in one rename, whatever stood there."""
    temporary = f"{link}.new-{os.getpid()}"
    if os.path.lexists(temporary):
        os.remove(temporary)
    os.symlink(target, temporary)
    os.replace(temporary, link)


def replace(out, files):
    """Puts FILES into OUT together. Each name in OUT is a symbolic link
    into a folder that one link of OUT points to; the new files are written
    into a new folder, and one rename points that link at it: at every
    moment the names show the old files or the new ones, never one of each.
    Releases into the same OUT take turns (a lock on OUT), so that what a
    release stopped midway left behind is removed by the next."""
    names = [os.path.basename(f) for f in files]
    os.makedirs(out, exist_ok=True)
    lock = os.open(out, os.O_RDONLY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        pointer = "." + re.sub(r"\.zip$", "", names[0]) + ".release"
        pointer_path = os.path.join(out, pointer)
        new = tempfile.mkdtemp(prefix=pointer + ".", dir=out)
        os.chmod(new, 0o755)
        for path in files:
            shutil.copyfile(path, os.path.join(new, os.path.basename(path)))
            with open(os.path.join(new, os.path.basename(path)), "rb") as f:
                os.fsync(f.fileno())
        fsync_folder(new)
        ours = [os.path.islink(os.path.join(out, n)) and os.readlink(os.path.join(out, n)) == os.path.join(pointer, n)
                for n in names]
        if not os.path.islink(pointer_path) or not all(ours):
            # The files there (of a release made before OUT held its pair so)
            # move into a folder of their own first, the same bytes throughout.
            kept = tempfile.mkdtemp(prefix=pointer + ".", dir=out)
            os.chmod(kept, 0o755)
            for name in names:
                path = os.path.join(out, name)
                if os.path.isfile(path):
                    shutil.copyfile(path, os.path.join(kept, name))
            fsync_folder(kept)
            point(pointer_path, os.path.basename(kept))
            for name in names:
                point(os.path.join(out, name), os.path.join(pointer, name))
        fsync_folder(out)
        point(pointer_path, os.path.basename(new))  # the one step that replaces the pair
        fsync_folder(out)
        # The old pair's folder, and whatever a release stopped midway left.
        for name in os.listdir(out):
            path = os.path.join(out, name)
            if (name.startswith(pointer + ".") and name != os.path.basename(new)) or \
                    any(name.startswith(n + ".new-") for n in names):
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
    finally:
        os.close(lock)


def main(args):
    if args[:1] == ["write"] and len(args) == 7:
        write(args[1], int(args[2]), *args[3:])
    elif args[:1] == ["buildinfo"] and len(args) == 3:
        sys.stdout.buffer.write(buildinfo(args[1], args[2]))
    elif args[:1] == ["replace"] and len(args) == 4:
        replace(args[1], args[2:])
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
