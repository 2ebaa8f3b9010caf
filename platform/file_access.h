// The platform's file interface, as the package reader needs it: open an
// existing file read-only, read at a position of the reader's choosing,
// close. A failure carries the platform's code: on Windows the code that
// GetLastError gives, on POSIX errno mapped to the Windows code of the same
// meaning (FailureCode), or marked as an errno (kPosixError).
#pragma once

#include <cstdint>
#include <span>

#include "platform/failure.h"

namespace vantrel::platform {

// A file read at positions: the platform's, or one of the tests' own.
class File {
 public:
  // Opens an existing file for reading; others may go on reading and writing it.
  virtual Failure Open(const char* path) = 0;
  // Reads up to `into.size()` bytes at `position`. `got` is fewer where the
  // file ends, and may be fewer before it (a network share, a file being
  // written): only a read that finds nothing where one came up short shows
  // the end.
  virtual Failure ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) = 0;
  // Closes the file if it is open; a failed close is code 1, and the file
  // counts as closed all the same.
  virtual Failure Close() = 0;

 protected:
  ~File() = default;
};

class ReadOnlyFile final : public File {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { static_cast<void>(Close()); }

  Failure Open(const char* path) override;
  Failure ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) override;
  Failure Close() override;
  // The platform's own handle of the open file, for a tool that asks more of it.
#ifdef _WIN32
  void* Handle() const { return handle_; }
#else
  int Descriptor() const { return fd_; }
#endif

 private:
#ifdef _WIN32
  bool IsOpen() const { return handle_ != reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }
  void* handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  std::int64_t pointer_ = 0;  // where the file pointer stands; -1: not known
#else
  bool IsOpen() const { return fd_ >= 0; }
  int fd_ = -1;
#endif
};

}  // namespace vantrel::platform
