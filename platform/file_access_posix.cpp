#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantrel::platform {
namespace {

// The Windows codes that the reader has messages for; any other errno stays itself.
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
    default:
      return Failure(static_cast<std::uint32_t>(error));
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

// Reads until `into` is full or the file ends, as a short read need not mean the end.
Failure ReadOnlyFile::ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) {
  got = 0;
  if (!IsOpen()) return Failure(kFileNotOpen);
  while (got < into.size()) {
    const ssize_t done = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(position + got));
    if (done < 0) {
      if (errno == EINTR) continue;
      return ErrorCode(errno);
    }
    if (done == 0) break;
    got += static_cast<std::uint32_t>(done);
  }
  return {};
}

Failure ReadOnlyFile::Size(std::int64_t& size) const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return ErrorCode(errno);
  size = status.st_size;
  return {};
}

Failure ReadOnlyFile::Close() {
  if (!IsOpen()) return {};
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? Failure() : Failure(kCloseFailed);
}

}  // namespace vantrel::platform
