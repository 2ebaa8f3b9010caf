// Calls Vantrel.dll's export the way the host does, from the DLL in this program's folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loaded_plugin.h"
#include "test_support.h"

namespace vantrel {
namespace {

using test::DescribeProc;

class DllEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin_.Module(), nullptr);
    describe_ = plugin_.Export<DescribeProc>("ImportDesc_SameFileEx");
    ASSERT_NE(describe_, nullptr);
  }

  std::int32_t Call(std::uint32_t mode, const char* path) {
    buffer_.assign(32767, 'x');
    DescRequest request{path, buffer_.data(), 0xDEADBEEF, 0xDEADBEEF};
    return describe_(mode, &request);
  }
  std::string Text() const { return std::string(buffer_.data()); }

  test::LoadedPlugin plugin_;
  DescribeProc describe_ = nullptr;
  std::vector<char> buffer_;
  TempFolder folder_;
};

TEST_F(DllEntryTest, RefusedRequestsLeaveEmptyText) {
  HeaderBuilder main;
  main.String(kTagName, "n");
  const std::string path = folder_.Write("p.rpm", Package(main));
  EXPECT_EQ(Call(1, path.c_str()), kModeRefused);
  EXPECT_EQ(buffer_[0], '\0');
  EXPECT_EQ(Call(1, nullptr), kModeRefused);
  EXPECT_EQ(Call(0, nullptr), kNoFileName);
  EXPECT_EQ(buffer_[0], '\0');
  EXPECT_EQ(Call(0x10000, path.c_str()), kRequestDone);  // only the low 16 bits are the kind
  EXPECT_EQ(Text(), "Name: n\r\n");
  EXPECT_EQ(buffer_[10], 'x');  // nothing is written behind the zero byte
}

TEST_F(DllEntryTest, FailuresAnswerMinusThreeWithEmptyText) {
  const std::string cut = folder_.Write("cut.rpm", Concat({Lead(), Bytes(4, 0x8E)}));
  for (const std::string& path : {cut, folder_.Path("missing.rpm"), std::string(), std::string(300, 'a')}) {
    EXPECT_EQ(Call(0, path.c_str()), kRequestFailed) << path;
    EXPECT_EQ(buffer_[0], '\0');
  }
  const std::string text = folder_.Write("notes.txt", Bytes(200, 'a'));
  EXPECT_EQ(Call(0, text.c_str()), kRequestDone);
  EXPECT_EQ(buffer_[0], '\0');
}

TEST_F(DllEntryTest, HostReceivesTheFirst32766Bytes) {
  HeaderBuilder main;
  main.String(kTagDescription, std::string(40000, 'd'));
  const std::string path = folder_.Write("long.rpm", Package(main));
  EXPECT_EQ(Call(0, path.c_str()), kRequestDone);
  EXPECT_EQ(Text().size(), 32766u);
  EXPECT_EQ(Text().substr(0, 15), "Description: \r\n");
}

// The host keeps a path in a field of 260 bytes: a package whose path takes
// 259 bytes is described, one whose path takes 260 is refused (-3), as no
// path that the host gives.
TEST_F(DllEntryTest, APathOf260BytesOrMoreIsNoneTheHostGives) {
  HeaderBuilder main;
  main.String(kTagName, "n");
  const Bytes package = Package(main);
  for (const std::size_t length : {std::size_t{259}, std::size_t{260}}) {
    // Folders of 80 letters, then a name that makes the length up.
    std::string path = folder_.Path("long");
    while (length - path.size() > 1 + 80 + 8) path.append("\\").append(80, 'f');
    path.append("\\");
    path.append(length - path.size() - 4, 'p').append(".rpm");
    ASSERT_EQ(path.size(), length);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    EXPECT_EQ(Call(0, path.c_str()), length < 260 ? kRequestDone : kRequestFailed) << length;
    EXPECT_EQ(Text(), length < 260 ? "Name: n\r\n" : "") << length;
  }
}

// The loader's record of a module (LDR_DATA_TABLE_ENTRY), as far as its
// flags: the same layout on every Windows since NT and under Wine.
struct LoaderEntry {
  LIST_ENTRY inLoadOrder, inMemoryOrder, inInitializationOrder;
  void* base;
  void* entryPoint;
  ULONG sizeOfImage;
  UNICODE_STRING fullName, baseName;
  ULONG flags;
};
constexpr ULONG kNoThreadCalls = 0x00040000;  // LDRP_DONT_CALL_FOR_THREADS

// The loader's list of the process's modules. GCC 12 takes the read of the
// thread's block through fs or gs for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
const LIST_ENTRY* LoadedModules() { return &NtCurrentTeb()->ProcessEnvironmentBlock->Ldr->InMemoryOrderModuleList; }
#pragma GCC diagnostic pop

// Threads that the host starts and ends while the plug-in is loaded do not
// enter it: the loader was told so at load (DisableThreadLibraryCalls).
TEST_F(DllEntryTest, TheHostsThreadsDoNotEnterThePlugin) {
  const LIST_ENTRY* modules = LoadedModules();
  const LoaderEntry* plugin = nullptr;
  for (const LIST_ENTRY* link = modules->Flink; link != modules; link = link->Flink) {
    const auto* entry = CONTAINING_RECORD(link, LoaderEntry, inMemoryOrder);
    if (entry->base == plugin_.Module()) plugin = entry;
  }
  ASSERT_NE(plugin, nullptr);
  EXPECT_NE(plugin->flags & kNoThreadCalls, 0u) << std::hex << plugin->flags;
}

// A request that fails leaves nothing of the text it had composed in the
// host's buffer, behind the zero byte either: the name and version were
// written before the build time turned out to be no number.
TEST_F(DllEntryTest, AFailedRequestLeavesNoneOfItsTextInTheBuffer) {
  HeaderBuilder main;
  main.String(kTagName, "secret-name").String(kTagVersion, "1.2").String(kTagBuildTime, "soon");
  EXPECT_EQ(Call(0, folder_.Write("p.rpm", Package(main)).c_str()), kRequestFailed);
  EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](char c) { return c == '\0' || c == 'x'; }))
      << std::string(buffer_.data() + 1, 40);
  EXPECT_EQ(buffer_[0], '\0');
}

}  // namespace
}  // namespace vantrel
