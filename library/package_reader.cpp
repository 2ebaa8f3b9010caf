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

// The slot of a tag that a description looks up in IndexWalk, or -1: a
// table for the tags from 1000 on, where all but LONGSIZE lie.
constexpr std::uint32_t kTableFrom = 1000;
constexpr auto kSlotTable = [] {
  std::array<std::int8_t, 64> table{};
  table.fill(-1);
  for (std::size_t slot = 0; slot < kDescriptionTags.size(); ++slot)
    if (kDescriptionTags[slot] != kTagLongSize)
      table.at(kDescriptionTags[slot] - kTableFrom) = static_cast<std::int8_t>(slot);
  return table;
}();
constexpr int kLongSizeSlot = [] {
  for (std::size_t slot = 0; slot < kDescriptionTags.size(); ++slot)
    if (kDescriptionTags[slot] == kTagLongSize) return static_cast<int>(slot);
  return -1;
}();

int SlotOf(std::uint32_t tag) {
  if (tag - kTableFrom < kSlotTable.size()) return kSlotTable[tag - kTableFrom];
  return tag == kTagLongSize ? kLongSizeSlot : -1;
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
  if (path[0] == '\0') return Failure(kPathNotFound);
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
  recordedEnd_ = 0;
  walk_ = {};
  // The main header follows the signature's index and store; padding up to
  // the next multiple of 8 is passed over by searching for the magic.
  std::int64_t at = -1;
  const std::uint32_t first = kLeadSize + kIntroSize + kEntrySize * signature.EntryCount() + signature.StoreSize();
  const Failure found = FindMainHeader(first, at);
  // The size recorded counts from the main header; where none was found (the
  // file ends before one, or in it), from where rpm reads it, behind the
  // signature header padded to 8 bytes, once the file holds that whole.
  const std::uint64_t recorded = SizeRecorded(signature.EntryCount());
  const bool signatureWhole = at >= 0 || (first > 0 && !image_.Held(std::int64_t{first} - 1).empty());
  if (recorded != 0 && signatureWhole)
    recordedEnd_ = (at >= 0 ? static_cast<std::uint64_t>(at) : (std::uint64_t{first} + 7) / 8 * 8) + recorded;
  if (found) return found;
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
  walk_ = IndexWalk(index, entryCount_);
  return {};
}

// The size of the main header and the payload as the signature header
// records it, LONGSIZE before SIZE, from its index and store as far as
// memory holds them; 0 where it records none.
std::uint64_t PackageReader::SizeRecorded(std::uint32_t signatureEntries) const {
  const std::int64_t index = kLeadSize + kIntroSize;
  const std::int64_t store = index + std::int64_t{kEntrySize} * signatureEntries;
  const std::span<const std::uint8_t> entries = image_.Held(index);
  std::uint64_t size = 0;
  for (std::uint64_t at = 0; at < signatureEntries && (at + 1) * kEntrySize <= entries.size(); ++at) {
    const IndexEntry entry = DecodeIndexEntry(entries.data() + at * kEntrySize);
    const bool isLong = entry.tag == kSignatureTagLongSize && entry.type == kTypeInt64;
    if (!isLong && (entry.tag != kSignatureTagSize || entry.type != kTypeInt32)) continue;
    const std::span<const std::uint8_t> value = image_.Held(store + entry.offset);
    if (value.size() < (isLong ? 8u : 4u)) continue;
    size = isLong ? LoadBigEndian<std::uint64_t>(value.data()) : LoadBigEndian<std::uint32_t>(value.data());
    if (isLong) break;
  }
  return size;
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

// Every lookup moves to the index's start, which must not wrap negative. A
// tag that a description looks up is found by the one walk that serves them
// all, which goes on from where it stopped; any other by a walk of its own.
Failure PackageReader::FindEntry(std::int32_t tag, bool& found, IndexEntry& entry) {
  found = false;
  std::int64_t position = 0;
  if (const Failure failure = Position(static_cast<std::uint32_t>(indexStart_), position)) return failure;
  const auto wanted = static_cast<std::uint32_t>(tag);
  const int slot = SlotOf(wanted);
  if (slot < 0) {
    IndexWalk walk(position, entryCount_);
    return Walk(walk, wanted, found, entry);
  }
  if (!walk_.met[slot])
    if (const Failure failure = Walk(walk_, wanted, found, entry)) return failure;
  found = walk_.met[slot];
  entry = walk_.first[slot];
  return {};
}

// Examines the entries in order from where `walk` stands until one has the
// tag; the first entry of each tag that a description looks up is kept on
// the way. The index ends after its count, at the end of the file (no
// match), or at an entry that the end of the file cuts off, which fails
// this lookup and every later one that gets so far.
Failure PackageReader::Walk(IndexWalk& walk, std::uint32_t tag, bool& found, IndexEntry& entry) {
  while (walk.left > 0) {
    std::span<const std::uint8_t> bytes;
    if (const Failure failure = image_.Bytes(walk.position, kEntrySize, bytes)) return failure;
    if (bytes.size() < kEntrySize) {
      walk.left = 0;
      if (!bytes.empty()) walk.end = Failure(kReadBeyondEnd);
      break;
    }
    const std::int64_t whole = std::min<std::int64_t>(walk.left, static_cast<std::int64_t>(bytes.size() / kEntrySize));
    for (std::int64_t i = 0; i < whole; ++i) {
      const std::uint8_t* at = bytes.data() + i * kEntrySize;
      const std::uint32_t entryTag = EntryTag(at);
      const int slot = SlotOf(entryTag);
      if (slot >= 0 && !walk.met[slot]) {
        walk.met[slot] = true;
        walk.first[slot] = DecodeIndexEntry(at);
      }
      if (entryTag == tag) {
        walk.position += (i + 1) * kEntrySize;
        walk.left -= i + 1;
        entry = DecodeIndexEntry(at);
        found = true;
        return {};
      }
    }
    walk.position += whole * kEntrySize;
    walk.left -= whole;
  }
  return walk.end;
}

// Consumes the bytes up to the next zero byte or the end of the file
// (`toTheEnd`) and appends them (not the zero) to `text`; a string that
// begins at or beyond the end of the file fails.
Failure PackageReader::ReadZeroTerminated(std::int64_t& position, TextSink& text, bool& toTheEnd) {
  toTheEnd = false;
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
  toTheEnd = true;
  return {};
}

// Every string costs at least one byte of the file, so a huge count ends at
// the end of the file. Once the text is no longer wanted the strings are only
// counted, a window at a time, or taken from an earlier array's walk.
Failure PackageReader::ReadStringArray(std::int64_t position, std::uint32_t count, TextSink& text) {
  if (static_cast<std::int32_t>(count) <= 0) return {};
  StringWalk walk{position, position};
  for (; count > 0 && text.WantsMore(); --count) {
    bool toTheEnd = false;
    if (const Failure failure = ReadZeroTerminated(walk.to, text, toTheEnd)) return failure;
    text.Append(", ");
    if (toTheEnd && count > 1) return Failure(kReadBeyondEnd);  // the next string would begin at the end
    walk.zeros += toTheEnd ? 0 : 1;
    walk.inString = toTheEnd;
  }
  if (count > 0)
    if (const Failure failure = PassStrings(walk, count, text)) return failure;
  lastStrings_ = walk;  // every string passed at least one byte
  return {};
}

// Passes over `count` strings as ReadZeroTerminated reads them, counting
// their text and the ", " behind each (a zero byte stands for its two
// bytes): a string that begins at the end of the file fails, one that runs
// to the end ends there.
Failure PackageReader::PassStrings(StringWalk& walk, std::uint32_t count, TextSink& text) {
  if (const Failure failure = FollowEarlierWalk(walk, count, text)) return failure;
  while (count > 0) {
    std::span<const std::uint8_t> bytes;
    if (const Failure failure = image_.Bytes(walk.to, 1, bytes)) return failure;
    if (bytes.empty()) {
      if (!walk.inString || count > 1) return Failure(kReadBeyondEnd);  // a string would begin at the end
      text.Pass(2);
      break;
    }
    const ByteScan::Passed passed = scan_.PassOver(bytes.data(), bytes.data() + bytes.size(), 0, count);
    const auto length = static_cast<std::uint32_t>(passed.end - bytes.data());
    text.Pass(std::uint64_t{length} + passed.matches);
    walk.to += length;
    walk.zeros += passed.matches;
    count -= passed.matches;
    walk.inString = passed.end[-1] != 0;
  }
  return {};
}

// A walk of strings passes every zero byte of the bytes it passes over, so
// one that goes where the latest array's walk went meets its zeros: only
// those between the two starts must be counted, from memory or, where that
// costs less than walking on, from the file. It follows the earlier walk to
// its end unless it ends on the way, at a zero that only walking would find.
Failure PackageReader::FollowEarlierWalk(StringWalk& walk, std::uint32_t& count, TextSink& text) {
  const StringWalk& earlier = lastStrings_;
  const std::int64_t at = walk.to;
  if (earlier.to <= at) return {};
  const std::int64_t low = std::min(at, earlier.from);
  const std::int64_t high = std::max(at, earlier.from);
  // Zeros behind the start are read again only while that costs less than walking on.
  if (at > earlier.from && at - earlier.from > earlier.to - at) return {};
  std::uint64_t between = 0;
  for (std::int64_t position = low; position < high;) {
    std::span<const std::uint8_t> bytes;
    if (const Failure failure = image_.Bytes(position, 1, bytes)) return failure;
    if (bytes.empty()) return {};  // the file has changed since: walk
    const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(high - position, bytes.size()));
    between += scan_.PassOver(bytes.data(), bytes.data() + length, 0, length).matches;
    position += length;
  }
  const std::uint64_t ahead = at < earlier.from ? earlier.zeros + between : earlier.zeros - between;
  if (count < ahead || (count == ahead && earlier.inString)) return {};
  text.Pass(static_cast<std::uint64_t>(earlier.to - at) + ahead);
  walk.to = earlier.to;
  walk.zeros += ahead;
  count -= static_cast<std::uint32_t>(ahead);
  walk.inString = earlier.inString;
  return {};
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
    case kTypeI18nString: {
      bool toTheEnd = false;
      return ReadZeroTerminated(position, text, toTheEnd);
    }
    case kTypeStringArray:
      return ReadStringArray(position, entry.count, text);
    default:
      return {};
  }
}

}  // namespace vantrel
