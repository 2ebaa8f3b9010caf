// Points a module's import of a Windows function at a stand-in of the
// test's own: how the tests make the plug-in's own calls misbehave, or count
// them, without changing the plug-in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace vantrel::test {

// The slot of the module's import table through which it calls `function` of `dll`.
inline void** ImportSlot(HMODULE module, const char* dll, const char* function) {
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

}  // namespace vantrel::test
