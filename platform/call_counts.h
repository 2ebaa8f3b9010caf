// How often the file layer called the platform, for measurements: the
// benchmark and the tests that bound the calls a description costs.
#pragma once

#include <cstdint>

namespace vantrel::platform {

struct CallCounts {
  std::uint64_t opens = 0, reads = 0, positionings = 0, sizeQueries = 0, closes = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t Total() const { return opens + reads + positionings + sizeQueries + closes; }
};

// The counts since the program started; the file layer adds to them.
CallCounts& PlatformCalls();

}  // namespace vantrel::platform
