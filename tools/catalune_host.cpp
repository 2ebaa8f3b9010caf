// catalune-host.exe [--lcid HEX] [--fpu-control HEX] describe FILE... | info | about
// A stand-in for the host: loads Vantrel.dll from its own folder the way the
// host does, and calls its exports as the host calls them. --fpu-control runs
// them under that x87 control word (0x007F: single precision, as Direct3D 9
// sets it) and checks that each call leaves it so.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/host_interface.h"
#include "tools/x87_state.h"

namespace {

using DescribeProc = std::int32_t(__stdcall*)(std::uint32_t, vantrel::DescRequest*);

// Returns 2, the status that main also gives any command line it cannot parse.
int Usage() {
  std::fprintf(stderr, "usage: catalune-host.exe [--lcid HEX] [--fpu-control HEX] describe FILE... | info | about\n");
  return 2;
}

// Returns the folder of the running program with its trailing separator, so that a file name can
// be appended directly; the result is empty when the path holds no slash or backslash, or when
// GetModuleFileNameA returns a length of 0.
std::string OwnFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  const auto slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// Looks the export up both by name and by ordinal and requires the same address from both. If the
// name is missing, or the ordinal gives anything else (including null), it prints both addresses
// and ends the program with status 3 rather than calling through a mismatched entry.
template <typename Proc>
Proc Export(HMODULE module, const char* name, WORD ordinal) {
  FARPROC byName = GetProcAddress(module, name);
  FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (byName == nullptr || byName != byOrdinal) {
    std::fprintf(stderr, "catalune-host: export %s and ordinal %u differ (%p, %p)\n", name, ordinal,
                 reinterpret_cast<void*>(byName), reinterpret_cast<void*>(byOrdinal));
    std::exit(3);
  }
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(byName));
}

// The x87 control word that the exports are called under.
std::uint16_t g_controlWord = 0;

// Compares the current x87 control word with the one main recorded, which is the word after any
// --fpu-control. On a mismatch it prints both words to stderr.
bool ControlWordKept() {
  const std::uint16_t now = vantrel::x87::ControlWord();
  if (now == g_controlWord) return true;
  std::fprintf(stderr, "catalune-host: the x87 control word changed from 0x%04X to 0x%04X\n", g_controlWord, now);
  return false;
}

// Describes each file in turn through export ordinal 1, with the description going to stdout and
// the call's result to stderr. It stops with status 4 at the first call that leaves the x87
// control word changed.
int Describe(HMODULE module, int count, char** files) {
  const auto describe = Export<DescribeProc>(module, "ImportDesc_SameFileEx", 1);
  std::vector<char> buffer(32767);
  // Binary mode keeps the bytes written to stdout exactly as the library put them in the buffer.
  _setmode(_fileno(stdout), _O_BINARY);
  for (int i = 0; i < count; ++i) {
    // Each file gets a fresh buffer of 'x' bytes, so nothing from the previous description can be
    // read back as part of this one.
    std::memset(buffer.data(), 'x', buffer.size());
    vantrel::DescRequest request{files[i], buffer.data(), 0, 0};
    const std::int32_t result = describe(0, &request);
    // The text is taken up to the first zero byte; if the buffer holds no zero byte, the whole
    // buffer is taken.
    const std::size_t length = strnlen(buffer.data(), buffer.size());
    std::fwrite(buffer.data(), 1, length, stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: result %ld\n", files[i], static_cast<long>(result));
    if (!ControlWordKept()) return 4;
  }
  return 0;
}

// What the library passed to the host's registration routine.
struct Registration {
  // Register clears this struct before each call, so calls counts only the invocations made during
  // that one registration.
  int calls = 0;
  std::int32_t first = 0, second = 0;
  const char* name = nullptr;
  const char* mask = nullptr;
  vantrel::PluginCommandProc command = nullptr;
} g_registration;

// Records each call's arguments over the previous ones while counting calls, and accepts every
// registration by returning 1.
std::int32_t __stdcall RegisterDescPlugin(std::int32_t first, std::int32_t second, const char* name, const char* mask,
                                          vantrel::PluginCommandProc command) {
  g_registration = {g_registration.calls + 1, first, second, name, mask, command};
  return 1;
}

std::int32_t Register(HMODULE module) {
  const auto registerPlugins = Export<decltype(&RegisterDescPlugins)>(module, "RegisterDescPlugins", 2);
  g_registration = {};
  return registerPlugins(RegisterDescPlugin);
}

int Info(HMODULE module) {
  // The three 256-byte buffers start zeroed, so any field the library leaves untouched prints as
  // empty.
  const auto moduleInfo = Export<decltype(&ModuleInfoEx)>(module, "ModuleInfoEx", 3);
  char name[256] = {}, author[256] = {}, version[256] = {};
  vantrel::ModuleInfoRec record{name, author, version};
  moduleInfo(&record);
  std::printf("Name: %s\nAuthor: %s\nVersion: %s\n", name, author, version);

  const std::int32_t result = Register(module);
  // The callback is printed as an offset from the module's load address, so the output stays the
  // same wherever the DLL is loaded.
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  std::printf("RegisterDescPlugin(%ld, %ld, \"%s\", \"%s\", Vantrel.dll+0x%llx) returned %ld; %d call(s)\n",
              static_cast<long>(g_registration.first), static_cast<long>(g_registration.second), g_registration.name,
              g_registration.mask,
              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(g_registration.command) - base),
              static_cast<long>(result), g_registration.calls);
  return 0;
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Sends command 0 to the plug-in's callback from a real main window, as the
// host's About menu item does, and returns when the box is closed.
int About(HMODULE module) {
  Register(module);
  // Returns 3 when registration supplied no callback to send the command to.
  if (g_registration.command == nullptr) return 3;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = OwnerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "CataluneHost";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassA(&windowClass);
  HWND owner = CreateWindowA("CataluneHost", "Catalune", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 480, 320, nullptr,
                             nullptr, windowClass.hInstance, nullptr);
  if (owner == nullptr) {
    std::fprintf(stderr, "catalune-host: cannot create a window (error %lu)\n", GetLastError());
    return 3;
  }
  g_registration.command(0, owner, 0);
  std::printf("PluginCommand returned\n");
  DestroyWindow(owner);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  // The --lcid option must come before --fpu-control, and each option needs a value after it; its
  // value is read as hex, so "0409" gives 0x409.
  if (next + 1 < argc && std::strcmp(argv[next], "--lcid") == 0) {
    const LCID lcid = std::strtoul(argv[next + 1], nullptr, 16);
    if (!SetThreadLocale(lcid)) {
      std::fprintf(stderr, "catalune-host: cannot set locale %s\n", argv[next + 1]);
      return 2;
    }
    next += 2;
  }
  if (next + 1 < argc && std::strcmp(argv[next], "--fpu-control") == 0) {
    char* end = nullptr;
    const unsigned long word = std::strtoul(argv[next + 1], &end, 16);
    // Rejects an empty value, trailing characters, or anything above 0xFFFF; for example "7F" is
    // accepted and sets 0x007F, while "7Fz" only prints the usage.
    if (*argv[next + 1] == '\0' || *end != '\0' || word > 0xFFFF) return Usage();
    vantrel::x87::SetControlWord(static_cast<std::uint16_t>(word));
    next += 2;
  }
  g_controlWord = vantrel::x87::ControlWord();
  if (next >= argc) return Usage();
  const std::string command = argv[next++];
  const std::string dll = OwnFolder() + "Vantrel.dll";
  HMODULE module = LoadLibraryA(dll.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "catalune-host: cannot load %s (error %lu)\n", dll.c_str(), GetLastError());
    return 3;
  }
  int status = 2;
  // describe needs at least one file, while info and about take no further arguments; anything
  // else gets the usage and status 2.
  if (command == "describe" && next < argc)
    status = Describe(module, argc - next, argv + next);
  else if (command == "info" && next == argc)
    status = Info(module);
  else if (command == "about" && next == argc)
    status = About(module);
  else
    status = Usage();
  FreeLibrary(module);
  // After the DLL is unloaded, the control word is checked once more, but only when the command
  // succeeded, so an earlier failure status is never replaced by 4.
  return status == 0 && !ControlWordKept() ? 4 : status;
}
