/*
 * Gathers what passes note of each block: Note joins notes that follow one another without a gap
 * into the block under way and stores its count once the block is covered to its end. A note past
 * the table first doubles the block size. KnownAtStart reads a stored block back. A gap or a
 * doubling drops the block under way.
 */
#include "library/zero_counts.h"

#include <bit>

#include "library/invariant.h"

namespace vantrel {

// bit_ceil rounds up, so a firstBlockSize of 48 gives 64, shift 6.
ZeroCounts::ZeroCounts(std::uint32_t firstBlockSize)
    : shift_(static_cast<unsigned>(std::countr_zero(std::bit_ceil(firstBlockSize)))) {}

bool ZeroCounts::KnownAtStart(std::int64_t position, Block& block) const {
  VANTREL_INVARIANT(position >= 0);
  const std::uint64_t index = static_cast<std::uint64_t>(position) >> shift_;
  if (index >= extent_) return false;
  const std::uint32_t counted = blocks_[static_cast<std::size_t>(index)];
  if (counted == kUnknown) return false;
  // The stored word splits back: 7 gives 3 zeros, last byte a zero.
  block = {counted >> 1, (counted & 1) != 0, runs_[static_cast<std::size_t>(index)]};
  return true;
}

void ZeroCounts::Note(std::int64_t position, std::uint64_t length, std::uint64_t zeros, bool endsInZero,
                      std::uint8_t runOf) {
  if (length == 0) return;
  // With shift 16 and 1024 blocks, position 2^26 needs one doubling, to shift 17.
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
    const auto index = static_cast<std::size_t>(start >> shift_);
    // Blocks passed over since the last stored one become kUnknown, so the table fills only up to
    // the block just noted.
    for (; extent_ <= index; ++extent_) {
      blocks_[extent_] = kUnknown;
      runs_[extent_] = 0;
    }
    blocks_[index] = static_cast<std::uint32_t>(noteZeros_ << 1 | endsInZero);
    runs_[index] = noteRun_;
    noteStart_ = -1;
  }
}

void ZeroCounts::Double() {
  const std::size_t extent = (extent_ + 1) / 2;
  for (std::size_t i = 0; i < extent; ++i) {
    const std::uint32_t first = blocks_[2 * i], second = 2 * i + 1 < extent_ ? blocks_[2 * i + 1] : kUnknown;
    const bool known = first != kUnknown && second != kUnknown;
    // The pair's zeros add up; the last-byte flag is the second block's, since it ends the pair.
    blocks_[i] = known ? ((first >> 1) + (second >> 1)) << 1 | (second & 1) : kUnknown;
    runs_[i] = known && runs_[2 * i] == runs_[2 * i + 1] ? runs_[2 * i] : 0;
  }
  extent_ = extent;
  ++shift_;
  // A note under way ends before the table's end, where the note that
  // doubles it begins: it cannot go on.
  noteStart_ = -1;
}

}  // namespace vantrel
