#include "library/failures.h"

namespace vantrel {

std::string IoFailureMessage(std::uint32_t code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kPathNotFound:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kAccessDenied:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    default:
      return "I/O error " + std::to_string(code);
  }
}

IoFailure::IoFailure(std::uint32_t code) : RequestFailure(IoFailureMessage(code)), code_(code) {}

// Appended rather than joined with "'" + string: GCC 12 reports an overlap
// that cannot happen there (-Wrestrict).
ConversionFailure::ConversionFailure(std::string_view text)
    : RequestFailure(std::string("'").append(text).append("' is not a valid integer value")) {}

}  // namespace vantrel
