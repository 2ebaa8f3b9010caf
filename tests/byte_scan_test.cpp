#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "library/byte_scan.h"

namespace vantrel {
namespace {

// Every length up to a few blocks, and around the first 4 KiB that a 32-bit
// scan passes a word at a time before it asks for SSE2; every alignment; the
// byte at every place or nowhere, among neighbours of every value (the
// word-at-a-time test has false alarms next to some of them): the first
// match, as a byte loop finds it, by a new scanner and by one that has
// scanned a long run already.
TEST(ByteScan, FindsTheFirstMatchWhereverItLies) {
  std::mt19937 random(10);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 200; ++length) lengths.push_back(length);
  for (std::size_t length = 4096 - 40; length <= 4096 + 200; length += 7) lengths.push_back(length);
  std::vector<std::uint8_t> buffer(4096 + 200 + 16);
  const std::vector<std::uint8_t> noMatch(8192, 0x55);
  for (const std::uint8_t value : std::initializer_list<std::uint8_t>{0x00, 0x8E, 0x01, 0x80, 0xFF}) {
    for (std::size_t offset = 0; offset < 16; offset += 1 + offset / 4) {
      for (const std::size_t length : lengths) {
        std::uint8_t* begin = buffer.data() + offset;
        std::uint8_t* end = begin + length;
        for (std::uint8_t* p = begin; p != end; ++p) {
          *p = static_cast<std::uint8_t>(random());
          if (*p == value) *p ^= 0x01;
        }
        ByteScan used;
        ASSERT_EQ(used.Find(noMatch.data(), noMatch.data() + noMatch.size(), 0x8E), noMatch.data() + noMatch.size());
        ASSERT_EQ(ByteScan().Find(begin, end, value), end) << "absent, length " << length;
        ASSERT_EQ(used.Find(begin, end, value), end) << "absent, length " << length;
        for (std::size_t at = 0; at < length; at += 1 + length / 24) {
          begin[at] = value;
          if (at + 1 < length) begin[length - 1] = value;  // a later match must not win
          const std::uint8_t* first = std::find(begin, end, value);
          ASSERT_EQ(ByteScan().Find(begin, end, value), first)
              << "value " << int{value} << " at " << at << " of " << length << ", offset " << offset;
          ASSERT_EQ(used.Find(begin, end, value), first)
              << "value " << int{value} << " at " << at << " of " << length << ", offset " << offset;
          begin[at] ^= 0x01;
          begin[length - 1] = static_cast<std::uint8_t>(value ^ 0x01);
        }
      }
    }
  }
}

// The first byte that differs from a run, and the first magic among bytes
// that are mostly its pieces (8E, AD, E8 in every order, the magic cut
// short): lengths up to a few blocks and around the first 4 KiB, every
// alignment, the one sought at every place or nowhere, as a byte loop finds
// it, by a new scanner and by one that has scanned a long run already.
TEST(ByteScan, FindsTheFirstOtherByteAndTheFirstMagic) {
  std::mt19937 random(11);
  constexpr std::array<std::uint8_t, 3> kMagic = {0x8E, 0xAD, 0xE8};
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 150; ++length) lengths.push_back(length);
  for (std::size_t length = 4096 - 40; length <= 4096 + 100; length += 7) lengths.push_back(length);
  std::vector<std::uint8_t> buffer(4096 + 100 + 16);
  const std::vector<std::uint8_t> longRun(8192, 0x55);
  const auto naiveMagic = [&](const std::uint8_t* begin, const std::uint8_t* end) {
    for (const std::uint8_t* at = begin; end - at >= 3; ++at)
      if (std::equal(kMagic.begin(), kMagic.end(), at)) return at;
    return end;
  };
  for (std::size_t offset = 0; offset < 16; offset += 1 + offset / 4) {
    for (const std::size_t length : lengths) {
      std::uint8_t* begin = buffer.data() + offset;
      std::uint8_t* end = begin + length;
      for (std::size_t at = 0; at <= length; at += 1 + length / 20) {
        ByteScan used;
        ASSERT_EQ(used.FindOther(longRun.data(), longRun.data() + longRun.size(), 0x55),
                  longRun.data() + longRun.size());
        for (const std::uint8_t value : {std::uint8_t{' '}, std::uint8_t{'0'}, std::uint8_t{0}}) {
          std::fill(begin, end, value);
          if (at < length) begin[at] = static_cast<std::uint8_t>(value ^ (1 << (at % 8)));
          const std::uint8_t* want = std::find_if(begin, end, [value](std::uint8_t b) { return b != value; });
          ASSERT_EQ(ByteScan().FindOther(begin, end, value), want) << "length " << length << ", at " << at;
          ASSERT_EQ(used.FindOther(begin, end, value), want) << "length " << length << ", at " << at;
        }
        for (std::uint8_t* p = begin; p != end; ++p) *p = random() % 4 == 0 ? 0 : kMagic[random() % 3];
        for (std::uint8_t* p = begin; end - p >= 3; ++p)
          if (std::equal(kMagic.begin(), kMagic.end(), p)) p[2] = 0x8E;  // none but where it is put
        if (at + 3 <= length) std::copy(kMagic.begin(), kMagic.end(), begin + at);
        const std::uint8_t* want = naiveMagic(begin, end);
        ASSERT_EQ(ByteScan().FindMagic(begin, end, kMagic), want) << "length " << length << ", at " << at;
        ASSERT_EQ(used.FindMagic(begin, end, kMagic), want) << "length " << length << ", at " << at;
      }
    }
  }
}

// The first record whose first word is one of those sought: counts of
// records around the four compared at once and the first 4 KiB, every
// alignment, 1 to 17 words sought, records mostly of words near them (the
// same bytes in another order, one byte off), as a loop over the records
// finds it, by a new scanner and by one that has scanned a long run already.
TEST(ByteScan, FindsTheFirstRecordWithAWordSought) {
  std::mt19937 random(13);
  std::vector<std::uint8_t> buffer(16 * 300 + 16);
  const std::vector<std::uint8_t> longRun(8192, 0x55);
  for (const std::size_t sought : {1u, 2u, 16u, 17u}) {
    std::vector<std::uint32_t> words(sought);
    for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(random());
    const auto near = [&](std::uint32_t word) {
      switch (random() % 3) {
        case 0:
          return word ^ (1u << (random() % 32));
        case 1:
          return (word << 8) | (word >> 24);
        default:
          return static_cast<std::uint32_t>(random());
      }
    };
    for (std::size_t offset = 0; offset < 16; offset += 1 + offset / 3) {
      for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 63u, 255u, 256u, 257u, 300u}) {
        std::uint8_t* records = buffer.data() + offset;
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint32_t word = near(words[random() % words.size()]);
          std::memcpy(records + 16 * i, &word, sizeof word);
          for (std::size_t k = 4; k < 16; ++k) records[16 * i + k] = static_cast<std::uint8_t>(random());
        }
        for (std::size_t at = 0; at <= count; at += 1 + count / 9) {
          if (at < count) std::memcpy(records + 16 * at, &words[random() % words.size()], 4);
          std::size_t want = count;
          for (std::size_t i = 0; i < count && want == count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, records + 16 * i, 4);
            if (std::find(words.begin(), words.end(), word) != words.end()) want = i;
          }
          ByteScan used;
          ASSERT_EQ(used.Find(longRun.data(), longRun.data() + longRun.size(), 0x8E), longRun.data() + longRun.size());
          ASSERT_EQ(ByteScan().FindRecord(records, count, words), want) << count << " records, at " << at;
          ASSERT_EQ(used.FindRecord(records, count, words), want) << count << " records, at " << at;
        }
      }
    }
  }
}

// Passing over a given number of matches: lengths around the chunks that the
// SSE2 pass counts at once (4032 bytes) and the first 4 KiB, every alignment,
// matches rare, dense and everywhere, and every count that matters: none,
// one, half, all, one more than there are. The end and the count are those
// of a byte loop, for a new scanner and for one that has scanned a long run.
TEST(ByteScan, PassesOverAsManyMatchesAsAsked) {
  std::mt19937 random(12);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 80; ++length) lengths.push_back(length);
  for (const std::size_t around : {4032u, 4096u, 8064u, 3 * 4032u + 4096u})
    for (std::size_t length = around - 20; length <= around + 20; length += 3) lengths.push_back(length);
  std::vector<std::uint8_t> buffer(3 * 4032 + 4096 + 64);
  const std::vector<std::uint8_t> noMatch(8192, 0x55);
  for (const std::uint8_t value : std::initializer_list<std::uint8_t>{0x00, 0xFF}) {
    for (const unsigned oneIn : {1u, 2u, 97u, 5000u}) {
      for (std::size_t offset = 0; offset < 16; offset += 1 + offset / 3) {
        for (const std::size_t length : lengths) {
          std::uint8_t* begin = buffer.data() + offset;
          std::uint8_t* end = begin + length;
          for (std::uint8_t* p = begin; p != end; ++p)
            *p = random() % oneIn == 0 ? value : static_cast<std::uint8_t>(value ^ (1 + random() % 255));
          const auto total = static_cast<std::uint32_t>(std::count(begin, end, value));
          for (const std::uint32_t most : {0u, 1u, total / 2, total, total + 1, 0xFFFFFFFFu}) {
            const std::uint8_t* want = begin;
            std::uint32_t matches = 0;
            for (; want != end && matches < most; ++want) matches += *want == value ? 1 : 0;
            ByteScan used;
            ASSERT_EQ(used.Find(noMatch.data(), noMatch.data() + noMatch.size(), 0x8E),
                      noMatch.data() + noMatch.size());
            for (ByteScan* scan : {&used, static_cast<ByteScan*>(nullptr)}) {
              ByteScan fresh;
              const ByteScan::Passed got = (scan != nullptr ? *scan : fresh).PassOver(begin, end, value, most);
              ASSERT_TRUE(got.end == want && got.matches == matches)
                  << "value " << int{value} << ", one in " << oneIn << ", length " << length << ", offset " << offset
                  << ", most " << most << ": ended at " << got.end - begin << " with " << got.matches << " instead of "
                  << want - begin << " with " << matches;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
