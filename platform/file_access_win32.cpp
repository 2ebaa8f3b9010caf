#include "platform/file_access.h"

#include <windows.h>

namespace vantrel::platform {

Failure ReadOnlyFile::Open(const char* path) {
  static_cast<void>(Close());
  handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  pointer_ = 0;
  if (!IsOpen()) return Failure(GetLastError());
  // Only a disk file is read. A name such as NUL, CON or COM1 opens the device
  // in any folder (DIR\com1.rpm too), and a device, a pipe or a console may
  // never answer a read: none is waited for.
  if (GetFileType(handle_) != FILE_TYPE_DISK) {
    static_cast<void>(Close());
    return Failure(kNotADiskFile);
  }
  return {};
}

// Where the file pointer stands already, a plain read; elsewhere a read at
// the offset given, which saves the positioning (and costs more under Wine).
// Windows 9x refuses a read at an offset on a disk file: there the pointer is
// moved and read from, which costs a call where the offset is refused only.
Failure ReadOnlyFile::ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) {
  got = 0;
  if (!IsOpen()) return Failure(kFileNotOpen);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD done = 0;
  const bool plain = position == pointer_;
  pointer_ = -1;
  if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &done, plain ? nullptr : &at)) {
    const DWORD error = GetLastError();
    // Reading at or past the end with an offset is no failure: nothing is there.
    if (error == ERROR_HANDLE_EOF) return {};
    if (error != ERROR_INVALID_PARAMETER || plain) return Failure(error);
    // A value that starts below 2 GiB may run on past it: the position has
    // a high part. Given one, SetFilePointer answers a low part of all ones
    // with NO_ERROR as the last error, and a failure with its code.
    LONG high = static_cast<LONG>(at.OffsetHigh);
    if (SetFilePointer(handle_, static_cast<LONG>(at.Offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
      return Failure(GetLastError());
    if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &done, nullptr))
      return Failure(GetLastError());
  }
  got = done;
  pointer_ = position + done;  // a synchronous handle's pointer moves behind what was read
  return {};
}

Failure ReadOnlyFile::Close() {
  if (!IsOpen()) return {};
  const BOOL closed = CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return closed ? Failure() : Failure(kCloseFailed);
}

}  // namespace vantrel::platform
