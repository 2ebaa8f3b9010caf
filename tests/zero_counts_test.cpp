// What passes over a file leave for the walks behind them: a block is known
// only when its bytes were noted from its start to its end without a gap; its
// zeros and whether it ends in one are what the notes said; a table that
// passes outgrow merges pairs of blocks, and keeps nothing it does not know.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "library/zero_counts.h"

namespace vantrel {
namespace {

struct Note {
  std::int64_t position;
  std::uint64_t length, zeros;
  bool endsInZero;
  std::uint8_t runOf = 0;
};

std::optional<ZeroCounts::Block> KnownAt(const ZeroCounts& counts, std::int64_t position) {
  ZeroCounts::Block block{};
  if (!counts.Known(position, block)) return std::nullopt;
  return block;
}

bool operator==(const std::optional<ZeroCounts::Block>& a, const std::optional<ZeroCounts::Block>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->zeros == b->zeros && a->endsInZero == b->endsInZero && a->runOf == b->runOf;
}

TEST(ZeroCounts, KnowsABlockNotedFromItsStartToItsEndWithoutAGap) {
  const struct {
    const char* name;
    std::vector<Note> notes;
    std::int64_t asked;
    std::optional<ZeroCounts::Block> known;
  } cases[] = {
      {"noted whole", {{16, 16, 3, true}}, 16, ZeroCounts::Block{3, true}},
      {"noted in two pieces", {{16, 5, 1, false}, {21, 11, 2, false}}, 16, ZeroCounts::Block{3, false}},
      {"a piece that ends it with a zero", {{16, 5, 0, false}, {21, 11, 1, true}}, 16, ZeroCounts::Block{1, true}},
      {"a gap", {{16, 5, 1, false}, {22, 10, 2, true}}, 16, std::nullopt},
      {"a piece noted twice",
       {{16, 5, 1, false}, {16, 5, 1, false}, {21, 11, 0, false}},
       16,
       ZeroCounts::Block{1, false}},
      {"from its middle", {{20, 12, 4, true}}, 16, std::nullopt},
      {"not to its end", {{16, 15, 4, false}}, 16, std::nullopt},
      {"asked where no block begins", {{16, 16, 3, true}}, 17, std::nullopt},
      {"the next block noted, not this one", {{0, 8, 0, false}, {16, 16, 2, true}}, 0, std::nullopt},
      {"a note elsewhere breaks the one under way",
       {{16, 8, 1, false}, {64, 8, 0, false}, {24, 8, 0, false}},
       16,
       std::nullopt},
      {"one byte throughout", {{16, 16, 0, false, 'a'}}, 16, ZeroCounts::Block{0, false, 'a'}},
      {"pieces of the same byte",
       {{16, 5, 0, false, ' '}, {21, 11, 0, false, ' '}},
       16,
       ZeroCounts::Block{0, false, ' '}},
      {"pieces of two bytes", {{16, 5, 0, false, ' '}, {21, 11, 0, false, '0'}}, 16, ZeroCounts::Block{0, false, 0}},
      {"a piece of no one byte", {{16, 5, 0, false, ' '}, {21, 11, 0, false}}, 16, ZeroCounts::Block{0, false, 0}},
  };
  for (const auto& c : cases) {
    ZeroCounts counts(16);
    for (const Note& note : c.notes) counts.Note(note.position, note.length, note.zeros, note.endsInZero, note.runOf);
    EXPECT_TRUE(KnownAt(counts, c.asked) == c.known) << c.name;
  }
}

// 1024 blocks of 16 bytes cover 16 KiB: a note beyond doubles the blocks,
// each pair one block, known where both halves were, with their zeros and
// the second's last byte, and their byte throughout where both had the same
// one. Twice, where a note goes four times as far.
TEST(ZeroCounts, DoublesItsBlocksWhenPassesGoBeyondThem) {
  ZeroCounts counts(16);
  for (std::int64_t block = 0; block < 1024; ++block)
    if (block != 5) counts.Note(block * 16, 16, static_cast<std::uint64_t>(block % 7), block % 3 == 0);
  for (std::int64_t block = 1000; block < 1004; ++block)
    counts.Note(block * 16, 16, 0, false, block < 1003 ? 'r' : 's');
  EXPECT_TRUE(KnownAt(counts, 16) == (ZeroCounts::Block{1, false}));
  counts.Note(16 * 1024, 16, 2, false);  // beyond the table: blocks of 32 bytes from here on
  EXPECT_TRUE(KnownAt(counts, 16) == std::nullopt) << "no block begins at 16 any more";
  EXPECT_TRUE(KnownAt(counts, 0) == (ZeroCounts::Block{0 + 1, false}));
  EXPECT_TRUE(KnownAt(counts, 32) == (ZeroCounts::Block{2 + 3, true}));
  EXPECT_TRUE(KnownAt(counts, 64) == std::nullopt) << "its second half, block 5, was never noted";
  EXPECT_TRUE(KnownAt(counts, 96) == (ZeroCounts::Block{6 + 0, false}));
  EXPECT_TRUE(KnownAt(counts, 32 * 511) == (ZeroCounts::Block{(1022 % 7) + (1023 % 7), true}));
  EXPECT_TRUE(KnownAt(counts, 32 * 500) == (ZeroCounts::Block{0, false, 'r'})) << "two blocks of 'r'";
  EXPECT_TRUE(KnownAt(counts, 32 * 501) == (ZeroCounts::Block{0, false, 0})) << "'r' and 's'";
  EXPECT_TRUE(KnownAt(counts, 16 * 1024) == std::nullopt) << "half of a doubled block";
  counts.Note(16 * 1025, 16, 1, true);
  EXPECT_TRUE(KnownAt(counts, 16 * 1024) == (ZeroCounts::Block{3, true}));
  counts.Note(64 * 1024, 64, 0, false);  // blocks of 128 bytes
  EXPECT_TRUE(KnownAt(counts, 0) == std::nullopt) << "block 5 lies in it";
  EXPECT_TRUE(KnownAt(counts, 128) == (ZeroCounts::Block{1 + 2 + 3 + 4 + 5 + 6 + 0 + 1, true}));
  EXPECT_TRUE(KnownAt(counts, 16 * 1024) == std::nullopt) << "only a quarter of it was noted";
}

}  // namespace
}  // namespace vantrel
