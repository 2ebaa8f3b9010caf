// The package format read the plainest way, a byte at a time: every position
// set, every number and string byte read and every end of the file tested as
// the format's rules state them, over the file's bytes in memory. The reader
// of the product reads the same rules over windows of the file filled by a
// few platform reads; the differential tests and the fuzz target hold the two
// to the same outcomes on every input.
#pragma once

#include <cstdint>
#include <string>

#include "datetext/date_text_settings.h"
#include "library/description.h"
#include "package_builder.h"
#include "test_support.h"

namespace vantrel::test {

class ReferenceReader {
 public:
  // A failure with its code: it ends the request.
  struct IoError {
    std::uint32_t code;
  };

  explicit ReferenceReader(const Bytes& file) : file_(file) {}
  bool CheckLead();
  bool LocateHeader();
  std::string ReadTagText(std::int32_t tag);

 private:
  void Seek(std::int32_t position);
  void Read(void* buffer, std::uint32_t count);
  bool AtEnd() const { return position_ >= static_cast<std::int64_t>(file_.size()); }
  std::uint32_t ReadNumber();
  bool ReadIntro(std::int32_t position, std::uint8_t (&intro)[16]);
  std::string ReadZeroTerminated();

  const Bytes& file_;
  std::int64_t position_ = 0;
  std::int32_t indexStart_ = 0, storeBase_ = 0, entryCount_ = 0;
};

// The description of a file of these bytes, read by the reference reader.
Outcome ReferenceDescribe(const Bytes& file, const DateTextSettings& settings);

}  // namespace vantrel::test
