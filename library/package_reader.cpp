#include "library/package_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include "library/invariant.h"

namespace vantrel {
namespace {

constexpr std::uint32_t kIntroSize = HeaderIntro::kSize;
constexpr std::uint32_t kEntrySize = IndexEntry::kSize;
constexpr std::string_view kArraySeparator = ", ";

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

// The text that passing `bytes` bytes of which `zeros` ended strings gives:
// each string's bytes and the separator behind it.
std::uint64_t TextOf(std::uint64_t bytes, std::uint64_t zeros, std::string_view separator) {
  return bytes - zeros + zeros * separator.size();
}

}  // namespace

PackageReader::PackageReader(platform::File& file, const ReaderSizes& sizes)
    : source_(file, sizes), zeroCounts_(sizes.block) {}

Failure PackageReader::OpenPackage(const char* path) {
  if (path[0] == '\0') return Failure(kPathNotFound);
  return source_.Open(path);
}

Failure PackageReader::ClosePackage() { return source_.Close(); }

// Exactly `into.size()` bytes: fewer is "Read beyond end of file".
Failure PackageReader::Read(std::int64_t position, std::span<std::uint8_t> into) {
  std::span<const std::uint8_t> chunk;
  const auto need = static_cast<std::uint32_t>(into.size());
  if (const Failure failure = source_.ReadLongestContiguousChunk(position, need, Reach::Value, chunk)) return failure;
  if (chunk.size() < into.size()) return Failure(kReadBeyondEnd);
  std::copy_n(chunk.begin(), into.size(), into.begin());
  return {};
}

Failure PackageReader::HasByteAt(std::int64_t position, bool& has) {
  std::span<const std::uint8_t> chunk;
  const Failure failure = source_.ReadLongestContiguousChunk(position, 1, Reach::Header, chunk);
  has = !chunk.empty();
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
  const bool signatureWhole = at >= 0 || (first > 0 && !source_.HeldChunk(std::int64_t{first} - 1).empty());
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
  source_.ExpectHeader(index, store, store + intro.StoreSize());
  bool more = false;
  if (const Failure failure = HasByteAt(index, more)) return failure;
  if (!more) return {};  // a main intro in the file's last 16 bytes: nothing behind it
  const auto probe = static_cast<std::uint32_t>(at);
  indexStart_ = static_cast<std::int32_t>(probe + kIntroSize);
  storeBase_ = static_cast<std::int32_t>(probe + kIntroSize + kEntrySize * entries);
  entryCount_ = static_cast<std::int32_t>(entries);
  walk_.position = index;
  walk_.left = std::max(entryCount_, 0);
  return {};
}

// The size of the main header and the payload as the signature header
// records it, LONGSIZE before SIZE, from its index and store as far as
// memory holds them; 0 where it records none.
std::uint64_t PackageReader::SizeRecorded(std::uint32_t signatureEntries) const {
  const std::int64_t index = kLeadSize + kIntroSize;
  const std::int64_t store = index + std::int64_t{kEntrySize} * signatureEntries;
  const std::span<const std::uint8_t> entries = source_.HeldChunk(index);
  std::uint64_t size = 0;
  for (std::uint64_t at = 0; at < signatureEntries && (at + 1) * kEntrySize <= entries.size(); ++at) {
    const IndexEntry entry = DecodeIndexEntry(entries.data() + at * kEntrySize);
    const bool isLong = entry.tag == kSignatureTagLongSize && entry.type == kTypeInt64;
    if (!isLong && (entry.tag != kSignatureTagSize || entry.type != kTypeInt32)) continue;
    const std::span<const std::uint8_t> value = source_.HeldChunk(store + entry.offset);
    if (value.size() < (isLong ? 8u : 4u)) continue;
    size = isLong ? LoadBigEndian<std::uint64_t>(value.data()) : LoadBigEndian<std::uint32_t>(value.data());
    if (isLong) break;
  }
  return size;
}

// Notes what a pass over the bytes from `begin` at `position` found, where a
// note can count: its zeros, its last byte, and, where it met no zero,
// whether it is one byte throughout.
void PackageReader::NotePassed(std::int64_t position, const std::uint8_t* begin, const ByteScan::Passed& passed) {
  if (!zeroCounts_.Takes(position)) return;
  const auto length = static_cast<std::size_t>(passed.end - begin);
  const bool oneByte = passed.matches == 0 && scan_.FindOther(begin, passed.end, begin[0]) == passed.end;
  zeroCounts_.Note(position, length, passed.matches, passed.end[-1] == 0, oneByte ? begin[0] : 0);
}

// A pass's bytes, a block at a time, as ZeroCounts takes them; the piece of
// a block that no note can make known (its start was not noted) is not
// counted.
void PackageReader::NoteZeros(std::int64_t position, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto length =
        static_cast<std::size_t>(std::min<std::int64_t>(zeroCounts_.BlockEnd(position) - position, bytes.size()));
    const std::uint8_t* begin = bytes.data();
    if (zeroCounts_.Takes(position)) NotePassed(position, begin, scan_.PassOver(begin, begin + length, 0, UINT32_MAX));
    position += static_cast<std::int64_t>(length);
    bytes = bytes.subspan(length);
  }
}

// The search probes the positions from `first` on, one byte after another:
// each probe moves to its position, which must not wrap negative, and reads
// 16 bytes, which the file must hold; it stops at the first probe that finds
// the magic (`intro`) or, from the second probe on, that read the file's last
// 16 bytes (`intro` -1). The probes' outcomes are found in the bytes in
// memory, a window at a time, all three bytes of the magic compared at once
// at every position; the bytes passed are counted for later walks.
Failure PackageReader::FindMainHeader(std::uint32_t first, std::int64_t& intro) {
  intro = -1;
  std::int64_t next = 0;
  if (const Failure failure = Position(first, next)) return failure;
  std::span<const std::uint8_t> chunk;
  // The first probe is not followed by the end-of-file test: the first two must read their 16 bytes.
  if (const Failure failure = source_.ReadLongestContiguousChunk(next, kIntroSize, Reach::Header, chunk))
    return failure;
  if (chunk.size() < kIntroSize) return Failure(kReadBeyondEnd);
  if (HasMagicAt(chunk.data())) {
    intro = next;
    return {};
  }
  ++next;
  bool mustRead = true;
  Reach reach = Reach::Header;
  for (;;) {
    if (mustRead && next > INT32_MAX) return Failure(kNegativePosition);
    if (const Failure failure = source_.ReadLongestContiguousChunk(next, kIntroSize, reach, chunk)) return failure;
    if (chunk.size() < kIntroSize) return mustRead ? Failure(kReadBeyondEnd) : Failure();
    if (next > INT32_MAX) return Failure(kNegativePosition);
    // The probes whose 16 bytes are in memory, up to the last position a probe can move to.
    const std::int64_t last =
        std::min<std::int64_t>(next + static_cast<std::int64_t>(chunk.size()) - kIntroSize, INT32_MAX);
    const auto probes = static_cast<std::size_t>(last - next + 1);
    const std::uint8_t* found = scan_.FindMagic(chunk.data(), chunk.data() + probes + 2, kHeaderMagic);
    const auto passed = static_cast<std::size_t>(std::min(found - chunk.data(), static_cast<std::ptrdiff_t>(probes)));
    NoteZeros(next, chunk.first(passed));
    if (passed < probes) {
      intro = next + static_cast<std::int64_t>(passed);
      return {};
    }
    next = last + 1;
    mustRead = false;
    reach = Reach::Search;  // passing over a damaged file: a whole window at a time
  }
}

// Every lookup moves to the index's start, which must not wrap negative. A
// tag that a description looks up is found by the one walk that serves them
// all; any other by a walk of its own.
Failure PackageReader::FindEntry(std::int32_t tag, bool& found, IndexEntry& entry) {
  found = false;
  std::int64_t position = 0;
  if (const Failure failure = Position(static_cast<std::uint32_t>(indexStart_), position)) return failure;
  const auto wanted = static_cast<std::uint32_t>(tag);
  const int slot = SlotOf(wanted);
  if (slot < 0) {
    IndexWalk walk;
    walk.position = position;
    walk.left = std::max(entryCount_, 0);
    if (const Failure failure = WalkIndex(walk, wanted, found, entry)) return failure;
    return found ? Failure() : walk.end;
  }
  if (!walk_.met[slot])
    if (const Failure failure = WalkIndex(walk_, std::nullopt, found, entry)) return failure;
  found = walk_.met[slot];
  entry = walk_.first[slot];
  return found ? Failure() : walk_.end;
}

// The tags the walk still seeks, as the index stores them (four big-endian
// bytes, taken as a word in memory): those a description looks up that it
// has not met yet, and `until`.
std::size_t PackageReader::SoughtTags(const IndexWalk& walk, std::optional<std::uint32_t> until,
                                      std::array<std::uint32_t, ByteScan::kMostRecordWords>& sought) {
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < kDescriptionTags.size(); ++slot)
    if (!walk.met[slot]) sought[count++] = BigEndianWord(static_cast<std::uint32_t>(kDescriptionTags[slot]));
  if (until) sought[count++] = BigEndianWord(*until);
  return count;
}

// Examines the entries in order from where `walk` stands, keeping the first
// entry of each tag that a description looks up, until one has the tag
// `until`, or without one until every tag of a description has been met.
// The entries are compared four at a time with the tags still sought, so
// that no mix of tags costs more than another. The index ends after its
// count, at the end of the file (no match), or at an entry that the end of
// the file cuts off (`walk.end`), which fails every lookup that gets so far.
// The entries' bytes are counted for later walks.
Failure PackageReader::WalkIndex(IndexWalk& walk, std::optional<std::uint32_t> until, bool& found, IndexEntry& entry) {
  found = false;
  std::array<std::uint32_t, ByteScan::kMostRecordWords> sought{};
  std::size_t soughtCount = SoughtTags(walk, until, sought);
  while (walk.left > 0 && soughtCount > 0) {
    std::span<const std::uint8_t> chunk;
    if (const Failure failure = source_.ReadLongestContiguousChunk(walk.position, kEntrySize, Reach::Header, chunk))
      return failure;
    if (chunk.size() < kEntrySize) {
      walk.left = 0;
      if (!chunk.empty()) walk.end = Failure(kReadBeyondEnd);
      break;
    }
    const auto whole = static_cast<std::size_t>(std::min<std::int64_t>(walk.left, chunk.size() / kEntrySize));
    NoteZeros(walk.position, chunk.first(whole * kEntrySize));
    for (std::size_t i = 0;;) {
      i += scan_.FindRecord(chunk.data() + i * kEntrySize, whole - i, {sought.data(), soughtCount});
      if (i == whole) break;
      const std::uint8_t* at = chunk.data() + i * kEntrySize;
      const std::uint32_t tag = EntryTag(at);
      ++i;
      found = until && tag == *until;
      if (!found) {
        const auto slot = static_cast<std::size_t>(SlotOf(tag));  // a description's tag, not met before
        walk.met[slot] = true;
        walk.first[slot] = DecodeIndexEntry(at);
        // No longer sought: the last word sought takes its place.
        const std::uint32_t* stored = std::find(sought.data(), sought.data() + soughtCount, BigEndianWord(tag));
        sought[static_cast<std::size_t>(stored - sought.data())] = sought[--soughtCount];
      }
      if (found || soughtCount == 0) {
        walk.position += static_cast<std::int64_t>(i * kEntrySize);
        walk.left -= static_cast<std::int64_t>(i);
        if (found) entry = DecodeIndexEntry(at);
        return {};
      }
    }
    walk.position += static_cast<std::int64_t>(whole * kEntrySize);
    walk.left -= static_cast<std::int64_t>(whole);
  }
  return {};
}

// Every string costs at least one byte of the file, so a huge count ends at
// the end of the file. The strings are read while `text` wants them, then
// only passed.
Failure PackageReader::WalkStrings(StringWalk& walk, TextSink& text) {
  if (const Failure failure = ReadZeroTerminated(walk, text)) return failure;
  if (walk.left == 0) return {};
  std::uint64_t textLength = 0;
  const Failure failure = PassStrings(walk, textLength);
  text.Pass(textLength);
  return failure;
}

// Hands each string's bytes (not its zero) and the separator behind it to
// `text` while it wants them, the strings of a block's piece in memory one
// after another. A string that begins at or beyond the end of the file
// fails; one that runs to the end ends there.
Failure PackageReader::ReadZeroTerminated(StringWalk& walk, TextSink& text) {
  while (walk.left > 0 && text.WantsMore()) {
    // A block known to hold one byte throughout: a run of it, without a read.
    ZeroCounts::Block block{};
    if (zeroCounts_.Known(walk.position, block) && block.runOf != 0) {
      const std::int64_t size = zeroCounts_.BlockEnd(walk.position) - walk.position;
      text.AppendRun(static_cast<char>(block.runOf), static_cast<std::uint64_t>(size));
      walk.position += size;
      walk.inString = true;
      continue;
    }
    std::span<const std::uint8_t> chunk;
    if (const Failure failure = source_.ReadLongestContiguousChunk(walk.position, 1, Reach::Value, chunk))
      return failure;
    if (chunk.empty()) {
      std::uint64_t textLength = 0;
      const Failure failure = EndAtTheFilesEnd(walk, textLength);
      if (textLength > 0) text.Append(walk.separator);
      return failure;
    }
    const std::uint8_t* begin = chunk.data();
    const std::uint8_t* end =
        begin + std::min<std::int64_t>(zeroCounts_.BlockEnd(walk.position) - walk.position, chunk.size());
    const std::uint8_t* at = begin;
    std::uint32_t zeros = 0;
    while (at != end && walk.left > 0 && text.WantsMore()) {
      const std::uint8_t* zero = scan_.Find(at, end, 0);
      text.Append({reinterpret_cast<const char*>(at), static_cast<std::size_t>(zero - at)});
      walk.inString = zero == end;
      if (walk.inString) {
        at = end;
        break;
      }
      at = zero + 1;
      ++zeros;
      --walk.left;
      if (!walk.separator.empty()) text.Append(walk.separator);
    }
    if (zeroCounts_.Takes(walk.position))
      zeroCounts_.Note(walk.position, static_cast<std::uint64_t>(at - begin), zeros, at[-1] == 0);
    walk.position += at - begin;
  }
  return {};
}

// Passes the strings left without handing their text over, counting its
// length: their zero bytes are counted a block at a time, and a block whose
// zeros an earlier pass counted, fewer than the strings left, is passed in
// one step without a read.
Failure PackageReader::PassStrings(StringWalk& walk, std::uint64_t& textLength) {
  while (walk.left > 0) {
    ZeroCounts::Block block{};
    if (zeroCounts_.Known(walk.position, block) && block.zeros < walk.left) {
      const std::int64_t size = zeroCounts_.BlockEnd(walk.position) - walk.position;
      textLength += TextOf(static_cast<std::uint64_t>(size), block.zeros, walk.separator);
      walk.position += size;
      walk.left -= static_cast<std::uint32_t>(block.zeros);
      walk.inString = !block.endsInZero;
      continue;
    }
    std::span<const std::uint8_t> chunk;
    if (const Failure failure = source_.ReadLongestContiguousChunk(walk.position, 1, Reach::Stream, chunk))
      return failure;
    if (chunk.empty()) return EndAtTheFilesEnd(walk, textLength);
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(zeroCounts_.BlockEnd(walk.position) - walk.position, chunk.size()));
    const ByteScan::Passed passed = scan_.PassOver(chunk.data(), chunk.data() + length, 0, walk.left);
    const auto bytes = static_cast<std::size_t>(passed.end - chunk.data());
    NotePassed(walk.position, chunk.data(), passed);
    textLength += TextOf(bytes, passed.matches, walk.separator);
    walk.position += static_cast<std::int64_t>(bytes);
    walk.left -= passed.matches;
    walk.inString = passed.end[-1] != 0;
  }
  return {};
}

// At the end of the file a string under way ends, with its separator; a
// string that would begin there fails.
Failure PackageReader::EndAtTheFilesEnd(StringWalk& walk, std::uint64_t& textLength) {
  if (walk.inString) {
    --walk.left;
    walk.inString = false;
    textLength += walk.separator.size();
  }
  return walk.left > 0 ? Failure(kReadBeyondEnd) : Failure();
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
      StringWalk walk{position, 1, {}};
      return WalkStrings(walk, text);
    }
    case kTypeStringArray: {
      if (static_cast<std::int32_t>(entry.count) <= 0) return {};
      StringWalk walk{position, entry.count, kArraySeparator};
      return WalkStrings(walk, text);
    }
    default:
      return {};
  }
}

}  // namespace vantrel
