#include "library/stack_guard.h"

#include <windows.h>

#include <cstdint>

namespace {

// What the guard holds until it is seeded: a value of no meaning, as /GS's.
constexpr std::uintptr_t kUnseeded = static_cast<std::uintptr_t>(0x2B992DDFA232ull);
// STATUS_STACK_BUFFER_OVERRUN: the status with which /GS ends a process.
constexpr UINT kStackBufferOverrun = 0xC0000409u;

}  // namespace

extern "C" {
// The names that GCC's stack protection reads and calls.
std::uintptr_t __stack_chk_guard = kUnseeded;

// Ends the process at once: returning would run the overrun frame's epilogue.
[[noreturn]] void __stack_chk_fail() {
  TerminateProcess(GetCurrentProcess(), kStackBufferOverrun);
  __builtin_trap();
}
}

namespace vantrel {

// The time to 100 ns, the performance counter, the process and thread and
// where this frame stands (the stack's place differs from load to load): no
// new DLL, nothing another process can foresee.
void SeedStackGuard() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  std::uintptr_t seed = reinterpret_cast<std::uintptr_t>(&time);
  seed ^= time.dwLowDateTime ^ (static_cast<std::uintptr_t>(time.dwHighDateTime) << 13);
  seed ^= static_cast<std::uintptr_t>(counter.QuadPart) ^ (static_cast<std::uintptr_t>(counter.QuadPart >> 32) << 7);
  seed ^= GetCurrentProcessId() ^ (static_cast<std::uintptr_t>(GetCurrentThreadId()) << 16) ^ GetTickCount();
  __stack_chk_guard = seed == kUnseeded || seed == 0 ? ~kUnseeded : seed;
}

}  // namespace vantrel
