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
    case ENXIO:   // a socket, or a device with nothing behind it
    case ENODEV:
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
  // Never waits: a FIFO without a writer opens at once. A terminal opened
  // does not become the process's controlling terminal.
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!IsOpen()) return OpenErrorCode(path, errno);
  // Only a regular file is read, as on Windows only a disk file: a device, a
  // FIFO or a terminal may never answer a read, or answer without end, and
  // is closed again before any read. A folder keeps its own code.
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    const int error = errno;
    static_cast<void>(Close());
    return ErrorCode(error);
  }
  if (!S_ISREG(status.st_mode)) {
    static_cast<void>(Close());
    return S_ISDIR(status.st_mode) ? ErrorCode(EISDIR) : Failure(kNotADiskFile);
  }
  return {};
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
