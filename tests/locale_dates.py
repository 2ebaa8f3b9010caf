#!/usr/bin/env python3
"""Build dates under real locales: compiles glibc locales into a folder of the
build (localedef, LOCPATH) and holds the build date of every real package,
described by vantrel-describe under each locale, against the C library's own
rendering of the same time: date -u +"%a %d %b %Y %X"; and so under a locale
that cannot be loaded.

usage: locale_dates.py VANTREL_DESCRIBE PACKAGES WORK"""

import os
import subprocess
import sys

import checks

# 24-hour clock; 12-hour clock through "%r"; and "%r" where the locale leaves
# its 12-hour format empty, where the C library falls back to "%I:%M:%S %p".
LOCALES = ["de_DE", "en_US", "gd_GB", "hy_AM", "sm_WS"]


def main():
    program, packages, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    paths = sorted(os.path.join(packages, f) for f in os.listdir(packages) if f.endswith(".rpm"))
    times = {}
    for path in paths:
        run = subprocess.run(["rpm", "-qp", "--nosignature", "--nodigest", "--qf", "%{BUILDTIME}", path],
                             capture_output=True, text=True)
        if run.returncode == 0 and run.stdout.isdigit():
            times[path] = run.stdout
    for name in LOCALES:
        locale = name + ".UTF-8"
        target = os.path.join(work, locale)
        if not os.path.isdir(target):
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", target], check=True, capture_output=True)
        env = dict(os.environ, LOCPATH=work, LC_ALL=locale)
        for path, seconds in times.items():
            compare(program, path, seconds, env, locale)

    # A locale that cannot be loaded gives the C locale's dates, as it gives
    # date and every other program that takes its locale from the
    # environment, whichever variable names it, and whatever LANG says
    # behind it.
    plain = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
    path, seconds = next(iter(times.items()))
    for unloadable in ({"LC_ALL": "xx_XX.UTF-8"}, {"LC_TIME": "de_DE.nonesuch", "LANG": "de_DE.UTF-8"},
                       {"LANG": "zz_ZZ"}, {"LC_ALL": "en_US.UTF-8", "LOCPATH": "/nonexistent"}):
        env = {**plain, "LOCPATH": work, **unloadable}
        want = compare(program, path, seconds, env, str(unloadable))
        c_locale = subprocess.run(["date", "-u", "-d", "@" + seconds, "+%a %d %b %Y %X"], env=dict(plain, LC_ALL="C"),
                                  capture_output=True, check=True).stdout.rstrip(b"\n")
        checks.expect(f"{unloadable}: the C locale's date", want == c_locale, f"{want!r} against {c_locale!r}")
    return checks.report()


def compare(program, path, seconds, env, name):
    """Holds the package's build date under `env` to date's; date's text."""
    want = subprocess.run(["date", "-u", "-d", "@" + seconds, "+%a %d %b %Y %X"], env=env,
                          capture_output=True, check=True).stdout.rstrip(b"\n")
    text = subprocess.run([program, path], env=env, capture_output=True).stdout
    got = next((line[len(b"Build Date: "):] for line in text.split(b"\r\n") if line.startswith(b"Build Date: ")), None)
    checks.expect(f"{name} {os.path.basename(path)}", got == want, f"want {want!r}, got {got!r}")
    return want


if __name__ == "__main__":
    sys.exit(main())
