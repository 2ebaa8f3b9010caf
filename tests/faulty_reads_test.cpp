// The platform's reads misbehave: a read fails, gives fewer bytes than asked
// or none before the end of the file, or the file changes between two reads.
// Whatever read k does, the description is the one the file gets when every
// read behaves, or a failure; a file that changes is described as the bytes
// that were read, each byte read once, never with one offset taken from two
// versions of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "faulty_file.h"
#include "package_shapes.h"
#include "reference_reader.h"
#include "test_support.h"

namespace vantrel {
namespace {

using test::FaultyFile;
using test::Outcome;
using Fault = FaultyFile::Fault;

struct Subject {
  std::string name;
  Bytes bytes;
};

Bytes WithoutLastByte(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

// Packages whose outcome depends on where the file ends, and intact ones.
std::vector<Subject> GeneratedSubjects() {
  std::mt19937 random(23);
  HeaderBuilder name;
  name.String(kTagName, "n").String(kTagSummary, "s");
  HeaderBuilder cutIndex = name;
  cutIndex.IntroCount(40);
  HeaderBuilder array;
  array.StringArray(kTagName, {"a", "bc", "def"}).Int32(kTagBuildTime, 86400);
  return {
      {"a full package", test::FullPackage(random)},
      {"another full package", test::FullPackage(random)},
      {"a string that runs to the end of the file", WithoutLastByte(Package(name))},
      {"an index that the end of the file cuts between two entries", Package(cutIndex)},
      {"a string array cut in its last string", WithoutLastByte(WithoutLastByte(Package(array)))},
      {"no main header: the search passes over the rest", Concat({Lead(), HeaderBuilder().Build(), Bytes(300, 0x8E)})},
      {"a main header behind junk", Concat({Lead(), HeaderBuilder().Build(), Bytes(77, 0x8E), name.Build()})},
      {"the first probe finds too few bytes", Concat({Lead(), HeaderBuilder().Build(), Bytes(9, 0)})},
      {"a main intro in the file's last 16 bytes", Concat({Lead(), HeaderBuilder().Build(), HeaderBuilder().Intro()})},
      {"only a lead", Lead()},
      {"shorter than a lead", Bytes(50, 0xED)},
      {"an empty file", {}},
  };
}

// Values behind the main window in the reverse of the order in which a
// description reads them, each a little before the one read before it.
Bytes ValuesBehindTheWindowInReverse() {
  HeaderBuilder main;
  main.String(kTagName, "n")
      .Add(1029, 7, 1, test::Filler(test::kWindow))
      .String(kTagDescription, "description")
      .String(kTagSummary, "summary")
      .String(kTagUrl, "url")
      .String(kTagSourceRpm, "n-1-1.src.rpm");
  return Package(main);
}

// A main header that a search finds so close to the end of the window it
// searches that its index reaches beyond it.
Bytes IndexAcrossTheSearchWindowsEnd() {
  HeaderBuilder main;
  for (std::uint32_t tag = 1100; tag < 1120; ++tag) main.String(tag, "other");
  main.String(kTagName, "n").String(kTagSummary, "s");
  return Concat({Lead(), HeaderBuilder().Build(), Bytes(test::kWindow - 200, 0x8E), main.Build(), Bytes(5000, 0)});
}

std::vector<Subject> LargeSubjects() {
  std::vector<Subject> subjects = {
      {"values behind the main window in reverse", ValuesBehindTheWindowInReverse()},
      {"an index across the search window's end", IndexAcrossTheSearchWindowsEnd()},
  };
  for (const test::Shape& shape : test::Shapes()) subjects.push_back({shape.name, shape.bytes});
  for (const std::string_view folder : {"", "broken"}) {
    for (const std::string& path : test::RealPackages(folder)) {
      std::ifstream in(path, std::ios::binary);
      subjects.push_back({path, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
  }
  return subjects;
}

// Window sizes, each for the subjects up to a size: the smaller the windows,
// the more reads a description takes, and every one of them misbehaves in turn.
struct Windows {
  const char* name;
  ReaderSizes sizes;
  std::size_t upTo;
};
constexpr Windows kRealWindows{"real windows", {}, SIZE_MAX};
constexpr Windows kSmallWindows{"small windows", {64, 512, 32, 64}, 65536};
constexpr Windows kTinyWindows{"16-byte windows", {16, 16, 16, 16}, 4096};
// A first read of a few bytes, and a window that holds all of a small file.
constexpr Windows kSmallFirstRead{"a small first read", {64, 4096, 32, 64}, 4096};

// Every read of a description fails, comes up short or finds nothing in turn.
void RequireExactOrFailed(const Subject& subject, const Windows& windows) {
  const test::FaultyRun faultFree = test::DescribeFaulty(subject.bytes, windows.sizes, Fault::None, 0);
  const Outcome& whole = faultFree.outcome;
  const std::uint32_t reads = faultFree.reads;
  const std::string failure = std::string("I/O error ").append(std::to_string(FaultyFile::kFailureCode));
  for (std::uint32_t k = 1; k <= reads; ++k) {
    const test::FaultyRun run = test::DescribeFaulty(subject.bytes, windows.sizes, Fault::Fail, k);
    const Outcome& failed = run.outcome;
    ASSERT_TRUE(failed.status == DescriptionStatus::Failed && failed.failure == failure && run.closed)
        << subject.name << ", " << windows.name << ": read " << k << " of " << reads << " failed, got "
        << failed.failure << failed.text;
    for (const Fault fault : {Fault::OneByte, Fault::Half, Fault::Nothing}) {
      const test::FaultyRun run = test::DescribeFaulty(subject.bytes, windows.sizes, fault, k);
      const Outcome& got = run.outcome;
      ASSERT_TRUE(got == whole && run.closed)
          << subject.name << ", " << windows.name << ": read " << k << " of " << reads << " gave "
          << (fault == Fault::Nothing ? "nothing" : "fewer bytes") << ": status " << static_cast<int>(got.status)
          << " '" << got.failure << "' instead of '" << whole.failure << "'\n"
          << got.text << "\n---\n"
          << whole.text;
    }
  }
}

TEST(FaultyReads, AReadThatFailsOrComesUpShortNeverGivesAnotherDescription) {
  for (const Subject& subject : GeneratedSubjects())
    for (const Windows& windows : {kRealWindows, kSmallWindows, kTinyWindows}) {
      RequireExactOrFailed(subject, windows);
      if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(FaultyReads, RealPackagesAndLargeHeadersToo) {
  const std::vector<Subject> subjects = LargeSubjects();
  ASSERT_GT(subjects.size(), 40u) << "no real packages: VANTREL_RPM_DIR names their folder";
  for (const Subject& subject : subjects) {
    for (const Windows& windows : {kRealWindows, kSmallWindows}) {
      if (subject.bytes.size() > windows.upTo) continue;
      RequireExactOrFailed(subject, windows);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// The file changes before read k: cut short, grown from what a download had
// written so far, or overwritten in place by another package. The windows
// hold all that a description of these reads, so no byte is read twice, and
// the description is that of the bytes read, unless a read found nothing
// before bytes read earlier: no one state of the file gives those reads, and
// the description is torn. (Windows too small for what a description reads,
// as the 16-byte ones, read some bytes again.)
void RequireDescribedAsRead(const Subject& subject, const Bytes& other, const Windows& windows, int& compared,
                            int& changed) {
  const Bytes& bytes = subject.bytes;
  const struct {
    const char* name;
    Bytes before, after;
  } changes[] = {
      {"cut to half its size", bytes, Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2)},
      {"cut behind the first read", bytes,
       Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(8192, bytes.size()))},
      {"grown from half its size", Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2), bytes},
      {"overwritten by another package", bytes, other},
  };
  const DateTextSettings settings = test::NoLocaleSettings();
  for (const auto& change : changes) {
    for (std::uint32_t k = 1;; ++k) {
      const test::FaultyRun run = test::DescribeFaulty(change.before, windows.sizes, Fault::Change, k, change.after);
      if (!run.fired) break;
      const Outcome& got = run.outcome;
      const test::FileAsRead asRead = test::ReadsOfTheFile(run.log, change.after);
      const Outcome want = asRead.torn ? got : test::ReferenceDescribe(asRead.file, settings);
      ASSERT_TRUE(asRead.twice == 0 && got == want && run.closed)
          << subject.name << ", " << change.name << " before read " << k << ", " << windows.name << ": " << asRead.twice
          << " bytes read twice; status " << static_cast<int>(got.status) << " '" << got.failure << "' instead of "
          << static_cast<int>(want.status) << " '" << want.failure << "'\n"
          << got.text << "\n---\n"
          << want.text;
      compared += asRead.torn ? 0 : 1;
      ++changed;
    }
  }
}

TEST(FaultyReads, AFileThatChangesIsDescribedAsTheBytesReadEachReadOnce) {
  std::vector<Subject> subjects = GeneratedSubjects();
  for (Subject& subject : LargeSubjects()) subjects.push_back(std::move(subject));
  int compared = 0, changed = 0;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    for (const Windows& windows : {kRealWindows, kSmallFirstRead}) {
      if (subjects[i].bytes.size() > windows.upTo) continue;
      // Overwritten by the next subject that these windows hold too.
      std::size_t next = (i + 1) % subjects.size();
      while (subjects[next].bytes.size() > windows.upTo) next = (next + 1) % subjects.size();
      RequireDescribedAsRead(subjects[i], subjects[next].bytes, windows, compared, changed);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  // A torn description is rare: the reader reads forward, and reads a place again only to confirm an end.
  EXPECT_GT(compared, changed * 9 / 10) << compared << " of " << changed;
}

}  // namespace
}  // namespace vantrel
