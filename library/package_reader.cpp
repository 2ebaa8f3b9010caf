#include "library/package_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include "library/byte_scan.h"

namespace vantrel {
namespace {

constexpr std::uint32_t kIntroSize = HeaderIntro::kSize;
constexpr std::uint32_t kEntrySize = IndexEntry::kSize;

// Positions derived from the package's numbers wrap modulo 2^32 and are
// read as signed 32-bit offsets; a negative one is refused, with the
// platform's code for it.
Failure Position(std::uint32_t offset, std::int64_t& position) {
  if (offset > static_cast<std::uint32_t>(INT32_MAX)) return Failure(kNegativePosition);
  position = offset;
  return {};
}

bool HasMagicAt(const std::uint8_t* bytes) { return std::equal(kHeaderMagic.begin(), kHeaderMagic.end(), bytes); }

template <typename Number>
void AppendNumber(TextSink& text, Number value) {
  std::array<char, 24> digits;
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  text.Append({digits.data(), static_cast<std::size_t>(end - digits.data())});
}

}  // namespace

PackageReader::PackageReader(platform::File& file, const ImageSizes& sizes) : image_(file, sizes) {}

Failure PackageReader::OpenPackage(const char* path) {
  std::size_t length = 0;
  while (length < kPathFieldSize && path[length] != '\0') ++length;
  if (length == 0) return Failure(kPathNotFound);
  // A longer path would not fit the path field, and a cut one could name another file.
  if (length == kPathFieldSize) return Failure(kFilenameTooLong);
  return image_.Open(path);
}

Failure PackageReader::ClosePackage() { return image_.Close(); }

// Exactly `into.size()` bytes: fewer is "Read beyond end of file".
Failure PackageReader::Read(std::int64_t position, std::span<std::uint8_t> into) {
  std::span<const std::uint8_t> bytes;
  if (const Failure failure = image_.Bytes(position, static_cast<std::uint32_t>(into.size()), bytes)) return failure;
  if (bytes.size() < into.size()) return Failure(kReadBeyondEnd);
  std::copy_n(bytes.begin(), into.size(), into.begin());
  return {};
}

Failure PackageReader::HasByteAt(std::int64_t position, bool& has) {
  std::span<const std::uint8_t> bytes;
  const Failure failure = image_.Bytes(position, 1, bytes);
  has = !bytes.empty();
  return failure;
}

Failure PackageReader::CheckLead(bool& isPackage) {
  isPackage = false;
  // A file of no more than the lead's size is no package, whatever it holds.
  bool longer = false;
  if (const Failure failure = HasByteAt(kLeadSize, longer)) return failure;
  if (!longer) return {};
  std::array<std::uint8_t, kLeadMagic.size()> magic{};
  if (const Failure failure = Read(0, magic)) return failure;
  isPackage = magic == kLeadMagic;
  return {};
}

Failure PackageReader::LocateHeader(bool& located) {
  located = false;
  HeaderIntro signature;
  if (const Failure failure = Read(kLeadSize, signature.bytes)) return failure;
  if (!signature.HasMagic()) return {};
  located = true;
  indexStart_ = storeBase_ = entryCount_ = 0;
  // The main header follows the signature's index and store; padding up to
  // the next multiple of 8 is passed over by searching for the magic.
  std::int64_t at = -1;
  const std::uint32_t first = kLeadSize + kIntroSize + kEntrySize * signature.EntryCount() + signature.StoreSize();
  if (const Failure failure = FindMainHeader(first, at)) return failure;
  if (at < 0) return {};  // no main header: every lookup yields nothing
  HeaderIntro intro;
  if (const Failure failure = Read(at, intro.bytes)) return failure;
  const std::uint32_t entries = intro.EntryCount();
  // What the intro claims decides how far to read ahead, nothing else.
  const std::int64_t index = at + kIntroSize;
  const std::int64_t store = index + std::int64_t{kEntrySize} * entries;
  image_.ExpectHeader(index, store, store + intro.StoreSize());
  bool more = false;
  if (const Failure failure = HasByteAt(index, more)) return failure;
  if (!more) return {};  // a main intro in the file's last 16 bytes: nothing behind it
  const auto probe = static_cast<std::uint32_t>(at);
  indexStart_ = static_cast<std::int32_t>(probe + kIntroSize);
  storeBase_ = static_cast<std::int32_t>(probe + kIntroSize + kEntrySize * entries);
  entryCount_ = static_cast<std::int32_t>(entries);
  return {};
}

// The search probes the positions from `first` on, one byte after another:
// each probe moves to its position, which must not wrap negative, and reads
// 16 bytes, which the file must hold; it stops at the first probe that finds
// the magic (`intro`) or, from the second probe on, that read the file's last
// 16 bytes (`intro` -1). The probes' outcomes are found in the bytes in
// memory, a window at a time, without reading 16 bytes for each.
Failure PackageReader::FindMainHeader(std::uint32_t first, std::int64_t& intro) {
  intro = -1;
  std::int64_t next = 0;
  if (const Failure failure = Position(first, next)) return failure;
  std::span<const std::uint8_t> bytes;
  // The first probe is not followed by the end-of-file test: the first two must read their 16 bytes.
  if (const Failure failure = image_.Bytes(next, kIntroSize, bytes)) return failure;
  if (bytes.size() < kIntroSize) return Failure(kReadBeyondEnd);
  if (HasMagicAt(bytes.data())) {
    intro = next;
    return {};
  }
  ++next;
  bool mustRead = true;
  Reach reach = Reach::Value;
  for (;;) {
    if (mustRead && next > INT32_MAX) return Failure(kNegativePosition);
    if (const Failure failure = image_.Bytes(next, kIntroSize, bytes, reach)) return failure;
    if (bytes.size() < kIntroSize) return mustRead ? Failure(kReadBeyondEnd) : Failure();
    if (next > INT32_MAX) return Failure(kNegativePosition);
    // The probes whose 16 bytes are in memory, up to the last position a probe can move to.
    const std::int64_t last =
        std::min<std::int64_t>(next + static_cast<std::int64_t>(bytes.size()) - kIntroSize, INT32_MAX);
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + (last - next) + 1;
    for (const std::uint8_t* at = begin; (at = scan_.Find(at, end, kHeaderMagic[0])) != end; ++at) {
      if (HasMagicAt(at)) {
        intro = next + (at - begin);
        return {};
      }
    }
    next = last + 1;
    mustRead = false;
    reach = Reach::Search;  // passing over a damaged file: a whole window at a time
  }
}

// Every entry is examined in turn until one has the tag; an index that the
// end of the file cuts off between two entries ends the walk without a match.
Failure PackageReader::FindEntry(std::int32_t tag, bool& found, IndexEntry& entry) {
  found = false;
  std::int64_t position = 0;
  if (const Failure failure = Position(static_cast<std::uint32_t>(indexStart_), position)) return failure;
  const auto wanted = static_cast<std::uint32_t>(tag);
  const std::array<std::uint8_t, 4> key = {static_cast<std::uint8_t>(wanted >> 24),
                                           static_cast<std::uint8_t>(wanted >> 16),
                                           static_cast<std::uint8_t>(wanted >> 8), static_cast<std::uint8_t>(wanted)};
  for (std::int64_t left = entryCount_; left > 0;) {
    std::span<const std::uint8_t> bytes;
    if (const Failure failure = image_.Bytes(position, kEntrySize, bytes)) return failure;
    if (bytes.empty()) return {};
    if (bytes.size() < kEntrySize) return Failure(kReadBeyondEnd);  // an entry cut off
    const std::int64_t whole = std::min<std::int64_t>(left, static_cast<std::int64_t>(bytes.size() / kEntrySize));
    for (const std::uint8_t* at = bytes.data(); at != bytes.data() + whole * kEntrySize; at += kEntrySize) {
      if (std::equal(key.begin(), key.end(), at)) {
        entry = DecodeIndexEntry(at);
        found = true;
        return {};
      }
    }
    position += whole * kEntrySize;
    left -= whole;
  }
  return {};
}

// Consumes the bytes up to the next zero byte or the end of the file and
// appends them (not the zero) to `text`; a string that begins at or beyond
// the end of the file fails.
Failure PackageReader::ReadZeroTerminated(std::int64_t& position, TextSink& text) {
  std::span<const std::uint8_t> bytes;
  if (const Failure failure = image_.Bytes(position, 1, bytes)) return failure;
  if (bytes.empty()) return Failure(kReadBeyondEnd);
  while (!bytes.empty()) {
    const std::uint8_t* zero = scan_.Find(bytes.data(), bytes.data() + bytes.size(), 0);
    const auto length = static_cast<std::size_t>(zero - bytes.data());
    text.Append({reinterpret_cast<const char*>(bytes.data()), length});
    position += static_cast<std::int64_t>(length);
    if (length < bytes.size()) {
      ++position;
      return {};
    }
    if (const Failure failure = image_.Bytes(position, 1, bytes)) return failure;
  }
  return {};  // the string runs to the end of the file
}

Failure PackageReader::ReadTagText(std::int32_t tag, TextSink& text) {
  bool found = false;
  IndexEntry entry{};
  if (const Failure failure = FindEntry(tag, found, entry)) return failure;
  if (!found) return {};
  std::int64_t position = 0;
  // Positioned for every type, rendered or not: a negative position fails here.
  if (const Failure failure = Position(static_cast<std::uint32_t>(storeBase_) + entry.offset, position)) return failure;
  switch (entry.type) {
    case kTypeInt8: {
      std::array<std::uint8_t, 1> value{};
      if (const Failure failure = Read(position, value)) return failure;
      AppendNumber(text, int{static_cast<std::int8_t>(value[0])});
      return {};
    }
    case kTypeInt32: {
      // RPM's INT32 is unsigned: sizes above 2 GiB and times after 2038 stay right.
      std::array<std::uint8_t, 4> value{};
      if (const Failure failure = Read(position, value)) return failure;
      AppendNumber(text, LoadBigEndian<std::uint32_t>(value.data()));
      return {};
    }
    case kTypeInt64: {
      // RPM keeps 64-bit numbers in its LONG tags only, and of those a
      // description shows LONGSIZE; any other tag of this type is not rendered.
      if (tag != kTagLongSize) return {};
      std::array<std::uint8_t, 8> value{};
      if (const Failure failure = Read(position, value)) return failure;
      AppendNumber(text, LoadBigEndian<std::uint64_t>(value.data()));  // unsigned, as rpm prints it
      return {};
    }
    case kTypeString:
    case kTypeI18nString:
      return ReadZeroTerminated(position, text);
    case kTypeStringArray:
      // Every element costs at least one byte of the file, so a huge count
      // ends at the end of the file.
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(entry.count); ++i) {
        if (const Failure failure = ReadZeroTerminated(position, text)) return failure;
        text.Append(", ");
      }
      return {};
    default:
      return {};
  }
}

}  // namespace vantrel
