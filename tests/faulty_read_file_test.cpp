// The plug-in's own ReadFile misbehaves: its entry in the DLL's import table
// is pointed at a stand-in that makes the k-th read fail, come up short or
// find nothing, as a share or a disc with retries can. Every answer is the
// one the file gets when every read behaves, or -3 with empty text. The
// stand-in also refuses every read at an offset, as Windows 9x does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import_hook.h"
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
  bool refuseOffsets = false;
  DWORD refused = 0;
} g_readFile;

BOOL WINAPI StandInReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED at) {
  if (g_readFile.refuseOffsets && at != nullptr) {
    ++g_readFile.refused;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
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

class FaultyReadFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin_.Module(), nullptr);
    describe_ = plugin_.Export<test::DescribeProc>("ImportDesc_SameFileEx");
    void** slot = test::ImportSlot(plugin_.Module(), "KERNEL32.dll", "ReadFile");
    ASSERT_NE(slot, nullptr) << "the plug-in imports no ReadFile";
    hook_ = std::make_unique<test::ImportHook>(slot, reinterpret_cast<void*>(&StandInReadFile));
    g_readFile = {Fault::None, 0, 0, reinterpret_cast<decltype(&ReadFile)>(hook_->Original())};
    paths_ = test::RealPackages();
    ASSERT_GT(paths_.size(), 40u) << "no real packages: VANTREL_RPM_DIR names their folder";
    // A header over the main window with values behind it, read through the side window.
    paths_.push_back(folder_.Write("large.rpm", test::PackageEndingAt(700 * 1024, 4000, 50000)));
    // A string that runs to the end of the file, and a file shorter than a lead.
    Bytes cut = Package(HeaderBuilder().String(kTagName, "name"));
    cut.pop_back();
    paths_.push_back(folder_.Write("cut.rpm", cut));
    paths_.push_back(folder_.Write("short.rpm", Bytes(40, 0xED)));
  }
  void TearDown() override { hook_.reset(); }
  test::Answer Describe(const std::string& path, Fault fault = Fault::None, DWORD atRead = 0) {
    g_readFile = {fault, atRead, 0, g_readFile.real, g_readFile.refuseOffsets, g_readFile.refused};
    return test::Describe(describe_, path);
  }

  test::LoadedPlugin plugin_;
  test::DescribeProc describe_ = nullptr;
  std::unique_ptr<test::ImportHook> hook_;
  TempFolder folder_;
  std::vector<std::string> paths_;
};

TEST_F(FaultyReadFile, EveryAnswerIsTheFaultFreeOneOrMinusThree) {
  const test::Holdings before = test::Measure();
  int faults = 0;
  for (const std::string& path : paths_) {
    const test::Answer whole = Describe(path);
    const DWORD reads = g_readFile.reads;
    for (DWORD k = 1; k <= reads; ++k) {
      for (const Fault fault : {Fault::Fail, Fault::OneByte, Fault::Half, Fault::Nothing}) {
        const test::Answer got = Describe(path, fault, k);
        const test::Answer want = fault == Fault::Fail ? test::Answer{kRequestFailed, ""} : whole;
        ASSERT_EQ(got, want) << path << ": read " << k << " of " << reads << ", fault " << static_cast<int>(fault);
        ++faults;
      }
    }
  }
  EXPECT_GT(faults, 4 * static_cast<int>(paths_.size()));  // some packages take more than one read
  EXPECT_EQ(test::Measure().handles, before.handles) << "handles left open";
}

// Where the system refuses a read at an offset, the file pointer is moved and
// read from: every answer is the one a system that reads at offsets gives.
TEST_F(FaultyReadFile, ASystemThatRefusesReadsAtAnOffsetGetsTheSameAnswers) {
  // A name and a summary over the same 9 MiB, from just below 2 GiB: once
  // the name fills the text, the summary passes the blocks (4 MiB so far out)
  // that the name passed, and reads again behind them, at a position with a
  // high part.
  constexpr std::uint32_t kFar = 0x80000000u - 64;
  HeaderBuilder main;
  main.Entry(kTagName, 6, 0, 1).Entry(kTagSummary, 6, 0, 1);
  const auto storeBase = static_cast<std::uint32_t>(Package(main).size());
  HeaderBuilder distant;  // "far" is a word of Windows' headers
  distant.Entry(kTagName, 6, kFar - storeBase, 1).Entry(kTagSummary, 6, kFar - storeBase, 1);
  const Bytes name = Concat({Bytes(9 << 20, 'n'), Bytes(1, 0)});
  paths_.push_back(folder_.WriteSparse("far.rpm", kFar + name.size() + 4096, {{0, Package(distant)}, {kFar, name}}));
  std::vector<test::Answer> answers;
  for (const std::string& path : paths_) answers.push_back(Describe(path));
  EXPECT_EQ(answers.back(), (test::Answer{0, "Name: " + std::string(kMaxHostText - 6, 'n')}));
  g_readFile.refuseOffsets = true;
  for (std::size_t i = 0; i < paths_.size(); ++i) EXPECT_EQ(Describe(paths_[i]), answers[i]) << paths_[i];
  EXPECT_GT(g_readFile.refused, 0u) << "no read at an offset was made";
}

}  // namespace
}  // namespace vantrel
