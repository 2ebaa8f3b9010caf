#!/usr/bin/env python3
"""Runs the DLL tests of device paths (DevicePaths.*) in a Wine prefix of their
own, with COM1 mapped to a pseudo-terminal that this script holds open and
never writes to, so that a plug-in that read from COM1 would wait forever.
device_paths.py WINE_RUN TEST_PROGRAM PREFIX"""

import os
import subprocess
import sys

WINE_RUN, PROGRAM, PREFIX = sys.argv[1:4]


def main():
    env = dict(os.environ, VANTREL_WINEPREFIX=PREFIX)
    listed = subprocess.run([WINE_RUN, PROGRAM, "--gtest_list_tests"], env=env, capture_output=True, text=True)
    if listed.returncode == 77:  # this kernel runs no 32-bit code
        print(listed.stderr)
        return 77
    master, slave = os.openpty()
    try:
        reg = os.path.join(PREFIX, "drive_c", "windows", "system32", "reg.exe")
        subprocess.run([WINE_RUN, reg, "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/d", os.ttyname(slave),
                        "/f"], env=env, check=True, capture_output=True)
        # The serial lines are mapped when the prefix's Wine starts: start it anew.
        for step in ("-k", "-w"):
            subprocess.run(["wineserver", step], env=dict(env, WINEPREFIX=PREFIX))
        return subprocess.run([WINE_RUN, PROGRAM, "--gtest_filter=DevicePaths.*"], env=env, timeout=600).returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=PREFIX))
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    sys.exit(main())
