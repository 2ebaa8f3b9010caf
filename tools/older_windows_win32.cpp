// The tool runs wherever the plug-in does, from Windows 2000 on. The MinGW-w64
// thread library, which libstdc++ and libgcc bring in, imports three
// functions of KERNEL32 that Windows 2000 lacks, and a program that imports a
// function the system lacks does not start. Its timed waits measure the time
// waited with GetTickCount64 (Vista); at start-up it installs a vectored
// exception handler (XP) that lets a thread be named for a debugger by an
// exception when no debugger is there to take it, and removes the handler as
// the process ends. The tool defines those three import slots itself, so that
// the linker takes them in place of KERNEL32's: each calls the system's
// function where KERNEL32 has it, and does without it where it does not.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "tools/older_windows.h"

namespace {

// KERNEL32's own function of that name, or null where it has none.
template <typename Function>
Function SystemFunction(const char* name) {
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  return kernel32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)))
                             : nullptr;
}

std::atomic<std::uint64_t> lastTicks{0};

// Milliseconds since the system started; GetTickCount's count, which wraps
// every 49.7 days, widened to 64 bits where the system has no wider count
// (a wrap is seen as long as the function is called once in that time).
ULONGLONG WINAPI TickCount64() {
  if (const auto system = SystemFunction<ULONGLONG(WINAPI*)()>("GetTickCount64")) return system();
  return vantrel::tools::WidenTicks(lastTicks, [] { return std::uint32_t{GetTickCount()}; });
}

// Where there are no vectored handlers, none is installed, as when the
// system refuses one: the thread library then raises its naming exception
// only where a debugger is present, which takes it, and names no thread
// otherwise; the tool names none.
PVOID WINAPI AddVectoredHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  using Add = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
  if (const auto system = SystemFunction<Add>("AddVectoredExceptionHandler")) return system(first, handler);
  return nullptr;
}

ULONG WINAPI RemoveVectoredHandler(PVOID handle) {
  using Remove = ULONG(WINAPI*)(PVOID);
  if (const auto system = SystemFunction<Remove>("RemoveVectoredExceptionHandler")) return system(handle);
  return 0;
}

}  // namespace

// The import slots, under the names that KERNEL32's import library gives them.
#ifdef _WIN64
#define IMPORT_SLOT(name, argumentBytes) "__imp_" #name
#else
#define IMPORT_SLOT(name, argumentBytes) "__imp__" #name "@" #argumentBytes
#endif
extern decltype(&TickCount64) const tickCount64Slot __asm__(IMPORT_SLOT(GetTickCount64, 0)) = &TickCount64;
extern decltype(&AddVectoredHandler)
    const addVectoredHandlerSlot __asm__(IMPORT_SLOT(AddVectoredExceptionHandler, 8)) = &AddVectoredHandler;
extern decltype(&RemoveVectoredHandler)
    const removeVectoredHandlerSlot __asm__(IMPORT_SLOT(RemoveVectoredExceptionHandler, 4)) = &RemoveVectoredHandler;
