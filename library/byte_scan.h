// Finding one byte value in a run of bytes: the zero that ends a string, the
// first byte of the header magic. A search through a damaged package passes
// over the whole file, so it must keep up with reading it; the C runtime's
// memchr does not everywhere (msvcrt's is a plain byte loop).
#pragma once

#include <cstdint>

namespace vantrel {

// One request's scanner. A 32-bit processor may lack SSE2, or run a system
// that does not save its registers: whether it may be used is asked once per
// request (of Windows, elsewhere of the processor, which can cost
// microseconds in a virtual machine), and only when a scan runs past its
// first 4 KiB, as no string of a common package does but a search through a
// damaged file always does.
class ByteScan {
 public:
  // The first byte in [begin, end) equal to `value`, or `end`.
  const std::uint8_t* Find(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value);

 private:
#if defined(__i386__)
  enum class Sse2 : std::uint8_t { NotAsked, No, Yes };
  Sse2 sse2_ = Sse2::NotAsked;
#endif
};

}  // namespace vantrel
