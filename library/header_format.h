// The numbers of an RPM header as stored: big-endian 32-bit integers, and the
// 16-byte index entry made of four of them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vantrel {

// Reverses the four bytes of a 32-bit value.
constexpr std::uint32_t SwapEndian32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// The big-endian 32-bit number stored at `bytes`, as the host's value.
inline std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  std::uint32_t stored = 0;
  std::memcpy(&stored, bytes, sizeof stored);
  if constexpr (std::endian::native == std::endian::little) return SwapEndian32(stored);
  return stored;
}

// One index entry: tag, value type, offset of the value from the store,
// number of values.
struct IndexEntry {
  static constexpr std::uint32_t kSize = 16;
  std::uint32_t tag, type, offset, count;
};

inline IndexEntry DecodeIndexEntry(const std::uint8_t* bytes) {
  return {BigEndian32(bytes), BigEndian32(bytes + 4), BigEndian32(bytes + 8), BigEndian32(bytes + 12)};
}

}  // namespace vantrel
