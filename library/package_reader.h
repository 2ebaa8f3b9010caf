// Reads an RPM package: the 96-byte lead, the signature header, and the main
// header behind it, whose tags it renders as text one at a time. Every rule
// of the format is read here, once, over the image of the file's start; a
// failure is a value that ends the request.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "library/byte_scan.h"
#include "library/header_format.h"
#include "library/package_image.h"
#include "library/text_sink.h"
#include "platform/failure.h"
#include "platform/file_access.h"

namespace vantrel {

// One request's reader: what it knows of one package, read through `file`.
class PackageReader {
 public:
  explicit PackageReader(platform::File& file, const ImageSizes& sizes = {});

  // Opens the file read-only.
  Failure OpenPackage(const char* path);
  // Whether the file is longer than the lead and begins with ED AB EE DB.
  Failure CheckLead(bool& isPackage);
  // Whether the signature header's magic stands at offset 96; the main
  // header is then searched for behind the signature header.
  Failure LocateHeader(bool& located);
  // Appends the value of the first index entry with this tag as text;
  // nothing when no entry has it or its type is not rendered. The whole value
  // is read, so that a damaged one fails as it would.
  Failure ReadTagText(std::int32_t tag, TextSink& text);
  // Closes the file if it is open; a second call does nothing.
  Failure ClosePackage();
  // Where the file ends as its signature header records it, once the file is
  // seen to hold the signature header whole, also where the main header was
  // not found or failed: 0 when it records no size, or the record is not in
  // memory (a description reads nothing for it).
  std::uint64_t RecordedEnd() const { return recordedEnd_; }

 private:
  Failure Read(std::int64_t position, std::span<std::uint8_t> into);
  Failure HasByteAt(std::int64_t position, bool& has);
  Failure FindMainHeader(std::uint32_t first, std::int64_t& intro);
  std::uint64_t SizeRecorded(std::uint32_t signatureEntries) const;
  // A walk of the main header's index: where it stands, how it ended, and
  // the first entry it met of each tag that a description looks up.
  struct IndexWalk {
    IndexWalk() = default;
    IndexWalk(std::int64_t start, std::int32_t entries) : position(start), left(entries) {}
    std::int64_t position = 0;  // of the next entry to examine
    std::int64_t left = 0;      // entries not yet examined
    Failure end;                // an entry cut off by the end of the file
    std::array<IndexEntry, kDescriptionTags.size()> first{};
    std::array<bool, kDescriptionTags.size()> met{};
  };

  Failure FindEntry(std::int32_t tag, bool& found, IndexEntry& entry);
  Failure Walk(IndexWalk& walk, std::uint32_t tag, bool& found, IndexEntry& entry);
  // Strings passed from `from` to `to`: the zero bytes met on the way, and
  // whether a string is under way at `to` (the byte before it is no zero).
  struct StringWalk {
    std::int64_t from = -1;
    std::int64_t to = -1;
    std::uint64_t zeros = 0;
    bool inString = false;
  };

  Failure ReadZeroTerminated(std::int64_t& position, TextSink& text, bool& toTheEnd);
  Failure ReadStringArray(std::int64_t position, std::uint32_t count, TextSink& text);
  Failure PassStrings(StringWalk& walk, std::uint32_t count, TextSink& text);
  Failure FollowEarlierWalk(StringWalk& walk, std::uint32_t& count, TextSink& text);

  PackageImage image_;
  ByteScan scan_;
  std::int32_t indexStart_ = 0;
  std::int32_t storeBase_ = 0;
  std::int32_t entryCount_ = 0;
  std::uint64_t recordedEnd_ = 0;
  // One walk serves every lookup of a description's tags, however many.
  IndexWalk walk_;
  // The latest string array read: a later one through the same bytes, as
  // every field of a hostile header may be, needs only its count of zeros.
  StringWalk lastStrings_;
};

}  // namespace vantrel
