// Calls Vantrel.dll's export the way the host does, from the DLL in this program's folder.
#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace
}  // namespace vantrel
