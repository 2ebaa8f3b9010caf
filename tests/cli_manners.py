#!/usr/bin/env python3
"""vantrel-describe as a script or a pipe sees it: write errors, files that are
no regular files, the order of headings and messages on a merged stream, and
the options. Run on the built tool: cli_manners.py PROGRAM PACKAGE WORK."""

import os
import socket
import struct
import subprocess
import sys

from checks import expect, report

PROGRAM, PACKAGE, WORK = (os.path.abspath(a) for a in sys.argv[1:4])


def run(args, stdout=subprocess.PIPE, merged=False, timeout=20):
    try:
        return subprocess.run([PROGRAM, *args], stdout=stdout, stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                              timeout=timeout, env=dict(os.environ, LC_ALL="C"))
    except subprocess.TimeoutExpired:  # it waited, which it must never do
        return subprocess.CompletedProcess(args, None, b"", b"timed out")



def package_with_name(name):
    """A package whose main header holds only a NAME string."""
    lead = bytes([0xED, 0xAB, 0xEE, 0xDB, 3]) + bytes(91)
    signature = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(12)
    store = name + b"\0"
    main = bytes([0x8E, 0xAD, 0xE8, 1]) + bytes(4) + struct.pack(">IIIIII", 1, len(store), 1000, 6, 0, 1) + store
    return lead + signature + main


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
    reader, writer = os.pipe()
    os.close(reader)
    r = run([PACKAGE, PACKAGE], stdout=writer)
    os.close(writer)
    expect("closed pipe", r.returncode == 1 and r.stderr == b"vantrel-describe: write error: Broken pipe\n", r)

    # What is no regular file is answered at once, and the run goes on.
    for name in ("fifo.rpm", "socket.rpm", "folder.rpm"):
        if os.path.lexists(name):
            os.rmdir(name) if os.path.isdir(name) else os.remove(name)
    os.mkfifo("fifo.rpm")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind("socket.rpm")
    os.mkdir("folder.rpm")
    cases = [
        ("fifo.rpm", "not a regular file but a FIFO"),
        ("socket.rpm", "not a regular file but a socket"),
        ("/dev/null", "not a regular file but a character device"),
        ("/dev/zero", "not a regular file but a character device"),
        ("folder.rpm", "Is a directory"),
        ("/dev/shm", "Is a directory"),  # tmpfs, where reading a folder reads nothing
        ("-", "standard input cannot be described: a package is read at positions of its own choosing"),
    ]
    for path, message in cases:
        r = run([path, PACKAGE], timeout=10)
        want_out = f"==> {path} <==\n==> {PACKAGE} <==\n".encode() + text
        expect(path, r.returncode == 1 and r.stderr == f"vantrel-describe: {path}: {message}\n".encode()
               and r.stdout == want_out, r)
    listener.close()

    # On a merged stream each message stands behind its own heading.
    with open("plain.txt", "wb") as f:
        f.write(b"plain text\n")
    r = run([PACKAGE, "plain.txt", "missing.rpm"], merged=True)
    want = (f"==> {PACKAGE} <==\n".encode() + text + b"==> plain.txt <==\n"
            b"vantrel-describe: plain.txt: not an RPM package\n==> missing.rpm <==\n"
            b"vantrel-describe: missing.rpm: File not found\n")
    expect("merged stream", r.returncode == 1 and r.stdout == want, r)

    # A text cut short without a line break: the next heading starts a new line.
    with open("long.rpm", "wb") as f:
        f.write(package_with_name(b"a" * 40000))
    r = run(["long.rpm", PACKAGE])
    cut = b"Name: " + b"a" * (32766 - 6)
    expect("text without a final line break",
           r.returncode == 0 and r.stdout == b"==> long.rpm <==\n" + cut + f"\n==> {PACKAGE} <==\n".encode() + text, r)

    # Options.
    r = run(["--help"])
    expect("--help", r.returncode == 0 and r.stdout.startswith(b"Usage: vantrel-describe [OPTION]... FILE...\n")
           and r.stderr == b"", r)
    r = run(["--version"])
    expect("--version", r.returncode == 0 and r.stdout == b"vantrel-describe 1.0\nMade by Brellwick, 2026.\n", r)
    for args, message in ((["--bogus", PACKAGE], "unrecognized option '--bogus'"), (["-x"], "unrecognized option '-x'"),
                          ([], "missing file operand")):
        r = run(args)
        expect(" ".join(args) or "no arguments", r.returncode == 2 and r.stdout == b"" and
               r.stderr.startswith(f"vantrel-describe: {message}\nUsage: ".encode()), r)
    r = run(["--", "--help"])
    expect("-- ends the options", r.returncode == 1 and r.stderr == b"vantrel-describe: --help: File not found\n", r)
    with open("--version", "wb") as f:
        f.write(open(PACKAGE, "rb").read())
    r = run(["--", "--version"])
    expect("a file named like an option", r.returncode == 0 and r.stdout == text, r)

    return report()


if __name__ == "__main__":
    sys.exit(main())
