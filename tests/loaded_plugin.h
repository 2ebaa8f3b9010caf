// Vantrel.dll loaded from the test program's folder, as the host loads it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "library/host_interface.h"

namespace vantrel::test {

// A host registration routine (stdcall, five arguments) that records each call.
struct RegistrationCall {
  std::int32_t first;
  std::int32_t second;
  const char* name;
  const char* mask;
  PluginCommandProc command;
};
struct RecordingHost {
  static std::vector<RegistrationCall> calls;
  static std::int32_t answer;
  static std::int32_t VANTREL_STDCALL Register(std::int32_t first, std::int32_t second, const char* name,
                                               const char* mask, PluginCommandProc command);
};

using DescribeProc = decltype(&ImportDesc_SameFileEx);

// What the host gets of one description request: the result and the text in
// its buffer.
struct Answer {
  std::int32_t result;
  std::string text;
  bool operator==(const Answer&) const = default;
  friend void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.result << " \"" << answer.text << '"'; }
};
Answer Describe(DescribeProc describe, const std::string& path);

#if defined(__i386__)
// Calls the stdcall `routine` with `args` (pushed last to first) from a stack
// whose pointer stands at `misalignment` modulo 16 at the call instruction,
// as hosts built by other compilers may call. GCC's own calls stand at 0.
struct RawCall {
  std::uint32_t result;
  // How far the stack pointer moved over the call: 0 when the routine removes
  // its own arguments (stdcall), 4 bytes per argument when it leaves them.
  std::ptrdiff_t stackChange;
};
RawCall CallOnStack(const void* routine, std::vector<std::uint32_t> args, std::uint32_t misalignment = 0);

// The argument slot for a pointer.
inline std::uint32_t Slot(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
#endif

// What a process holds that a leaking plug-in would make grow. The plug-in
// allocates from the C runtime's heap, which it shares with this program.
struct Holdings {
  DWORD nextTlsIndex;
  DWORD handles;
  std::size_t heapBytes;
  SIZE_T privateBytes;  // reported only: under Wine a DLL that links the C++
                        // unwinder adds some 8 bytes a load, a plug-in or not
};
Holdings Measure();

class LoadedPlugin {
 public:
  LoadedPlugin() : module_(LoadLibraryA("Vantrel.dll")) {}
  ~LoadedPlugin() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  HMODULE Module() const { return module_; }

  template <typename Proc>
  Proc Export(const char* name) const {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  // The command callback, as the plug-in hands it to the host's registration routine.
  PluginCommandProc Command() const;

 private:
  HMODULE module_;
};

}  // namespace vantrel::test
