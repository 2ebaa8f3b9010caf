// What a step that can fail comes to: nothing, or the failure that ends the
// description request, as a value that is passed up to the entry point. Its
// code is Windows' error code, to which the POSIX layer maps the errno values
// that mean the same, or the reader's own; any other errno is marked as one
// (kPosixError), so that it is never taken for a Windows code.
#pragma once

#include <cstdint>

namespace vantrel {

enum FailureCode : std::uint32_t {
  kCloseFailed = 1,         // the reader's: closing the file failed
  kFileNotFound = 2,        // ERROR_FILE_NOT_FOUND
  kPathNotFound = 3,        // ERROR_PATH_NOT_FOUND: a folder on the path is missing, or no path
  kTooManyOpenFiles = 4,    // ERROR_TOO_MANY_OPEN_FILES
  kAccessDenied = 5,        // ERROR_ACCESS_DENIED
  kNotEnoughMemory = 8,     // ERROR_NOT_ENOUGH_MEMORY: no memory for the header's window
  kReadBeyondEnd = 100,     // the reader's: the file ends before the bytes read
  kFileNotOpen = 103,       // the reader's: no file is open
  kNegativePosition = 131,  // ERROR_NEGATIVE_SEEK: a position that wraps negative, refused as Windows refuses it
  kFilenameTooLong = 206,   // ERROR_FILENAME_EXCED_RANGE: a path longer than the host or the system takes
  kNotADiskFile = 222,      // ERROR_BAD_FILE_TYPE: a device, pipe or console, which may never answer a read
  // Codes of one's own carry bit 29, as Windows leaves it to applications.
  kNotAnInteger = 1u << 29,              // the reader's: a build time that is no number
  kPosixError = (1u << 29) | (1u << 16)  // plus an errno that has no Windows code of the same meaning
};

constexpr bool IsPosixError(std::uint32_t code) { return (code & 0xFFFF0000u) == kPosixError; }

class [[nodiscard]] Failure {
 public:
  constexpr Failure() = default;  // no failure
  constexpr explicit Failure(std::uint32_t code) : code_(code) {}
  // True when the step failed.
  constexpr explicit operator bool() const { return code_ != 0; }
  constexpr std::uint32_t Code() const { return code_; }
  constexpr bool operator==(const Failure&) const = default;

 private:
  std::uint32_t code_ = 0;
};

}  // namespace vantrel
