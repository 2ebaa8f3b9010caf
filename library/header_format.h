// The numbers of an RPM package as stored: the 96-byte lead, and headers made
// of a 16-byte intro, an index of 16-byte entries and a store of values. Every
// number is big-endian.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vantrel {

// The header tags that a description shows.
enum Tag : std::int32_t {
  kTagName = 1000,
  kTagVersion = 1001,
  kTagRelease = 1002,
  kTagSummary = 1004,
  kTagDescription = 1005,
  kTagBuildTime = 1006,
  kTagBuildHost = 1007,
  kTagSize = 1009,
  kTagVendor = 1011,
  kTagLicense = 1014,
  kTagPackager = 1015,
  kTagGroup = 1016,
  kTagSource = 1018,  // a source package's own sources
  kTagUrl = 1020,
  kTagSourceRpm = 1044,  // the source package a binary package was built from
  kTagLongSize = 5009,   // the size of packages of 4 GiB and more, and of rpm 6's
};

// Value types of index entries.
enum ValueType : std::uint32_t {
  kTypeNull = 0,
  kTypeChar = 1,
  kTypeInt8 = 2,
  kTypeInt16 = 3,
  kTypeInt32 = 4,
  kTypeInt64 = 5,
  kTypeString = 6,
  kTypeBin = 7,
  kTypeStringArray = 8,
  kTypeI18nString = 9,
};

inline constexpr std::uint32_t kLeadSize = 96;
inline constexpr std::array<std::uint8_t, 4> kLeadMagic = {0xED, 0xAB, 0xEE, 0xDB};
inline constexpr std::array<std::uint8_t, 3> kHeaderMagic = {0x8E, 0xAD, 0xE8};

// Reverses the four bytes of a 32-bit value.
constexpr std::uint32_t SwapEndian32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// The big-endian number stored at `bytes` (32 or 64 bits), as the host's value.
template <typename Number>
Number LoadBigEndian(const std::uint8_t* bytes) {
  static_assert(std::is_same_v<Number, std::uint32_t> || std::is_same_v<Number, std::uint64_t>);
  if constexpr (sizeof(Number) == 8) {
    return std::uint64_t{LoadBigEndian<std::uint32_t>(bytes)} << 32 | LoadBigEndian<std::uint32_t>(bytes + 4);
  } else {
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    return std::endian::native == std::endian::little ? SwapEndian32(stored) : stored;
  }
}

// A header's intro: the magic 8E AD E8, a version byte, four reserved bytes,
// the number of index entries and the size of the store.
struct HeaderIntro {
  static constexpr std::uint32_t kSize = 16;
  std::array<std::uint8_t, kSize> bytes{};

  bool HasMagic() const { return std::memcmp(bytes.data(), kHeaderMagic.data(), kHeaderMagic.size()) == 0; }
  std::uint32_t EntryCount() const { return LoadBigEndian<std::uint32_t>(&bytes[8]); }
  std::uint32_t StoreSize() const { return LoadBigEndian<std::uint32_t>(&bytes[12]); }
};

// One index entry: tag, value type, offset of the value from the store,
// number of values.
struct IndexEntry {
  static constexpr std::uint32_t kSize = 16;
  std::uint32_t tag, type, offset, count;
};

inline IndexEntry DecodeIndexEntry(const std::uint8_t* bytes) {
  const auto field = [bytes](int index) { return LoadBigEndian<std::uint32_t>(bytes + 4 * index); };
  return {field(0), field(1), field(2), field(3)};
}

// The tag of the entry stored at `bytes`.
inline std::uint32_t EntryTag(const std::uint8_t* bytes) { return LoadBigEndian<std::uint32_t>(bytes); }

}  // namespace vantrel
