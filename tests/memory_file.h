// A package file in memory that behaves as the unbuffered file layer does,
// and fails its n-th operation with a chosen code: failures of any platform
// call, where a real file cannot produce them (positioning, size, close).
#pragma once

#include <cstdint>
#include <memory>

#include "library/package_file.h"
#include "package_builder.h"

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
  void Open(const char* path) override;
  void Seek(std::int32_t position) override;
  std::int64_t Size() override;
  bool AtEnd() override;
  void Read(void* buffer, std::uint32_t count) override;
  void Close() override;

 private:
  // Counts the operation and fails it if it is the one; `needsOpen` fails
  // it first as the file layer does when no file is open.
  void Operation(bool needsOpen = true);

  std::shared_ptr<Script> script_;
  std::int64_t position_ = 0;
};

}  // namespace vantrel::testing
