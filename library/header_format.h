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

// The header tags that a description shows, in its order, and rpm's names
// for them.
enum Tag : std::int32_t {
  kTagName = 1000,         // RPMTAG_NAME
  kTagVersion = 1001,      // RPMTAG_VERSION
  kTagRelease = 1002,      // RPMTAG_RELEASE
  kTagVendor = 1011,       // RPMTAG_VENDOR
  kTagSize = 1009,         // RPMTAG_SIZE
  kTagLongSize = 5009,     // RPMTAG_LONGSIZE: packages of 4 GiB and more, and rpm 6's
  kTagBuildTime = 1006,    // RPMTAG_BUILDTIME
  kTagBuildHost = 1007,    // RPMTAG_BUILDHOST
  kTagGroup = 1016,        // RPMTAG_GROUP
  kTagLicense = 1014,      // RPMTAG_LICENSE
  kTagPackager = 1015,     // RPMTAG_PACKAGER
  kTagSource = 1018,       // RPMTAG_SOURCE: a source package's own sources
  kTagSourceRpm = 1044,    // RPMTAG_SOURCERPM: what a binary package was built from
  kTagUrl = 1020,          // RPMTAG_URL
  kTagSummary = 1004,      // RPMTAG_SUMMARY
  kTagDescription = 1005,  // RPMTAG_DESCRIPTION
};

// The signature header's record of the size of the main header and the
// payload behind it: where a whole package ends.
enum SignatureTag : std::uint32_t {
  kSignatureTagSize = 1000,     // RPMSIGTAG_SIZE, INT32
  kSignatureTagLongSize = 270,  // RPMSIGTAG_LONGSIZE, INT64: packages of 4 GiB and more
};

// Every tag that a description looks up, its fallbacks included.
inline constexpr std::array<Tag, 16> kDescriptionTags = {
    kTagName,  kTagVersion, kTagRelease,  kTagVendor, kTagSize,      kTagLongSize, kTagBuildTime, kTagBuildHost,
    kTagGroup, kTagLicense, kTagPackager, kTagSource, kTagSourceRpm, kTagUrl,      kTagSummary,   kTagDescription};

// The value types of index entries that are rendered as text; every other
// type yields none.
enum ValueType : std::uint32_t {
  kTypeInt8 = 2,  // signed
  kTypeInt32 = 4,
  kTypeInt64 = 5,   // unsigned, as rpm prints them
  kTypeString = 6,  // zero-terminated
  kTypeStringArray = 8,
  kTypeI18nString = 9,  // one string per language; the first is read
};

inline constexpr std::uint32_t kLeadSize = 96;
inline constexpr std::array<std::uint8_t, 4> kLeadMagic = {0xED, 0xAB, 0xEE, 0xDB};
inline constexpr std::array<std::uint8_t, 3> kHeaderMagic = {0x8E, 0xAD, 0xE8};

// Reverses the four bytes of a 32-bit value.
constexpr std::uint32_t SwapEndian32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// A 32-bit value turned between the host's order and big-endian, as stored:
// the same turn both ways.
constexpr std::uint32_t BigEndianWord(std::uint32_t value) {
  return std::endian::native == std::endian::little ? SwapEndian32(value) : value;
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
    return BigEndianWord(stored);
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
