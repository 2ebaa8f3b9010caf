// Reads an RPM package: the 96-byte lead, the signature header, and the main
// header behind it, whose tags it renders as text one at a time.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "library/first_entries.h"
#include "library/header_format.h"
#include "library/package_file.h"

namespace vantrel {

inline constexpr std::size_t kPathFieldSize = 260;  // the longest path is 259 bytes

class PackageReader {
 public:
  explicit PackageReader(std::unique_ptr<PackageFile> file = std::make_unique<BufferedFile>());

  // Opens the file read-only; a failure is an IoFailure, so it answers true.
  bool OpenPackage(std::string_view path);
  // True when the file is longer than the lead and begins with ED AB EE DB.
  bool CheckLead();
  // True when the signature header's magic stands at offset 96; the main
  // header is then searched for behind the signature header.
  bool LocateHeader();
  // The value of the first index entry with this tag, as text; empty when
  // no entry has it or its type is not rendered. The whole value is read, so
  // that a damaged one fails as it would, but of strings only the first
  // `limit` bytes are kept.
  std::string ReadTagText(std::int32_t tag, std::size_t limit = std::string::npos);
  // The same text, appended to `text` as it is read.
  void AppendTagText(std::int32_t tag, TextSink& text);
  // Closes the file if it is open; a second call does nothing.
  void ClosePackage();

 private:
  std::uint32_t NextProbe(std::uint32_t first);
  bool ReadIntro(std::int32_t position, HeaderIntro& intro);
  bool FindEntry(std::int32_t tag, IndexEntry& entry);
  std::uint32_t ReadNumber();

  std::unique_ptr<PackageFile> file_;
  std::array<char, kPathFieldSize> path_{};
  std::array<std::uint8_t, kLeadSize> leadBuffer_{};
  std::int32_t storeBase_ = 0;
  std::int32_t indexStart_ = 0;
  std::int32_t entryCount_ = 0;
  HeaderIntro signatureIntro_;
  HeaderIntro headerIntro_;
  bool isOpen_ = false;
  // The index entries in memory when the first lookup came, recorded for
  // the lookups of this header.
  FirstEntries firstEntries_;
  bool firstEntriesRecorded_ = false;
};

// Closes the reader's package when a failure unwinds past it. The normal path
// closes with ClosePackage itself, so that a failed close is still reported.
class ClosesOnFailure {
 public:
  explicit ClosesOnFailure(PackageReader& reader) : reader_(reader), unwinding_(std::uncaught_exceptions()) {}
  ClosesOnFailure(const ClosesOnFailure&) = delete;
  ClosesOnFailure& operator=(const ClosesOnFailure&) = delete;
  ~ClosesOnFailure();

 private:
  PackageReader& reader_;
  int unwinding_;  // failures already on their way when the guard began
};

}  // namespace vantrel
