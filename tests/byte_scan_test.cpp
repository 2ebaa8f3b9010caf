#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "library/byte_scan.h"

namespace vantrel {
namespace {

// Every length up to a few blocks, every alignment, the byte at every place
// or nowhere, among neighbours of every value (the word-at-a-time test has
// false alarms next to some of them): the first match, as a byte loop finds it.
TEST(FindByte, FindsTheFirstMatchWhereverItLies) {
  std::mt19937 random(10);
  std::vector<std::uint8_t> buffer(200 + 16);
  for (const std::uint8_t value : std::initializer_list<std::uint8_t>{0x00, 0x8E, 0x01, 0x80, 0xFF}) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t length = 0; length <= 200; ++length) {
        std::uint8_t* begin = buffer.data() + offset;
        std::uint8_t* end = begin + length;
        for (std::uint8_t* p = begin; p != end; ++p) {
          *p = static_cast<std::uint8_t>(random());
          if (*p == value) *p ^= 0x01;
        }
        ASSERT_EQ(FindByte(begin, end, value), end) << "absent, length " << length;
        for (std::size_t at = 0; at < length; at += 1 + length / 24) {
          begin[at] = value;
          if (at + 1 < length) begin[length - 1] = value;  // a later match must not win
          ASSERT_EQ(FindByte(begin, end, value), std::find(begin, end, value))
              << "value " << int{value} << " at " << at << " of " << length << ", offset " << offset;
          begin[at] ^= 0x01;
          begin[length - 1] = static_cast<std::uint8_t>(value ^ 0x01);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
