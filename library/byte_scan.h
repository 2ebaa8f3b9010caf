// Finding one byte value in a run of bytes: the zero that ends a string, the
// first byte of the header magic. A search through a damaged package passes
// over the whole file, so it must keep up with reading it; the C runtime's
// memchr does not everywhere (msvcrt's is a plain byte loop).
#pragma once

#include <cstdint>

namespace vantrel {

// The first byte in [begin, end) equal to `value`, or `end`.
const std::uint8_t* FindByte(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value);

}  // namespace vantrel
