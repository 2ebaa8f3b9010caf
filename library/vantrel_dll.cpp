// Vantrel.dll: the exports that the host calls, and the module's state.
#include <windows.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

#include "datetext/date_text_settings.h"
#include "library/about_win.h"
#include "library/description.h"
#include "library/host_interface.h"
#include "library/identity.h"

namespace {

HINSTANCE g_module = nullptr;
vantrel::DateTextSettings g_dateTextSettings;
vantrel::PackageReader g_packageReader;

static_assert(sizeof(void*) != 4 || sizeof(vantrel::DescRequest) == 16,
              "the host's request record is four 32-bit fields");
static_assert(sizeof(void*) != 4 || sizeof(vantrel::ModuleInfoRec) == 12, "Name, Author, Version at 0, 4, 8");

// Describes the file into the host's buffer as lstrcpynA with a count of
// 32767 would copy the text, or reports the failure.
std::int32_t DescribeIntoBuffer(const char* path, char* outBuffer) {
  const vantrel::Description description = vantrel::DescribePackage(g_packageReader, g_dateTextSettings, path);
  if (description.status == vantrel::DescriptionStatus::Failed) return vantrel::kRequestFailed;
  const std::string_view text = vantrel::HostText(description.text);
  std::memcpy(outBuffer, text.data(), text.size());
  outBuffer[text.size()] = '\0';
  return vantrel::kRequestDone;
}

}  // namespace

// libstdc++'s default terminate handler writes the type of the exception that
// ended the program to stderr, and links a name demangler of some 50 KiB to do
// it. No exception leaves the library, and a host has no stderr to read: end
// as abort() does.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
// Frees what the C++ runtime keeps for the life of the program (the emergency
// pool for exceptions thrown when memory runs out).
void __freeres();
}  // namespace __gnu_cxx

// The C++ runtime keeps the exceptions being handled per thread, in a
// thread-local variable. MinGW emulates thread-local storage with a TLS index
// that it never frees, so every load of the library would cost the host one
// of its 1,088 indexes. A request throws and catches its failures on the
// calling thread, and requests come one at a time, so one record serves.
namespace {
struct ExceptionsBeingHandled {  // the runtime's __cxa_eh_globals
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
} g_exceptionsBeingHandled;
}  // namespace
extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals() noexcept {
  return reinterpret_cast<__cxxabiv1::__cxa_eh_globals*>(&g_exceptionsBeingHandled);
}
extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

extern "C" std::int32_t __stdcall ImportDesc_SameFileEx(std::uint32_t mode, vantrel::DescRequest* request) {
  if (request == nullptr) return vantrel::kNoFileName;
  request->OutBuffer[0] = '\0';
  if ((mode & 0xFFFFu) != 0) return vantrel::kModeRefused;
  if (request->FileName == nullptr) return vantrel::kNoFileName;
  try {
    return DescribeIntoBuffer(request->FileName, request->OutBuffer);
  } catch (...) {
    // Nothing may unwind into the host.
    return vantrel::kRequestFailed;
  }
}

extern "C" void __stdcall PluginCommand(std::uintptr_t, void* ownerWindow, std::uint32_t command) {
  if ((command & 0xFFFFu) != 0) return;
  vantrel::ShowAboutBox(VANTREL_ABOUT_TEXT, VANTREL_ABOUT_CAPTION, static_cast<HWND>(ownerWindow), g_module);
}

extern "C" std::int32_t __stdcall RegisterDescPlugins(vantrel::RegisterDescPluginProc proc) {
  return proc(0, 1, VANTREL_PLUGIN_NAME, VANTREL_FILE_MASK, PluginCommand);
}

extern "C" void __stdcall ModuleInfoEx(vantrel::ModuleInfoRec* record) {
  lstrcpyA(record->Name, VANTREL_MODULE_NAME);
  lstrcpyA(record->Author, VANTREL_AUTHOR);
  lstrcpyA(record->Version, VANTREL_VERSION_TEXT);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  // Unloaded while the host goes on (not at its exit): give back what the
  // C++ runtime would keep to the end, so that loads and unloads cost nothing.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    g_dateTextSettings = vantrel::LoadDateTextSettings();
  }
  return TRUE;
}
