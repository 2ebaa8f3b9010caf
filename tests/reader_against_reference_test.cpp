// The reader must give exactly what the reference gives, reading a byte at a
// time: the same texts, the same failures with the same codes, on every input
// and whatever the sizes of its windows and counted blocks; and of an intact
// package it reads no more than the lead and the two headers, in few platform
// calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include "hostile_shapes.h"
#include "library/description.h"
#include "library/failures.h"
#include "library/package_reader.h"
#include "memory_file.h"
#include "package_shapes.h"
#include "platform/file_access.h"
#include "random_layouts.h"
#include "reference_reader.h"
#include "test_support.h"
#include "tools/counting_file.h"

namespace vantrel {
namespace {

using test::FullPackage;
using test::kWindow;
using test::Outcome;
using test::PackageEndingAt;
using test::Shape;
using test::Shapes;

// Damage of the kinds found on old media and in hostile files.
void Mutate(Bytes& bytes, std::mt19937& random) {
  const std::uint32_t special[] = {0, 1, 15, 16, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};
  const int steps = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < steps && !bytes.empty(); ++i) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0:
        bytes[at] = static_cast<std::uint8_t>(random());
        break;
      case 1:
        bytes.resize(at);
        break;
      case 2: {
        const Bytes number = BigEndian(random() % 2 ? special[random() % 8] : static_cast<std::uint32_t>(random()));
        const std::size_t field = (at / 4) * 4;
        for (std::size_t k = 0; k < 4 && field + k < bytes.size(); ++k) bytes[field + k] = number[k];
        break;
      }
      case 3:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), {0x8E, 0xAD, 0xE8});
        break;
      case 4:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
  }
}

using test::Outcome;

// Keeps a value's text until it has received `wanted` bytes, then wants no
// more, as the host's text once full; counts the pieces handed over.
class WantedUpTo final : public TextSink {
 public:
  explicit WantedUpTo(std::uint64_t wanted) : wanted_(wanted) {}
  bool WantsMore() const override { return Received() < wanted_; }
  std::string kept;
  std::uint64_t pieces = 0;

 private:
  void Take(std::string_view piece) override {
    kept.append(piece);
    ++pieces;
  }
  std::uint64_t wanted_;
};

// A description, then lookups in another order: a tag of the test's and one
// that no description looks up, then every tag a description looks up,
// backwards. Each lookup wants all of its text, none or its first 3 bytes, so
// that most values are passed without their text, over blocks that earlier
// lookups counted; what it comes to is the text it wanted and the length of
// the whole, or its failure.
struct Requests {
  Outcome description;
  std::vector<std::string> tags;
  bool operator==(const Requests&) const = default;
};

std::vector<std::int32_t> Lookups(std::int32_t extraTag) {
  std::vector<std::int32_t> tags = {extraTag, 1100};
  tags.insert(tags.end(), kDescriptionTags.rbegin(), kDescriptionTags.rend());
  return tags;
}

// The two first lookups want all of their text; then the description's
// tags, backwards, from the description's own: all, none, 3 bytes, all...
std::uint64_t Wanted(std::size_t lookup) {
  constexpr std::uint64_t kWanted[] = {UINT64_MAX, 0, 3};
  return lookup < 2 ? UINT64_MAX : kWanted[(lookup - 2) % 3];
}

std::string LookedUp(std::string_view text, std::uint64_t length, std::uint64_t wanted) {
  const auto shown = static_cast<std::size_t>(std::min(wanted, length));
  return std::string(text.substr(0, shown)).append(" (").append(std::to_string(length)).append(")");
}

std::string Message(Failure failure) { return std::string(MessageOf(failure).View()); }

Requests RunRequests(const ReaderSizes& sizes, const DateTextSettings& settings, const std::string& path,
                     std::int32_t extraTag) {
  platform::ReadOnlyFile file;
  Requests requests{test::Describe(file, path, settings, sizes), {}};
  PackageReader reader(file, sizes);
  bool isPackage = false, located = false;
  Failure failure = reader.OpenPackage(path.c_str());
  if (!failure) failure = reader.CheckLead(isPackage);
  if (!failure && isPackage) failure = reader.LocateHeader(located);
  const std::vector<std::int32_t> tags = Lookups(extraTag);
  for (std::size_t i = 0; i < tags.size() && !failure && located; ++i) {
    WantedUpTo text(Wanted(i));
    failure = reader.ReadTagText(tags[i], text);
    if (!failure) requests.tags.push_back(LookedUp(text.kept, text.Received(), Wanted(i)));
  }
  if (failure) requests.tags.push_back(Message(failure));
  static_cast<void>(reader.ClosePackage());
  return requests;
}

Requests ReferenceRequests(const Bytes& bytes, const DateTextSettings& settings, std::int32_t extraTag) {
  Requests requests{test::ReferenceDescribe(bytes, settings), {}};
  test::ReferenceReader reader(bytes);
  try {
    if (reader.CheckLead() && reader.LocateHeader()) {
      const std::vector<std::int32_t> tags = Lookups(extraTag);
      for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::string text = reader.ReadTagText(tags[i]);
        requests.tags.push_back(LookedUp(text, text.size(), Wanted(i)));
      }
    }
  } catch (const test::ReferenceReader::IoError& error) {
    requests.tags.push_back(Message(Failure(error.code)));
  }
  return requests;
}

// The same requests through the reference, a byte at a time, and through the
// reader with windows of the real sizes and of a few bytes, so that values,
// entries and probes straddle their fills, and the first read gives way to a
// window of its own.
class Readers {
 public:
  void RequireSameOutcomes(const TempFolder& folder, const Bytes& bytes, std::int32_t tag, const std::string& what) {
    const std::string path = folder.Write("case.rpm", bytes);
    const Requests want = ReferenceRequests(bytes, settings_, tag);
    for (const ReaderSizes& sizes : kSizes) {
      const Requests got = RunRequests(sizes, settings_, path, tag);
      ASSERT_TRUE(got == want) << what << ", window " << sizes.window << ": reference " << want.description.failure
                               << " / reader " << got.description.failure << "\n"
                               << want.description.text << "\n---\n"
                               << got.description.text;
    }
    failed_ += want.description.status == DescriptionStatus::Failed;
    described_ += want.description.status == DescriptionStatus::Described && !want.description.text.empty();
  }
  int failed_ = 0, described_ = 0;

 private:
  static constexpr ReaderSizes kSizes[] = {{}, {64, 64, 64, 4096, 64}, {32, 96, 48, 40, 32}, {16, 16, 16, 16, 16}};
  DateTextSettings settings_ = test::NoLocaleSettings();
};

TEST(ReaderAgainstReference, GivesTheReferencesOutcomesOnGeneratedAndMutatedPackages) {
  std::mt19937 random(4);
  TempFolder folder;
  Readers readers;
  std::vector<Bytes> bases;
  for (int i = 0; i < 8; ++i) bases.push_back(FullPackage(random));
  // A header that starts several fills behind the signature.
  bases.push_back(
      Concat({Lead(), HeaderBuilder().Build(), Bytes(301, 0x8E), HeaderBuilder().String(kTagName, "far").Build()}));
  for (int i = 0; i < 3000; ++i) {
    Bytes bytes = bases[static_cast<std::size_t>(i) % bases.size()];
    if (i >= static_cast<int>(bases.size())) Mutate(bytes, random);
    const auto tag = static_cast<std::int32_t>(random() % 2 ? 1000 + random() % 50 : random());
    readers.RequireSameOutcomes(folder, bytes, tag, "case " + std::to_string(i));
    if (testing::Test::HasFatalFailure()) return;
  }
  // The mutations must reach both kinds of outcome to prove anything.
  EXPECT_GT(readers.failed_, 300);
  EXPECT_GT(readers.described_, 300);
}

// Layouts crafted at random to part the reader from the format's rules:
// values of every type over the same bytes, in any order, inside one another
// and at the edges of windows and blocks, counts around the strings there.
// With blocks of 16 to 64 bytes, walks meet known blocks, and the table of
// counts doubles, in files of a few KiB.
TEST(ReaderAgainstReference, GivesTheReferencesOutcomesOnRandomLayouts) {
  std::mt19937 random(34);
  TempFolder folder;
  Readers readers;
  for (int i = 0; i < 4000; ++i) {
    const Bytes bytes = test::RandomLayout(random);
    const auto tag = static_cast<std::int32_t>(1000 + random() % 70);
    readers.RequireSameOutcomes(folder, bytes, tag, "layout " + std::to_string(i));
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(readers.failed_, 400);
  EXPECT_GT(readers.described_, 400);
}

// The shapes that cost the old reader the most, small enough that the small
// windows meet every one of their edges.
TEST(ReaderAgainstReference, GivesTheReferencesOutcomesOnHostileShapes) {
  TempFolder folder;
  Readers readers;
  for (const auto& [size, bigIndex] : {std::pair<std::size_t, std::size_t>{600, 20}, {5000, 70}, {40000, 400}}) {
    for (const test::HostileShape& shape : test::HostileShapes(size, bigIndex)) {
      readers.RequireSameOutcomes(folder, shape.bytes, kTagUrl, shape.name + " of " + std::to_string(size));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(readers.described_, 30);
}

// A walk that passes blocks an earlier one counted, up to an end of the file
// on a block's edge, meets the end as the reference does: with the last
// block ending in a zero or not, counted by a walk that read its text or by
// one that passed it, or by the walk of the index that the values point
// into; with as many strings as there are, one fewer and one more.
TEST(ReaderAgainstReference, WalksThroughCountedBlocksMeetTheEndAsTheReferenceDoes) {
  TempFolder folder;
  Readers readers;
  const auto strings = [](const Bytes& bytes, std::size_t from) {
    const auto zeros = std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0);
    return static_cast<std::uint32_t>(zeros + (bytes.back() != 0 ? 1 : 0));
  };
  for (const std::uint8_t last : {std::uint8_t{0}, std::uint8_t{'x'}}) {
    for (const std::int32_t more : {-1, 0, 1}) {
      // Values in the store, the last bytes of the file.
      const auto inStore = [&](std::size_t entries) {
        const std::size_t storeBase = 96 + 16 + 16 + 16 * entries;
        Bytes store(192 - storeBase % 64 + 320, 0);
        for (std::size_t at = 0; at < store.size(); ++at) store[at] = at % 3 == 2 ? 0 : 'a';
        store.back() = last;
        return store;
      };
      const Bytes store = inStore(6);
      const std::uint32_t there = strings(store, 0);
      HeaderBuilder main;
      main.Entry(kTagDescription, 8, 0, there)
          .Entry(kTagSummary, 8, 0, there + static_cast<std::uint32_t>(more))
          .Entry(kTagUrl, 8, 1, there + static_cast<std::uint32_t>(more))
          .Entry(kTagSourceRpm, 6, 40, 1)
          .Entry(kTagSource, 8, 3, there - 1 + static_cast<std::uint32_t>(more))
          .Add(999, 7, 1, store);
      const Bytes values = Package(main);
      ASSERT_EQ(values.size() % 64, 0u);
      // The description's array, looked up first with all its text, counts
      // the blocks; the summary's, which wants none, passes them.
      readers.RequireSameOutcomes(folder, values, kTagDescription, "values in the store");
      // Values in the index, which ends the file: the bytes of the 41
      // entries behind the three that point at them.
      constexpr std::uint32_t kFiller = 41, kIndexStart = 96 + 16 + 16, kValues = kIndexStart + 16 * 3;
      const std::uint32_t fillerCount = last == 0 ? 0x61616100u : 0x61616161u;
      // A zero in each of an entry's four fields, or in three and a string that runs to the end.
      const std::uint32_t inIndex = last == 0 ? 4 * kFiller : 3 * kFiller + 1;
      const std::uint32_t back = kValues - (kValues + 16 * kFiller);  // from the store's base, wrapping
      HeaderBuilder index;
      // The summary's array, which wants no text, is the first to pass the
      // blocks that the walk of the index counted.
      index.Entry(kTagSummary, 8, back, inIndex + static_cast<std::uint32_t>(more))
          .Entry(kTagUrl, 6, back + 5, 1)
          .Entry(kTagSource, 8, back + 1, inIndex + static_cast<std::uint32_t>(more));
      for (std::uint32_t i = 0; i < kFiller; ++i) index.Entry(0x61616100u, 0x61006161u, 0x61610061u, fillerCount);
      const Bytes inTheIndex = Package(index);
      ASSERT_EQ(inTheIndex.size() % 64, 0u);
      readers.RequireSameOutcomes(folder, inTheIndex, kTagUrl, "values in the index");
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(readers.described_, 2);
  EXPECT_GT(readers.failed_, 2);
}

// Damage at the new boundaries: an intro that lies about its store, values
// that lie behind the store, cuts around the header's end and the first read.
std::vector<Bytes> Damaged(const Shape& shape) {
  std::vector<Bytes> damaged;
  const auto mainIntro = [&]() -> std::size_t {
    for (std::size_t at = 112;; ++at)
      if (shape.bytes[at] == 0x8E && shape.bytes[at + 1] == 0xAD && shape.bytes[at + 2] == 0xE8) return at;
  }();
  for (const std::uint32_t store : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes lying = shape.bytes;
    const Bytes number = BigEndian(store);
    std::copy(number.begin(), number.end(), lying.begin() + static_cast<std::ptrdiff_t>(mainIntro + 12));
    damaged.push_back(lying);
  }
  // The first entry's value moved behind the store: into the payload, or far out.
  for (const std::uint32_t offset : {0x1000u, 0x80000u, 0x7FFF0000u}) {
    Bytes behind = shape.bytes;
    const Bytes number = BigEndian(offset);
    std::copy(number.begin(), number.end(), behind.begin() + static_cast<std::ptrdiff_t>(mainIntro + 16 + 8));
    damaged.push_back(behind);
  }
  for (const std::size_t cut : {shape.headerEnd - 1, shape.headerEnd + 1, std::size_t{ReaderSizes().firstRead} - 1,
                                std::size_t{ReaderSizes().firstRead} + 1, mainIntro + 20}) {
    if (cut < shape.bytes.size())
      damaged.emplace_back(shape.bytes.begin(), shape.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  return damaged;
}

TEST(ReaderAgainstReference, GivesTheReferencesOutcomesAtItsOwnBoundaries) {
  TempFolder folder;
  Readers readers;
  for (const Shape& shape : Shapes()) {
    readers.RequireSameOutcomes(folder, shape.bytes, kTagSourceRpm, shape.name);
    int variant = 0;
    for (const Bytes& bytes : Damaged(shape))
      readers.RequireSameOutcomes(folder, bytes, kTagUrl, shape.name + ", damaged " + std::to_string(variant++));
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(readers.failed_, 10);
  EXPECT_GT(readers.described_, 40);
}

// Of an intact package a description reads at most max(8 KiB, E + 4 KiB)
// bytes, E being the end of the main header's store, or the whole file if it
// is smaller; in at most 5 platform calls while E is within 256 KiB, and one
// more read for every further 256 KiB.
TEST(ReaderAgainstReference, ReadsOnlyTheLeadAndTheHeaders) {
  TempFolder folder;
  const DateTextSettings settings = test::NoLocaleSettings();
  for (const Shape& shape : Shapes()) {
    const std::string path = folder.Write("shape.rpm", shape.bytes);
    CountingFile file;
    const Outcome d = test::Describe(file, path, settings);
    const CallCounts& calls = file.Counts();
    EXPECT_EQ(d.status, DescriptionStatus::Described) << shape.name << ": " << d.failure;
    EXPECT_NE(d.text.find("Name: n\r\n"), std::string::npos) << shape.name;
    const std::size_t allowedBytes =
        std::min(shape.bytes.size(), std::max<std::size_t>(ReaderSizes().firstRead, shape.headerEnd + 4096));
    EXPECT_LE(calls.bytesRead, allowedBytes) << shape.name;
    const std::size_t further = shape.headerEnd > kWindow ? shape.headerEnd - kWindow : 0;
    const std::uint64_t allowedCalls = 5 + (further + kWindow - 1) / kWindow;
    EXPECT_LE(calls.Total(), allowedCalls) << shape.name;
    EXPECT_EQ(calls.opens, calls.closes) << shape.name;
  }
  // The common case: a header within the first read costs one read, with no size asked.
  CountingFile file;
  test::Describe(file, folder.Write("small.rpm", PackageEndingAt(3000, 0, 100000)), settings);
  EXPECT_EQ(file.Counts().Total(), 3u);
  EXPECT_EQ(file.Counts().reads, 1u);
}

TEST(ReaderAgainstReference, FindsAMainHeaderFarBehindTheSignature) {
  TempFolder folder;
  const DateTextSettings settings = test::NoLocaleSettings();
  for (const std::size_t gap :
       {std::size_t{0}, std::size_t{13}, std::size_t{kWindow - 130}, std::size_t{3 * kWindow + 7}}) {
    Bytes junk(gap, 0x8E);  // the magic's first byte everywhere, never the whole magic
    const Bytes bytes =
        Concat({Lead(), HeaderBuilder().Build(), junk, HeaderBuilder().String(kTagName, "found").Build()});
    CountingFile file;
    EXPECT_EQ(test::Describe(file, folder.Write("gap.rpm", bytes), settings).text, "Name: found\r\n") << gap;
    // The search reads on a whole window at a time: the first read, the rest
    // of the first window, and one read for each further window.
    EXPECT_LE(file.Counts().reads, 3 + gap / kWindow) << gap;
  }
}

// A main header found by a search behind 700 bytes of junk, its NAME (a
// string) and SIZE (a number) values at every position of the file in turn,
// so that under every window size a value starts and ends at each end of each
// fill: the first read, the main window's reach, the side window.
TEST(ReaderAgainstReference, GivesTheReferencesOutcomesForAValueAtEveryPosition) {
  TempFolder folder;
  Readers readers;
  const Bytes head = Concat({Lead(), HeaderBuilder().Build(), Bytes(700, 0x8E)});
  const auto withNameAt = [&head](std::size_t at) {
    const std::size_t storeBase = head.size() + 16 + 3 * 16;
    const auto offset = static_cast<std::uint32_t>(at - storeBase);
    HeaderBuilder main;
    main.Entry(kTagName, 6, offset, 1).Entry(kTagSize, 4, offset, 1).Add(1029, 7, 1, test::Filler(100));
    return Concat({head, main.Build()});
  };
  const std::size_t size = withNameAt(0).size();
  for (std::size_t at = 0; at <= size; ++at) {
    readers.RequireSameOutcomes(folder, withNameAt(at), kTagName, "NAME at " + std::to_string(at));
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(readers.described_, 700);
}

// A value behind the main window comes through the side window: one whose
// zero byte is the side window's last costs no read more than a shorter one,
// and one a byte longer reads on once.
TEST(ReaderAgainstReference, AValueEndingAtTheSideWindowsEndCostsNoFurtherRead) {
  const ReaderSizes sizes{64, 512, 32, 64};
  const DateTextSettings settings = test::NoLocaleSettings();
  const auto operations = [&](std::size_t length) {
    const std::string value(length - 1, 's');
    HeaderBuilder main;
    main.Add(1029, 7, 1, test::Filler(600)).String(kTagSourceRpm, value).Add(1031, 7, 1, test::Filler(200));
    auto script = std::make_shared<test::MemoryFile::Script>();
    script->bytes = Package(main);
    test::MemoryFile file(script);
    EXPECT_EQ(test::Describe(file, "p.rpm", settings, sizes).text, "Source RPM: " + value + "\r\n") << length;
    return script->operations;
  };
  EXPECT_EQ(operations(sizes.side), operations(sizes.side - 1));
  EXPECT_EQ(operations(sizes.side + 1), operations(sizes.side) + 1);
}

// A string array whose text stops being wanted at any byte is passed over in
// bulk to the same end: the same failure, the same length of text. Then the
// array of another field is passed over through the same bytes: from the
// same place with the same count, a string fewer or more, and from a byte
// before and a byte behind. Each comes to the reference's outcome.
TEST(ReaderAgainstReference, AnArrayNoLongerWantedComesToTheSameEnd) {
  const Bytes strings = Concat({Text("a"), Bytes(1, 0), Text("bc"), Bytes(2, 0), Text("def"), Bytes(1, 0)});
  const struct {
    const char* name;
    Bytes strings;  // the last thing in the file
    std::uint32_t count;
  } arrays[] = {
      {"exactly its four strings", strings, 4},
      {"fewer than it holds", strings, 2},
      {"empty strings", Bytes(40, 0), 40},
      {"its last string runs to the end of the file", Concat({strings, Text("gh")}), 5},
      {"a string too many, at the end of the file", strings, 5},
      {"a string too many, behind one that runs to the end", Concat({strings, Text("gh")}), 6},
      {"two strings too many", Concat({strings, Text("gh")}), 7},
      {"claims 2^31 - 1 strings", strings, 0x7FFFFFFFu},
  };
  // The name's array starts at 1, behind a zero byte.
  const struct {
    std::int32_t tag;
    std::uint32_t offset;
    std::int32_t more;  // strings more than the name's array
  } fields[] = {{kTagName, 1, 0}, {kTagSummary, 1, 0}, {kTagGroup, 1, -1},
                {kTagUrl, 1, 1},  {kTagVendor, 0, 1},  {kTagLicense, 2, 0}};
  constexpr ReaderSizes kSizes[] = {{}, {64, 64, 64, 4096, 16}, {16, 16, 16, 16, 16}};
  for (const auto& array : arrays) {
    HeaderBuilder main;
    for (const auto& field : fields)
      main.Entry(field.tag, 8, field.offset, array.count + static_cast<std::uint32_t>(field.more));
    main.Add(999, 7, 1, Concat({Bytes(1, 0), array.strings}));
    const Bytes bytes = Package(main);
    std::vector<std::string> want;  // each field's text or failure
    for (const auto& field : fields) {
      test::ReferenceReader reference(bytes);
      try {
        reference.CheckLead();
        reference.LocateHeader();
        want.push_back(reference.ReadTagText(field.tag));
      } catch (const test::ReferenceReader::IoError& error) {
        want.push_back(Message(Failure(error.code)));  // no array's text looks like a failure's message
      }
    }
    for (const ReaderSizes& sizes : kSizes) {
      for (std::uint64_t wanted = 0; wanted <= want[0].size() + 1; ++wanted) {
        for (std::size_t other = 1; other < std::size(fields); ++other) {
          auto script = std::make_shared<test::MemoryFile::Script>();
          script->bytes = bytes;
          test::MemoryFile file(script);
          PackageReader reader(file, sizes);
          bool isPackage = false, located = false;
          ASSERT_FALSE(reader.OpenPackage("p.rpm") || reader.CheckLead(isPackage) || reader.LocateHeader(located));
          for (const std::size_t f : {std::size_t{0}, other}) {
            WantedUpTo text(f == 0 ? wanted : 0);
            const std::string where = std::string(array.name) + ", tag " + std::to_string(fields[f].tag) + ", window " +
                                      std::to_string(sizes.window) + ", wanted " + std::to_string(wanted);
            if (const Failure failure = reader.ReadTagText(fields[f].tag, text)) {
              EXPECT_EQ(Message(failure), want[f]) << where;
              continue;  // a failure ends a request; here the other field is looked up all the same
            }
            EXPECT_EQ(text.Received(), want[f].size()) << where;
            EXPECT_EQ(want[f].substr(0, text.kept.size()), text.kept) << where;
            EXPECT_GE(text.kept.size(), std::min<std::uint64_t>(f == 0 ? wanted : 0, want[f].size())) << where;
          }
          static_cast<void>(reader.ClosePackage());
        }
      }
    }
  }
}

// Once its text is no longer wanted, an array of a million strings is passed
// over without a piece handed over for each string; a field that shares it
// costs no read at all; and one that starts far into it is walked from there,
// rather than its zeros before counted again.
TEST(ReaderAgainstReference, AnArrayNoLongerWantedCostsNothingPerString) {
  constexpr std::uint32_t kStrings = 1u << 20;
  HeaderBuilder main;
  main.Entry(kTagName, 8, 0, kStrings)
      .Entry(kTagSummary, 8, 0, kStrings)
      .Entry(kTagUrl, 8, kStrings / 4 * 3, kStrings / 4)
      .Add(999, 7, 1, Bytes(kStrings, 0));
  auto script = std::make_shared<test::MemoryFile::Script>();
  script->bytes = Package(main);
  test::MemoryFile file(script);
  PackageReader reader(file);
  bool isPackage = false, located = false;
  ASSERT_FALSE(reader.OpenPackage("p.rpm") || reader.CheckLead(isPackage) || reader.LocateHeader(located));
  WantedUpTo name(10);
  ASSERT_FALSE(reader.ReadTagText(kTagName, name));
  EXPECT_EQ(name.Received(), 2u * kStrings);
  EXPECT_LE(name.pieces, 12u);  // two for each string until ten bytes came: "" and ", "
  std::uint32_t operations = script->operations;
  EXPECT_LE(operations, 3 + kStrings / kWindow);  // open, a window at a time
  WantedUpTo summary(0);
  ASSERT_FALSE(reader.ReadTagText(kTagSummary, summary));
  EXPECT_EQ(summary.Received(), 2u * kStrings);
  EXPECT_EQ(summary.pieces, 0u);
  EXPECT_EQ(script->operations, operations);
  operations = script->operations;
  WantedUpTo url(0);
  ASSERT_FALSE(reader.ReadTagText(kTagUrl, url));
  EXPECT_EQ(url.Received(), 2u * kStrings / 4);
  EXPECT_LE(script->operations - operations, 2u);  // a quarter of the array, not the three before it
  static_cast<void>(reader.ClosePackage());
}

// Behind a name that fills the host's text, the other rows' string arrays
// are only counted: shared by every row, one byte apart, one that claims a
// string more than the file holds, a build time that is an array. The
// outcomes are the reference's under every window size.
TEST(ReaderAgainstReference, ArraysBehindAFullTextComeToTheReferencesOutcomes) {
  static constexpr std::int32_t kRows[] = {kTagVersion,   kTagRelease, kTagVendor,  kTagSize,
                                           kTagBuildHost, kTagGroup,   kTagLicense, kTagPackager,
                                           kTagSource,    kTagUrl,     kTagSummary, kTagDescription};
  Bytes strings;  // 3000 strings of two letters
  for (int i = 0; i < 3000; ++i) strings.insert(strings.end(), {'s', static_cast<std::uint8_t>('0' + i % 10), 0});
  // The strings stand at the store's start, the name that fills the text behind them.
  const auto package = [&strings](const std::function<void(HeaderBuilder&)>& rows) {
    HeaderBuilder main;
    rows(main);
    main.Add(999, 7, 1, strings).String(kTagName, std::string(kMaxHostText, 'n'));
    return Package(main);
  };
  const struct {
    const char* name;
    std::function<void(HeaderBuilder&)> rows;
  } cases[] = {
      {"one array that every row shares",
       [](HeaderBuilder& main) {
         for (const std::int32_t tag : kRows) main.Entry(tag, 8, 0, 3000);
       }},
      {"arrays one byte apart",
       [](HeaderBuilder& main) {
         std::uint32_t offset = 0;
         for (const std::int32_t tag : kRows) main.Entry(tag, 8, offset++, 2900);
       }},
      {"the description claims more strings than the file holds",
       [](HeaderBuilder& main) {
         for (const std::int32_t tag : kRows) main.Entry(tag, 8, 0, tag == kTagDescription ? 0x7FFFFFFFu : 100);
       }},
      {"a build time that is an array",
       [](HeaderBuilder& main) { main.Entry(kTagVersion, 8, 0, 3000).Entry(kTagBuildTime, 8, 3, 2999); }},
  };
  TempFolder folder;
  Readers readers;
  for (const auto& c : cases) readers.RequireSameOutcomes(folder, package(c.rows), kTagUrl, c.name);
  EXPECT_EQ(readers.failed_, 2);
  EXPECT_EQ(readers.described_, 2);
}

}  // namespace
}  // namespace vantrel
