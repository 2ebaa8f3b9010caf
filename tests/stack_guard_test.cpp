// The plug-in's stack guard, built as the plug-in builds it. The guard is
// seeded: each process holds a value of its own, never the one it starts
// with. A frame that stays within its array returns as always; one that is
// overrun ends its process with STATUS_STACK_BUFFER_OVERRUN instead of
// returning into what was written over it, as an exception that a debugger,
// and so Windows Error Reporting, sees (__fastfail, where Windows has it);
// where Windows has no __fastfail, it reaches the unhandled-exception filter.
// The program runs itself as the children. Exit status 0 when all hold.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "import_hook.h"
#include "library/stack_guard.h"

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

constexpr DWORD kStackBufferOverrun = 0xC0000409u;
constexpr DWORD kFastFailAvailable = 23;  // PF_FASTFAIL_AVAILABLE
// The exit status of a child whose overrun reached its unhandled-exception
// filter as the overrun, and of one where something else did.
constexpr UINT kReachedTheFilter = 0x5AFE;
constexpr UINT kSomethingElseReachedTheFilter = 0xBAD;

// Fills `count` bytes from the start of an array of 16 on this frame; the
// compiler cannot see how far.
__attribute__((noinline)) int Fill(std::size_t count) {
  char array[16];
  char* start = array;
  asm volatile("" : "+r"(start));
  std::memset(start, 'x', count);
  asm volatile("" : : "r"(start) : "memory");
  return array[0];
}

// A Windows that has no __fastfail, and a filter that tells what reached it.
decltype(&IsProcessorFeaturePresent) g_realFeature = nullptr;
BOOL WINAPI NoFastFail(DWORD feature) { return feature == kFastFailAvailable ? FALSE : g_realFeature(feature); }
LONG WINAPI RecordingFilter(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  const bool overrun = record->ExceptionCode == kStackBufferOverrun &&
                       (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0 && pointers->ContextRecord != nullptr;
  ExitProcess(overrun ? kReachedTheFilter : kSomethingElseReachedTheFilter);
}

struct Child {
  DWORD status = 0;
  std::string output;
  DWORD exception = 0;  // the last exception a debugger saw, other than the start's breakpoint
};

// Runs this program as a child doing `what`, with its output read back; as
// its debugger if `debug`.
Child RunChild(const char* self, const char* what, bool debug = false) {
  Child child;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inherit, 0)) return child;
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  std::string command = std::string("\"") + self + "\" " + what;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const DWORD flags = debug ? DEBUG_ONLY_THIS_PROCESS : 0;
  const BOOL started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process);
  CloseHandle(writer);
  if (!started) {
    child.status = GetLastError();
    CloseHandle(reader);
    return child;
  }
  for (bool running = debug; running;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, INFINITE)) break;
    DWORD answer = DBG_CONTINUE;
    if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
      const DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
      if (code != EXCEPTION_BREAKPOINT) {
        child.exception = code;
        answer = DBG_EXCEPTION_NOT_HANDLED;
      }
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr) {
      CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr) {
      CloseHandle(event.u.CreateProcessInfo.hFile);
    }
    running = event.dwDebugEventCode != EXIT_PROCESS_DEBUG_EVENT;
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) child.output.append(buffer, got);
  CloseHandle(reader);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &child.status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return child;
}

int Test(const char* self) {
  bool ok = true;
  const auto expect = [&ok](const char* what, bool holds, const std::string& got) {
    std::printf("%s %s: %s\n", holds ? "ok  " : "FAIL", what, got.c_str());
    ok = ok && holds;
  };
  const auto hex = [](DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(value));
    return std::string(text);
  };

  const Child first = RunChild(self, "guard"), second = RunChild(self, "guard");
  unsigned long long before = 0, after = 0, otherBefore = 0, otherAfter = 0;
  const bool read = std::sscanf(first.output.c_str(), "%llx %llx", &before, &after) == 2 &&
                    std::sscanf(second.output.c_str(), "%llx %llx", &otherBefore, &otherAfter) == 2;
  expect("the guard is seeded, and differs from process to process",
         read && after != before && otherAfter != otherBefore && after != otherAfter,
         first.output.substr(0, first.output.find('\n')) + " / " + second.output.substr(0, second.output.find('\n')));

  const Child within = RunChild(self, "within");
  expect("a frame that stays within its array returns", within.status == 0, hex(within.status));

  const Child overrun = RunChild(self, "overrun", true);
  expect("an overrun frame ends the process with STATUS_STACK_BUFFER_OVERRUN, as an exception",
         overrun.status == kStackBufferOverrun && overrun.exception == kStackBufferOverrun && overrun.output.empty(),
         "status " + hex(overrun.status) + ", exception " + hex(overrun.exception) + " " + overrun.output);

  const Child withoutFastFail = RunChild(self, "overrun-without-fastfail");
  expect("without __fastfail, the overrun reaches the unhandled-exception filter",
         withoutFastFail.status == kReachedTheFilter, hex(withoutFastFail.status) + " " + withoutFastFail.output);
  return ok ? 0 : 1;
}

}  // namespace

// Unguarded, as the guard is seeded under it.
__attribute__((no_stack_protector)) int main(int argc, char** argv) {
  const std::uintptr_t unseeded = __stack_chk_guard;
  vantrel::SeedStackGuard();
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "guard") {
    std::printf("%llx %llx\n", static_cast<unsigned long long>(unseeded),
                static_cast<unsigned long long>(__stack_chk_guard));
    return 0;
  }
  if (what == "within") return Fill(16) == 'x' ? 0 : 1;
  if (what == "overrun-without-fastfail") {
    void** slot = vantrel::test::ImportSlot(GetModuleHandleA(nullptr), "KERNEL32.dll", "IsProcessorFeaturePresent");
    if (slot == nullptr) return 4;
    static vantrel::test::ImportHook hook(slot, reinterpret_cast<void*>(&NoFastFail));
    g_realFeature = reinterpret_cast<decltype(&IsProcessorFeaturePresent)>(hook.Original());
    // The guard puts the system's own filter back first; this one stands in for it.
    slot = vantrel::test::ImportSlot(GetModuleHandleA(nullptr), "KERNEL32.dll", "UnhandledExceptionFilter");
    if (slot == nullptr) return 5;
    static vantrel::test::ImportHook filter(slot, reinterpret_cast<void*>(&RecordingFilter));
    Fill(64);
    std::puts("returned from an overrun frame");
    return 3;
  }
  if (what == "overrun") {
    Fill(64);
    std::puts("returned from an overrun frame");
    return 3;
  }
  return Test(argv[0]);
}
