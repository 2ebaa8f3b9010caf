// The plug-in's stack guard, built as the plug-in builds it: a frame that is
// overrun on purpose ends its process at once with STATUS_STACK_BUFFER_OVERRUN
// instead of returning into what was written over it, and one that stays
// within its array returns as always. The program runs itself as the child
// that overruns. Exit status 0 when both hold.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "library/stack_guard.h"

namespace {

constexpr DWORD kStackBufferOverrun = 0xC0000409u;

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

DWORD RunChild(const char* self, const char* what) {
  std::string command = std::string("\"") + self + "\" " + what;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return GetLastError();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

int Test(const char* self) {
  const DWORD within = RunChild(self, "within");
  const DWORD overrun = RunChild(self, "overrun");
  std::printf("a frame that stays within its array: exit status %#lx (want 0)\n", within);
  std::printf("a frame overrun by 48 bytes: exit status %#lx (want %#lx)\n", overrun, kStackBufferOverrun);
  return within == 0 && overrun == kStackBufferOverrun ? 0 : 1;
}

}  // namespace

// Unguarded, as the guard is seeded under it.
__attribute__((no_stack_protector)) int main(int argc, char** argv) {
  vantrel::SeedStackGuard();
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "within") return Fill(16) == 'x' ? 0 : 1;
  if (what == "overrun") {
    Fill(64);
    std::puts("returned from an overrun frame");
    return 3;
  }
  return Test(argv[0]);
}
