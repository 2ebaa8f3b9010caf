/*
 * Implements a scripted in-memory file that throws IoFailure: each operation bumps the script's
 * shared counter and throws the script's code when the count reaches failAt, and all but Open and
 * Close also need the file open.
 */
#include "memory_file.h"

#include <algorithm>
#include <cstring>

#include "library/failures.h"
#include "platform/file_access.h"

namespace vantrel::testing {

void MemoryFile::Operation(bool needsOpen) {
  if (needsOpen && !script_->open) throw IoFailure(kFileNotOpen);
  if (++script_->operations == script_->failAt) throw IoFailure(script_->code);
}

void MemoryFile::Open(const char*) {
  Operation(false);
  script_->open = true;
  position_ = 0;
}

void MemoryFile::Seek(std::int32_t position) {
  Operation();
  if (position < 0) throw IoFailure(platform::kNegativePositionCode);
  position_ = position;
}

std::int64_t MemoryFile::Size() {
  Operation();
  return static_cast<std::int64_t>(script_->bytes.size());
}

bool MemoryFile::AtEnd() {
  Operation();
  // Counts twice, here and in Size, so failAt can land on either call.
  return position_ >= Size();
}

void MemoryFile::Read(void* buffer, std::uint32_t count) {
  Operation();
  const auto size = static_cast<std::int64_t>(script_->bytes.size());
  const std::int64_t got = std::clamp<std::int64_t>(size - position_, 0, count);
  if (got > 0) std::memcpy(buffer, script_->bytes.data() + position_, static_cast<std::size_t>(got));
  position_ += got;
  // A short read still copies what exists and moves the position before it throws.
  if (got < count) throw IoFailure(kReadBeyondEnd);
}

void MemoryFile::Close() {
  if (!script_->open) return;
  script_->open = false;  // closed whatever the outcome, as a real handle is
  if (++script_->operations == script_->failAt || script_->closeFails) throw IoFailure(kCloseFailed);
}

}  // namespace vantrel::testing
