// The platform's file interface, as the package reader needs it: open an
// existing file read-only, position, tell, size, read, close. Every operation
// answers 0 on success or an error code: on Windows the code that
// GetLastError gives, on POSIX errno mapped to the Windows codes that the
// reader's messages know (FailureCode), other errno values unchanged.
#pragma once

#include <cstdint>
#ifndef _WIN32
#include <cerrno>
#endif

namespace vantrel::platform {

// The code with which Seek refuses a negative position.
#ifdef _WIN32
inline constexpr std::uint32_t kNegativePositionCode = 131;  // ERROR_NEGATIVE_SEEK
#else
inline constexpr std::uint32_t kNegativePositionCode = EINVAL;
#endif

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { Close(); }

  // Opens an existing file for reading; others may go on reading and writing it.
  std::uint32_t Open(const char* path);
#ifdef _WIN32
  bool IsOpen() const { return handle_ != reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }
#else
  bool IsOpen() const { return fd_ >= 0; }
#endif
  // Moves to an absolute position; a negative one is refused by the platform.
  std::uint32_t Seek(std::int32_t position);
  std::uint32_t Tell(std::int64_t& position);
  std::uint32_t Size(std::int64_t& size);
  // Reads up to `count` bytes at the current position; `got` is fewer at the end.
  std::uint32_t Read(void* buffer, std::uint32_t count, std::uint32_t& got);
  // Reads up to `count` bytes at `position` in one call, without positioning
  // first; the current position is undefined afterwards.
  std::uint32_t ReadAt(std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& got);
  std::uint32_t Close();

 private:
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  std::int64_t pointer_ = 0;  // where the file pointer stands; -1: not known
#else
  int fd_ = -1;
#endif
};

}  // namespace vantrel::platform
