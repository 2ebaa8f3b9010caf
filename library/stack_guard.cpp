#include "library/stack_guard.h"

#include <windows.h>

#include <cstdint>

namespace {

// What the guard holds until it is seeded: a value of no meaning, as /GS's.
constexpr std::uintptr_t kUnseeded = static_cast<std::uintptr_t>(0x2B992DDFA232ull);
// STATUS_STACK_BUFFER_OVERRUN: the status with which /GS ends a process.
constexpr DWORD kStackBufferOverrun = 0xC0000409u;
// What Windows 8 and later call __fastfail (interrupt 0x29) with for an overrun frame.
constexpr unsigned kFastFailStackCookie = 2;  // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
constexpr DWORD kFastFailAvailable = 23;      // PF_FASTFAIL_AVAILABLE

// The overrun as an exception at the place that found it: what the
// unhandled-exception filter, and Windows Error Reporting behind it, report.
void DescribeOverrun(EXCEPTION_RECORD& record, CONTEXT& context, void* at, void* frame) {
  record.ExceptionCode = kStackBufferOverrun;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = at;
  context.ContextFlags = CONTEXT_CONTROL;
#if defined(__i386__)
  context.Eip = reinterpret_cast<DWORD>(at);
  context.Ebp = reinterpret_cast<DWORD>(frame);
  context.Esp = reinterpret_cast<DWORD>(frame);
#else
  context.Rip = reinterpret_cast<DWORD64>(at);
  context.Rbp = reinterpret_cast<DWORD64>(frame);
  context.Rsp = reinterpret_cast<DWORD64>(frame);
#endif
}

}  // namespace

extern "C" {
// The names that GCC's stack protection reads and calls.
std::uintptr_t __stack_chk_guard = kUnseeded;

// Ends the process at once, as /GS does: returning would run the overrun
// frame's epilogue, and no handler of the host's may see it first. Where
// Windows has __fastfail (8 and later) it takes the process to Windows Error
// Reporting; elsewhere the overrun goes straight to the unhandled-exception
// filter, the system's own, which reports it and can take a dump.
[[noreturn]] void __stack_chk_fail() {
  if (IsProcessorFeaturePresent(kFastFailAvailable)) asm volatile("int $0x29" : : "c"(kFastFailStackCookie) : "memory");
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  DescribeOverrun(record, context, __builtin_return_address(0), __builtin_frame_address(0));
  EXCEPTION_POINTERS pointers{&record, &context};
  SetUnhandledExceptionFilter(nullptr);
  UnhandledExceptionFilter(&pointers);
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
