#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "library/description.h"
#include "library/failures.h"
#include "memory_file.h"
#include "platform/file_access.h"
#include "test_support.h"

namespace vantrel {
namespace {

// A 24-hour clock with leading zeros; nothing else.
class Clock24 final : public LocaleReader {
 public:
  std::optional<std::size_t> Read(std::uint32_t item, std::span<char> buffer) const override {
    if (item != kLocaleITime && item != kLocaleITlZero) return std::nullopt;
    buffer[0] = '1';
    return 1;
  }
};

DateTextSettings Settings24() { return LoadDateTextSettings(Clock24()); }

using test::Outcome;

class DescriptionTest : public testing::Test {
 protected:
  Outcome Describe(const Bytes& bytes, const std::string& name = "package.rpm") {
    return test::Describe(file_, folder_.Write(name, bytes), settings_);
  }
  std::string Text(const HeaderBuilder& main) {
    const Outcome description = Describe(Package(main));
    EXPECT_EQ(description.status, DescriptionStatus::Described) << description.failure;
    return description.text;
  }

  TempFolder folder_;
  platform::ReadOnlyFile file_;
  DateTextSettings settings_ = Settings24();
};

TEST_F(DescriptionTest, WritesOnlyTheTagsThePackageHolds) {
  HeaderBuilder main;
  main.String(kTagRelease, "3.el9").String(kTagName, "hello").String(kTagVersion, "2.0");
  EXPECT_EQ(Text(main), "Name: hello\r\nVersion: 2.0\r\nRelease: 3.el9\r\n");
}

TEST_F(DescriptionTest, WritesTheFourteenRowsInTableOrder) {
  HeaderBuilder main;
  main.String(kTagName, "n")
      .String(kTagVersion, "v")
      .String(kTagRelease, "r")
      .String(kTagSummary, "sum")
      .String(kTagDescription, "desc\nmore")
      .Int32(kTagBuildTime, 0)
      .String(kTagBuildHost, "host")
      .Int32(kTagSize, 3000000000u)
      .String(kTagVendor, "vendor")
      .String(kTagLicense, "GPL")
      .String(kTagPackager, "packager")
      .String(kTagGroup, "group")
      .String(kTagSource, "src.rpm")
      .String(kTagUrl, "https://x");
  EXPECT_EQ(Text(main),
            "Name: n\r\nVersion: v\r\nRelease: r\r\nVendor: vendor\r\nSize: 3000000000\r\n"
            "Build Date: Thu 01 Jan 1970 00:00:00\r\nBuild Host: host\r\nGroup: group\r\nLicense: GPL\r\n"
            "Packager: packager\r\nSource RPM: src.rpm\r\nURL: https://x\r\nSummary: sum\r\n"
            "Description: \r\ndesc\nmore\r\n");
}

TEST_F(DescriptionTest, SourceRpmFallsBackToSourceRpmTag) {
  HeaderBuilder both;
  both.String(kTagSource, "primary").String(kTagSourceRpm, "fallback");
  EXPECT_EQ(Text(both), "Source RPM: primary\r\n");
  HeaderBuilder emptyFirst;
  emptyFirst.String(kTagSource, "").String(kTagSourceRpm, "fallback");
  EXPECT_EQ(Text(emptyFirst), "Source RPM: fallback\r\n");
  HeaderBuilder onlyFallback;
  onlyFallback.String(kTagSourceRpm, "fallback");
  EXPECT_EQ(Text(onlyFallback), "Source RPM: fallback\r\n");
  HeaderBuilder none;
  none.String(kTagName, "n");
  EXPECT_EQ(Text(none), "Name: n\r\n");
  // The fallback is not read when the first tag has text: a broken SOURCERPM does no harm.
  HeaderBuilder brokenFallback;
  brokenFallback.String(kTagSource, "primary").Entry(kTagSourceRpm, 6, 0x7FFFFFF0u, 1);
  EXPECT_EQ(Text(brokenFallback), "Source RPM: primary\r\n");
}

TEST_F(DescriptionTest, SizeFallsBackToLongSize) {
  const Bytes bigSize = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};  // 4 GiB
  HeaderBuilder sizeOnly;
  sizeOnly.Int32(kTagSize, 7243);
  EXPECT_EQ(Text(sizeOnly), "Size: 7243\r\n");
  HeaderBuilder longOnly;
  longOnly.Add(kTagLongSize, 5, 1, bigSize);
  EXPECT_EQ(Text(longOnly), "Size: 4294967296\r\n");
  HeaderBuilder huge;
  huge.Add(kTagLongSize, 5, 1, {0x80, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(Text(huge), "Size: 9223372036854775809\r\n");
  // With SIZE present, LONGSIZE is not read: an entry pointing past the file does no harm.
  HeaderBuilder both;
  both.Int32(kTagSize, 330).Entry(kTagLongSize, 5, 0x7FFFFF00u, 1);
  EXPECT_EQ(Text(both), "Size: 330\r\n");
  HeaderBuilder neither;
  neither.String(kTagName, "n");
  EXPECT_EQ(Text(neither), "Name: n\r\n");
}

TEST_F(DescriptionTest, BuildTimeThatIsNoIntegerFailsTheRequest) {
  HeaderBuilder main;
  main.String(kTagName, "n").String(kTagBuildTime, "yesterday");
  const Outcome description = Describe(Package(main));
  EXPECT_EQ(description.status, DescriptionStatus::Failed);
  EXPECT_EQ(description.text, "");
  EXPECT_EQ(description.failure, "'yesterday' is not a valid integer value");
  // A list never parses: every element is followed by a comma and a blank.
  HeaderBuilder list;
  list.StringArray(kTagBuildTime, {"42"});
  EXPECT_EQ(Describe(Package(list)).failure, "'42, ' is not a valid integer value");
}

TEST_F(DescriptionTest, BuildTimeTextIsReadWholeHoweverLong) {
  HeaderBuilder blanks;
  blanks.String(kTagName, "n").String(kTagBuildTime, std::string(32766, ' ') + "42");
  EXPECT_EQ(Text(blanks), "Name: n\r\nBuild Date: Thu 01 Jan 1970 00:00:42\r\n");
  HeaderBuilder zeros;
  zeros.String(kTagBuildTime, "0x" + std::string(32765, '0') + "1");
  EXPECT_EQ(Text(zeros), "Build Date: Thu 01 Jan 1970 00:00:01\r\n");
  HeaderBuilder noNumber;
  noNumber.String(kTagBuildTime, std::string(32766, ' ') + "7x");
  EXPECT_EQ(Describe(Package(noNumber)).failure, test::NotAnInteger(std::string(256, ' ') + "..."));
}

// RPM keeps 64-bit numbers only in its LONG tags; the Size row's LONGSIZE is
// the one rendered, as for every unrendered type the others yield no line.
TEST_F(DescriptionTest, SixtyFourBitNumbersOnlyInTheSizeRow) {
  const Bytes eightBytes = {0, 0, 0, 1, 0, 0, 0, 0};
  HeaderBuilder buildTime;
  buildTime.String(kTagName, "n").Add(kTagBuildTime, 5, 1, eightBytes).String(kTagBuildHost, "host");
  EXPECT_EQ(Text(buildTime), "Name: n\r\nBuild Host: host\r\n");
  HeaderBuilder name;
  name.Add(kTagName, 5, 1, eightBytes).String(kTagVersion, "1.0").Add(kTagLongSize, 5, 1, eightBytes);
  EXPECT_EQ(Text(name), "Version: 1.0\r\nSize: 4294967296\r\n");
  HeaderBuilder size;  // the 32-bit SIZE tag stored as INT64 falls back to LONGSIZE
  size.Add(kTagSize, 5, 1, eightBytes).Add(kTagLongSize, 5, 1, {0, 0, 0, 0, 0, 0, 0, 9});
  EXPECT_EQ(Text(size), "Size: 9\r\n");
}

TEST_F(DescriptionTest, FilesThatAreNoPackagesYieldEmptyText) {
  const Outcome text = Describe(test::Text(std::string(200, 'x')), "notes.txt");
  EXPECT_EQ(text.status, DescriptionStatus::NotAPackage);
  const Outcome noSignature = Describe(Concat({Lead(), Bytes(32, 0)}));
  EXPECT_EQ(noSignature.status, DescriptionStatus::NotAPackage);
  const Outcome noMain = Describe(Concat({Lead(), HeaderBuilder().Build(), Bytes(32, 1)}));
  EXPECT_EQ(noMain.status, DescriptionStatus::Described);
  EXPECT_EQ(noMain.text, "");
}

TEST_F(DescriptionTest, DescribesByContentWhateverTheName) {
  HeaderBuilder main;
  main.String(kTagName, "n");
  EXPECT_EQ(Describe(Package(main), "package.deb").text, "Name: n\r\n");
}

TEST_F(DescriptionTest, TruncatedPackageFailsAndTheNextRequestStillWorks) {
  HeaderBuilder main;
  main.String(kTagName, "hello").String(kTagDescription, std::string(100, 'd'));
  Bytes cut = Package(main);
  cut.resize(cut.size() - 120);
  const Outcome failed = Describe(cut, "cut.rpm");
  EXPECT_EQ(failed.status, DescriptionStatus::Failed);
  EXPECT_EQ(failed.failure, "Read beyond end of file");
  EXPECT_EQ(failed.text, "");
  const Outcome missing = test::Describe(file_, folder_.Path("missing.rpm"), settings_);
  EXPECT_EQ(missing.failure, "File not found");
  EXPECT_EQ(Describe(Package(main)).text.substr(0, 13), "Name: hello\r\n");
}

TEST_F(DescriptionTest, HostReceivesAtMost32766Bytes) {
  const std::string label = "Description: \r\n";
  const std::string exact(kMaxHostText - label.size() - 2, 'e');
  EXPECT_EQ(Text(HeaderBuilder().String(kTagDescription, exact)), label + exact + "\r\n");

  const std::string longer(kMaxHostText - label.size() - 1, 'e');
  EXPECT_EQ(Text(HeaderBuilder().String(kTagDescription, longer)), label + longer + "\r");  // cut between CR and LF

  // A value that reaches the text in pieces (the strings of an array), one
  // ending with the text a byte short of full: the next piece still fills it.
  const std::string first(kMaxHostText - 1 - std::string("Name: , ").size(), 'a');
  EXPECT_EQ(Text(HeaderBuilder().StringArray(kTagName, {first, "bb"})), "Name: " + first + ", b");

  // Lines behind the cut are read all the same: a failure there still ends the request.
  HeaderBuilder failingLater;
  failingLater.String(kTagName, std::string(40000, 'n')).String(kTagBuildTime, "later");
  EXPECT_EQ(Describe(Package(failingLater)).failure, test::NotAnInteger("later"));
}

// How long the text would be if the host took it whole: its own length where
// it fits, and where it is cut at the host's limit, that of every line in
// full, values, arrays and dates behind the cut included; 0 where the
// request fails.
TEST_F(DescriptionTest, TellsHowLongTheTextIsInFull) {
  const std::string label = "Description: \r\n";
  const std::string date = "Build Date: Thu 01 Jan 1970 00:00:00\r\n";
  const std::string name(40000, 'n');
  const struct {
    const char* what;
    HeaderBuilder main;
    std::uint64_t inFull;
  } cases[] = {
      {"a short text", HeaderBuilder().String(kTagName, "n"), 9},
      {"a text of exactly the limit", HeaderBuilder().String(kTagDescription, std::string(kMaxHostText - 17, 'e')),
       kMaxHostText},
      {"a byte beyond it", HeaderBuilder().String(kTagDescription, std::string(kMaxHostText - 16, 'e')),
       kMaxHostText + 1},
      {"lines behind the cut",
       HeaderBuilder().String(kTagName, name).Int32(kTagBuildTime, 0).String(kTagDescription, "d"),
       6 + name.size() + 2 + date.size() + label.size() + 1 + 2},
      {"an array", HeaderBuilder().StringArray(kTagSource, {name, "bb"}), 12 + name.size() + 2 + 2 + 2 + 2},
  };
  for (const auto& c : cases) {
    std::vector<char> text(HostBuffer::extent);
    const Description d = DescribePackage(file_, folder_.Write("p.rpm", Package(c.main)).c_str(), settings_,
                                          HostBuffer(text.data(), text.size()));
    EXPECT_EQ(d.lengthInFull, c.inFull) << c.what;
    EXPECT_EQ(d.length, std::min<std::uint64_t>(c.inFull, kMaxHostText)) << c.what;
  }
  HeaderBuilder failing;
  failing.String(kTagName, name).String(kTagBuildTime, "later");
  std::vector<char> text(HostBuffer::extent);
  EXPECT_EQ(DescribePackage(file_, folder_.Write("p.rpm", Package(failing)).c_str(), settings_,
                            HostBuffer(text.data(), text.size()))
                .lengthInFull,
            0u);
}

// Where the signature header says the file ends: the main header's place
// and the size it records, LONGSIZE (64-bit) before SIZE (32-bit); 0 where
// it records neither.
TEST_F(DescriptionTest, TellsWhereTheSignatureHeaderSaysTheFileEnds) {
  const Bytes size = BigEndian(5000);
  const Bytes longSize = Concat({BigEndian(1), BigEndian(0x10)});  // 4 GiB and 16 bytes
  const struct {
    const char* name;
    HeaderBuilder signature;
    std::uint64_t recorded;
  } cases[] = {
      {"SIZE", HeaderBuilder().Add(kSignatureTagSize, 4, 1, size), 5000},
      {"LONGSIZE behind SIZE",
       HeaderBuilder().Add(kSignatureTagSize, 4, 1, size).Add(kSignatureTagLongSize, 5, 1, longSize),
       (std::uint64_t{1} << 32) + 0x10},
      {"SIZE of another type", HeaderBuilder().Add(kSignatureTagSize, 5, 1, longSize), 0},
      {"neither", HeaderBuilder().Add(1004, 4, 1, size), 0},
  };
  HeaderBuilder main;
  main.String(kTagName, "n");
  for (const auto& c : cases) {
    const Bytes bytes = Package(main, c.signature);
    std::vector<char> text(HostBuffer::extent);
    const Description d =
        DescribePackage(file_, folder_.Write("p.rpm", bytes).c_str(), settings_, HostBuffer(text.data(), text.size()));
    const std::uint64_t mainHeader = bytes.size() - main.Build().size();
    EXPECT_EQ(d.recordedEnd, c.recorded == 0 ? 0 : mainHeader + c.recorded) << c.name;
  }
}

// A file cut anywhere behind its signature header is known to be shorter
// than the header records, wherever the description stops or fails for want
// of bytes: in the padding behind the signature header, in the main header's
// intro, index or store, or behind it. Cut within the signature header, the
// file tells nothing.
TEST_F(DescriptionTest, TellsWhereAFileCutBehindItsSignatureHeaderShouldEnd) {
  HeaderBuilder signature;
  signature.Add(kSignatureTagSize, 4, 1, BigEndian(5000)).String(kTagSummary, "sixchr");  // 5 bytes of padding
  HeaderBuilder main;
  main.String(kTagName, "n").String(kTagDescription, "d");
  const Bytes whole = Package(main, signature);
  const std::size_t signatureEnd = kLeadSize + signature.Build().size();
  const std::size_t mainHeader = whole.size() - main.Build().size();
  ASSERT_EQ(mainHeader - signatureEnd, 5u);
  for (std::size_t length = kLeadSize + 1; length <= whole.size(); ++length) {
    std::vector<char> text(HostBuffer::extent);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const Description d =
        DescribePackage(file_, folder_.Write("p.rpm", cut).c_str(), settings_, HostBuffer(text.data(), text.size()));
    EXPECT_EQ(d.recordedEnd, length >= signatureEnd ? mainHeader + 5000 : 0) << length << " bytes";
  }
}

// The role of each byte of the text, for a caller that shows it on a
// terminal: the labels, line ends and build date are the description's own,
// a value stands on its label's line or, the Description's, below it; up to
// the end of a text that fills the host's buffer.
TEST_F(DescriptionTest, TellsTheRoleOfEachByteOfTheText) {
  HeaderBuilder main;
  main.String(kTagName, "a\r\nb").Int32(kTagBuildTime, 0).String(kTagDescription, "d\ne");
  HeaderBuilder full;
  full.String(kTagName, std::string(40000, 'n'));
  const std::string date = "Build Date: Thu 01 Jan 1970 00:00:00\r\n";
  const struct {
    HeaderBuilder main;
    std::string text;
    std::string roles;  // O: own, I: inline, B: below
  } cases[] = {
      {main, "Name: a\r\nb\r\n" + date + "Description: \r\nd\ne\r\n",
       "OOOOOOIIIIOO" + std::string(date.size(), 'O') + std::string(15, 'O') + "BBBOO"},
      {full, "Name: " + std::string(kMaxHostText - 6, 'n'), "OOOOOO" + std::string(kMaxHostText - 6, 'I')},
  };
  for (const auto& c : cases) {
    std::vector<char> text(HostBuffer::extent);
    auto roles = std::make_unique<TextRoles>();
    const Description d = DescribePackage(file_, folder_.Write("p.rpm", Package(c.main)).c_str(), settings_,
                                          HostBuffer(text.data(), text.size()), {}, roles.get());
    ASSERT_EQ(std::string(text.data(), d.length), c.text);
    std::string got;
    for (std::size_t i = 0; i < d.length; ++i) got += "OIB"[static_cast<int>((*roles)[i])];
    EXPECT_EQ(got, c.roles);
  }
}

TEST_F(DescriptionTest, NoFileStaysOpenAfterAnyOutcome) {
  const std::filesystem::path descriptors = "/proc/self/fd";
  if (!std::filesystem::exists(descriptors)) GTEST_SKIP() << "no /proc/self/fd here";
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(descriptors), std::filesystem::directory_iterator());
  };
  HeaderBuilder good;
  good.String(kTagName, "n");
  HeaderBuilder badTime;
  badTime.String(kTagBuildTime, "x");
  const std::string paths[] = {folder_.Write("good.rpm", Package(good)), folder_.Write("bad.rpm", Package(badTime)),
                               folder_.Write("text.txt", Bytes(100, 'a')), folder_.Path("missing.rpm"),
                               folder_.Write("cut.rpm", Concat({Lead(), Bytes(4, 0x8E)}))};
  const auto before = count();
  for (int i = 0; i < 200; ++i) test::Describe(file_, paths[i % 5], settings_);
  EXPECT_EQ(count(), before);
}

// Each operation on the file fails in turn, with a code of its own: the
// request fails with that code's message and empty text, the file is closed
// on every path, and the next request describes the package as before. Small
// windows make the description take many reads, each of which fails once.
TEST(DescriptionFailures, AnyFailingOperationFailsTheRequestAndClosesTheFile) {
  HeaderBuilder main;
  main.String(kTagName, "n").Int32(kTagBuildTime, 0).StringArray(kTagSource, {"a", "b"}).String(kTagDescription, "d");
  auto script = std::make_shared<test::MemoryFile::Script>();
  script->bytes = Concat({Package(main), Bytes(3, 0)});  // the main header three bytes off its place: a search
  test::MemoryFile file(script);
  const DateTextSettings settings = test::NoLocaleSettings();
  const ReaderSizes small{32, 64, 32, 16};
  const test::Outcome whole = test::Describe(file, "p.rpm", settings, small);
  ASSERT_EQ(whole.status, DescriptionStatus::Described);
  ASSERT_FALSE(script->open);
  const std::uint32_t operations = std::exchange(script->operations, 0);
  ASSERT_GT(operations, 6u);
  for (std::uint32_t n = 1; n <= operations; ++n) {
    *script = {script->bytes, n, kAccessDenied};
    const test::Outcome failed = test::Describe(file, "p.rpm", settings, small);
    EXPECT_EQ(failed.status, DescriptionStatus::Failed) << "operation " << n;
    EXPECT_EQ(failed.text, "");
    // The last operation is the close of a request that went well: reported too.
    EXPECT_EQ(failed.failure, n == operations ? "I/O error 1" : "File access denied") << "operation " << n;
    EXPECT_FALSE(script->open) << "operation " << n;
    *script = {script->bytes};
    EXPECT_EQ(test::Describe(file, "p.rpm", settings, small), whole) << "after operation " << n;
  }
  // A close that fails after another failure does not hide that failure.
  *script = {script->bytes, operations / 2, 4242, true};
  EXPECT_EQ(test::Describe(file, "p.rpm", settings, small).failure, "I/O error 4242");
  EXPECT_FALSE(script->open);
}

}  // namespace
}  // namespace vantrel
