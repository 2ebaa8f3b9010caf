// A package file in memory that behaves as the platform's file does, and
// fails its n-th operation with a chosen code: failures of any platform
// call, where a real file cannot produce them (a read in the middle, a close).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "package_builder.h"
#include "platform/file_access.h"

namespace vantrel::test {

class MemoryFile final : public platform::File {
 public:
  // What the test sets up and reads back; the file keeps it across opens.
  struct Script {
    Bytes bytes;
    std::uint32_t failAt = 0;  // the operation that fails, counting from 1; 0: none
    std::uint32_t code = 0;    // its code; a failed close is code 1, as on a real file
    bool closeFails = false;   // every close fails too
    std::uint32_t operations = 0;
    std::uint32_t reads = 0;
    std::uint64_t bytesRead = 0;
    bool open = false;
  };

  explicit MemoryFile(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  Failure Open(const char*) override {
    if (const Failure failure = Operation()) return failure;
    script_->open = true;
    return {};
  }
  Failure ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) override {
    got = 0;
    if (!script_->open) return Failure(kFileNotOpen);
    if (const Failure failure = Operation()) return failure;
    const auto size = static_cast<std::int64_t>(script_->bytes.size());
    got = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(size - position, 0, static_cast<std::int64_t>(into.size())));
    if (got > 0) std::memcpy(into.data(), script_->bytes.data() + position, got);
    ++script_->reads;
    script_->bytesRead += got;
    return {};
  }
  Failure Close() override {
    if (!script_->open) return {};
    script_->open = false;  // closed whatever the outcome, as a real handle is
    if (Operation() || script_->closeFails) return Failure(kCloseFailed);
    return {};
  }

 private:
  // Counts the operation and fails it if it is the one.
  Failure Operation() { return ++script_->operations == script_->failAt ? Failure(script_->code) : Failure(); }

  std::shared_ptr<Script> script_;
};

}  // namespace vantrel::test
