#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/call_counts.h"
#include "platform/failure.h"

namespace vantrel::platform {
namespace {

// The Windows codes that the reader has messages for; any other errno stays itself.
std::uint32_t ErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    default:
      return static_cast<std::uint32_t>(error);
  }
}

// ENOENT means either the file or a folder on its path is missing: tell them apart.
std::uint32_t OpenErrorCode(const char* path, int error) {
  if (error != ENOENT) return ErrorCode(error);
  const char* slash = nullptr;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/') slash = p;
  if (slash == nullptr || slash == path) return kFileNotFound;
  const std::string folder(path, static_cast<std::size_t>(slash - path));
  return ::access(folder.c_str(), F_OK) == 0 ? kFileNotFound : kPathNotFound;
}

// Reads until `count` bytes are in or the file ends, as a short read need
// not mean the end; `call` makes one read of `size` bytes into `into`, `done`
// bytes having been read before it.
template <typename Call>
std::uint32_t ReadFully(void* buffer, std::uint32_t count, std::uint32_t& got, Call call) {
  got = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (got < count) {
    ++PlatformCalls().reads;
    const ssize_t done = call(bytes + got, count - got, got);
    if (done < 0) {
      if (errno == EINTR) continue;
      return ErrorCode(errno);
    }
    if (done == 0) break;
    got += static_cast<std::uint32_t>(done);
    PlatformCalls().bytesRead += static_cast<std::uint64_t>(done);
  }
  return 0;
}

}  // namespace

std::uint32_t ReadOnlyFile::Open(const char* path) {
  Close();
  ++PlatformCalls().opens;
  // Never waits: a FIFO without a writer opens at once (and fails its reads).
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return IsOpen() ? 0 : OpenErrorCode(path, errno);
}

std::uint32_t ReadOnlyFile::Seek(std::int32_t position) {
  ++PlatformCalls().positionings;
  return ::lseek(fd_, position, SEEK_SET) < 0 ? ErrorCode(errno) : 0;
}

std::uint32_t ReadOnlyFile::Tell(std::int64_t& position) {
  ++PlatformCalls().positionings;
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return ErrorCode(errno);
  position = here;
  return 0;
}

std::uint32_t ReadOnlyFile::Size(std::int64_t& size) {
  ++PlatformCalls().sizeQueries;
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return ErrorCode(errno);
  size = status.st_size;
  return 0;
}

std::uint32_t ReadOnlyFile::Read(void* buffer, std::uint32_t count, std::uint32_t& got) {
  return ReadFully(buffer, count, got,
                   [this](unsigned char* into, std::uint32_t size, std::uint32_t) { return ::read(fd_, into, size); });
}

std::uint32_t ReadOnlyFile::ReadAt(std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& got) {
  return ReadFully(buffer, count, got, [this, position](unsigned char* into, std::uint32_t size, std::uint32_t done) {
    return ::pread(fd_, into, size, static_cast<off_t>(position + done));
  });
}

std::uint32_t ReadOnlyFile::Close() {
  if (!IsOpen()) return 0;
  ++PlatformCalls().closes;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : ErrorCode(errno);
}

}  // namespace vantrel::platform
