// The plug-in's own ReadFile misbehaves: its entry in the DLL's import table
// is pointed at a stand-in that makes the k-th read fail, come up short or
// find nothing, as a share or a disc with retries can. Every answer is the
// one the file gets when every read behaves, or -3 with empty text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "loaded_plugin.h"
#include "package_shapes.h"
#include "test_support.h"

namespace vantrel {
namespace {

enum class Fault { None, Fail, OneByte, Half, Nothing };

struct ReadFileFault {
  Fault fault = Fault::None;
  DWORD atRead = 0;
  DWORD reads = 0;
  decltype(&ReadFile) real = nullptr;
} g_readFile;

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED at) {
  const Fault fault = ++g_readFile.reads == g_readFile.atRead ? g_readFile.fault : Fault::None;
  switch (fault) {
    case Fault::Fail:
      SetLastError(ERROR_UNEXP_NET_ERR);
      return FALSE;
    case Fault::Nothing:  // as a read of no bytes: the file pointer moves to where it was asked to read
      count = 0;
      break;
    case Fault::OneByte:
      count = count > 0 ? 1 : 0;
      break;
    case Fault::Half:
      count /= 2;
      break;
    case Fault::None:
      break;
  }
  return g_readFile.real(file, buffer, count, done, at);
}

// The slot of the module's import table through which it calls `function` of `dll`.
void** ImportSlot(HMODULE module, const char* dll, const char* function) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
       ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

// Points an import slot elsewhere for as long as it lives.
class ImportHook {
 public:
  ImportHook(void** slot, void* hook) : slot_(slot), original_(Swap(hook)) {}
  ~ImportHook() { Swap(original_); }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  void* Original() const { return original_; }

 private:
  void* Swap(void* to) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
    void* from = *slot_;
    *slot_ = to;
    VirtualProtect(slot_, sizeof(void*), protection, &protection);
    return from;
  }
  void** slot_;
  void* original_;
};

TEST(FaultyReadFile, EveryAnswerIsTheFaultFreeOneOrMinusThree) {
  test::LoadedPlugin plugin;
  ASSERT_NE(plugin.Module(), nullptr);
  const auto describe = plugin.Export<test::DescribeProc>("ImportDesc_SameFileEx");
  void** slot = ImportSlot(plugin.Module(), "KERNEL32.dll", "ReadFile");
  ASSERT_NE(slot, nullptr) << "the plug-in imports no ReadFile";
  const ImportHook hook(slot, reinterpret_cast<void*>(&FaultyReadFile));
  g_readFile.real = reinterpret_cast<decltype(&ReadFile)>(hook.Original());

  TempFolder folder;
  std::vector<std::string> paths = test::RealPackages();
  ASSERT_GT(paths.size(), 40u) << "no real packages: VANTREL_RPM_DIR names their folder";
  // A header over the main window with values behind it, read through the side window.
  paths.push_back(folder.Write("large.rpm", test::PackageEndingAt(700 * 1024, 4000, 50000)));
  // A string that runs to the end of the file, and a file shorter than a lead.
  Bytes cut = Package(HeaderBuilder().String(kTagName, "name"));
  cut.pop_back();
  paths.push_back(folder.Write("cut.rpm", cut));
  paths.push_back(folder.Write("short.rpm", Bytes(40, 0xED)));

  const test::Holdings before = test::Measure();
  int faults = 0;
  for (const std::string& path : paths) {
    g_readFile = {Fault::None, 0, 0, g_readFile.real};
    const test::Answer whole = test::Describe(describe, path);
    const DWORD reads = g_readFile.reads;
    for (DWORD k = 1; k <= reads; ++k) {
      for (const Fault fault : {Fault::Fail, Fault::OneByte, Fault::Half, Fault::Nothing}) {
        g_readFile = {fault, k, 0, g_readFile.real};
        const test::Answer got = test::Describe(describe, path);
        const test::Answer want = fault == Fault::Fail ? test::Answer{kRequestFailed, ""} : whole;
        ASSERT_EQ(got, want) << path << ": read " << k << " of " << reads << ", fault " << static_cast<int>(fault);
        ++faults;
      }
    }
  }
  EXPECT_GT(faults, 4 * static_cast<int>(paths.size()));  // some packages take more than one read
  EXPECT_EQ(test::Measure().handles, before.handles) << "handles left open";
}

}  // namespace
}  // namespace vantrel
