// Finding one byte value in a run of bytes: the zero that ends a string, the
// first byte of the header magic; and counting it, to pass over the strings
// of an array whose text is no longer wanted. A search through a damaged
// package passes over the whole file, and so may a string array, so both
// must keep up with reading it; the C runtime's memchr does not everywhere
// (msvcrt's is a plain byte loop).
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
  // How far a pass went, and how many bytes equal to the value it passed.
  struct Passed {
    const std::uint8_t* end;
    std::uint32_t matches;
  };

  // The first byte in [begin, end) equal to `value`, or `end`.
  const std::uint8_t* Find(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value);
  // Passes over [begin, end) up to and including the `most`-th byte equal to
  // `value`: it ends just behind that byte, or at `end` with fewer matches.
  Passed PassOver(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value, std::uint32_t most);

 private:
#if defined(__i386__)
  // Where a scan from `begin` stops going a word at a time.
  const std::uint8_t* WordsUpTo(const std::uint8_t* begin, const std::uint8_t* end) const;
  bool MayUseSse2();

  enum class Sse2 : std::uint8_t { NotAsked, No, Yes };
  Sse2 sse2_ = Sse2::NotAsked;
#endif
};

}  // namespace vantrel
