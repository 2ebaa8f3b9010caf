// What the Windows tool does where the system is older than a function that
// it imports (tools/older_windows_win32.cpp).
#pragma once

#include <atomic>
#include <cstdint>

namespace vantrel::tools {

// A 32-bit count of milliseconds, `ticks()`, widened to 64 bits: each wrap of
// the count since the latest call, kept in `last`, adds 2^32. Calls from
// several threads at once each get a count no lower than any returned before.
template <typename Ticks>
std::uint64_t WidenTicks(std::atomic<std::uint64_t>& last, Ticks ticks) {
  std::uint64_t seen = last.load();
  for (;;) {
    // Read after `seen`: a count below its low half has wrapped since.
    const std::uint32_t now = ticks();
    std::uint64_t widened = (seen & ~std::uint64_t{0xFFFFFFFF}) | now;
    if (widened < seen) widened += std::uint64_t{1} << 32;
    if (last.compare_exchange_weak(seen, widened)) return widened;
  }
}

}  // namespace vantrel::tools
