"""The checks of an end-to-end test script: each one counted, each failure
kept with what was seen, and the closing line that ctest's log shows."""

failures = []
passed = 0


def expect(name, condition, detail=""):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(f"{name}: {detail}")


def report():
    """Prints the failures and 'N passed, N failed'; the exit status."""
    for failure in failures:
        print("FAIL", failure)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0
