#!/usr/bin/env python3
"""vantrel-describe as a script, a pipe or a terminal sees it: write errors,
a package's control characters escaped on a terminal, files that are no
regular files, the order of headings and messages on a merged stream, the
options, folders walked with -r and the count at their end, and the line of
progress on a terminal. Run on the built tool: cli_manners.py PROGRAM PACKAGE
WORK."""

import os
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import time

from checks import expect, report
from pseudo_terminal import drawn_on_terminal
from rpm_files import (CRAFTED, CRAFTED_TEXT, EMPTY_SIGNATURE, LEAD, package_with_name, package_with_no_field,
                       package_with_strings)

PROGRAM, PACKAGE, WORK = (os.path.abspath(a) for a in sys.argv[1:4])


said = []  # every line the runs wrote on standard error


def run(args, stdout=subprocess.PIPE, merged=False, timeout=20, sigpipe_ignored=False):
    ignore = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if sigpipe_ignored else None
    try:
        r = subprocess.run([PROGRAM, *args], stdout=stdout, stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                           timeout=timeout, env=dict(os.environ, LC_ALL="C"), preexec_fn=ignore)
    except subprocess.TimeoutExpired:  # it waited, which it must never do
        return subprocess.CompletedProcess(args, None, b"", b"timed out")
    said.extend((r.stdout if merged else r.stderr or b"").decode(errors="replace").splitlines())
    return r


def codes_said_in_words():
    """Every message with a code says what the code means in words, and the
    code once: "error 206 (error 206, result -3)" says neither."""
    coded = [m for m in (re.fullmatch(r"vantrel-describe: .*?: (.*) \((?:(?:error|errno) (\d+), )?result -?\d\)", line)
                         for line in said) if m]
    expect("messages with codes were seen", len(coded) > 10, len(coded))
    bare = [m.group(0) for m in coded if not re.search(r"[a-z]{2}", m.group(1)) or
            re.search(r"\b(?:error|errno) \d", m.group(1)) or (m.group(2) and re.search(rf"\b{m.group(2)}\b", m.group(1)))]
    expect("every code said in words, once", not bare, bare)



def main():
    os.makedirs(WORK, exist_ok=True)
    os.chdir(WORK)
    good = run([PACKAGE])
    expect("a good package", good.returncode == 0 and good.stdout.startswith(b"Name: "), good)
    text = good.stdout

    # Write errors end the run with a message and status 1.
    with open("/dev/full", "wb") as full:
        r = run([PACKAGE], stdout=full)
    expect("full disk", r.returncode == 1 and r.stderr == b"vantrel-describe: write error: No space left on device\n", r)
    # A reader that has gone away ends the run quietly, as it ends coreutils'
    # tools: by SIGPIPE, or, where whoever started the tool ignores that
    # signal, with status 1.
    for ignored in (False, True):
        reader, writer = os.pipe()
        os.close(reader)
        r = run([PACKAGE, PACKAGE], stdout=writer, sigpipe_ignored=ignored)
        os.close(writer)
        expect(f"closed pipe, SIGPIPE ignored: {ignored}", r.returncode == (1 if ignored else -signal.SIGPIPE)
               and r.stderr == b"", r)
    shutil.rmtree("many", ignore_errors=True)
    write("many/long.rpm", package_with_name(b"a" * 32000))  # within the host's limit, which a note would tell
    for i in range(8):  # far more than a pipe holds
        os.link("many/long.rpm", f"many/long-{i}.rpm")
    r = subprocess.run(["sh", "-c", '"$0" -r many | head -1', PROGRAM], capture_output=True, timeout=20)
    expect("-r FOLDER | head -1", r.returncode == 0 and r.stdout == b"==> many/long-0.rpm <==\n" and r.stderr == b"",
           r)

    # What is no regular file is answered at once, and the run goes on.
    for name in ("fifo.rpm", "socket.rpm", "folder.rpm"):
        if os.path.lexists(name):
            os.rmdir(name) if os.path.isdir(name) else os.remove(name)
    os.mkfifo("fifo.rpm")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind("socket.rpm")
    os.mkdir("folder.rpm")
    master, terminal = os.openpty()
    device = "not a regular file but a character device (error 222, result -3)"
    cases = [
        ("fifo.rpm", "not a regular file but a FIFO (error 222, result -3)"),
        ("socket.rpm", "not a regular file but a socket (error 222, result -3)"),
        ("/dev/null", device),
        ("/dev/zero", device),
        (os.ttyname(terminal), device),
        ("folder.rpm", "Is a directory; -r describes the packages under it (errno 21, result -3)"),
        ("/dev/shm", "Is a directory; -r describes the packages under it (errno 21, result -3)"),  # tmpfs
        ("-", "standard input cannot be described: a package is read at positions of its own choosing"),
        ("n" * 300 + ".rpm", "File name too long (error 206, result -3)"),  # a name longer than Linux takes
    ]
    if os.path.lexists("block.rpm"):
        os.remove("block.rpm")
    try:
        os.mknod("block.rpm", 0o600 | stat.S_IFBLK, os.makedev(7, 0))
        cases.append(("block.rpm", "not a regular file but a block device (error 222, result -3)"))
    except PermissionError:
        pass
    for path, message in cases:
        r = run([path, PACKAGE], timeout=10)
        want_out = f"==> {path} <==\n==> {PACKAGE} <==\n".encode() + text
        expect(path[:40], r.returncode == 1 and r.stderr == f"vantrel-describe: {path}: {message}\n".encode()
               and r.stdout == want_out, r)
    os.close(master)
    os.close(terminal)

    # -r counts a device as failed, whatever its kind, as a file that is no package.
    shutil.rmtree("devices", ignore_errors=True)
    os.mkdir("devices")
    os.symlink("/dev/null", "devices/null.rpm")
    os.symlink(os.path.abspath("fifo.rpm"), "devices/fifo.rpm")
    os.symlink(os.path.abspath("socket.rpm"), "devices/socket.rpm")
    r = run(["-r", "devices"])
    expect("-r: devices counted as failed", r.returncode == 1 and r.stderr.splitlines()[-1] ==
           b"vantrel-describe: 3 files: 0 described, 0 cut short, 0 with empty text, 3 failed (1 not a regular file "
           b"but a FIFO, 1 not a regular file but a character device, 1 not a regular file but a socket)", r)
    listener.close()

    # On a merged stream each message stands behind its own heading.
    with open("plain.txt", "wb") as f:
        f.write(b"plain text\n")
    r = run([PACKAGE, "plain.txt", "missing.rpm"], merged=True)
    want = (f"==> {PACKAGE} <==\n".encode() + text + b"==> plain.txt <==\n"
            b"vantrel-describe: plain.txt: not an RPM package (result 0)\n==> missing.rpm <==\n"
            b"vantrel-describe: missing.rpm: File not found (error 2, result -3)\n")
    expect("merged stream", r.returncode == 1 and r.stdout == want, r)

    # A description longer than the host takes: its first 32766 bytes, as the
    # host gets them, and a line on standard error that says so and names the
    # limit; no failure, so exit status 0. The next heading starts a new line.
    with open("long.rpm", "wb") as f:
        f.write(package_with_name(b"a" * 40000))
    r = run(["long.rpm", PACKAGE])
    cut = b"Name: " + b"a" * (32766 - 6)
    limit = (b"vantrel-describe: long.rpm: description of 40008 bytes cut at Catalune's limit of 32766 bytes "
             b"(result 0)\n")
    expect("text beyond the host's limit, without a final line break", r.returncode == 0 and r.stdout ==
           b"==> long.rpm <==\n" + cut + f"\n==> {PACKAGE} <==\n".encode() + text and r.stderr == limit, r)
    r = run(["-r", "long.rpm"])
    expect("-r counts the descriptions cut at the limit", r.returncode == 0 and r.stderr == limit +
           b"vantrel-describe: 1 file: 1 described, 0 cut short, 0 with empty text, 0 failed; 1 description cut at "
           b"Catalune's limit of 32766 bytes\n", r)

    # Options: a long one may be abbreviated as far as it stays one option's
    # alone, as getopt_long takes it; what names none is a usage error in
    # getopt_long's words.
    usage = b"Usage: vantrel-describe [OPTION]... FILE...\n"
    version = b"vantrel-describe 1.0\nMade by Brellwick, 2026.\n"
    for args, out in ((["--help"], usage), (["--h"], usage), (["--hel", "--bogus"], usage), (["--version"], version),
                      (["--vers"], version), (["--v", PACKAGE], version)):
        r = run(args)
        expect(" ".join(args), r.returncode == 0 and r.stdout.startswith(out) and r.stderr == b"", r)
    for args, message in ((["--bogus", PACKAGE], "unrecognized option '--bogus'"), (["-x"], "unrecognized option '-x'"),
                          (["--helpful"], "unrecognized option '--helpful'"),
                          (["---help"], "unrecognized option '---help'"),
                          (["--vers=2"], "option '--version' doesn't allow an argument"),
                          (["--help=x", "--version"], "option '--help' doesn't allow an argument"),
                          (["-r"], "missing file operand"), ([], "missing file operand")):
        r = run(args)
        expect(" ".join(args) or "no arguments", r.returncode == 2 and r.stdout == b"" and r.stderr ==
               f"vantrel-describe: {message}\nTry 'vantrel-describe --help' for more information.\n".encode(), r)
    r = run(["--", "--help"])
    expect("-- ends the options",
           r.returncode == 1 and r.stderr == b"vantrel-describe: --help: File not found (error 2, result -3)\n", r)
    with open("--version", "wb") as f:
        f.write(open(PACKAGE, "rb").read())
    r = run(["--", "--version"])
    expect("a file named like an option", r.returncode == 0 and r.stdout == text, r)

    # A path longer than the host's 260 bytes, which Linux and rpm read.
    deep = os.path.join("deep", *["folder-of-thirty-characters-xx"] * 9, "package.rpm")
    write(deep, open(PACKAGE, "rb").read())
    r = run([deep])
    expect("a path of 300 bytes", len(deep) > 260 and r.returncode == 0 and r.stdout == text, r)

    cut_short(text)
    control_characters()
    names_on_terminal()
    folders(text)
    progress()
    codes_said_in_words()
    return report()


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def cut_short(text):
    """A package whose payload is cut short (a download that did not end) is
    described as the plug-in describes it, and said on standard error to be
    cut short, with the size the signature header records (as a 32-bit SIZE
    or as a 64-bit LONGSIZE); exit status 1."""
    package = open(PACKAGE, "rb").read()
    write("partly.rpm", package[:-1])
    r = run(["partly.rpm"])
    expect("cut short by a byte", r.returncode == 1 and r.stdout == text and r.stderr ==
           f"vantrel-describe: partly.rpm: cut short: {len(package) - 1} bytes of the {len(package)} that its "
           f"signature header records (result 0)\n".encode(), r)
    # A signature header that records the size as a 64-bit LONGSIZE only.
    store = struct.pack(">Q", 5000)
    signature = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(4) + struct.pack(">IIIIII", 1, 8, 270, 5, 0, 1) + store
    main = package_with_name(b"long")[len(LEAD) + len(EMPTY_SIGNATURE):]
    write("long-size.rpm", LEAD + signature + main)
    r = run(["long-size.rpm"])
    expect("cut short as a LONGSIZE says", r.returncode == 1 and r.stdout == b"Name: long\r\n" and r.stderr ==
           f"vantrel-describe: long-size.rpm: cut short: {len(LEAD + signature + main)} bytes of the "
           f"{len(LEAD + signature) + 5000} that its signature header records (result 0)\n".encode(), r)

    # Cut anywhere once its signature header is whole, the file is called cut
    # short wherever the description stops: in the padding behind the
    # signature header or in the main header, where the description fails for
    # want of bytes, or behind the main header. Cut within the signature
    # header, the failure alone is said.
    entries, store = struct.unpack(">II", package[96 + 8:96 + 16])
    signature_end = 96 + 16 + 16 * entries + store
    main_header = package.index(bytes([0x8E, 0xAD, 0xE8, 1]), signature_end)
    entries, store = struct.unpack(">II", package[main_header + 8:main_header + 16])
    header_end = main_header + 16 + 16 * entries + store
    expect("a package with padding behind its signature header", main_header > signature_end, main_header)
    within = "that its signature header records, ending within its header (error 100, result -3)"
    for length, message, out in (
            (signature_end - 1, "Read beyond end of file (error 100, result -3)", b""),
            (signature_end, f"cut short: {signature_end} bytes of the {len(package)} {within}", b""),
            (main_header + 100, f"cut short: {main_header + 100} bytes of the {len(package)} {within}", b""),
            (header_end, f"cut short: {header_end} bytes of the {len(package)} that its signature header records "
                         "(result 0)", text)):
        write("cut.rpm", package[:length])
        r = run(["cut.rpm"])
        expect(f"cut at {length}", r.returncode == 1 and r.stdout == out and
               r.stderr == f"vantrel-describe: cut.rpm: {message}\n".encode(), r)


# As a terminal shows it: each control character of a value as a C escape,
# and each byte that is no part of a UTF-8 character, but the description's
# own line ends, and the Description's line breaks and tab.
CRAFTED_SHOWN = (b"Name: a\\033[31mred\\a\\r\\nName: fake\r\nSummary: tab\\there \\302\\23331m \xc3\xa9t\xc3\xa9 "
                 b"caf\\351\r\n"
                 b"Description: \r\nline1\nline2\r\n\tindented\\rover\\033[2J\\177\r\n")


def on_terminal(args):
    """What the tool writes to a terminal, and the run."""
    return drawn_on_terminal(
        lambda terminal: subprocess.run([PROGRAM, *args], stdout=terminal, stderr=subprocess.PIPE, timeout=20))


def control_characters():
    """On a terminal a package's control characters are shown escaped; into
    a pipe or a file its bytes pass exactly as the plug-in gives them."""
    write("crafted.rpm", CRAFTED)
    shown, r = on_terminal(["crafted.rpm"])
    expect("a terminal: control characters escaped", r.returncode == 0 and shown == CRAFTED_SHOWN, (shown, r))
    r = run(["crafted.rpm"])
    expect("a pipe: the bytes as they are", r.returncode == 0 and r.stdout == CRAFTED_TEXT, r)
    with open("crafted.txt", "wb") as f:
        r = run(["crafted.rpm"], stdout=f)
    expect("a file: the bytes as they are", r.returncode == 0 and open("crafted.txt", "rb").read() == CRAFTED_TEXT, r)


# Names as a terminal shows them, each with what it shows: escaped as a
# package's values are, every control character (a name has no line breaks
# of its own), the C1 controls of UTF-8, and the bytes that are no part of a
# well-formed UTF-8 character, as ls shows them; UTF-8 text as it is.
NAMES = [
    (b"\x1b[2J\x1b[31mclear.rpm", b"\\033[2J\\033[31mclear.rpm"),
    (b"x\ny: fake message.rpm", b"x\\ny: fake message.rpm"),
    (b"bell\a tab\t cr\r del\x7f.rpm", b"bell\\a tab\\t cr\\r del\\177.rpm"),
    (b"caf\xe9 latin-1.rpm", b"caf\\351 latin-1.rpm"),
    (b"\xc2\x9b31m c1.rpm", b"\\302\\23331m c1.rpm"),
    (b"\xed\xa0\x80 surrogate \xc0\xaf overlong \xe6\x97 cut.rpm",
     b"\\355\\240\\200 surrogate \\300\\257 overlong \\346\\227 cut.rpm"),
    (b"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xa6.rpm", b"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xa6.rpm"),
]


def names_on_terminal():
    """The names in headings and in every message that names a file or
    quotes a package (the folder that cannot be listed, a build time that
    is no number, an option not known) shown on a terminal as a package's
    values are, and raw into a pipe or a file, as ls shows them."""
    shutil.rmtree("names", ignore_errors=True)
    os.mkdir("names")
    names = [os.path.join(b"names", name) for name, _ in NAMES]
    for name in names:
        write(name, b"plain text\n")
    write(b"names/\x1b[2Jsoon.rpm", package_with_strings((1000, b"n"), (1006, b"\x1b[2Jsoon")))
    missing = b"names/\x1b]0;title\x07gone"
    args = ["-r", *names, b"names/\x1b[2Jsoon.rpm", missing]

    def said(shown):
        out = b""
        for name, (_, seen) in zip(names, NAMES):
            seen = b"names/" + seen if shown else name
            out += b"==> " + seen + b" <==\nvantrel-describe: " + seen + b": not an RPM package (result 0)\n"
        soon, gone = (b"names/\\033[2Jsoon.rpm", b"names/\\033]0;title\\agone") if shown else (args[-2], missing)
        value = b"\\033[2Jsoon" if shown else b"\x1b[2Jsoon"
        return (out + b"==> " + soon + b" <==\nvantrel-describe: " + soon + b": '" + value +
                b"' is not a valid integer value (result -3)\nvantrel-describe: " + gone +
                b": folder cannot be listed: no such folder or file\nvantrel-describe: 8 files: 0 described, 0 cut "
                b"short, 7 with empty text (7 not an RPM package), 1 failed (1 '" + value +
                b"' is not a valid integer value); 1 folder not listed\n")

    shown, r = drawn_on_terminal(lambda terminal: subprocess.run([PROGRAM, *args], stdout=terminal, stderr=terminal,
                                                                 timeout=20, env=dict(os.environ, LC_ALL="C")))
    expect("a terminal: names escaped in headings and messages", r.returncode == 1 and shown == said(True),
           (shown, said(True)))
    r = run(args, merged=True)
    expect("a pipe: names as they are", r.returncode == 1 and r.stdout == said(False), (r.stdout, said(False)))
    with open("names.txt", "wb") as f:
        r = subprocess.run([PROGRAM, *args], stdout=f, stderr=subprocess.STDOUT, env=dict(os.environ, LC_ALL="C"))
    expect("a file: names as they are", r.returncode == 1 and open("names.txt", "rb").read() == said(False), r)
    # A usage error quotes the argument, as a name.
    shown, r = drawn_on_terminal(lambda terminal: subprocess.run([PROGRAM, "--\x1b[2J"], stdout=subprocess.PIPE,
                                                                 stderr=terminal, timeout=20))
    expect("a terminal: an option not known, escaped", r.returncode == 2 and shown.startswith(
        b"vantrel-describe: unrecognized option '--\\033[2J'\n"), shown)


def folders(text):
    """-r: the files under the folders named whose names match *.RPM in any
    case, by path byte for byte, each as alone, and the count at the end."""
    shutil.rmtree("tree", ignore_errors=True)
    package = open(PACKAGE, "rb").read()
    write("tree/b.RPM", package)
    write("tree/a.rpm", package)
    write("tree/sub/c.Rpm", package)
    write("tree/sub/notes.txt", package)
    write("tree/sub/d.rpm.bak", package)
    write("tree/text.rpm", b"plain text\n")
    write("tree/cut.rpm", package[:800])  # in the main header
    write("tree/lead.rpm", package[:100])  # in the signature header
    write("tree/empty/fields.rpm", package_with_no_field())
    write("tree/partly.rpm", package[:-1000])  # the payload cut short
    os.symlink(os.path.abspath("tree"), "tree/sub/loop")  # a folder reached through a link is not entered
    r = run(["-r", "tree", PACKAGE, "no-such-folder"], merged=True)
    size = len(package)
    want = (b"==> tree/a.rpm <==\n" + text + b"==> tree/b.RPM <==\n" + text +
            f"==> tree/cut.rpm <==\nvantrel-describe: tree/cut.rpm: cut short: 800 bytes of the {size} that its "
            f"signature header records, ending within its header (error 100, result -3)\n".encode() +
            b"==> tree/empty/fields.rpm <==\nvantrel-describe: tree/empty/fields.rpm: "
            b"an RPM package holding none of the fields (result 0)\n==> tree/lead.rpm <==\n"
            b"vantrel-describe: tree/lead.rpm: Read beyond end of file (error 100, result -3)\n"
            b"==> tree/partly.rpm <==\n" + text +
            f"vantrel-describe: tree/partly.rpm: cut short: {size - 1000} bytes of the {size} that its signature "
            f"header records (result 0)\n".encode() + b"==> tree/sub/c.Rpm <==\n" + text +
            b"==> tree/text.rpm <==\nvantrel-describe: tree/text.rpm: not an RPM package (result 0)\n" +
            f"==> {PACKAGE} <==\n".encode() + text +
            b"vantrel-describe: no-such-folder: folder cannot be listed: no such folder or file\n"
            b"vantrel-describe: 9 files: 4 described, 2 cut short, 2 with empty text (1 an RPM package holding none "
            b"of the fields, 1 not an RPM package), 1 failed (1 Read beyond end of file); 1 folder not listed\n")
    expect("-r over a folder tree, a file and a missing folder", r.returncode == 1 and r.stdout == want,
           r.stdout.decode(errors="replace"))
    r = run(["-r", "tree/sub"])
    expect("-r finding one package", r.returncode == 0 and r.stdout == b"==> tree/sub/c.Rpm <==\n" + text
           and r.stderr == b"vantrel-describe: 1 file: 1 described, 0 cut short, 0 with empty text, 0 failed\n", r)
    r = run(["tree"])
    expect("a folder without -r", r.returncode == 1 and r.stderr == b"vantrel-describe: tree: Is a directory; "
           b"-r describes the packages under it (errno 21, result -3)\n", r)


def progress():
    """On a terminal, a line of progress on standard error that overwrites
    itself and is gone before anything else is written; none on a pipe. A
    description takes microseconds, so strace makes each read of the run's
    packages take a third of a second."""
    write("slow/0.rpm", package_with_name(b"slow"))
    for i in range(1, 8):
        if not os.path.exists(f"slow/{i}.rpm"):
            os.link("slow/0.rpm", f"slow/{i}.rpm")
    master, terminal = os.openpty()
    try:
        started = time.monotonic()
        r = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=pread64",
                            "-e", "inject=pread64:delay_enter=300000", PROGRAM, "-r", "slow"],
                           stdout=subprocess.PIPE, stderr=terminal, timeout=120,
                           env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))  # no leak check under ptrace
        took = time.monotonic() - started
        os.close(terminal)
        terminal = None
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(master)
    lines = shown.replace(b"\r\n", b"\n").split(b"\n")
    expect("a run long enough to show progress", took > 1.5, took)
    expect("progress on the terminal, overwriting itself",
           re.search(rb"\rvantrel-describe: \d of 8 files, 0 failed", shown) is not None, shown)
    expect("progress gone before the count", lines[-2].endswith(b"vantrel-describe: 8 files: 8 described, "
                                                                b"0 cut short, 0 with empty text, 0 failed"), lines[-2:])
    expect("no progress on standard output", b"\r" not in r.stdout.replace(b"\r\n", b""), r.stdout[:200])
    r = run(["-r", "slow"], timeout=120)
    expect("no progress on a pipe", b"of 8 files" not in r.stderr, r.stderr)


if __name__ == "__main__":
    sys.exit(main())
