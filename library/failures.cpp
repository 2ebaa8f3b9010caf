#include "library/failures.h"

#include <array>
#include <charconv>

namespace vantrel {

FailureMessage MessageOf(Failure failure, std::string_view shownBuildTime) {
  FailureMessage message;
  switch (failure.Code()) {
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
    case kNotAnInteger:
      message.Append('\'');
      message.Append(shownBuildTime);
      message.Append("' is not a valid integer value");
      return message;
    default: {
      std::array<char, 16> digits;
      const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), failure.Code()).ptr;
      message.Append("I/O error ");
      message.Append({digits.data(), static_cast<std::size_t>(end - digits.data())});
      return message;
    }
  }
}

}  // namespace vantrel
