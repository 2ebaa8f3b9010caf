// Reads an RPM package: the 96-byte lead, the signature header, and the main
// header behind it, whose tags it renders as text one at a time. Every rule
// of the format is read here, once; a failure is a value that ends the
// request.
//
// Two rules stand above all others:
// - What the header claims is a hint, never a limit. The store's size, the
//   entry count, the offsets and counts of values say how far to read ahead;
//   every outcome is that of reading the file a byte at a time, as far as the
//   format's rules go, whatever the header claims.
// - Positions wrap as the format's 32-bit fields do: a value's position is
//   the store's position plus its offset, modulo 2^32, read as a signed
//   number; a negative one is refused as the platform refuses it.
//
// And one follows from them: the cost of a description is bounded by the
// file, not by the header. The main header's search and the index walk pass
// each byte once; every walk of strings passes the bytes its strings occupy,
// and what one pass learns of a block of the file (ZeroCounts) lets every
// later walk through it pass that block in one step, or hand it over as a
// run of one byte. However many values point at the same bytes, each byte is
// read about once; only where a walk starts and where it ends is read again,
// a block or a window at most.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "library/byte_scan.h"
#include "library/byte_source.h"
#include "library/header_format.h"
#include "library/reader_sizes.h"
#include "library/text_sink.h"
#include "library/zero_counts.h"
#include "platform/failure.h"
#include "platform/file_access.h"

namespace vantrel {

// One request's reader: what it knows of one package, read through `file`.
class PackageReader {
 public:
  explicit PackageReader(platform::File& file, const ReaderSizes& sizes = {});

  // Opens the file read-only.
  Failure OpenPackage(const char* path);
  // Whether the file is longer than the lead and begins with ED AB EE DB.
  Failure CheckLead(bool& isPackage);
  // Whether the signature header's magic stands at offset 96; the main
  // header is then searched for behind the signature header.
  Failure LocateHeader(bool& located);
  // Appends the value of the first index entry with this tag as text;
  // nothing when no entry has it or its type is not rendered. The whole value
  // is read, so that a damaged one fails as it would; once `text` wants no
  // more, the rest is only counted.
  Failure ReadTagText(std::int32_t tag, TextSink& text);
  // Closes the file if it is open; a second call does nothing.
  Failure ClosePackage();
  // Where the file ends as its signature header records it, once the file is
  // seen to hold the signature header whole, also where the main header was
  // not found or failed: 0 when it records no size, or the record is not in
  // memory (a description reads nothing for it).
  std::uint64_t RecordedEnd() const { return recordedEnd_; }

 private:
  // The walk of the main header's index: where it stands, how it ended, and
  // the first entry it met of each tag that a description looks up.
  struct IndexWalk {
    std::int64_t position = 0;  // of the next entry to examine
    std::int64_t left = 0;      // entries not yet examined
    Failure end;                // an entry cut off by the end of the file
    std::array<IndexEntry, kDescriptionTags.size()> first{};
    std::array<bool, kDescriptionTags.size()> met{};
  };
  // A walk of strings as ReadZeroTerminated reads them, one after another.
  struct StringWalk {
    std::int64_t position;       // of the next byte
    std::uint32_t left;          // strings not yet ended, the one under way included
    std::string_view separator;  // behind each string: ", " in a STRING_ARRAY
    bool inString = false;       // the string under way has passed a byte
  };

  Failure Read(std::int64_t position, std::span<std::uint8_t> into);
  Failure HasByteAt(std::int64_t position, bool& has);
  Failure FindMainHeader(std::uint32_t first, std::int64_t& intro);
  std::uint64_t SizeRecorded(std::uint32_t signatureEntries) const;
  // Counts the zero bytes of what a pass examined, for ZeroCounts.
  void NoteZeros(std::int64_t position, std::span<const std::uint8_t> bytes);
  void NotePassed(std::int64_t position, const std::uint8_t* begin, const ByteScan::Passed& passed);

  Failure FindEntry(std::int32_t tag, bool& found, IndexEntry& entry);
  static std::size_t SoughtTags(const IndexWalk& walk, std::optional<std::uint32_t> until,
                                std::array<std::uint32_t, ByteScan::kMostRecordWords>& sought);
  Failure WalkIndex(IndexWalk& walk, std::optional<std::uint32_t> until, bool& found, IndexEntry& entry);

  Failure WalkStrings(StringWalk& walk, TextSink& text);
  Failure ReadZeroTerminated(StringWalk& walk, TextSink& text);
  Failure PassStrings(StringWalk& walk, std::uint64_t& textLength);
  Failure EndAtTheFilesEnd(StringWalk& walk, std::uint64_t& textLength);

  ByteSource source_;
  ByteScan scan_;
  ZeroCounts zeroCounts_;
  std::int32_t indexStart_ = 0;
  std::int32_t storeBase_ = 0;
  std::int32_t entryCount_ = 0;
  std::uint64_t recordedEnd_ = 0;
  // One walk serves every lookup of a description's tags.
  IndexWalk walk_;
};

}  // namespace vantrel
