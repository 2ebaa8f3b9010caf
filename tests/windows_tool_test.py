#!/usr/bin/env python3
"""vantrel-describe.exe never differs from Vantrel.dll: under 32-bit Wine, in
two regional settings, the tool and the test host that loads the DLL describe
the real and broken packages and the boundary cases (files cut at the lead,
the signature, the main header and in a value; no package; no fields; device
names; a folder; a missing file and folder; a path of 300 bytes; a name in
the ANSI code page, as the host passes it to CreateFileA), and give
every file the same text, byte for byte, and the same result, with messages
that say what each Windows code means and never repeat it. Then -r over a
folder that mixes them: the files matching *.RPM in any case, in the order of
their paths, and the count at the end. And Windows' manners: /? for the
help and /r for -r, long options abbreviated, wildcards expanded by the
tool as cmd.exe leaves them (the folders they match passed over unless -r
walks them), a wildcard that matches nothing said so, a closed pipe ending
the run quietly, a package's control characters and those of names escaped
in a console.
windows_tool_test.py WINE_RUN TOOL HOST PACKAGES WORK"""

import os
import re
import shutil
import subprocess
import sys

from checks import expect, report
from pseudo_terminal import drawn_on_terminal
from rpm_files import CRAFTED, CRAFTED_TEXT, package_with_no_field
from test_host import ANSI, host_answers

WINE_RUN, TOOL, HOST, PACKAGES, WORK = sys.argv[1:6]
LOCALES = ("en_US.UTF-8", "de_DE.UTF-8")


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_tool(args, env, program=None, extra=(), **options):
    """The tool's run, with the lines that Wine itself may add to its standard
    error taken out: 64-bit Wine, now and then, says "wine client error:...:
    sendmsg: Socket operation on non-socket" as a process ends while the
    Wine server of the last one goes away, and the driver host that a run
    starts again may fail in Wine's ntoskrnl.exe ("wine: Unhandled page
    fault ..."), a process of its own that writes to the same standard
    error. The tool's own lines begin with its name."""
    options.setdefault("stderr", subprocess.PIPE)
    run = subprocess.run([WINE_RUN, program or TOOL, *extra, *args], env=env, timeout=600, **options)
    run.stderr = b"".join(line for line in (run.stderr or b"").splitlines(keepends=True)
                          if not line.startswith((b"wine client error:", b"wine: ")))
    return run


def make_cases():
    """The files to describe, as Windows names them."""
    cases = os.path.join(WORK, "cases")
    shutil.rmtree(cases, ignore_errors=True)
    os.makedirs(os.path.join(cases, "folder.rpm"))
    real = sorted(os.path.join(PACKAGES, name) for name in os.listdir(PACKAGES) if ".rpm" in name)
    real += sorted(os.path.join(PACKAGES, "broken", name) for name in os.listdir(os.path.join(PACKAGES, "broken")))
    foo = open(os.path.join(PACKAGES, "foo.i386.rpm"), "rb").read()
    made = {"empty.rpm": b"", "short.rpm": foo[:50], "lead.rpm": foo[:96], "lead-and-one.rpm": foo[:97],
            "signature-cut.rpm": foo[:100], "main-intro-cut.rpm": foo[:300], "index-cut.rpm": foo[:800],
            "value-cut.rpm": foo[:2200], "no-fields.rpm": package_with_no_field(), "text.RPM": b"plain text\r\n" * 20,
            "Zürich-été.rpm": foo}
    for name, data in made.items():
        with open(os.path.join(cases, name), "wb") as f:
            f.write(data)
    names = [windows(p) for p in real] + [windows(os.path.join(cases, n)) for n in made]
    names += ["NUL", windows(os.path.join(cases, "nul.rpm")), windows(os.path.join(cases, "folder.rpm")),
              windows(os.path.join(cases, "missing.rpm")), windows(os.path.join(cases, "no-folder", "p.rpm")),
              windows(os.path.join(cases, "p" * 300 + ".rpm"))]
    return names


def through_tool(names, env):
    """(result, text) of each file through the tool, one run for all: the
    texts behind their headings on standard output, the results in the
    messages on standard error (none: a description, result 0)."""
    run = run_tool(names, env, stdout=subprocess.PIPE)
    results = {}
    for line in run.stderr.decode(ANSI, errors="replace").splitlines():
        said = re.match(r"vantrel-describe: (.*?): .*\((?:.*, )?result (-?\d+)\)$", line)
        if said:
            results[said.group(1)] = int(said.group(2))
    return run, results


def expected_output(names, answers):
    """What the tool must write: each text behind its heading, a heading on a
    line of its own, ending in CR LF as Windows' lines do."""
    out = b""
    for name, (_, text) in zip(names, answers):
        if out and not out.endswith(b"\n"):
            out += b"\r\n"
        out += f"==> {name} <==\r\n".encode(ANSI) + text
    return out


def main():
    os.makedirs(WORK, exist_ok=True)
    names = make_cases()
    prefix = os.path.join(WORK, "wine")
    # A first run makes the Wine prefix, and what Wine says meanwhile goes
    # nowhere near the texts compared.
    first = subprocess.run([WINE_RUN, HOST, "info"], env=dict(os.environ, VANTREL_WINEPREFIX=prefix),
                           capture_output=True, timeout=600)
    if first.returncode == 77:
        print(first.stderr.decode(errors="replace"))
        return 77
    for locale in LOCALES:
        # Compiled into the work folder, so that the shell and Wine find it wherever it is not installed.
        if not os.path.isdir(os.path.join(WORK, locale)):
            subprocess.run(["localedef", "-i", locale.split(".")[0], "-f", "UTF-8", os.path.join(WORK, locale)],
                           check=True, capture_output=True)
        env = dict(os.environ, LOCPATH=WORK, LC_ALL=locale, VANTREL_WINEPREFIX=prefix)
        answers = host_answers(WINE_RUN, HOST, [], names, env)
        run, results = through_tool(names, env)
        expect(f"{locale}: the same text for every file", run.stdout == expected_output(names, answers),
               "differs at byte " + str(next((i for i, (a, b) in enumerate(zip(run.stdout, expected_output(
                   names, answers))) if a != b), min(len(run.stdout), len(expected_output(names, answers))))))
        ansi = next(name for name in names if "Zürich" in name)
        expect(f"{locale}: a name in the ANSI code page described", answers[names.index(ansi)][1].startswith(b"Name:"),
               answers[names.index(ansi)])
        for name, (result, text) in zip(names, answers):
            got = results.get(name, 0)
            expect(f"{locale}: {name}: the same result", got == result, f"tool {got}, plug-in {result}")
            expect(f"{locale}: {name}: said why when empty", bool(text) or name in results, run.stderr[-300:])
        expect(f"{locale}: described and failed files were there", sum(1 for r, t in answers if t) > 40 and
               sum(1 for r, t in answers if r == -3) >= 8, [r for r, _ in answers])
        expect(f"{locale}: exit status 1", run.returncode == 1, run.returncode)
        said = run.stderr.decode(ANSI, errors="replace").splitlines()
        repeated = [line for line in said if re.search(r"error (\d+)\b.*\((?:error|errno) \1\b", line)]
        expect(f"{locale}: no message repeats its code", not repeated, repeated)
        if locale == LOCALES[1]:
            expect("dates in the regional settings", b"Build Date: So. " in run.stdout, run.stdout[:400])

    # A folder at a time: the packages under it, matched as Windows matches
    # *.RPM, in the order of their paths, and the count at the end.
    env = dict(os.environ, VANTREL_WINEPREFIX=prefix)
    cases = os.path.join(WORK, "cases")
    run = run_tool(["-r", windows(cases)], env, stdout=subprocess.PIPE)
    headings = re.findall(rb"^==> (.*) <==\r$", run.stdout, re.M)
    base = windows(cases).encode(ANSI) + b"\\"
    want = sorted(base + n.encode(ANSI) for n in ("empty.rpm", "short.rpm", "lead.rpm", "lead-and-one.rpm",
                                                 "signature-cut.rpm", "main-intro-cut.rpm", "index-cut.rpm",
                                                 "value-cut.rpm", "no-fields.rpm", "text.RPM", "Zürich-été.rpm"))
    expect("-r: the packages of the folder, by path", headings == want, headings)
    summary = run.stderr.decode(ANSI, errors="replace").splitlines()[-1] if run.stderr else ""
    # The packages cut behind their signature header are cut short, where the
    # description fails in the main header too; the one cut in its store's
    # last value still holds all the fields shown.
    expect("-r: the count at the end", summary == "vantrel-describe: 11 files: 1 described, 3 cut short, 5 with "
           "empty text (1 an RPM package holding none of the fields, 4 not an RPM package), 2 failed (2 Read beyond "
           "end of file)", summary)
    manners(env, cases)
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix))
    return report()


def manners(env, cases):
    """/?, wildcards and the codes a user meets."""
    def tool(*args, stdout=subprocess.PIPE, cwd=None):
        return run_tool(args, env, stdout=stdout, cwd=cwd)

    # A reader that has gone away ends the run quietly.
    reader, writer = os.pipe()
    os.close(reader)
    run = tool("-r", windows(cases), stdout=writer)
    os.close(writer)
    expect("a closed pipe ends the run quietly", run.returncode == 1 and run.stderr == b"", run)
    console(env)
    # Options, each line ending in CR LF: /? for the help and /r (in either
    # case) for -r, as Windows programs take them; long options abbreviated
    # as getopt_long takes them; what names no option a usage error.
    star = os.path.join(WORK, "star")
    shutil.rmtree(star, ignore_errors=True)
    package = open(os.path.join(PACKAGES, "foo.i386.rpm"), "rb").read()
    for name in ("a.rpm", os.path.join("sub", "c.rpm"), "b.rpm"):
        os.makedirs(os.path.dirname(os.path.join(star, name)), exist_ok=True)
        with open(os.path.join(star, name), "wb") as f:
            f.write(package)
    count = b"vantrel-describe: 3 files: 3 described, 0 cut short, 0 with empty text, 0 failed\r\n"
    version = b"vantrel-describe 1.0\r\nMade by Brellwick, 2026.\r\n"
    for args, status, out, err in (
            (["/?"], 0, b"Usage: vantrel-describe", b""), (["--he"], 0, b"Usage: vantrel-describe", b""),
            (["--version"], 0, version, b""), (["--vers"], 0, version, b""),
            (["/r", windows(star)], 0, b"==> ", count), (["/R", windows(star)], 0, b"==> ", count),
            (["-x"], 2, b"", b"vantrel-describe: unrecognized option '-x'\r\n"),
            (["/x", windows(star)], 2, b"", b"vantrel-describe: unrecognized option '/x'\r\n"),
            (["--vers=1"], 2, b"", b"vantrel-describe: option '--version' doesn't allow an argument\r\n")):
        run = tool(*args)
        if status == 2:
            err += b"Try 'vantrel-describe --help' for more information.\r\n"
        own = run.stdout if out != b"==> " else b"".join(re.findall(rb"^==> .*\n", run.stdout, re.M))
        expect(f"{' '.join(args)[:30]}: its lines ending in CR LF", run.returncode == status and
               run.stdout.startswith(out) and run.stderr == err and own.count(b"\n") == own.count(b"\r\n"), run)
    # A wildcard stands for the files it matches, in the order of their
    # names; the folders it matches are passed over, as cmd's own commands
    # pass them over, unless -r walks them.
    base = windows(cases).encode(ANSI) + b"\\"
    packages = [b"a.rpm", b"b.rpm"]
    walked = [b"a.rpm", b"b.rpm", b"sub\\c.rpm"]
    for args, status, want, said in (
            ([windows(cases) + "\\*.rpm"], 1,
             [base + n.encode(ANSI) for n in ("empty.rpm", "index-cut.rpm", "lead-and-one.rpm", "lead.rpm",
                                               "main-intro-cut.rpm", "no-fields.rpm", "short.rpm", "signature-cut.rpm",
                                               "text.RPM", "value-cut.rpm", "Zürich-été.rpm")], None),
            ([windows(star) + "\\*"], 0, packages, b""),
            (["-r", windows(star) + "\\*"], 0, walked, count),
            (["/r", windows(star) + "\\*.rpm", windows(star) + "\\s*"], 0, walked, count),
            ([windows(star) + "\\s*"], 1, [], f"vantrel-describe: {windows(star)}\\s*: no file matches\r\n".encode())):
        run = tool(*args)
        headings = re.findall(rb"^==> (.*) <==\r$", run.stdout, re.M)
        if args[-1].startswith(windows(star)):
            want = [windows(star).encode(ANSI) + b"\\" + n for n in want]
        expect(f"a wildcard, {' '.join(args)[-20:]}: the files it matches", run.returncode == status and
               headings == want and (said is None or run.stderr == said), (headings, run))
    run = tool(windows(cases) + "\\?ead.rpm", windows(cases) + "\\*.deb")
    expect("a wildcard that matches nothing is said so", run.returncode == 1
           and run.stdout == f"==> {windows(cases)}\\lead.rpm <==\r\n".encode(ANSI)
           and run.stderr.decode(ANSI).splitlines() ==
           [f"vantrel-describe: {windows(cases)}\\lead.rpm: not an RPM package (result 0)",
            f"vantrel-describe: {windows(cases)}\\*.deb: no file matches"], run)
    # Windows' own words for a code that the plug-in only numbers (Wine's, here).
    for name, code, meaning in (("a|b.rpm", 123, r"(?!I/O error)\w[^(]*"),
                                ("NUL", 222, "not a file on a disk but a device, a pipe or a console, which may never "
                                             "answer"),
                                ("p" * 300, 206, "a full path of 260 characters or more, which Catalune never gives "
                                                 "the plug-in")):
        run = tool(name)
        expect(f"{name[:20]}: says what code {code} means", run.returncode == 1 and re.fullmatch(
            rf"vantrel-describe: {re.escape(name)}: {meaning} \(error {code}, result -3\)\r\n",
            run.stderr.decode(ANSI)) is not None, run.stderr)
    full_paths(tool, env)
    names_outside_the_code_page(tool)


def full_paths(tool, env):
    """A path is judged by the full path that the host would give it: a short
    name in a deep folder, whose full path has 259 bytes, is described, and
    one of 260 is refused, as the plug-in refuses it from the host."""
    deep = os.path.join(WORK, "deep")
    deep = os.path.join(deep, "d" * (240 - len(windows(deep)) - 1))
    os.makedirs(deep, exist_ok=True)
    package = open(os.path.join(PACKAGES, "foo.i386.rpm"), "rb").read()
    names = []
    for length in (259, 260):
        names.append("x" * (length - len(windows(deep)) - 1 - len(".rpm")) + ".rpm")
        with open(os.path.join(deep, names[-1]), "wb") as f:
            f.write(package)
    answers = host_answers(WINE_RUN, HOST, [], [windows(os.path.join(deep, n)) for n in names], env)
    expect("the host: a full path of 259 bytes described, one of 260 refused",
           len(windows(deep)) == 240 and answers[0][0] == 0 and answers[0][1].startswith(b"Name: ") and
           answers[1] == (-3, b""), answers)
    run = tool(*names, cwd=deep)
    expect("the tool: the same for the names relative to the folder", run.returncode == 1 and run.stdout ==
           f"==> {names[0]} <==\r\n".encode() + answers[0][1] + f"==> {names[1]} <==\r\n".encode() and run.stderr ==
           f"vantrel-describe: {names[1]}: a full path of 260 characters or more, which Catalune never gives the "
           f"plug-in (error 206, result -3)\r\n".encode(), run)


def names_outside_the_code_page(tool):
    """A file or folder found with -r or a wildcard whose name the ANSI code
    page cannot hold (letters of Polish and Japanese in Windows-1252) is one
    the host could never name: refused, saying so, '?' for what is lost."""
    folder = os.path.join(WORK, "names")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "日本"))
    package = open(os.path.join(PACKAGES, "foo.i386.rpm"), "rb").read()
    for name in ("Łódź-日本.rpm", "plain.rpm", os.path.join("日本", "p.rpm")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(package)
    base = windows(folder) + "\\"
    unnamed = (f"vantrel-describe: {base}?ód?-??.rpm: a name that the ANSI code page cannot hold, which Catalune "
               "cannot give the plug-in (error 123, result -3)")
    run = tool("-r", windows(folder))
    said = run.stderr.decode(ANSI).splitlines()
    expect("-r: names the code page cannot hold", run.returncode == 1 and said == [
        f"vantrel-describe: {base}??: folder cannot be listed: its name holds characters that the ANSI code page "
        "cannot hold, so Catalune cannot name what it holds", unnamed,
        "vantrel-describe: 2 files: 1 described, 0 cut short, 0 with empty text, 1 failed (1 a name that the ANSI "
        "code page cannot hold, which Catalune cannot give the plug-in); 1 folder not listed"] and
        re.findall(rb"^==> (.*) <==\r$", run.stdout, re.M) == [f"{base}?ód?-??.rpm".encode(ANSI),
                                                              f"{base}plain.rpm".encode(ANSI)], run)
    run = tool(base + "*.rpm")
    expect("a wildcard: a name the code page cannot hold", run.returncode == 1 and
           run.stderr.decode(ANSI).splitlines() == [unnamed], run)


def console_text(shown):
    """What Wine drew on a terminal, as text: its own escape sequences (the
    cursor hidden and shown, a line cleared and the cursor moved over a
    blank) taken out, and its line ends made LF."""
    text = re.sub(rb"\x1b\[\?25[lh]|\x1b\[K", b"", shown)
    text = re.sub(rb"\x1b\[(\d+)C", lambda m: b" " * int(m.group(1)), text)
    return text.replace(b"\r", b"")


def console(env):
    """In a console a package's control characters are shown escaped; into a
    pipe its bytes pass exactly as the plug-in gives them. Wine makes a
    console of a terminal and draws on it with escape sequences of its own
    (the cursor hidden and shown, moved over blanks), which are taken out
    before the package's are looked for. So too names, in the headings and
    the messages: escaped in a console as the values are, and in a console
    whose code page is UTF-8, the bytes that are no UTF-8 as well (in any
    other code page, every byte is a letter of it)."""
    crafted = os.path.join(WORK, "crafted.rpm")
    with open(crafted, "wb") as f:
        f.write(CRAFTED)
    shown, run = drawn_on_terminal(lambda terminal: run_tool([windows(crafted)], env, stdout=terminal))
    drawn = re.sub(rb"\x1b\[\?25[lh]|\x1b\[K|\x1b\[\d+C", b"", shown)
    expect("a console: control characters escaped", run.returncode == 0 and all(
        escaped in drawn for escaped in (b"a\\033[31mred\\a\\r\\nName:", b"\\302\\23331m", b"over\\033[2J\\177"))
           and not re.search(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", drawn), (drawn, run.stderr))
    run = run_tool([windows(crafted)], env, stdout=subprocess.PIPE)
    expect("a pipe: the bytes as they are", run.returncode == 0 and run.stdout == CRAFTED_TEXT, run)

    utf8 = dict(env, LC_ALL="C.UTF-8")  # what Wine draws, decoded as UTF-8
    # Names that Windows takes for no file (control characters, a colon),
    # short enough for a line of Wine's console, which breaks longer ones.
    names = [("a\x1b[2J\x1b[31mb.rpm", "a\\033[2J\\033[31mb.rpm"), ("x\ny: fake.rpm", "x\\ny: fake.rpm"),
             ("bell\a del\x7f.rpm", "bell\\a del\\177.rpm")]
    shown, run = drawn_on_terminal(lambda terminal: run_tool(
        [name for name, _ in names], utf8, stdout=terminal, stderr=terminal, cwd=WORK))
    said = b"".join(f"==> {seen} <==\nvantrel-describe: {seen}: Invalid name (error 123, result -3)\n".encode()
                    for _, seen in names)
    expect("a console: names escaped in headings and messages", run.returncode == 1 and
           re.sub(rb": [^:(]*\(error 123", b": Invalid name (error 123", console_text(shown)) == said,
           (console_text(shown), said))
    run = run_tool([name for name, _ in names], env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=WORK)
    expect("a pipe: names as they are", run.returncode == 1 and
           all(f"==> {name} <==\r\n".encode() in run.stdout for name, _ in names), run)
    cmd = os.path.join(env["VANTREL_WINEPREFIX"], "drive_c", "windows", "system32", "cmd.exe")
    for code_page, seen in (("437", "café.rpm"), ("65001", "caf\\351.rpm")):
        shown, run = drawn_on_terminal(lambda terminal: run_tool(
            [], utf8, program=cmd, stdout=terminal, stderr=terminal,
            cwd=os.path.dirname(TOOL),  # named by its name alone: cmd /c takes no quotes within Wine's
            extra=["/c", f"chcp {code_page} >nul & {os.path.basename(TOOL)} café.rpm"]))
        expect(f"a console in code page {code_page}: a byte that is no UTF-8", console_text(shown) ==
               f"vantrel-describe: {seen}: File not found (error 2, result -3)\n".encode(), console_text(shown))


if __name__ == "__main__":
    sys.exit(main())
