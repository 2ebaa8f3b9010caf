#include "hostile_shapes.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>

#include "library/header_format.h"

namespace vantrel::test {
namespace {

constexpr std::uint32_t kString = 6, kArray = 8, kI18nString = 9, kBin = 7;
constexpr std::uint32_t kUnwanted = 999;  // a tag that no description looks up

// The description's tags but the build time, which must be a number.
const std::vector<std::uint32_t>& Tags() {
  static const std::vector<std::uint32_t> tags = [] {
    std::vector<std::uint32_t> all;
    for (const Tag tag : kDescriptionTags)
      if (tag != kTagBuildTime) all.push_back(static_cast<std::uint32_t>(tag));
    return all;
  }();
  return tags;
}

Bytes Repeated(std::string_view unit, std::size_t times) {
  Bytes bytes;
  bytes.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// A package whose main header holds `unwanted` entries that no lookup wants,
// then what `entries` adds; its store is `store`, entries' offsets count
// from its start.
Bytes WithStore(const Bytes& store, std::size_t unwanted, const std::function<void(HeaderBuilder&)>& entries) {
  HeaderBuilder main;
  for (std::size_t i = 0; i < unwanted; ++i) main.Entry(kUnwanted, kString, 0, 1);
  entries(main);
  main.Add(kUnwanted, kBin, 1, store);
  return Package(main);
}

// Every tag an array over the same bytes, the i-th from `start(i)` with `count(i)` strings.
std::function<void(HeaderBuilder&)> Arrays(const std::function<std::uint32_t(std::uint32_t)>& start,
                                           const std::function<std::uint32_t(std::uint32_t)>& count) {
  return [=](HeaderBuilder& main) {
    for (std::uint32_t i = 0; i < Tags().size(); ++i) main.Entry(Tags()[i], kArray, start(i), count(i));
  };
}

// Every tag a STRING or an I18NSTRING at the store's start.
void Strings(HeaderBuilder& main) {
  for (std::uint32_t i = 0; i < Tags().size(); ++i) main.Entry(Tags()[i], i % 2 ? kI18nString : kString, 0, 1);
}

}  // namespace

std::vector<HostileShape> HostileShapes(std::size_t size, std::size_t bigIndex) {
  const auto n = static_cast<std::uint32_t>(size);
  const Bytes zeros(size, 0);
  const Bytes letters = Repeated(std::string_view("a\0", 2), size / 2);
  const Bytes run = Concat({Bytes(size - 1, 'a'), Bytes(1, 0)});
  const Bytes blanks = Concat({Bytes(size - 2, ' '), Text("7"), Bytes(1, 0)});
  const auto decreasing = Arrays([](std::uint32_t) { return 0; }, [n](std::uint32_t i) { return n / 2 - i; });
  const auto scatterStart = [n](std::uint32_t i) { return 2 * (i * (n / 64) + 41 * i + 1); };
  std::vector<HostileShape> shapes = {
      {"shared", WithStore(zeros, 0, Arrays([](std::uint32_t) { return 0; }, [n](std::uint32_t) { return n; }))},
      {"apart", WithStore(zeros, 0, Arrays([](std::uint32_t i) { return i; }, [n](std::uint32_t i) { return n - i; }))},
      {"far", WithStore(zeros, 0,
                        Arrays([n](std::uint32_t i) { return i * (n / 16); },
                               [n](std::uint32_t i) { return n - i * (n / 16); }))},
      {"overclaim",
       WithStore(letters, 0, Arrays([](std::uint32_t) { return 0; }, [](std::uint32_t) { return 0x7FFFFFFFu; }))},
      {"letters", WithStore(letters, 0, Arrays([](std::uint32_t) { return 0; }, [n](std::uint32_t) { return n / 2; }))},
      {"decreasing", WithStore(letters, 0, decreasing)},
      {"decreasing-zeros",
       WithStore(zeros, 0, Arrays([](std::uint32_t) { return 0; }, [n](std::uint32_t i) { return n - n / 16 - i; }))},
      {"alternating",
       WithStore(letters, 0,
                 Arrays([](std::uint32_t i) { return i % 2; }, [n](std::uint32_t i) { return n / 2 - i; }))},
      {"strings", WithStore(run, 0, Strings)},
      {"scatter", WithStore(letters, 0,
                            Arrays(scatterStart, [=](std::uint32_t i) { return (n - scatterStart(i)) / 3 + 17 * i; }))},
      {"buildtime", WithStore(blanks, 0,
                              [](HeaderBuilder& main) {
                                Strings(main);
                                main.Entry(kTagBuildTime, kString, 0, 1);
                              })},
      {"bigindex-strings", WithStore(run, bigIndex, Strings)},
      {"bigindex-decreasing", WithStore(letters, bigIndex, decreasing)},
  };
  // Entries spread over a large index, each value a short string far from it.
  Bytes far = zeros;
  for (std::uint32_t i = 0; i < Tags().size(); ++i) far.insert(far.end(), {'v', static_cast<std::uint8_t>('a' + i), 0});
  shapes.push_back({"farvalues", WithStore(far, 0, [&](HeaderBuilder& main) {
                      for (std::uint32_t i = 0; i < Tags().size(); ++i) {
                        for (std::size_t k = 0; k < bigIndex / Tags().size(); ++k) main.Entry(kUnwanted, kString, 0, 1);
                        main.Entry(Tags()[i], kString, n + 3 * i, 1);
                      }
                    })});
  // A value behind a header whose store claims nothing.
  HeaderBuilder behind;
  behind.Entry(kTagName, kString, 0, 1).IntroStoreSize(0);
  shapes.push_back({"behind", Concat({Package(behind), run})});
  HeaderBuilder index;
  for (std::size_t i = 0; i < size / 16; ++i) index.Entry(kUnwanted, kString, 0, 1);
  shapes.push_back({"index", Package(index)});
  // The same, its tags mixed at random: some a description looks up (met
  // before), some not, so that no branch on a tag is predictable.
  HeaderBuilder mixed;
  for (std::size_t i = 0; i < 5; ++i) mixed.Entry(Tags()[i], kString, 0, 1);
  std::mt19937 pick(34);
  constexpr std::uint32_t kMixed[] = {kTagName, kTagRelease, kUnwanted, kTagLongSize};
  for (std::size_t i = 5; i < size / 16; ++i) mixed.Entry(kMixed[pick() % 4], kString, 0, 1);
  shapes.push_back({"index-mixed", Package(mixed)});
  // An index of zero bytes throughout, as a hole in a file reads.
  shapes.push_back(
      {"index-hole", Concat({Lead(), HeaderBuilder().Build(),
                             HeaderBuilder().IntroCount(static_cast<std::uint32_t>(size / 16)).Intro(), zeros})});
  // No main header: the search passes bytes that all look like its beginning.
  const Bytes signature = Concat({Lead(), HeaderBuilder().Build()});
  shapes.push_back({"search-8e", Concat({signature, Bytes(size, 0x8E)})});
  shapes.push_back({"search-8ead", Concat({signature, Repeated(std::string_view("\x8E\xAD", 2), size / 2)})});
  // A main header found behind the bytes searched, its arrays and its build
  // time pointing back into them.
  const Bytes searched =
      Concat({Bytes(size / 2 - 2, ' '), Text("7"), Bytes(1, 0), Repeated(std::string_view("       \0", 8), size / 16)});
  HeaderBuilder back;
  const std::size_t entries = Tags().size() + 1;
  const auto storeBase = static_cast<std::uint32_t>(signature.size() + searched.size() + 16 + 16 * entries);
  const auto backTo = static_cast<std::uint32_t>(signature.size()) - storeBase;  // wraps modulo 2^32
  for (std::uint32_t i = 0; i < Tags().size(); ++i) back.Entry(Tags()[i], kArray, backTo, n / 16 - i);
  back.Entry(kTagBuildTime, kString, backTo, 1);
  shapes.push_back({"searchback", Concat({signature, searched, back.Build()})});
  return shapes;
}

}  // namespace vantrel::test
