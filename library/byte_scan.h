// Passing over runs of bytes at memory speed: the zero that ends a string,
// the header magic, a run of blanks before a number; and counting zero bytes,
// to pass over the strings of an array whose text is no longer wanted. A
// search through a damaged package passes over the whole file, and so may a
// string array, so each must keep up with reading it; the C runtime's memchr
// does not everywhere (msvcrt's is a plain byte loop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel {

// One request's scanner. A 32-bit processor may lack SSE2, or run a system
// that does not save its registers: whether it may be used is asked once per
// request (of Windows, elsewhere of the processor, which can cost
// microseconds in a virtual machine), and only once the request has scanned
// 4 KiB, as no common package does but a search through a damaged file
// always does.
class ByteScan {
 public:
  // How far a pass went, and how many bytes equal to the value it passed.
  struct Passed {
    const std::uint8_t* end;
    std::uint32_t matches;
  };

  // The first byte in [begin, end) equal to `value`, or `end`.
  const std::uint8_t* Find(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value);
  // The first byte in [begin, end) that is not `value`, or `end`.
  const std::uint8_t* FindOther(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value);
  // Where the first run of the three bytes of `magic` begins that lies whole
  // in [begin, end), or `end`. Candidates are filtered on all three bytes at
  // once, so that no pattern of bytes costs more than another.
  const std::uint8_t* FindMagic(const std::uint8_t* begin, const std::uint8_t* end,
                                std::span<const std::uint8_t, 3> magic);
  // Passes over [begin, end) up to and including the `most`-th byte equal to
  // `value`: it ends just behind that byte, or at `end` with fewer matches.
  Passed PassOver(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value, std::uint32_t most);
  // The first of `count` records of 16 bytes from `records` whose first four
  // bytes, as they lie in memory, are one of `words`; `count` if none. Four
  // records are compared with every word at once, without a branch on what
  // they hold, so that no mix of records costs more than another.
  std::size_t FindRecord(const std::uint8_t* records, std::size_t count, std::span<const std::uint32_t> words);
  static constexpr std::size_t kMostRecordWords = 17;

 private:
  // What the scans of this request may use.
  enum class Method : std::uint8_t { Words, Sse2 };
  Method Choose(const std::uint8_t* begin, const std::uint8_t* end);

#if defined(__i386__)
  enum class Sse2 : std::uint8_t { NotAsked, No, Yes };
  Sse2 sse2_ = Sse2::NotAsked;
  std::uint32_t scannedByWords_ = 0;  // before asking
#endif
};

}  // namespace vantrel
