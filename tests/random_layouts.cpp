#include "random_layouts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/header_format.h"

namespace vantrel::test {
namespace {

using Random = std::mt19937;

std::uint32_t Below(Random& random, std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); }

template <typename T, std::size_t N>
T OneOf(Random& random, const std::array<T, N>& choices) {
  return choices[Below(random, N)];
}

void AppendRun(Bytes& bytes, std::uint8_t byte, std::size_t length) { bytes.insert(bytes.end(), length, byte); }

// The bytes the values lie over: runs of letters, blanks, zeros, digits and
// anything, short and sometimes long, sizes around small windows and blocks,
// and now and then beyond the 16 KiB that 1024 blocks of 16 bytes cover, so
// that walks meet doubled blocks.
Bytes Area(Random& random) {
  static constexpr std::array<std::size_t, 13> kEdges = {0, 1, 15, 16, 17, 63, 64, 65, 200, 1000, 4095, 4096, 4097};
  std::size_t size = Below(random, 3) != 0 ? Below(random, 1500) : OneOf(random, kEdges) + Below(random, 3);
  if (Below(random, 32) == 0) size = 16 * 1024 + Below(random, 48 * 1024);
  Bytes area;
  while (area.size() < size) {
    switch (Below(random, 7)) {
      case 0:
        AppendRun(area, static_cast<std::uint8_t>('a' + Below(random, 26)),
                  1 + Below(random, Below(random, 3) ? 8 : 300));
        break;
      case 1:
        AppendRun(area, 0, 1 + Below(random, 3));
        break;
      case 2:
        AppendRun(area, ' ', 1 + Below(random, Below(random, 2) ? 5 : 200));
        break;
      case 3: {
        static constexpr std::array<std::string_view, 5> kNumbers = {"1234567890", "0x7FFFFFFF", "-12", "+0",
                                                                     "4294967295"};
        const std::string_view number = OneOf(random, kNumbers);
        area.insert(area.end(), number.begin(),
                    number.begin() + 1 + Below(random, static_cast<std::uint32_t>(number.size())));
        break;
      }
      case 4:
        AppendRun(area, '0', 1 + Below(random, 40));
        break;
      case 5:
        area.insert(area.end(), {0x8E, 0xAD, 0xE8});
        break;
      default:
        for (std::uint32_t i = 1 + Below(random, 20); i > 0; --i) area.push_back(static_cast<std::uint8_t>(random()));
        break;
    }
  }
  area.resize(size);
  return area;
}

// How many strings a walk from `at` finds before the end of `tail`, the end of the file.
std::uint32_t StringsFrom(const Bytes& tail, std::size_t at) {
  if (at >= tail.size()) return 0;
  const auto zeros =
      static_cast<std::uint32_t>(std::count(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.end(), 0));
  return zeros + (tail.back() != 0 ? 1 : 0);
}

// What may lie between the signature header and the main header: runs of
// the magic's first bytes, the magic cut short, zeros.
Bytes Junk(Random& random) {
  Bytes junk;
  const std::size_t size = Below(random, 4) == 0 ? 60 + Below(random, 10) : Below(random, 300);
  while (junk.size() < size) {
    // Never the whole magic: the main header stands behind the junk.
    static constexpr std::array<std::string_view, 4> kPieces = {"\x8E", "\x8E\xAD", "\xAD", std::string_view("\0", 1)};
    const std::string_view piece = OneOf(random, kPieces);
    junk.insert(junk.end(), piece.begin(), piece.end());
  }
  junk.resize(size);
  return junk;
}

std::uint32_t Tag(Random& random) {
  if (Below(random, 8) == 0) return 1000 + Below(random, 70);
  return static_cast<std::uint32_t>(kDescriptionTags[Below(random, kDescriptionTags.size())]);
}

std::uint32_t Type(Random& random) {
  static constexpr std::array<std::uint32_t, 16> kTypes = {6, 6, 6, 8, 8, 8, 8, 9, 9, 4, 4, 2, 5, 7, 3, 0xFFFFFFFF};
  return OneOf(random, kTypes);
}

}  // namespace

Bytes RandomLayout(Random& random) {
  const Bytes area = Area(random);
  const Bytes junk = Below(random, 4) == 0 ? Junk(random) : Bytes();
  // Entries no lookup wants, around the sizes of small windows or far beyond.
  const std::uint32_t unwanted = Below(random, 4) == 0 ? Below(random, 300) : Below(random, 5);
  const std::uint32_t wanted = Below(random, 18);
  // Where the store lies in the file: behind the lead, an empty signature
  // header, the junk, the main intro and the index, whose last entry holds
  // the area.
  const auto storeBase = static_cast<std::uint32_t>(96 + 16 + junk.size() + 16 + 16 * (unwanted + wanted + 1));
  // The file ends with the area, or behind a payload; often on a small
  // block's edge, where a walk that passed a known block meets the end.
  std::size_t payload = 0;
  switch (Below(random, 4)) {
    case 0:
      payload = Below(random, 100);
      break;
    case 1:
      payload = (64 - (storeBase + area.size()) % 64) % 64 + 64 * Below(random, 2);
      break;
    default:
      break;
  }
  const Bytes tail = Concat({area, Bytes(payload, static_cast<std::uint8_t>(Below(random, 2) ? 0 : 'p'))});
  HeaderBuilder main;
  for (std::uint32_t i = 0; i < unwanted; ++i) main.Entry(999, 6, 0, 1);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < wanted; ++i) {
    std::uint32_t offset = 0;
    switch (Below(random, 32)) {
      case 0:
      case 1:
      case 2:
      case 3:  // on or next to another value
        offset = offsets.empty()
                     ? 0
                     : offsets[Below(random, static_cast<std::uint32_t>(offsets.size()))] + Below(random, 4) - 1;
        break;
      case 4:
      case 5: {  // at a small window's or block's edge in the file
        static constexpr std::array<std::uint32_t, 3> kEdges = {16, 32, 64};
        const std::uint32_t edge = (storeBase / 16 + 1 + Below(random, 64)) * OneOf(random, kEdges);
        offset = edge + Below(random, 3) - 1 - storeBase;
        break;
      }
      case 6:  // at the end of the file
        offset = static_cast<std::uint32_t>(tail.size()) + Below(random, 3) - 1;
        break;
      case 7: {  // far out, wrapping back, negative
        static constexpr std::array<std::uint32_t, 4> kFar = {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u};
        offset = OneOf(random, kFar);
        break;
      }
      case 8:
        offset = static_cast<std::uint32_t>(random());
        break;
      default:
        offset = Below(random, static_cast<std::uint32_t>(area.size()) + 1);
        break;
    }
    offsets.push_back(offset);
    const std::uint32_t type = Type(random);
    std::uint32_t count = 1;
    if (type == 8) {
      static constexpr std::array<std::uint32_t, 5> kOdd = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
      const std::uint32_t there = StringsFrom(tail, offset);
      count = Below(random, 5) == 0   ? OneOf(random, kOdd)
              : Below(random, 4) == 0 ? there + 1 + Below(random, 2)
                                      : there - Below(random, 3);
    }
    const std::uint32_t tag = Tag(random);
    // A build time is mostly a number, so that more descriptions go on behind it.
    main.Entry(tag, tag == kTagBuildTime && Below(random, 4) != 0 ? 4 : type, offset, count);
  }
  main.Add(999, 7, 1, tail);
  Bytes bytes = Concat({Lead(), HeaderBuilder().Build(), junk, main.Build()});
  if (Below(random, 8) == 0) bytes.resize(Below(random, static_cast<std::uint32_t>(bytes.size()) + 1));  // cut short
  return bytes;
}

}  // namespace vantrel::test
