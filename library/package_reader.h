// Reads an RPM package: the 96-byte lead, the signature header, and the main
// header behind it, whose tags it renders as text one at a time. Every rule
// of the format is read here, once, over the image of the file's start; a
// failure is a value that ends the request.
#pragma once

#include <cstdint>
#include <span>

#include "library/byte_scan.h"
#include "library/header_format.h"
#include "library/package_image.h"
#include "library/text_sink.h"
#include "platform/failure.h"
#include "platform/file_access.h"

namespace vantrel {

inline constexpr std::size_t kPathFieldSize = 260;  // the longest path is 259 bytes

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

 private:
  Failure Read(std::int64_t position, std::span<std::uint8_t> into);
  Failure HasByteAt(std::int64_t position, bool& has);
  Failure FindMainHeader(std::uint32_t first, std::int64_t& intro);
  Failure FindEntry(std::int32_t tag, bool& found, IndexEntry& entry);
  Failure ReadZeroTerminated(std::int64_t& position, TextSink& text);

  PackageImage image_;
  ByteScan scan_;
  std::int32_t indexStart_ = 0;
  std::int32_t storeBase_ = 0;
  std::int32_t entryCount_ = 0;
};

}  // namespace vantrel
