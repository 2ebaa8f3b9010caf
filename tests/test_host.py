"""catalune-host.exe under Wine, describing files through the DLL as the host
does: its stdout and stderr share one pipe, so each file's text is followed
by its "FILE: result N" line, the name in the ANSI code page."""

import subprocess
import sys

# The ANSI code page of the locales the tests run Wine in.
ANSI = "cp1252"


def host_answers(wine, host, options, names, env=None):
    """(result, text) of each file, in the order named; exits 77 where this
    machine cannot run the host under Wine."""
    run = subprocess.run([wine, host, *options, "describe", *names], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=env, timeout=1200)
    if run.returncode == 77:
        print(run.stdout.decode(errors="replace"))
        sys.exit(77)
    output, answers = run.stdout, []
    for name in names:
        marker = f"{name}: result ".encode(ANSI)
        at = output.index(marker)
        end = output.index(b"\n", at)
        answers.append((int(output[at + len(marker):end].strip()), output[:at]))
        output = output[end + 1:]
    return answers
