// The main header's index, as far as it has been recorded: the first entry of
// each tag among the entries from the index's first on. A lookup of a tag
// among them needs no walk; one of any other tag walks on behind them, and so
// finds what a walk from the first entry finds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "library/header_format.h"

namespace vantrel {

class FirstEntries {
 public:
  // Forgets every entry: a new header.
  void Clear();
  // Records whole entries from `entries`, which follow those recorded so far,
  // as long as the table has room for their tags.
  void Record(std::span<const std::uint8_t> entries);
  // The first entry with this tag among those recorded, if any.
  bool Find(std::uint32_t tag, IndexEntry& entry) const;
  // How many entries from the index's first on have been recorded.
  std::uint32_t Recorded() const { return recorded_; }

 private:
  // Open addressing; at most half the slots are used, so every probe ends soon.
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kMostTags = kSlots / 2;
  struct Slot {
    std::uint32_t generation = 0;  // the slot is used when it is the table's
    std::uint32_t tag = 0;
    std::array<std::uint8_t, IndexEntry::kSize> stored{};  // decoded when found
  };
  std::size_t SlotFor(std::uint32_t tag) const;

  std::array<Slot, kSlots> slots_{};
  std::uint32_t generation_ = 0;  // Clear() comes first and makes it 1
  std::uint32_t recorded_ = 0;
  std::size_t tags_ = 0;
};

}  // namespace vantrel
