#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantrel::platform {
namespace {

// The Windows code of the same meaning, or the errno marked as one.
Failure ErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return Failure(kFileNotFound);
    case ENOTDIR:
      return Failure(kPathNotFound);
    case EMFILE:
    case ENFILE:
      return Failure(kTooManyOpenFiles);
    case EACCES:
    case EPERM:
      return Failure(kAccessDenied);
    case ENOMEM:
      return Failure(kNotEnoughMemory);
    case ENAMETOOLONG:
      return Failure(kFilenameTooLong);
    case ESPIPE:  // a pipe, FIFO or socket, which cannot be read at a position
      return Failure(kNotADiskFile);
    default:
      return Failure(kPosixError | (static_cast<std::uint32_t>(error) & 0xFFFFu));
  }
}

// ENOENT means either the file or a folder on its path is missing: tell them apart.
Failure OpenErrorCode(const char* path, int error) {
  if (error != ENOENT) return ErrorCode(error);
  const char* slash = nullptr;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/') slash = p;
  if (slash == nullptr || slash == path) return Failure(kFileNotFound);
  const std::string folder(path, static_cast<std::size_t>(slash - path));
  return Failure(::access(folder.c_str(), F_OK) == 0 ? kFileNotFound : kPathNotFound);
}

}  // namespace

Failure ReadOnlyFile::Open(const char* path) {
  static_cast<void>(Close());
  // Never waits: a FIFO without a writer opens at once (and fails its reads).
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return IsOpen() ? Failure() : OpenErrorCode(path, errno);
}

// One read; an interrupted one is made again. Fewer bytes than asked need
// not mean the end of the file: the reader confirms an end before using it.
Failure ReadOnlyFile::ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) {
  got = 0;
  if (!IsOpen()) return Failure(kFileNotOpen);
  for (;;) {
    const ssize_t done = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(position));
    if (done >= 0) {
      got = static_cast<std::uint32_t>(done);
      return {};
    }
    if (errno != EINTR) return ErrorCode(errno);
  }
}

Failure ReadOnlyFile::Close() {
  if (!IsOpen()) return {};
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? Failure() : Failure(kCloseFailed);
}

}  // namespace vantrel::platform
