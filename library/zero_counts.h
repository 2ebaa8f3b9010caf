// What passes over the file learn of it for the walks of strings that come
// after them: for each block of the file that some pass examined whole, how
// many zero bytes it holds, whether its last byte is one, and whether it is
// one byte over and over. A walk of strings ends at a counted zero byte, so
// where it meets a known block whose zeros are fewer than the strings it still
// has to pass, it passes the whole block in one step, without a read; and a
// walk that hands a value's text over hands a block of one byte over as a
// run of it, without a read. However many values lie over the same bytes, and
// wherever they start, each block is examined once; only the blocks in which
// a walk starts and ends are examined again.
//
// The table is fixed: kBlocks blocks from the file's start, filled only as
// far as notes reach. A pass beyond it doubles the block size, each pair of
// blocks merged into one (known where both were), so that the table covers
// any file in the same small memory and a block stays a small part of what
// it covers.
#pragma once

#include <array>
#include <cstdint>

namespace vantrel {

class ZeroCounts {
 public:
  struct Block {
    std::uint64_t zeros;
    bool endsInZero;
    std::uint8_t runOf = 0;  // the byte it holds throughout, if one other than zero; else 0
  };

  // `firstBlockSize`: a power of two, the block size while the table covers
  // what has been passed; tests make it small, so that walks meet blocks in
  // small files.
  explicit ZeroCounts(std::uint32_t firstBlockSize = 64 * 1024);

  // Where the block that holds `position` ends.
  std::int64_t BlockEnd(std::int64_t position) const { return (position | (BlockSize() - 1)) + 1; }
  // The block that begins at `position`, if a pass has examined it whole.
  bool Known(std::int64_t position, Block& block) const {
    return (position & (BlockSize() - 1)) == 0 && KnownAtStart(position, block);
  }
  // What a pass found in [position, position + length), which lies within one
  // block: `zeros` zero bytes, the last of them at its end or not, and
  // `runOf`, the byte it holds throughout if it knows one other than zero
  // (else 0). Passes note their bytes in the order they examine them; a block
  // is known once its bytes have been noted from its start to its end
  // without a gap.
  void Note(std::int64_t position, std::uint64_t length, std::uint64_t zeros, bool endsInZero, std::uint8_t runOf = 0);
  // Whether a note at `position` would count: it begins a block or goes on
  // with the note under way. A pass that would count what it examines only
  // for the notes asks first.
  bool Takes(std::int64_t position) const {
    return (position & (BlockSize() - 1)) == 0 || (noteStart_ >= 0 && position == noteEnd_);
  }

 private:
  static constexpr std::size_t kBlocks = 1024;
  // A count with its last-byte flag, zeros * 2 + endsInZero; a block holds
  // at most 2^30 bytes, so that the largest count fits beside the flag.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  static constexpr unsigned kMostShift = 30;

  std::int64_t BlockSize() const { return std::int64_t{1} << shift_; }
  bool KnownAtStart(std::int64_t position, Block& block) const;
  // Halves the table's resolution: each pair of blocks becomes one.
  void Double();

  unsigned shift_;
  // The first `extent_` blocks hold a count or kUnknown, and their run; the
  // rest hold nothing yet, so that a request that notes no block (every
  // real package) fills none of the table.
  std::size_t extent_ = 0;
  std::array<std::uint32_t, kBlocks> blocks_;
  std::array<std::uint8_t, kBlocks> runs_;  // Block::runOf
  // The block being noted: its start, how far it has been noted and the
  // zeros met so far; -1 when no note is under way.
  std::int64_t noteStart_ = -1;
  std::int64_t noteEnd_ = -1;
  std::uint64_t noteZeros_ = 0;
  std::uint8_t noteRun_ = 0;
};

}  // namespace vantrel
