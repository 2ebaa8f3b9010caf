#!/usr/bin/env python3
"""Build dates under real locales: compiles glibc locales into a folder of the
build (localedef, LOCPATH) and holds the build date of every real package,
described by vantrel-describe under each locale, against the C library's own
rendering of the same time: date -u +"%a %d %b %Y %X"; and so under locales
that cannot be loaded: names that no system has, and a real locale that this
one has not installed (found, not assumed: where every locale is installed,
as locales-all installs them, one that no system has), said in the log.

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
    missing = not_installed(plain)
    checks.expect("a locale that this system cannot load was found", missing is not None)
    print(f"locale_dates: a locale that cannot be loaded here: {missing}")
    for unloadable in ({"LC_ALL": "xx_XX.UTF-8"}, {"LC_TIME": "de_DE.nonesuch", "LANG": "de_DE.UTF-8"},
                       {"LANG": "zz_ZZ"}, {"LC_ALL": missing or "xx_XX.UTF-8", "LOCPATH": "/nonexistent"}):
        env = {**plain, "LOCPATH": work, **unloadable}
        want = compare(program, path, seconds, env, str(unloadable))
        c_locale = subprocess.run(["date", "-u", "-d", "@" + seconds, "+%a %d %b %Y %X"], env=dict(plain, LC_ALL="C"),
                                  capture_output=True, check=True).stdout.rstrip(b"\n")
        checks.expect(f"{unloadable}: the C locale's date", want == c_locale, f"{want!r} against {c_locale!r}")
    return checks.report()


# A name of glibc's shape whose territory no system has (ZZ is no country):
# glibc ships no locale of that name, nor one named en or en.UTF-8 that a
# name cut shorter could reach (glibc loads en_US.UTF-8 for en_US.UTF-8@x).
# The probe below asks all the same.
NO_SYSTEM_HAS = "en_ZZ.UTF-8"


def not_installed(plain):
    """A locale that this system cannot load, the folder of the test's own
    locales aside: en_US.UTF-8 where it is not installed, as on a fresh
    machine; else the first of glibc's locales (its list SUPPORTED) that is
    not; else one that no system has. Asked of the C library itself, in one
    process that tries each name. LOCPATH alone cannot make an installed
    locale unloadable: glibc reads /usr/lib/locale/NAME whatever LOCPATH
    says, and locales-all installs every locale there; LOCPATH does keep
    the locale archive (locale-gen's) out, so a locale only in it counts as
    not installed here."""
    candidates = ["en_US.UTF-8"]
    try:
        with open("/usr/share/i18n/SUPPORTED") as f:
            candidates += [line.split()[0] for line in f if line.strip() and not line.startswith("#")]
    except OSError:
        pass
    candidates.append(NO_SYSTEM_HAS)
    probe = ("import locale, sys\n"
             "for name in sys.argv[1:]:\n"
             "    try:\n"
             "        locale.setlocale(locale.LC_TIME, name)\n"
             "    except locale.Error:\n"
             "        print(name)\n"
             "        break\n")
    run = subprocess.run([sys.executable, "-c", probe, *candidates], env=dict(plain, LOCPATH="/nonexistent"),
                         capture_output=True, text=True, check=True)
    return run.stdout.strip() or None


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
