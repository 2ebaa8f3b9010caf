#include "library/package_reader.h"

#include <algorithm>
#include <climits>

#include "library/failures.h"

namespace vantrel {
namespace {

constexpr std::uint32_t kIntroSize = HeaderIntro::kSize;
constexpr std::uint32_t kEntrySize = IndexEntry::kSize;

// Positions derived from the package's numbers wrap modulo 2^32 and are
// read as signed 32-bit offsets; the platform refuses the negative ones.
std::int32_t Position(std::uint32_t offset) { return static_cast<std::int32_t>(offset); }

}  // namespace

PackageReader::PackageReader(std::unique_ptr<PackageFile> file) : file_(std::move(file)) {}

bool PackageReader::OpenPackage(std::string_view path) {
  isOpen_ = false;
  firstEntriesRecorded_ = false;
  path_.fill('\0');
  if (path.empty()) throw IoFailure(kPathNotFound);
  // A longer path would not fit the path field, and a cut one could name another file.
  if (path.size() >= kPathFieldSize) throw IoFailure(kFilenameTooLong);
  std::copy(path.begin(), path.end(), path_.begin());
  file_->Open(path_.data());
  isOpen_ = true;
  return true;
}

void PackageReader::ClosePackage() {
  if (!isOpen_) return;
  isOpen_ = false;
  file_->Close();
}

ClosesOnFailure::~ClosesOnFailure() {
  if (std::uncaught_exceptions() == unwinding_) return;
  try {
    reader_.ClosePackage();
  } catch (const std::exception&) {
    // The failure under way is the one to report; the reader counts as closed.
  }
}

bool PackageReader::CheckLead() {
  leadBuffer_.fill(0);
  file_->Seek(0);
  // A file of no more than the lead's size is no package, whatever it holds.
  if (file_->LongerThan(kLeadSize)) file_->Read(leadBuffer_.data(), kLeadSize);
  return std::equal(kLeadMagic.begin(), kLeadMagic.end(), leadBuffer_.begin());
}

bool PackageReader::ReadIntro(std::int32_t position, HeaderIntro& intro) {
  file_->Seek(position);
  file_->Read(intro.bytes.data(), kIntroSize);
  return intro.HasMagic();
}

// The search goes on one byte at a time and stops at the first probe that
// finds the magic or reads the file's last 16 bytes. This finds that probe
// without reading 16 bytes for every byte passed over; a probe that would fail
// (beyond the end, or at a position past 2^31 - 1 that wraps negative) is
// returned as it is, so that it fails as the byte-by-byte search would.
std::uint32_t PackageReader::NextProbe(std::uint32_t first) {
  if (first > static_cast<std::uint32_t>(INT32_MAX)) return first;
  const std::int64_t hit = file_->FindMagic(kHeaderMagic, first, INT32_MAX);
  if (hit >= 0) return static_cast<std::uint32_t>(hit);
  // No magic: the last probe is the one that reads the file's last 16 bytes.
  const std::int64_t last = file_->Size() - kIntroSize;
  if (first > last) return first;
  return last <= INT32_MAX ? static_cast<std::uint32_t>(last) : 0x80000000u;
}

bool PackageReader::LocateHeader() {
  signatureIntro_ = {};
  if (!ReadIntro(kLeadSize, signatureIntro_)) return false;
  // The main header follows the signature's index and store; padding up to
  // the next multiple of 8 is passed over by searching for the magic.
  std::uint32_t probe =
      kLeadSize + kIntroSize + kEntrySize * signatureIntro_.EntryCount() + signatureIntro_.StoreSize();
  bool found = ReadIntro(Position(probe), headerIntro_);
  if (!found) {
    probe = NextProbe(probe + 1);
    found = ReadIntro(Position(probe), headerIntro_);
  }
  indexStart_ = entryCount_ = storeBase_ = 0;
  firstEntriesRecorded_ = false;
  const std::uint32_t entries = headerIntro_.EntryCount();
  if (found) {
    // What the intro claims decides how far to read ahead, nothing else.
    const std::int64_t index = std::int64_t{probe} + kIntroSize;
    const std::int64_t store = index + std::int64_t{kEntrySize} * entries;
    file_->ExpectHeader(index, store, store + headerIntro_.StoreSize());
  }
  if (file_->AtEnd()) return true;  // no main header, or one with nothing behind its intro
  indexStart_ = Position(probe + kIntroSize);
  storeBase_ = Position(probe + kIntroSize + kEntrySize * entries);
  entryCount_ = Position(entries);
  return true;
}

bool PackageReader::FindEntry(std::int32_t tag, IndexEntry& entry) {
  file_->Seek(indexStart_);
  if (entryCount_ <= 0) return false;
  if (!firstEntriesRecorded_) {
    // As many entries as are in memory, none at a position beyond 2^31 - 1.
    const std::int64_t most = std::min<std::int64_t>({entryCount_, 1 << 20, (INT32_MAX - indexStart_) / kEntrySize});
    firstEntries_.Clear();
    firstEntries_.Record(file_->InMemory(indexStart_, kEntrySize * static_cast<std::size_t>(most)));
    firstEntriesRecorded_ = true;
  }
  const auto wanted = static_cast<std::uint32_t>(tag);
  if (firstEntries_.Find(wanted, entry)) return true;
  // Not among the recorded entries: walk on behind them, one entry after
  // another; an index cut off between two entries ends the walk without a match.
  const std::uint32_t passed = firstEntries_.Recorded();
  if (passed > 0) file_->Seek(indexStart_ + static_cast<std::int32_t>(kEntrySize * passed));
  const PackageFile::RecordKey key = {static_cast<std::uint8_t>(wanted >> 24), static_cast<std::uint8_t>(wanted >> 16),
                                      static_cast<std::uint8_t>(wanted >> 8), static_cast<std::uint8_t>(wanted)};
  std::array<std::uint8_t, kEntrySize> bytes{};
  if (!file_->FindRecord(key, static_cast<std::uint32_t>(entryCount_) - passed, bytes)) return false;
  entry = DecodeIndexEntry(bytes.data());
  return true;
}

std::uint32_t PackageReader::ReadNumber() {
  std::array<std::uint8_t, 4> bytes{};
  file_->Read(bytes.data(), bytes.size());
  return LoadBigEndian<std::uint32_t>(bytes.data());
}

std::string PackageReader::ReadTagText(std::int32_t tag, std::size_t limit) {
  std::string text;
  BoundedText sink(text, limit);
  AppendTagText(tag, sink);
  return text;
}

void PackageReader::AppendTagText(std::int32_t tag, TextSink& text) {
  IndexEntry entry{};
  if (!FindEntry(tag, entry)) return;
  // Positioned for every type, rendered or not: a negative position fails here.
  file_->Seek(Position(static_cast<std::uint32_t>(storeBase_) + entry.offset));
  switch (entry.type) {
    case kTypeInt8: {
      std::int8_t value = 0;
      file_->Read(&value, 1);
      text.Append(std::to_string(value));
      return;
    }
    case kTypeInt32:
      // RPM's INT32 is unsigned: sizes above 2 GiB and times after 2038 stay right.
      text.Append(std::to_string(ReadNumber()));
      return;
    case kTypeInt64: {
      // RPM keeps 64-bit numbers in its LONG tags only, and of those a
      // description shows LONGSIZE; any other tag of this type is not rendered.
      if (tag != kTagLongSize) return;
      std::array<std::uint8_t, 8> bytes{};
      file_->Read(bytes.data(), bytes.size());
      text.Append(std::to_string(LoadBigEndian<std::uint64_t>(bytes.data())));  // unsigned, as rpm prints it
      return;
    }
    case kTypeString:
    case kTypeI18nString:
      file_->ReadZeroTerminated(text);
      return;
    case kTypeStringArray:
      // Every element costs at least one byte of the file, so a huge count
      // ends at the end of the file.
      for (std::int32_t i = 0; i < Position(entry.count); ++i) {
        file_->ReadZeroTerminated(text);
        text.Append(", ");
      }
      return;
    default:
      return;
  }
}

}  // namespace vantrel
