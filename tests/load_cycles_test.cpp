// A host loads and unloads the plug-in at will: thousands of cycles of load,
// a good and a failing request, unload, leave no TLS index, handle or memory
// behind, and nothing of the plug-in runs once it is unloaded, whatever the
// host's threads do meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/host_interface.h"
#include "loaded_plugin.h"
#include "test_support.h"

namespace vantrel {
namespace {

using test::Holdings;
using test::Measure;

void ExpectNothingGained(const Holdings& settled, const Holdings& last, int cycles) {
  EXPECT_LE(last.nextTlsIndex, settled.nextTlsIndex) << "TLS indexes gained";
  EXPECT_LE(last.handles, settled.handles) << "handles gained";
  EXPECT_LE(last.heapBytes, settled.heapBytes + 64 * 1024)
      << "the heap grew by " << (last.heapBytes - settled.heapBytes) << " bytes over " << cycles << " cycles";
  std::printf("over %d cycles: heap %+lld bytes, private bytes %+lld\n", cycles,
              static_cast<long long>(last.heapBytes) - static_cast<long long>(settled.heapBytes),
              static_cast<long long>(last.privateBytes) - static_cast<long long>(settled.privateBytes));
}

class LoadCycles : public testing::Test {
 protected:
  void SetUp() override {
    HeaderBuilder main;
    main.String(kTagName, "cycled");
    good_ = folder_.Write("good.rpm", Package(main));
    Bytes cut = Package(main);
    cut.resize(100);  // the signature header cut off: a request that fails
    truncated_ = folder_.Write("truncated.rpm", cut);
  }

  // Loads the plug-in, makes both requests, unloads it; false on any surprise.
  testing::AssertionResult Cycle(const std::function<void()>& whileLoaded = {}) {
    test::Answer good, bad;
    {
      const test::LoadedPlugin plugin;
      if (plugin.Module() == nullptr) return testing::AssertionFailure() << "LoadLibrary failed: " << GetLastError();
      const auto describe = plugin.Export<test::DescribeProc>("ImportDesc_SameFileEx");
      good = test::Describe(describe, good_);
      bad = test::Describe(describe, truncated_);
      if (whileLoaded) whileLoaded();
    }
    if (good.result != 0 || good.text != "Name: cycled\r\n" || bad.result != -3)
      return testing::AssertionFailure() << "results " << good.result << ", " << bad.result << ", text " << good.text;
    if (GetModuleHandleA("Vantrel.dll") != nullptr) return testing::AssertionFailure() << "still loaded";
    return testing::AssertionSuccess();
  }

  TempFolder folder_;
  std::string good_, truncated_;
};

TEST_F(LoadCycles, TenThousandCyclesLeaveNothingBehind) {
  Holdings settled{};
  for (int cycle = 0; cycle < 10000; ++cycle) {
    ASSERT_TRUE(Cycle()) << "cycle " << cycle;
    if (cycle == 99) settled = Measure();  // the process's own first allocations are done by now
  }
  ExpectNothingGained(settled, Measure(), 9900);
}

// A thread that the host starts while the plug-in is loaded and that ends
// after the plug-in is gone: its end must not call into the unloaded module.
TEST_F(LoadCycles, HostThreadsComeAndGoAcrossLoads) {
  Holdings settled{};
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const test::OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::thread outliving;
    const testing::AssertionResult cycled =
        Cycle([&] { outliving = std::thread([event = release.get()] { WaitForSingleObject(event, INFINITE); }); });
    SetEvent(release.get());
    outliving.join();
    ASSERT_TRUE(cycled) << "cycle " << cycle;
    std::thread([] {}).join();  // and one that starts and ends while the plug-in is not loaded
    if (cycle == 99) settled = Measure();
  }
  ExpectNothingGained(settled, Measure(), 900);
}

}  // namespace
}  // namespace vantrel
