#include "loaded_plugin.h"

#include <malloc.h>
#include <psapi.h>

namespace vantrel::test {

std::vector<RegistrationCall> RecordingHost::calls;
std::int32_t RecordingHost::answer = 1;

std::int32_t VANTREL_STDCALL RecordingHost::Register(std::int32_t first, std::int32_t second, const char* name,
                                                     const char* mask, PluginCommandProc command) {
  calls.push_back({first, second, name, mask, command});
  return answer;
}

Answer Describe(DescribeProc describe, const std::string& path) {
  // Filled with 'x' and no zero, so the text read back ends only at a zero the plug-in writes.
  std::vector<char> buffer(32767, 'x');
  DescRequest request{path.c_str(), buffer.data(), 0, 0};
  const std::int32_t result = describe(0, &request);
  return {result, buffer.data()};
}

#if defined(__i386__)
RawCall CallOnStack(const void* routine, std::vector<std::uint32_t> args, std::uint32_t misalignment) {
  std::uint32_t count = static_cast<std::uint32_t>(args.size());
  const std::uint32_t* data = args.data();
  // Padding below a 16-byte boundary such that the arguments end at `misalignment`.
  std::uint32_t pad = (64 - misalignment - 4 * count) % 16;
  std::uintptr_t saved = 0;
  std::uint32_t result = 0;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%edi, %%esp\n\t"
      "movl %%esp, %%edi\n\t"
      "1: pushl -4(%%edx,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jnz 1b\n\t"
      "call *%%eax\n\t"
      "subl %%esp, %%edi\n\t"
      "movl %%esi, %%esp"
      : "=&S"(saved), "+D"(pad), "+c"(count), "+d"(data), "=a"(result)
      : "a"(routine)
      : "memory", "cc");
  // After the call edi holds the stack pointer before the pushes minus the one after: 0 when the
  // routine popped its arguments, 4 per argument otherwise.
  return {result, static_cast<std::ptrdiff_t>(static_cast<std::int32_t>(pad))};
}
#endif

namespace {

std::size_t HeapBytesInUse() {
  _HEAPINFO block{};
  std::size_t used = 0;
  while (_heapwalk(&block) == _HEAPOK)
    if (block._useflag == _USEDENTRY) used += block._size;
  return used;
}

}  // namespace

Holdings Measure() {
  Holdings h{};
  h.nextTlsIndex = TlsAlloc();  // the lowest free index
  TlsFree(h.nextTlsIndex);
  GetProcessHandleCount(GetCurrentProcess(), &h.handles);
  h.heapBytes = HeapBytesInUse();
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  h.privateBytes = counters.PagefileUsage;
  return h;
}

PluginCommandProc LoadedPlugin::Command() const {
  RecordingHost::calls.clear();
  // Clearing the record first makes the callback returned come from this registration alone,
  // nullptr if it registered nothing.
  Export<decltype(&RegisterDescPlugins)>("RegisterDescPlugins")(RecordingHost::Register);
  return RecordingHost::calls.empty() ? nullptr : RecordingHost::calls.back().command;
}

}  // namespace vantrel::test
