// A file that counts what it asks of the platform's: the opens, reads, size
// queries and closes and the bytes read, for the benchmark and for the tests
// that bound what a description costs. The plug-in counts nothing.
#pragma once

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
  Failure Size(std::int64_t& size) {
    ++counts_.sizeQueries;
    return file_.Size(size);
  }
  // The counts since the file was made.
  const CallCounts& Counts() const { return counts_; }

 private:
  platform::ReadOnlyFile file_;
  CallCounts counts_;
  bool open_ = false;
};

}  // namespace vantrel
