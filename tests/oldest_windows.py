#!/usr/bin/env python3
"""Each released binary starts on the oldest Windows that the READMEs name for
it: a program or DLL that imports a function the system lacks is refused by
the loader, and Wine has every function whatever Windows it reports, so only
the import tables can show it. Reads each binary's imports with objdump, the
READMEs' "X and Y run on Windows N and every later Windows", and holds every
imported function to the Windows where its DLL first exports it.
oldest_windows.py OBJDUMP README... -- BINARY..."""

import re
import subprocess
import sys

from checks import expect, report

WINDOWS = ["2000", "XP", "Vista", "7", "8", "8.1", "10", "11"]

# The first Windows whose system DLL exports each function ("2000": Windows
# 2000 or earlier, the oldest the READMEs may name). msvcrt.dll's are those of
# the C runtime of Visual C++ 6, which Windows 2000 ships. A function missing
# here fails the test: look its first Windows up and add it.
FIRST_WINDOWS = {
    "KERNEL32.dll": {
        "2000": """CloseHandle CreateEventA CreateFileA CreateSemaphoreA DeleteCriticalSection
                   DisableThreadLibraryCalls DuplicateHandle EnterCriticalSection FileTimeToSystemTime FindClose
                   FindFirstFileW FindNextFileW FormatMessageA FreeLibrary GetACP GetConsoleMode GetConsoleOutputCP
                   GetCurrentProcess GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetFileAttributesA
                   GetFileAttributesExA
                   GetFileType GetFullPathNameW GetHandleInformation GetLastError GetLocaleInfoA GetModuleHandleA
                   GetModuleHandleW GetProcAddress GetProcessAffinityMask GetProcessTimes GetStartupInfoA GetStdHandle
                   GetSystemTimeAdjustment GetSystemTimeAsFileTime GetThreadContext GetThreadLocale GetThreadPriority
                   GetThreadTimes GetTickCount InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent
                   IsProcessorFeaturePresent LeaveCriticalSection LoadLibraryA LoadLibraryW lstrcpyA
                   MultiByteToWideChar OpenProcess OutputDebugStringA QueryPerformanceCounter QueryPerformanceFrequency
                   RaiseException ReadFile ReleaseSemaphore ResetEvent ResumeThread SetEvent SetFilePointer
                   SetLastError SetProcessAffinityMask SetSystemTime SetThreadContext SetThreadPriority
                   SetUnhandledExceptionFilter Sleep SuspendThread TerminateProcess TlsAlloc TlsGetValue TlsSetValue
                   TryEnterCriticalSection UnhandledExceptionFilter VirtualProtect VirtualQuery WaitForMultipleObjects
                   WaitForSingleObject WideCharToMultiByte""",
        # What the MinGW thread library imports: the tool brings stand-ins.
        "XP": "AddVectoredExceptionHandler RemoveVectoredExceptionHandler",
        "Vista": "GetTickCount64",
    },
    "USER32.dll": {"2000": "MessageBoxIndirectA"},
    "msvcrt.dll": {
        "2000": """__doserrno __getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type
                   __setusermatherr _amsg_exit _beginthreadex _cexit _close _endthreadex _errno _fileno _initterm _iob
                   _isatty _lock _onexit _read _setjmp3 _setmode _strdup _ultoa _unlock abort atoi calloc exit
                   ferror fflush fprintf fputc fputs free fwrite localeconv longjmp malloc memchr memcmp memcpy memmove
                   memset printf realloc setlocale signal strchr strcmp strerror strlen strncmp vfprintf wcscmp wcslen""",
    },
}


def first_windows(dll, function):
    for version, names in FIRST_WINDOWS.get(dll, {}).items():
        if function in names.split():
            return version
    return None


def imports(objdump, binary):
    """[(DLL, function)] of the binary's import table."""
    headers = subprocess.run([objdump, "-p", binary], capture_output=True, text=True, check=True).stdout
    found, dll = [], None
    for line in headers.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            continue
        member = re.match(r"\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if member and dll:
            found.append((dll, member.group(1)))
    return found


def oldest_named(readme):
    """{binary: [Windows]} of the README's "... run on Windows N and every later Windows"."""
    text = " ".join(open(readme, encoding="utf-8").read().replace("`", "").split())
    binary = r"[\w.-]+\.(?:dll|exe)"
    named = {}
    statement = rf"((?:{binary}(?:, | and | or ))*{binary})(?: \([^)]*\))? runs? on Windows (\S+?) and every later Windows"
    for subject, version in re.findall(statement, text):
        for name in re.findall(binary, subject):
            named.setdefault(name, []).append(version)
    return named


def main():
    split = sys.argv.index("--")
    objdump, readmes, binaries = sys.argv[1], sys.argv[2:split], sys.argv[split + 1:]
    statements = {readme: oldest_named(readme) for readme in readmes}
    for binary in binaries:
        name = binary.replace("\\", "/").rsplit("/", 1)[-1]
        versions = []
        for readme, named in statements.items():
            expect(f"{readme} names the oldest Windows for {name}", name in named, sorted(named))
            versions += named.get(name, [])
        unknown = [v for v in versions if v not in WINDOWS]
        expect(f"{name}: the READMEs name Windows that are known here", not unknown, unknown)
        if not versions or unknown:
            continue
        oldest = min(versions, key=WINDOWS.index)
        found = imports(objdump, binary)
        expect(f"{name}: imports read", len(found) > 3, found)
        for dll, function in found:
            first = first_windows(dll, function)
            expect(f"{name}: {dll}!{function} has a first Windows in the table", first is not None)
            if first is not None:
                expect(f"{name}: {dll}!{function} is there from Windows {oldest} on",
                       WINDOWS.index(first) <= WINDOWS.index(oldest), f"first in Windows {first}")
    return report()


if __name__ == "__main__":
    sys.exit(main())
