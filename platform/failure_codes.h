// The codes that a failed file operation carries: Windows' error codes, to
// which the POSIX layer maps the errno values that mean the same, and the
// package reader's own. Any other platform code is passed on as it is.
#pragma once

#include <cstdint>

namespace vantrel {

enum FailureCode : std::uint32_t {
  kCloseFailed = 1,        // the reader's: closing the file failed
  kFileNotFound = 2,       // ERROR_FILE_NOT_FOUND
  kPathNotFound = 3,       // ERROR_PATH_NOT_FOUND: a folder on the path is missing, or no path
  kTooManyOpenFiles = 4,   // ERROR_TOO_MANY_OPEN_FILES
  kAccessDenied = 5,       // ERROR_ACCESS_DENIED
  kReadBeyondEnd = 100,    // the reader's: the file ends before the bytes read
  kFileNotOpen = 103,      // the reader's: no file is open
  kFilenameTooLong = 206,  // ERROR_FILENAME_EXCED_RANGE: a path of 260 bytes or more
  kNotADiskFile = 222,     // ERROR_BAD_FILE_TYPE: a device, pipe or console, which may never answer a read
};

}  // namespace vantrel
