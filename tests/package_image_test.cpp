// The reader over the image of the file must give exactly what the reference
// gives, reading a byte at a time: the same texts, the same failures with the
// same codes, on every input and whatever the windows' sizes; and of an
// intact package it reads no more than the lead and the two headers, in few
// platform calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include "library/description.h"
#include "library/failures.h"
#include "library/package_reader.h"
#include "platform/file_access.h"
#include "reference_reader.h"
#include "test_support.h"
#include "tools/counting_file.h"

namespace vantrel {
namespace {

using test::kWindow;
using test::Outcome;

Bytes FullPackage(std::mt19937& random) {
  HeaderBuilder signature;
  signature.Add(kTagName, 7, 5, Bytes(1 + random() % 20, 0x42)).Int32(kTagSummary, 1234);
  HeaderBuilder main;
  main.String(kTagName, "name")
      .String(kTagVersion, "1.0")
      .String(kTagRelease, "1")
      .String(kTagSummary, "summary")
      .String(kTagDescription, "line one\nline two")
      .Int32(kTagBuildTime, static_cast<std::uint32_t>(random()))
      .String(kTagBuildHost, "host")
      .Int32(kTagSize, static_cast<std::uint32_t>(random()))
      .String(kTagVendor, "vendor")
      .String(kTagLicense, "MIT")
      .String(kTagPackager, "packager")
      .String(kTagGroup, "group")
      .StringArray(kTagSource, {"a.tar.gz", "b.patch"})
      .String(kTagSourceRpm, "src.rpm")
      .String(kTagUrl, "url")
      .Add(kTagLongSize, 5, 1, Bytes(8, 0x12))
      .Add(1100, 2, 1, {0x80});
  return Concat({Package(main, signature), Bytes(random() % 64, 0x8E)});
}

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

// A description, and lookups in another order too, each with its own failure.
struct Requests {
  Outcome description;
  std::vector<std::string> tags;
  bool operator==(const Requests&) const = default;
};

const std::int32_t kOtherOrder[] = {1100, kTagLongSize, kTagSource, kTagName};

std::string Message(Failure failure) { return std::string(MessageOf(failure).View()); }

Requests RunRequests(const ImageSizes& sizes, const DateTextSettings& settings, const std::string& path,
                     std::int32_t extraTag) {
  platform::ReadOnlyFile file;
  Requests requests{test::Describe(file, path, settings, sizes), {}};
  PackageReader reader(file, sizes);
  bool isPackage = false, located = false;
  Failure failure = reader.OpenPackage(path.c_str());
  if (!failure) failure = reader.CheckLead(isPackage);
  if (!failure && isPackage) failure = reader.LocateHeader(located);
  for (const std::int32_t tag : {extraTag, kOtherOrder[0], kOtherOrder[1], kOtherOrder[2], kOtherOrder[3]}) {
    if (failure || !located) break;
    test::StringSink text;
    failure = reader.ReadTagText(tag, text);
    if (!failure) requests.tags.push_back(text.text);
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
      requests.tags.push_back(reader.ReadTagText(extraTag));
      for (const std::int32_t tag : kOtherOrder) requests.tags.push_back(reader.ReadTagText(tag));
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
    for (const ImageSizes& sizes : kSizes) {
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
  static constexpr ImageSizes kSizes[] = {{}, {64, 64, 64, 4096}, {32, 96, 48, 40}, {16, 16, 16, 16}};
  DateTextSettings settings_ = test::NoLocaleSettings();
};

TEST(ReaderOverTheImage, GivesTheReferencesOutcomesOnGeneratedAndMutatedPackages) {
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

// Bytes with a zero in every 16, so that a string that a damaged entry points
// into ends soon, as in a real payload.
Bytes Filler(std::size_t size) {
  Bytes bytes(size, 0xA5);
  for (std::size_t at = 15; at < size; at += 16) bytes[at] = 0;
  return bytes;
}

// A package whose main header's store ends at `end`, the signature's store
// holding `signatureStore` bytes, with `payload` bytes behind the header. The
// main header holds a name, a version, a summary, what `more` adds and a
// description; then values of no rendered type fill it up to `end`, with a
// URL halfway and the source package's name at the very end, so that a
// description needs the whole store.
Bytes PackageEndingAt(
    std::size_t end, std::size_t signatureStore, std::size_t payload,
    const std::function<void(HeaderBuilder&)>& more = [](HeaderBuilder&) {}) {
  HeaderBuilder signature;
  signature.Add(kTagName, 7, static_cast<std::uint32_t>(signatureStore), Bytes(signatureStore, 0x5A));
  HeaderBuilder main;
  main.String(kTagName, "n").String(kTagVersion, "1").String(kTagSummary, "s");
  more(main);
  main.String(kTagDescription, "line one\nline two");
  const auto fill = [&main](std::size_t size) {
    return HeaderBuilder(main)
        .Add(1029, 7, static_cast<std::uint32_t>(size / 2), Filler(size / 2))
        .String(kTagUrl, "https://example.org/n")
        .Add(1031, 7, static_cast<std::uint32_t>(size - size / 2), Filler(size - size / 2))
        .String(kTagSourceRpm, "n-1-1.src.rpm");
  };
  const std::size_t bare = Package(fill(0), signature).size();
  if (end < bare) throw std::invalid_argument("a header that small cannot hold the fields");
  return Concat({Package(fill(end - bare), signature), Filler(payload)});
}

struct Shape {
  std::string name;
  Bytes bytes;
  std::size_t headerEnd;  // E: just past the main header's store
};

std::vector<Shape> Shapes() {
  constexpr std::size_t kFirst = ImageSizes().firstRead;
  // A value across the end of the main buffer.
  const auto straddling = [](HeaderBuilder& main) {
    main.Add(1030, 7, kWindow - 800, Filler(kWindow - 800)).String(kTagUrl, std::string(1000, 'u'));
  };
  std::vector<Shape> shapes = {
      {"small header, large payload", PackageEndingAt(3000, 0, 100000), 3000},
      {"small header, file smaller than the first read", PackageEndingAt(3000, 0, 100), 3000},
      {"header ends just before the first read's end", PackageEndingAt(kFirst - 1, 4000, 50000), kFirst - 1},
      {"header ends at the first read's end", PackageEndingAt(kFirst, 4000, 50000), kFirst},
      {"header ends just behind the first read's end", PackageEndingAt(kFirst + 1, 4000, 50000), kFirst + 1},
      {"file ends at the first read's end", PackageEndingAt(kFirst, 4000, 0), kFirst},
      {"signature larger than the first read", PackageEndingAt(kFirst + 9000, kFirst + 500, 50000), kFirst + 9000},
      {"signature larger than the first read, small main header", PackageEndingAt(kFirst + 900, kFirst + 500, 50000),
       kFirst + 900},
      {"header of 200 KiB", PackageEndingAt(200 * 1024, 4000, 50000), 200 * 1024},
      {"header as large as the buffer", PackageEndingAt(kWindow, 4000, 50000), kWindow},
      {"header larger than the buffer, values far behind", PackageEndingAt(700 * 1024, 4000, 50000), 700 * 1024},
      {"header just larger than the buffer", PackageEndingAt(kWindow + 300, 4000, 50000), kWindow + 300},
      {"a value across the buffer's end", PackageEndingAt(600 * 1024, 0, 50000, straddling), 600 * 1024},
  };
  return shapes;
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
  for (const std::size_t cut : {shape.headerEnd - 1, shape.headerEnd + 1, std::size_t{ImageSizes().firstRead} - 1,
                                std::size_t{ImageSizes().firstRead} + 1, mainIntro + 20}) {
    if (cut < shape.bytes.size())
      damaged.emplace_back(shape.bytes.begin(), shape.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  return damaged;
}

TEST(ReaderOverTheImage, GivesTheReferencesOutcomesAtItsOwnBoundaries) {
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
TEST(ReaderOverTheImage, ReadsOnlyTheLeadAndTheHeaders) {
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
        std::min(shape.bytes.size(), std::max<std::size_t>(ImageSizes().firstRead, shape.headerEnd + 4096));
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

TEST(ReaderOverTheImage, FindsAMainHeaderFarBehindTheSignature) {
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

}  // namespace
}  // namespace vantrel
