"""Windows programs under 32-bit Wine set to report Windows XP, 7 and 10 in
turn, in a Wine prefix of their own, as the release tests run the plug-in
that a user unpacked."""

import os
import subprocess

VERSIONS = (("winxp", "5.1"), ("win7", "6.1"), ("win10", "10.0"))


class WineVersions:
    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.prefix = prefix
        self.env = dict(os.environ, VANTREL_WINEPREFIX=prefix)

    def run(self, *command):
        return subprocess.run([self.wine_run, *command], env=self.env, capture_output=True, timeout=300)

    def runs_32_bit(self, program):
        """Runs `program` once, which makes the prefix; False where this
        machine cannot run 32-bit code (wine-run's exit status 77)."""
        first = self.run(program)
        if first.returncode == 77:
            print(first.stderr.decode(errors="replace"))
        return first.returncode != 77

    def each(self):
        """Sets each version in turn; yields its number and what `ver` says."""
        system32 = os.path.join(self.prefix, "drive_c", "windows", "system32")
        for version, number in VERSIONS:
            subprocess.run([self.wine_run, os.path.join(system32, "reg.exe"), "add", r"HKCU\Software\Wine", "/v",
                            "Version", "/d", version, "/f"], env=self.env, capture_output=True, check=True)
            ver = self.run(os.path.join(system32, "cmd.exe"), "/c", "ver")
            yield number, ver.stdout.decode(errors="replace")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=self.prefix))
