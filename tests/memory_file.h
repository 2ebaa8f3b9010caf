// A package file in memory that behaves as the unbuffered file layer does,
// and fails its n-th operation with a chosen code: failures of any platform
// call, where a real file cannot produce them (positioning, size, close).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "library/failures.h"
#include "library/package_file.h"
#include "package_builder.h"
#include "platform/file_access.h"

namespace vantrel::testing {

class MemoryFile final : public PackageFile {
 public:
  // What the test sets up and reads back; the file keeps it across opens.
  struct Script {
    Bytes bytes;
    std::uint32_t failAt = 0;  // the operation that fails, counting from 1; 0: none
    std::uint32_t code = 0;    // its code; a failed close is code 1, as on a real file
    bool closeFails = false;   // every close fails too
    std::uint32_t operations = 0;
    bool open = false;
  };

  explicit MemoryFile(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  void Open(const char*) override {
    Operation(false);
    script_->open = true;
    position_ = 0;
  }
  void Seek(std::int32_t position) override {
    Operation();
    if (position < 0) throw IoFailure(platform::kNegativePositionCode);
    position_ = position;
  }
  std::int64_t Size() override {
    Operation();
    return Length();
  }
  // Two calls, as on a real file: where the file stands, and its size.
  bool AtEnd() override {
    Operation();
    return position_ >= Size();
  }
  void Read(void* buffer, std::uint32_t count) override {
    Operation();
    const std::int64_t got = std::clamp<std::int64_t>(Length() - position_, 0, count);
    if (got > 0) std::memcpy(buffer, script_->bytes.data() + position_, static_cast<std::size_t>(got));
    position_ += got;
    if (got < count) throw IoFailure(kReadBeyondEnd);
  }
  void Close() override {
    if (!script_->open) return;
    script_->open = false;  // closed whatever the outcome, as a real handle is
    if (++script_->operations == script_->failAt || script_->closeFails) throw IoFailure(kCloseFailed);
  }

 private:
  // Counts the operation and fails it if it is the one; `needsOpen` fails it
  // first, as the file layer does when no file is open.
  void Operation(bool needsOpen = true) {
    if (needsOpen && !script_->open) throw IoFailure(kFileNotOpen);
    if (++script_->operations == script_->failAt) throw IoFailure(script_->code);
  }
  std::int64_t Length() const { return static_cast<std::int64_t>(script_->bytes.size()); }

  std::shared_ptr<Script> script_;
  std::int64_t position_ = 0;
};

}  // namespace vantrel::testing
