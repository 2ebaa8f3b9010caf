// The plug-in's boundary as the host sees it in memory: the export directory,
// the calling convention, identity, registration and the resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "import_hook.h"
#include "loaded_plugin.h"

namespace vantrel {
namespace {

using test::LoadedPlugin;
using test::RecordingHost;

// The directory must match this map exactly, so an extra, missing or renumbered export fails.
const std::map<std::string, WORD> kExports = {
    {"ImportDesc_SameFileEx", 1}, {"RegisterDescPlugins", 2}, {"ModuleInfoEx", 3}};

class PluginBoundaryTest : public testing::Test {
 protected:
  // A module that did not load stops the test before any RVA is followed.
  void SetUp() override { ASSERT_NE(plugin_.Module(), nullptr); }

  template <typename T>
  const T* At(DWORD rva) const {
    // Adds an RVA to the module's base. The RVA must lie inside the mapped image, which holds for
    // RVAs taken from the image's own headers.
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(plugin_.Module()) + rva);
  }
  const IMAGE_EXPORT_DIRECTORY& ExportDirectory() const {
    // Follows the DOS header's e_lfanew to the NT headers, then the export data directory's RVA to
    // the directory itself.
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    const auto* nt = At<IMAGE_NT_HEADERS>(static_cast<DWORD>(dos->e_lfanew));
    return *At<IMAGE_EXPORT_DIRECTORY>(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
  }

  LoadedPlugin plugin_;
};

TEST_F(PluginBoundaryTest, ExportDirectoryHoldsThreeUndecoratedNamesUnderOrdinalsOneToThree) {
  const IMAGE_EXPORT_DIRECTORY& directory = ExportDirectory();
  EXPECT_EQ(directory.Base, 1u);
  ASSERT_EQ(directory.NumberOfFunctions, 3u);
  ASSERT_EQ(directory.NumberOfNames, 3u);
  const DWORD* names = At<DWORD>(directory.AddressOfNames);
  const WORD* ordinals = At<WORD>(directory.AddressOfNameOrdinals);
  const DWORD* functions = At<DWORD>(directory.AddressOfFunctions);
  std::map<std::string, WORD> found;
  for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
    const std::string name = At<char>(names[i]);
    // AddressOfNameOrdinals holds indices into the function table; adding Base turns them into the
    // ordinals GetProcAddress takes. With Base 1, index 0 becomes ordinal 1.
    const WORD ordinal = static_cast<WORD>(directory.Base + ordinals[i]);
    found[name] = ordinal;
    const FARPROC byName = GetProcAddress(plugin_.Module(), name.c_str());
    EXPECT_EQ(byName, GetProcAddress(plugin_.Module(), MAKEINTRESOURCEA(ordinal))) << name;
    // The name's function-table entry, at the same index, must be the address GetProcAddress gave.
    EXPECT_EQ(reinterpret_cast<const void*>(byName), At<void>(functions[ordinals[i]])) << name;
  }
  EXPECT_EQ(found, kExports);
}

#if defined(__i386__)
// Returns how far the stack pointer moved across a call that pushes `args` as 32-bit slots; 0
// means the routine removed its own arguments, as stdcall does.
std::ptrdiff_t StackPointerChange(const void* routine, std::vector<std::uint32_t> args) {
  return test::CallOnStack(routine, std::move(args)).stackChange;
}

TEST_F(PluginBoundaryTest, EveryExportAndTheCommandCallbackRemoveTheirOwnArguments) {
  char name[64], author[64], version[64];
  ModuleInfoRec record{name, author, version};
  // A null path with a 64-byte output buffer.
  DescRequest request{nullptr, name, 0, 0};
  const auto address = [this](const char* exported) { return plugin_.Export<const void*>(exported); };
  using test::Slot;
  EXPECT_EQ(StackPointerChange(address("ImportDesc_SameFileEx"), {1, Slot(&request)}), 0);
  EXPECT_EQ(StackPointerChange(address("ModuleInfoEx"), {Slot(&record)}), 0);
  EXPECT_EQ(
      StackPointerChange(address("RegisterDescPlugins"), {Slot(reinterpret_cast<void*>(&RecordingHost::Register))}), 0);
  // Command 1 opens nothing, so the call returns at once.
  EXPECT_EQ(StackPointerChange(reinterpret_cast<const void*>(plugin_.Command()), {0, 0, 1}), 0);
}
#else
TEST_F(PluginBoundaryTest, EveryExportAndTheCommandCallbackRemoveTheirOwnArguments) {
  // Skipped on x64, where there is no stdcall to check.
  GTEST_SKIP() << "x64 has one calling convention; the 32-bit build proves stdcall";
}
#endif

TEST_F(PluginBoundaryTest, ModuleInfoWritesTheTextsAndTheirZerosOnly) {
  const auto moduleInfo = plugin_.Export<decltype(&ModuleInfoEx)>("ModuleInfoEx");
  const auto describe = plugin_.Export<decltype(&ImportDesc_SameFileEx)>("ImportDesc_SameFileEx");
  const auto registerPlugins = plugin_.Export<decltype(&RegisterDescPlugins)>("RegisterDescPlugins");
  // Each count includes the terminating zero: "1.0" is 3 characters, so 4 bytes are written.
  const struct {
    const char* text;
    std::size_t written;
  } expected[] = {{"Linux RPM Description", 22}, {"Brellwick", 10}, {"1.0", 4}};
  // Identity does not depend on what else the host has called, or in which order.
  for (int round = 0; round < 3; ++round) {
    std::vector<char> buffers[3];
    // The 0x7F fill marks untouched bytes, so any write past the text and its zero shows up.
    for (auto& b : buffers) b.assign(64, '\x7F');
    ModuleInfoRec record{buffers[0].data(), buffers[1].data(), buffers[2].data()};
    moduleInfo(&record);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::string(buffers[i].data(), expected[i].written),
                std::string(expected[i].text, expected[i].written));
      for (std::size_t k = expected[i].written; k < buffers[i].size(); ++k) ASSERT_EQ(buffers[i][k], '\x7F') << i;
    }
    // The describe and registration calls between rounds exist only to change the host's history;
    // their results are not checked. Round 1 also registers, so rounds 1 and 2 read the identity
    // after a registration.
    std::vector<char> out(32767);
    DescRequest request{"C:\\no-such-folder\\p.rpm", out.data(), 0, 0};
    if (round == 1) registerPlugins(RecordingHost::Register);
    describe(0, &request);
  }
}

TEST_F(PluginBoundaryTest, RegistrationPassesTheExactArgumentsAndReturnsTheRoutinesResult) {
  const auto registerPlugins = plugin_.Export<decltype(&RegisterDescPlugins)>("RegisterDescPlugins");
  // The int32 extremes and -1 show that the routine's result passes through unchanged.
  for (const std::int32_t answer : {0, 1, -1, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u)}) {
    RecordingHost::answer = answer;
    RecordingHost::calls.clear();
    EXPECT_EQ(registerPlugins(RecordingHost::Register), answer);
    EXPECT_EQ(registerPlugins(RecordingHost::Register), answer);
    ASSERT_EQ(RecordingHost::calls.size(), 2u) << "one registration call per call";
    for (const auto& call : RecordingHost::calls) {
      EXPECT_EQ(call.first, 0);
      EXPECT_EQ(call.second, 1);
      EXPECT_STREQ(call.name, "Linux RPM File Description");
      EXPECT_STREQ(call.mask, "*.RPM");
      HMODULE owner = nullptr;
      // FROM_ADDRESS finds the module holding the callback's address; UNCHANGED_REFCOUNT leaves
      // that module's load count alone.
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<const char*>(call.command), &owner);
      EXPECT_EQ(owner, plugin_.Module()) << "the command callback lives in the plug-in";
    }
    // These compare pointers, so both calls must pass the same name string and the same callback.
    EXPECT_EQ(RecordingHost::calls[0].name, RecordingHost::calls[1].name);
    EXPECT_EQ(RecordingHost::calls[0].command, RecordingHost::calls[1].command);
  }
  // Puts the shared answer back to 1 for the tests that follow.
  RecordingHost::answer = 1;
}

// The About boxes the plug-in opens, counted through its import of
// MessageBoxIndirectA, which a stand-in answers as if OK were pressed.
int g_boxesShown = 0;
// Counts each box and answers IDOK, as if OK were pressed.
int WINAPI CountedMessageBox(const MSGBOXPARAMSA*) {
  ++g_boxesShown;
  return IDOK;
}

TEST_F(PluginBoundaryTest, OnlyCommandZeroOpensTheAboutBox) {
  const PluginCommandProc command = plugin_.Command();
  ASSERT_NE(command, nullptr);
  // The import slot through which the plug-in calls MessageBoxIndirectA. While `hook` is in scope,
  // the slot points at CountedMessageBox.
  void** slot = test::ImportSlot(plugin_.Module(), "USER32.dll", "MessageBoxIndirectA");
  ASSERT_NE(slot, nullptr) << "the plug-in imports no MessageBoxIndirectA";
  const test::ImportHook hook(slot, reinterpret_cast<void*>(&CountedMessageBox));
  // Each of these codes has nonzero low 16 bits: 0x10001 leaves 1 and 0xFFFF8000 leaves 0x8000.
  for (const std::uint32_t code : {1u, 0xFFFFu, 0x10001u, 0xFFFF8000u}) {
    g_boxesShown = 0;
    command(0, nullptr, code);
    EXPECT_EQ(g_boxesShown, 0) << std::hex << code;
  }
  // Only the low 16 bits count, and the first argument is never read.
  for (const std::uint32_t code : {0u, 0x10000u, 0xFFFF0000u}) {
    g_boxesShown = 0;
    // Each of these codes has zero low 16 bits, and the first argument is a nonzero value.
    command(0xDEADBEEF, nullptr, code);
    EXPECT_EQ(g_boxesShown, 1) << std::hex << code;
  }
}

// Looks up the string under the 340A04E4 block, which is language 0x340A with code page 0x04E4,
// that is 1252, matching the translation checked below. It returns "<missing>" for an absent key,
// so an empty Comments value can be told apart from a missing one.
std::string VersionString(const std::vector<char>& block, const std::string& key) {
  void* value = nullptr;
  UINT length = 0;
  const std::string path = "\\StringFileInfo\\340A04E4\\" + key;
  if (!VerQueryValueA(block.data(), path.c_str(), &value, &length)) return "<missing>";
  return std::string(static_cast<const char*>(value));
}

TEST_F(PluginBoundaryTest, VersionRecordReadsBackThroughTheVersionApi) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(plugin_.Module(), path, MAX_PATH), 0u);
  DWORD handle = 0;
  // A size of 0 means the module has no version resource.
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\\" gives the fixed-size VS_FIXEDFILEINFO block.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // Four bytes hold exactly one language and code-page pair of two WORDs.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x340A);
  EXPECT_EQ(translation[1], 1252);

  EXPECT_EQ(VersionString(block, "FileDescription"), "Linux RPM File Description Module for Catalune");
  EXPECT_EQ(VersionString(block, "FileVersion"), "1.0.0.0");
  EXPECT_EQ(VersionString(block, "InternalName"), "Vantrel.dll");
  EXPECT_EQ(VersionString(block, "OriginalFilename"), "Vantrel.dll");
  EXPECT_EQ(VersionString(block, "ProductName"), "Linux RPM File Description Module");
  EXPECT_EQ(VersionString(block, "ProductVersion"), "1.0.0.0");
  EXPECT_EQ(VersionString(block, "Comments"), "");
  // Each of these three fields must contain the maker's name somewhere in its text.
  for (const char* maker : {"CompanyName", "LegalCopyright", "LegalTrademarks"})
    EXPECT_NE(VersionString(block, maker).find("Brellwick"), std::string::npos) << maker;
}

#pragma pack(push, 2)
// Packed to 2 bytes, so each entry is 14 bytes (4 + 2 + 2 + 4 + 2), as group icon entries lie in a
// resource, with a resource id in the last field.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Looks only at the neutral-language resource and returns an empty string when none is found. The
// bytes are copied out of the resource.
std::string Resource(HMODULE module, const char* type, const char* name) {
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  HRSRC found = FindResourceExA(module, type, name, neutral);
  if (found == nullptr) return {};
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(data, SizeofResource(module, found));
}

TEST_F(PluginBoundaryTest, IconGroupHoldsTwo32PixelImagesSharingOneMask) {
  const std::string group = Resource(plugin_.Module(), MAKEINTRESOURCEA(14), "RPICON");  // RT_GROUP_ICON
  // A 6-byte group header followed by exactly two entries.
  ASSERT_EQ(group.size(), 6 + 2 * sizeof(GroupIconEntry));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(group.data() + 6);
  const struct {
    WORD bits;
    DWORD bytes;
  } expected[] = {{8, 2216}, {24, 3240}};
  std::string masks[2];
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].width, 32);
    EXPECT_EQ(entries[i].height, 32);
    EXPECT_EQ(entries[i].bitCount, expected[i].bits);
    EXPECT_EQ(entries[i].bytes, expected[i].bytes);
    // Type 3 is RT_ICON; each entry's id names its image.
    const std::string image = Resource(plugin_.Module(), MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(entries[i].id));
    ASSERT_EQ(image.size(), expected[i].bytes);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(header->biWidth, 32);
    EXPECT_EQ(header->biHeight, 64);  // the picture and its mask
    EXPECT_EQ(header->biBitCount, expected[i].bits);
    // A 32-pixel-wide, 1-bit mask takes 4 bytes per row, so its 32 rows are the last 32 × 4 = 128
    // bytes.
    masks[i] = image.substr(image.size() - 128);
  }
  EXPECT_EQ(masks[0], masks[1]);
  // An all-0xFF mask would hide every pixel.
  EXPECT_NE(masks[0], std::string(128, '\xFF')) << "the mask leaves something visible";
}

}  // namespace
}  // namespace vantrel
