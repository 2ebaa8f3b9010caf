/*
 * Turns the failure that ended a request into the text a host shows. Known codes get fixed
 * messages, and a build time that is no number is quoted. An errno gets the C library's English
 * name, and any other code becomes "I/O error" and its number.
 */
#include "library/failures.h"

#include <array>
#include <charconv>
#include <cstring>

namespace vantrel {
namespace {

// to_chars ignores the locale, and 16 chars hold the ten digits of any 32-bit value.
void AppendDecimal(FailureMessage& message, std::uint32_t number) {
  std::array<char, 16> digits;
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  message.Append({digits.data(), static_cast<std::size_t>(end - digits.data())});
}

// An errno without a Windows code of the same meaning, named as the C
// library names it in English, whatever the locale.
FailureMessage PosixErrorMessage([[maybe_unused]] std::uint32_t error) {
#ifndef _WIN32
  // Only non-Windows builds ask the C library; a null name falls through to "Unknown error".
  if (const char* name = strerrordesc_np(static_cast<int>(error))) return name;
#endif
  return "Unknown error";
}

}  // namespace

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
    default:
      // The errno is taken from the code's low 16 bits.
      if (IsPosixError(failure.Code())) return PosixErrorMessage(failure.Code() & 0xFFFFu);
      message.Append("I/O error ");
      // Printed unsigned in decimal: a code of 1117 gives "I/O error 1117".
      AppendDecimal(message, failure.Code());
      return message;
  }
}

}  // namespace vantrel
