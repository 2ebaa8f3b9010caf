#include "platform/file_access.h"

#include <windows.h>

#include <utility>

#include "platform/call_counts.h"
#include "platform/failure.h"

namespace vantrel::platform {
namespace {

// One ReadFile, at `at` when given, counted with the bytes it got.
std::uint32_t ReadOnce(HANDLE handle, OVERLAPPED* at, void* buffer, std::uint32_t count, std::uint32_t& got) {
  DWORD done = 0;
  got = 0;
  ++PlatformCalls().reads;
  if (!ReadFile(handle, buffer, count, &done, at)) return GetLastError();
  got = done;
  PlatformCalls().bytesRead += done;
  return 0;
}

}  // namespace

std::uint32_t ReadOnlyFile::Open(const char* path) {
  Close();
  ++PlatformCalls().opens;
  handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  pointer_ = 0;
  if (!IsOpen()) return GetLastError();
  // Only a disk file is read. A name such as NUL, CON or COM1 opens the device
  // in any folder (DIR\com1.rpm too), and a device, a pipe or a console may
  // never answer a read: none is waited for.
  if (GetFileType(handle_) != FILE_TYPE_DISK) {
    Close();
    return kNotADiskFile;
  }
  return 0;
}

std::uint32_t ReadOnlyFile::Seek(std::int32_t position) {
  SetLastError(NO_ERROR);
  // No high part: the distance is a signed 32-bit number, so a negative
  // position is refused (ERROR_NEGATIVE_SEEK).
  ++PlatformCalls().positionings;
  pointer_ = -1;
  if (SetFilePointer(handle_, position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    const DWORD error = GetLastError();
    if (error != NO_ERROR) return error;
  }
  pointer_ = position;
  return 0;
}

std::uint32_t ReadOnlyFile::Tell(std::int64_t& position) {
  LONG high = 0;
  SetLastError(NO_ERROR);
  ++PlatformCalls().positionings;
  const DWORD low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return GetLastError();
  position = (static_cast<std::int64_t>(high) << 32) | low;
  return 0;
}

std::uint32_t ReadOnlyFile::Size(std::int64_t& size) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  ++PlatformCalls().sizeQueries;
  const DWORD low = GetFileSize(handle_, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return GetLastError();
  size = (static_cast<std::int64_t>(high) << 32) | low;
  return 0;
}

std::uint32_t ReadOnlyFile::Read(void* buffer, std::uint32_t count, std::uint32_t& got) {
  const std::int64_t pointer = std::exchange(pointer_, -1);
  const std::uint32_t error = ReadOnce(handle_, nullptr, buffer, count, got);
  if (error == 0 && pointer >= 0) pointer_ = pointer + got;
  return error;
}

// Where the file pointer stands already, a plain read; elsewhere a read at
// the offset given, which saves the positioning (and costs more under Wine).
std::uint32_t ReadOnlyFile::ReadAt(std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& got) {
  if (position == pointer_) return Read(buffer, count, got);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  pointer_ = -1;
  const std::uint32_t error = ReadOnce(handle_, &at, buffer, count, got);
  // Reading at or past the end with an offset is no failure: nothing is there.
  if (error == ERROR_HANDLE_EOF) return 0;
  if (error == 0) pointer_ = position + got;  // a synchronous handle's pointer moves behind what was read
  return error;
}

std::uint32_t ReadOnlyFile::Close() {
  if (!IsOpen()) return 0;
  ++PlatformCalls().closes;
  const BOOL closed = CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return closed ? 0 : GetLastError();
}

}  // namespace vantrel::platform
