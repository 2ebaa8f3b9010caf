// Vantrel.dll: the exports that the host calls. A request keeps its state on
// the calling thread's stack, and the module keeps only what DllMain writes,
// so that requests from several host threads at once do not meet.
#include <windows.h>

#include <cstdint>

#include "datetext/date_text_settings.h"
#include "library/about_win.h"
#include "library/description.h"
#include "library/host_interface.h"
#include "library/identity.h"
#include "library/stack_guard.h"
#include "platform/file_access.h"

namespace {

HINSTANCE g_module = nullptr;
vantrel::DateTextSettings g_dateTextSettings;

static_assert(sizeof(void*) != 4 || sizeof(vantrel::DescRequest) == 16,
              "the host's request record is four 32-bit fields");
static_assert(sizeof(void*) != 4 || sizeof(vantrel::ModuleInfoRec) == 12, "Name, Author, Version at 0, 4, 8");

}  // namespace

extern "C" std::int32_t __stdcall ImportDesc_SameFileEx(std::uint32_t mode, vantrel::DescRequest* request) {
  if (request == nullptr) return vantrel::kNoFileName;
  request->OutBuffer[0] = '\0';
  if ((mode & 0xFFFFu) != 0) return vantrel::kModeRefused;
  if (request->FileName == nullptr) return vantrel::kNoFileName;
  if (!vantrel::FitsHostPathField(request->FileName)) return vantrel::kRequestFailed;
  vantrel::platform::ReadOnlyFile file;
  const vantrel::Description description =
      vantrel::DescribePackage(file, request->FileName, g_dateTextSettings,
                               vantrel::HostBuffer(request->OutBuffer, vantrel::HostBuffer::extent));
  return description.status == vantrel::DescriptionStatus::Failed ? vantrel::kRequestFailed : vantrel::kRequestDone;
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

namespace {

// The loading thread's locale settings for dates, captured in a frame of
// its own: they fill 5.5 KiB, which DllMain's frame must not hold.
__attribute__((noinline)) void CaptureLocale() { g_dateTextSettings = vantrel::LoadDateTextSettings(); }

}  // namespace

// The DLL's entry point, with no C runtime start-up before it: seeds the
// stack guard, then records the module, for the About box's icon, and the
// loading thread's locale settings for dates; nothing else. The host's
// threads that start and end later do not enter it at all. Unguarded itself,
// since the guard changes under it.
extern "C" __attribute__((no_stack_protector)) BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    vantrel::SeedStackGuard();
    g_module = module;
    DisableThreadLibraryCalls(module);
    CaptureLocale();
  }
  return TRUE;
}
