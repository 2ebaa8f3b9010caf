// Hostile and damaged files: every outcome is the one expected, memory and
// platform calls stay bounded, no file handle is left behind, and files of
// 2 GiB and more are described or refused cleanly.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "allocation_meter.h"
#include "hostile_shapes.h"
#include "library/description.h"
#include "memory_file.h"
#include "platform/file_access.h"
#include "test_support.h"
#include "tools/counting_file.h"

namespace vantrel {
namespace {

using test::AllocationMeter;
using test::kNegativePositionMessage;
constexpr char kBeyondEnd[] = "Read beyond end of file";

Bytes Zeroed(std::string_view text) { return Concat({Text(text), Bytes(1, 0)}); }

// The main header alone with its intro's entry count replaced.
Bytes WithEntryCount(const HeaderBuilder& main, std::uint32_t count) {
  Bytes bytes = Package(main);
  const Bytes stored = BigEndian(count);
  std::copy(stored.begin(), stored.end(), bytes.end() - static_cast<std::ptrdiff_t>(main.Build().size()) + 8);
  return bytes;
}

HeaderBuilder NameOnly(std::string_view name = "n") {
  HeaderBuilder main;
  main.String(kTagName, name);
  return main;
}

HeaderBuilder Entry(std::uint32_t type, std::uint32_t offset, std::uint32_t count, const Bytes& store = Zeroed("n")) {
  HeaderBuilder main;
  main.Entry(kTagName, type, offset, count);
  main.Add(999, 7, static_cast<std::uint32_t>(store.size()), store);  // the store's bytes, under a tag nobody reads
  return main;
}

class HostileInputTest : public testing::Test {
 protected:
  test::Outcome Describe(const std::string& path) { return test::Describe(file_, path, settings_); }
  std::uint64_t PlatformCallTotal() const { return file_.Counts().Total(); }

  TempFolder folder_;
  CountingFile file_;
  DateTextSettings settings_ = test::NoLocaleSettings();
};

struct HostileCase {
  const char* name;
  Bytes bytes;
  DescriptionStatus status;
  std::string text;     // for a description
  std::string failure;  // for a failure
};

TEST_F(HostileInputTest, EveryHostileFileEndsAsExpectedInBoundedCalls) {
  HeaderBuilder signatureHugeStore;
  signatureHugeStore.IntroStoreSize(0x7FFFFF00u);
  HeaderBuilder signatureWrappingStore;
  signatureWrappingStore.IntroStoreSize(0x7FFFFFFFu);
  HeaderBuilder signatureCountAll;
  signatureCountAll.IntroCount(0xFFFFFFFFu);
  HeaderBuilder badTime = NameOnly();
  badTime.String(kTagBuildTime, "12x");
  HeaderBuilder noTags;

  const std::vector<HostileCase> cases = {
      {"not a package", Bytes(300, 'a'), DescriptionStatus::NotAPackage, "", ""},
      {"only a lead", Lead(), DescriptionStatus::NotAPackage, "", ""},
      {"lead and 4 bytes", Concat({Lead(), Bytes(4, 0x8E)}), DescriptionStatus::Failed, "", kBeyondEnd},
      {"no tags", Package(noTags), DescriptionStatus::Described, "", ""},
      {"bad build time", Package(badTime), DescriptionStatus::Failed, "", "'12x' is not a valid integer value"},
      // Entry counts of the main header.
      {"entries 0", WithEntryCount(NameOnly(), 0), DescriptionStatus::Described, "", ""},
      {"entries 1", WithEntryCount(NameOnly(), 1), DescriptionStatus::Described, "Name: n\r\n", ""},
      // 16 * 0x7FFFFFFF wraps to -16: the store base falls back onto the intro.
      {"entries 0x7FFFFFFF", WithEntryCount(NameOnly("n23456789012345"), 0x7FFFFFFFu), DescriptionStatus::Described,
       "Name: \x8E\xAD\xE8\x01\r\n", ""},
      {"entries 0x7FFFFFFF, index cut in an entry", WithEntryCount(NameOnly(), 0x7FFFFFFFu), DescriptionStatus::Failed,
       "", kBeyondEnd},
      {"entries 0x80000000", WithEntryCount(NameOnly(), 0x80000000u), DescriptionStatus::Described, "", ""},
      {"entries 0xFFFFFFFF", WithEntryCount(NameOnly(), 0xFFFFFFFFu), DescriptionStatus::Described, "", ""},
      // Value offsets: positions wrap modulo 2^32 and the negative ones are refused.
      {"offset 1", Package(Entry(6, 1, 1)), DescriptionStatus::Described, "", ""},
      {"offset 0x7FFFFFFF", Package(Entry(6, 0x7FFFFFFFu, 1)), DescriptionStatus::Failed, "", kNegativePositionMessage},
      {"offset 0x80000000", Package(Entry(6, 0x80000000u, 1)), DescriptionStatus::Failed, "", kNegativePositionMessage},
      {"offset 0xFFFFFFFF, one byte before the store", Package(Entry(6, 0xFFFFFFFFu, 1)), DescriptionStatus::Described,
       "Name: \x02n\r\n", ""},
      {"offset past the end", Package(Entry(6, 0x100000, 1)), DescriptionStatus::Failed, "", kBeyondEnd},
      {"unrendered type at a negative position", Package(Entry(3, 0x80000000u, 1)), DescriptionStatus::Failed, "",
       kNegativePositionMessage},
      // String-array counts: each element costs a byte, so a huge count ends at the end of the file.
      {"array count 0", Package(Entry(8, 0, 0)), DescriptionStatus::Described, "", ""},
      {"array count 1", Package(Entry(8, 0, 1)), DescriptionStatus::Described, "Name: n, \r\n", ""},
      {"array count 0x7FFFFFFF", Package(Entry(8, 0, 0x7FFFFFFFu)), DescriptionStatus::Failed, "", kBeyondEnd},
      {"array count 0x80000000", Package(Entry(8, 0, 0x80000000u)), DescriptionStatus::Described, "", ""},
      {"array count 0xFFFFFFFF", Package(Entry(8, 0, 0xFFFFFFFFu)), DescriptionStatus::Described, "", ""},
      // The signature header's numbers decide where the main header is looked for.
      {"signature store past the end", Package(NameOnly(), signatureHugeStore), DescriptionStatus::Failed, "",
       kBeyondEnd},
      {"signature store wrapping negative", Package(NameOnly(), signatureWrappingStore), DescriptionStatus::Failed, "",
       kNegativePositionMessage},
      {"signature count wrapping back onto itself", Package(NameOnly(), signatureCountAll),
       DescriptionStatus::Described, "", ""},
  };
  for (const HostileCase& c : cases) {
    const std::string path = folder_.Write("hostile.rpm", c.bytes);
    const std::uint64_t callsBefore = PlatformCallTotal();
    const test::Outcome d = Describe(path);
    EXPECT_EQ(d.status, c.status) << c.name << ": " << d.failure;
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.failure, c.failure) << c.name;
    // All of these files fit the buffer: a handful of calls, whatever the numbers say.
    EXPECT_LE(PlatformCallTotal() - callsBefore, 12u) << c.name;
  }
}

TEST_F(HostileInputTest, PlatformFailuresOfEveryKindThisMachineCanProduce) {
  const std::string good = folder_.Write("good.rpm", Package(NameOnly()));
  const struct {
    const char* name;
    std::string path;
    std::string failure;
  } cases[] = {
      {"missing file", folder_.Path("missing.rpm"), "File not found"},
      {"missing folder", folder_.Path("no-folder/p.rpm"), "Invalid filename"},
      {"empty path", "", "Invalid filename"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(c.path).failure, c.failure) << c.name;
    EXPECT_EQ(Describe(good).text, "Name: n\r\n") << "after " << c.name;
  }
}

#ifdef _WIN32
TEST_F(HostileInputTest, AFileLockedByAnotherProgramIsASharingViolation) {
  const std::string path = folder_.Write("locked.rpm", Package(NameOnly()));
  test::OwnedHandle lock(
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(lock.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Describe(path).failure, "I/O error 32");  // ERROR_SHARING_VIOLATION
  lock.reset();
  EXPECT_EQ(Describe(path).text, "Name: n\r\n");
}
#else
TEST_F(HostileInputTest, RunningOutOfFileDescriptorsIsTooManyOpenFiles) {
  const std::string path = folder_.Write("p.rpm", Package(NameOnly()));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor is the next one open() would hand out.
  const int next = ::dup(0);
  ::close(next);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const test::Outcome d = Describe(path);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(d.failure, "Too many open files");
  EXPECT_EQ(Describe(path).text, "Name: n\r\n");
}
#endif

// Only what can reach the host is kept, however large the values.
TEST_F(HostileInputTest, HugeValuesKeepMemoryBoundedAndTheHostTextExact) {
  const std::string longName(4u << 20, 'N');
  Bytes manyStrings;
  for (int i = 0; i < 400000; ++i) manyStrings.insert(manyStrings.end(), {'a', 'b', 0});
  HeaderBuilder manyEntries;
  for (int i = 0; i < 200000; ++i) manyEntries.Entry(999, 6, 0, 1);
  manyEntries.String(kTagName, "last");

  HeaderBuilder longString = NameOnly(longName);
  HeaderBuilder longThenBadTime = NameOnly(longName);
  longThenBadTime.String(kTagBuildTime, "x");
  HeaderBuilder hugeArray;
  hugeArray.Add(kTagName, 8, 400000, manyStrings);
  HeaderBuilder hugeArrayCount;
  hugeArrayCount.Add(kTagName, 8, 0x7FFFFFFFu, manyStrings);
  HeaderBuilder longTime;
  longTime.String(kTagBuildTime, std::string(100000, '7'));
  HeaderBuilder paddedTime;
  paddedTime.String(kTagBuildTime, std::string(4u << 20, ' ') + "0x" + std::string(4u << 20, '0') + "2A");

  std::string arrayText = "Name: ";
  while (arrayText.size() < kMaxHostText) arrayText += "ab, ";
  const struct {
    const char* name;
    Bytes bytes;
    DescriptionStatus status;
    std::string hostText;
    std::string failure;
  } cases[] = {
      {"4 MiB name", Package(longString), DescriptionStatus::Described, ("Name: " + longName).substr(0, kMaxHostText),
       ""},
      {"4 MiB name, then a bad build time", Package(longThenBadTime), DescriptionStatus::Failed, "",
       "'x' is not a valid integer value"},
      {"400000 strings", Package(hugeArray), DescriptionStatus::Described, arrayText.substr(0, kMaxHostText), ""},
      {"400000 strings, count 0x7FFFFFFF", Package(hugeArrayCount), DescriptionStatus::Failed, "", kBeyondEnd},
      {"200000 entries", Package(manyEntries), DescriptionStatus::Described, "Name: last\r\n", ""},
      {"build time of 100000 digits", Package(longTime), DescriptionStatus::Failed, "",
       test::NotAnInteger(std::string(256, '7') + "...")},
      {"build time behind 4 MiB of blanks and 4 MiB of zeros", Package(paddedTime), DescriptionStatus::Described,
       "Build Date: Thu 01 Jan 1970 12:00:42 am\r\n", ""},
  };
  std::vector<char> text(HostBuffer::extent);
  for (const auto& c : cases) {
    const std::string path = folder_.Write("huge.rpm", c.bytes);
    const std::uint64_t callsBefore = PlatformCallTotal();
    AllocationMeter meter;
    const Description d = DescribePackage(file_, path.c_str(), settings_, HostBuffer(text.data(), text.size()));
    // The request keeps what it reads in its fixed buffers and one window of
    // the reader's own: nothing comes from the C++ runtime's heap.
    EXPECT_EQ(meter.PeakBytes(), 0u) << c.name;
    const std::string_view hostText(text.data(), d.length);
    EXPECT_EQ(d.status, c.status) << c.name << ": " << d.message.View().substr(0, 80);
    EXPECT_TRUE(hostText == c.hostText) << c.name << ": " << hostText.substr(0, 80);
    EXPECT_TRUE(d.message.View() == c.failure) << c.name << ": " << d.message.View().substr(0, 80);
    // One pass over the file, a window at a time: the index is walked once
    // for all 16 lookups, and a value is read once.
    const std::uint64_t windows = c.bytes.size() / (256 * 1024) + 1;
    EXPECT_LE(PlatformCallTotal() - callsBefore, windows + 6) << c.name;
  }
}

// What a description of each crafted shape reads, counted: whatever the
// index says, the file is read about once, in reads of 64 KiB or more once
// it streams. Each of the 16 lookups may read once more where its walk
// starts and where it ends: a block (64 KiB while the file fits ZeroCounts'
// table of 1024 of them), in a read of a window's size.
TEST_F(HostileInputTest, EveryCraftedShapeIsReadAboutOnceInLargeReads) {
  constexpr std::size_t kSize = 16u << 20;
  constexpr std::uint64_t kWindow = ReaderSizes().window, kLookups = 16;
  for (const test::HostileShape& shape : test::HostileShapes(kSize, 32 * 1024)) {
    auto script = std::make_shared<test::MemoryFile::Script>();
    script->bytes = shape.bytes;
    test::MemoryFile file(script);
    const test::Outcome outcome = test::Describe(file, "hostile.rpm", settings_);
    const std::uint64_t mostBytes = shape.bytes.size() + 2 * kLookups * kWindow;
    EXPECT_LE(script->bytesRead, mostBytes) << shape.name << ": " << outcome.failure;
    EXPECT_LE(script->reads, script->bytesRead / (64 * 1024) + 2 * kLookups + 4) << shape.name;
  }
}

TEST_F(HostileInputTest, FilesOfTwoGibibytesAndMoreAreDescribedOrRefusedCleanly) {
  const Bytes package = Package(NameOnly("big"));
  const std::uint64_t kTwoGiB = 0x80000000u;
  // A package with a huge payload behind its header is described as a small one is.
  for (const std::uint64_t size : {kTwoGiB + 4096, (std::uint64_t{4} << 30) + 100}) {
    const std::string path = folder_.WriteSparse("big.rpm", size, {{0, package}});
    const test::Outcome d = Describe(path);
    EXPECT_EQ(d.status, DescriptionStatus::Described) << size << ": " << d.failure;
    EXPECT_EQ(d.text, "Name: big\r\n") << size;
  }
  // A value as far out as a position reaches, 2^31 - 16, is read.
  HeaderBuilder distant;
  distant.Entry(kTagName, 6, 0, 1);
  const Bytes farPackage = Package(distant);
  const std::uint64_t storeBase = farPackage.size();
  HeaderBuilder farEntry;
  farEntry.Entry(kTagName, 6, static_cast<std::uint32_t>(0x7FFFFFF0u - storeBase), 1);
  std::string path =
      folder_.WriteSparse("far.rpm", kTwoGiB + 64, {{0, Package(farEntry)}, {0x7FFFFFF0u, Zeroed("far")}});
  EXPECT_EQ(Describe(path).text, "Name: far\r\n");
  // The search's last positions: the first probe at 2^31 - 2, the magic at
  // 2^31 - 1, the last position a probe can move to. The index would start
  // beyond 2^31 - 1: a file that ends with the intro holds no main header
  // (empty text), and where a header follows it the first lookup is refused.
  HeaderBuilder farSignature;
  farSignature.IntroStoreSize(0x7FFFFFFEu - 112);
  const Bytes farHead = Concat({Lead(), farSignature.Intro()});
  const std::uint64_t lastProbe = 0x7FFFFFFFu;
  path = folder_.WriteSparse("last-probe.rpm", lastProbe + 16, {{0, farHead}, {lastProbe, NameOnly().Intro()}});
  EXPECT_EQ(Describe(path), (test::Outcome{DescriptionStatus::Described, "", ""}));
  const Bytes header = NameOnly().Build();
  path = folder_.WriteSparse("last-probe-header.rpm", lastProbe + header.size(), {{0, farHead}, {lastProbe, header}});
  EXPECT_EQ(Describe(path), (test::Outcome{DescriptionStatus::Failed, "", kNegativePositionMessage}));
  // A damaged file whose main header would lie beyond 2^31 - 1 cannot be read.
  HeaderBuilder signature;
  path = folder_.WriteSparse("nomain.rpm", kTwoGiB + 4096, {{0, Concat({Lead(), signature.Build()})}});
  const test::Outcome d = Describe(path);
  EXPECT_EQ(d.status, DescriptionStatus::Failed);
  EXPECT_EQ(d.failure, kNegativePositionMessage);
}

std::int64_t OpenHandles() {
#ifdef _WIN32
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
#else
  const std::filesystem::path descriptors = "/proc/self/fd";
  return std::distance(std::filesystem::directory_iterator(descriptors), std::filesystem::directory_iterator());
#endif
}

#ifndef _WIN32
// A header larger than the first read needs a window of the reader's own:
// where no memory can be had for it, the request fails with code 8
// (ERROR_NOT_ENOUGH_MEMORY; -3 in the plug-in) and the file is closed, instead
// of the host ending for want of memory. A small package needs none.
TEST_F(HostileInputTest, NoMemoryForTheWindowFailsTheRequest) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves the address space that the limit would bound";
#else
  const std::string path = folder_.Write("large.rpm", Package(NameOnly(std::string(20000, 'n'))));
  const std::string small = folder_.Write("small.rpm", Package(NameOnly()));
  // In a process of its own, started afresh: a heap that holds nothing free.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static char text[HostBuffer::extent];
        platform::ReadOnlyFile file;
        // Address space for what the process holds now and a little stack,
        // none for the window; which, as any large block, is asked of the
        // system and not taken from what the heap holds free already.
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const auto descriptors = OpenHandles();
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + 128 * 1024);
        ::setrlimit(RLIMIT_AS, &limit);
        const Description d = DescribePackage(file, path.c_str(), settings_, text);
        const bool expected = d.status == DescriptionStatus::Failed && d.failure == Failure(kNotEnoughMemory) &&
                              d.message.View() == "I/O error 8" && d.length == 0 && text[0] == '\0' &&
                              OpenHandles() == descriptors;
        const Description s = DescribePackage(file, small.c_str(), settings_, text);
        const bool smallDescribed = s.status == DescriptionStatus::Described && std::string_view(text) == "Name: n\r\n";
        if (!smallDescribed)
          std::fprintf(stderr, "small package: status %d, code %u\n", static_cast<int>(s.status), s.failure.Code());
        if (!expected)
          std::fprintf(stderr, "status %d, code %u, length %zu, descriptors %lld/%lld\n", static_cast<int>(d.status),
                       d.failure.Code(), d.length, static_cast<long long>(OpenHandles()),
                       static_cast<long long>(descriptors));
        std::_Exit(expected && smallDescribed ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
#endif
}
#endif

TEST_F(HostileInputTest, HundredThousandRequestsLeaveNoHandleOpen) {
  HeaderBuilder badTime = NameOnly();
  badTime.String(kTagBuildTime, "soon");
  Bytes truncated = Package(NameOnly("truncated"));
  truncated.resize(truncated.size() - 4);
  const std::string good = folder_.Write("good.rpm", Package(NameOnly("good")));
  std::vector<std::string> others = {
      folder_.Write("text.txt", Bytes(500, 't')),
      folder_.Write("cut.rpm", truncated),
      folder_.Path("missing.rpm"),
      folder_.Path("no-folder/x.rpm"),
      folder_.Write("time.rpm", Package(badTime)),
      folder_.Path(""),
  };
  // An unreadable file, where this machine can make one: locked by another
  // handle under Windows, without read permission on Linux unless root.
  const std::string unreadable = folder_.Write("unreadable.rpm", Package(NameOnly()));
#ifdef _WIN32
  const test::OwnedHandle lock(CreateFileA(unreadable.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(lock.get(), INVALID_HANDLE_VALUE);
  others.push_back(unreadable);
#else
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  if (::geteuid() != 0) others.push_back(unreadable);
#endif
  const std::int64_t before = OpenHandles();
  int failures = 0;
  for (int i = 0; i < 50000; ++i) {
    failures += Describe(others[static_cast<std::size_t>(i) % others.size()]).status == DescriptionStatus::Failed;
    const test::Outcome next = Describe(good);
    if (next.text != "Name: good\r\n") FAIL() << "request " << 2 * i + 1 << ": " << next.failure;
  }
  EXPECT_GT(failures, 30000);
  EXPECT_EQ(OpenHandles(), before);
}

}  // namespace
}  // namespace vantrel
