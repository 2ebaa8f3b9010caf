// Hosts that describe from several threads at once exist, though the host
// contract asks for one request at a time. A request keeps its state on its
// own thread, and the module only what DllMain wrote, so every answer is the
// one the same request gets alone, and nothing is left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loaded_plugin.h"
#include "test_support.h"

namespace vantrel {
namespace {

using test::Answer;

class OverlappingRequests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin_.Module(), nullptr);
    describe_ = plugin_.Export<test::DescribeProc>("ImportDesc_SameFileEx");
    paths_ = test::RealPackages();
    // Damaged and failing ones, and a header larger than the first read.
    HeaderBuilder badTime;
    badTime.String(kTagName, "n").String(kTagBuildTime, "yesterday");
    HeaderBuilder large;
    large.String(kTagName, "large").String(kTagDescription, std::string(60000, 'd')).Int32(kTagBuildTime, 86400);
    Bytes truncated = Package(large);
    truncated.resize(truncated.size() - 30000);
    paths_.insert(paths_.end(),
                  {folder_.Write("bad-time.rpm", Package(badTime)), folder_.Write("large.rpm", Package(large)),
                   folder_.Write("truncated.rpm", truncated), folder_.Write("text.txt", Bytes(300, 't')),
                   folder_.Path("missing.rpm"), "", std::string(300, 'p')});
    for (const std::string& path : paths_) alone_.push_back(test::Describe(describe_, path));
  }

  // `threads` threads make `requests` requests each, in orders of their own,
  // and compare every answer with the one given alone; false on the first
  // that differs.
  testing::AssertionResult AnswerAsAlone(int threads, int requests) {
    std::vector<std::string> wrong(static_cast<std::size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([this, t, requests, &wrong] {
        std::mt19937 random(static_cast<unsigned>(t + 1));
        for (int i = 0; i < requests && wrong[static_cast<std::size_t>(t)].empty(); ++i) {
          const std::size_t which = random() % paths_.size();
          const Answer answer = test::Describe(describe_, paths_[which]);
          if (answer != alone_[which])
            wrong[static_cast<std::size_t>(t)] = paths_[which] + ": result " + std::to_string(answer.result) +
                                                 " instead of " + std::to_string(alone_[which].result);
        }
      });
    }
    for (std::thread& thread : running) thread.join();
    for (const std::string& message : wrong)
      if (!message.empty()) return testing::AssertionFailure() << message;
    return testing::AssertionSuccess();
  }

  test::LoadedPlugin plugin_;
  test::DescribeProc describe_ = nullptr;
  TempFolder folder_;
  std::vector<std::string> paths_;
  std::vector<Answer> alone_;
};

TEST_F(OverlappingRequests, EveryAnswerIsTheOneGivenAlone) {
  ASSERT_GT(paths_.size(), 7u) << "no real packages: VANTREL_RPM_DIR names their folder";
  // The answers alone are what they should be.
  EXPECT_EQ(alone_[paths_.size() - 7].result, kRequestFailed);
  EXPECT_EQ(alone_[paths_.size() - 6].text.size(), 32766u);
  EXPECT_EQ(alone_[paths_.size() - 5].result, kRequestFailed);
  // The first of each kind of request, and the test's own threads' first
  // bookkeeping, are behind us.
  for (const int threads : {2, 4}) ASSERT_TRUE(AnswerAsAlone(threads, 100));
  const test::Holdings before = test::Measure();
  for (const int threads : {2, 4}) EXPECT_TRUE(AnswerAsAlone(threads, 3000)) << threads << " threads";
  const test::Holdings after = test::Measure();
  EXPECT_EQ(after.handles, before.handles) << "handles left open";
  EXPECT_EQ(after.heapBytes, before.heapBytes) << "heap bytes kept";
}

}  // namespace
}  // namespace vantrel
