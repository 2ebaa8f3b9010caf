#include <gtest/gtest.h>

#include <cstddef>

#include "tools/older_windows.h"

namespace vantrel {
namespace {

// Where Windows has no GetTickCount64, the tool widens GetTickCount's count,
// which wraps every 2^32 milliseconds: each wrap between two calls adds 2^32,
// a count that stays or rises adds nothing.
TEST(WidenTicks, CountsEveryWrapOfTheThirtyTwoBitCount) {
  const struct {
    std::uint32_t count;
    std::uint64_t widened;
  } calls[] = {
      {5, 5},
      {5, 5},
      {0xFFFFFF00, 0xFFFFFF00},
      {0xFFFFFFFF, 0xFFFFFFFF},
      {0, 0x100000000},
      {0x10, 0x100000010},
      {0xFFFFFFF0, 0x1FFFFFFF0},
      {3, 0x200000003},
      {2, 0x300000002},  // below the last count: it wrapped once more
  };
  std::atomic<std::uint64_t> last{0};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(tools::WidenTicks(last, [&] { return calls[i].count; }), calls[i].widened) << "call " << i;
    EXPECT_EQ(last.load(), calls[i].widened);
  }
}

}  // namespace
}  // namespace vantrel
