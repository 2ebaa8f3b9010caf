// A file that counts what it asks of the platform's: the opens, reads, size
// queries and closes and the bytes read, for the benchmark and for the tests
// that bound what a description costs. The plug-in counts nothing.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdint>

#include "platform/file_access.h"

namespace vantrel {

struct CallCounts {
  std::uint64_t opens = 0, reads = 0, sizeQueries = 0, closes = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t Total() const { return opens + reads + sizeQueries + closes; }
};

class CountingFile final : public platform::File {
 public:
  Failure Open(const char* path) override {
    ++counts_.opens;
    const Failure failure = file_.Open(path);
    open_ = !failure;
    return failure;
  }
  Failure ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) override {
    ++counts_.reads;
    const Failure failure = file_.ReadAt(position, into, got);
    counts_.bytesRead += got;
    return failure;
  }
  Failure Close() override {
    counts_.closes += open_ ? 1 : 0;
    open_ = false;
    return file_.Close();
  }
  // Asks the file's size, as a reader that sizes its read by it does (the
  // benchmark's floor): -1 where it cannot be had.
  std::int64_t Size() {
    ++counts_.sizeQueries;
#ifdef _WIN32
    DWORD high = 0;
    SetLastError(NO_ERROR);  // a size whose low half is all ones is no failure
    const DWORD low = GetFileSize(file_.Handle(), &high);
    return low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR ? -1 : std::int64_t{high} << 32 | low;
#else
    struct stat status {};
    return ::fstat(file_.Descriptor(), &status) == 0 ? status.st_size : -1;
#endif
  }
  // The counts since the file was made.
  const CallCounts& Counts() const { return counts_; }

 private:
  platform::ReadOnlyFile file_;
  CallCounts counts_;
  bool open_ = false;
};

}  // namespace vantrel
