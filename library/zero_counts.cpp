#include "library/zero_counts.h"

#include <bit>

#include "library/invariant.h"

namespace vantrel {

ZeroCounts::ZeroCounts(std::uint32_t firstBlockSize)
    : shift_(static_cast<unsigned>(std::countr_zero(std::bit_ceil(firstBlockSize)))) {
  blocks_.fill(kUnknown);
  runs_.fill(0);
}

bool ZeroCounts::KnownAtStart(std::int64_t position, Block& block) const {
  VANTREL_INVARIANT(position >= 0);
  const std::uint64_t index = static_cast<std::uint64_t>(position) >> shift_;
  if (index >= kBlocks) return false;
  const std::uint32_t counted = blocks_[static_cast<std::size_t>(index)];
  if (counted == kUnknown) return false;
  block = {counted >> 1, (counted & 1) != 0, runs_[static_cast<std::size_t>(index)]};
  return true;
}

void ZeroCounts::Note(std::int64_t position, std::uint64_t length, std::uint64_t zeros, bool endsInZero,
                      std::uint8_t runOf) {
  if (length == 0) return;
  while ((static_cast<std::uint64_t>(position) >> shift_) >= kBlocks) {
    if (shift_ == kMostShift) return;  // beyond 1 TiB nothing is noted
    Double();
  }
  const std::int64_t start = position & ~(BlockSize() - 1);
  VANTREL_INVARIANT(position + static_cast<std::int64_t>(length) <= start + BlockSize());
  if (position == start) {
    noteStart_ = start;
    noteZeros_ = 0;
    noteRun_ = runOf;
  } else if (noteStart_ != start || noteEnd_ != position) {
    noteStart_ = -1;  // a gap: this block cannot be known from these notes
    return;
  }
  noteZeros_ += zeros;
  if (runOf != noteRun_) noteRun_ = 0;
  noteEnd_ = position + static_cast<std::int64_t>(length);
  VANTREL_INVARIANT(noteZeros_ <= static_cast<std::uint64_t>(noteEnd_ - noteStart_));
  if (noteEnd_ == start + BlockSize()) {
    blocks_[static_cast<std::size_t>(start >> shift_)] = static_cast<std::uint32_t>(noteZeros_ << 1 | endsInZero);
    runs_[static_cast<std::size_t>(start >> shift_)] = noteRun_;
    noteStart_ = -1;
  }
}

void ZeroCounts::Double() {
  for (std::size_t i = 0; i < kBlocks / 2; ++i) {
    const std::uint32_t first = blocks_[2 * i], second = blocks_[2 * i + 1];
    blocks_[i] =
        first == kUnknown || second == kUnknown ? kUnknown : ((first >> 1) + (second >> 1)) << 1 | (second & 1);
    runs_[i] = runs_[2 * i] == runs_[2 * i + 1] ? runs_[2 * i] : 0;
  }
  for (std::size_t i = kBlocks / 2; i < kBlocks; ++i) {
    blocks_[i] = kUnknown;
    runs_[i] = 0;
  }
  ++shift_;
  // A note under way ends before the table's end, where the note that
  // doubles it begins: it cannot go on.
  noteStart_ = -1;
}

}  // namespace vantrel
