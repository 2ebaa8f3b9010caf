#include "library/first_entries.h"

#include <cstring>

namespace vantrel {

void FirstEntries::Clear() {
  if (++generation_ == 0) {  // after 2^32 headers: no slot may pass for used
    slots_.fill({});
    generation_ = 1;
  }
  recorded_ = 0;
  tags_ = 0;
}

// The slot that holds the tag, or the empty one where it would go.
std::size_t FirstEntries::SlotFor(std::uint32_t tag) const {
  std::size_t slot = (tag * 2654435761u) >> 24;  // Fibonacci hashing: tags that follow each other spread
  while (slots_[slot].generation == generation_ && slots_[slot].tag != tag) slot = (slot + 1) % kSlots;
  return slot;
}

void FirstEntries::Record(std::span<const std::uint8_t> entries) {
  for (std::size_t at = 0; at + IndexEntry::kSize <= entries.size(); at += IndexEntry::kSize) {
    const std::uint32_t tag = EntryTag(&entries[at]);
    Slot& slot = slots_[SlotFor(tag)];
    if (slot.generation != generation_) {  // the tag's first entry
      if (tags_ == kMostTags) return;
      slot.generation = generation_;
      slot.tag = tag;
      std::memcpy(slot.stored.data(), &entries[at], IndexEntry::kSize);
      ++tags_;
    }
    ++recorded_;
  }
}

bool FirstEntries::Find(std::uint32_t tag, IndexEntry& entry) const {
  const Slot& slot = slots_[SlotFor(tag)];
  if (slot.generation != generation_) return false;
  entry = DecodeIndexEntry(slot.stored.data());
  return true;
}

}  // namespace vantrel
