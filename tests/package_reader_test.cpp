/*
 * Tests PackageReader step by step on package files built with HeaderBuilder and written into a
 * temporary folder. The fixture runs OpenPackage, CheckLead, LocateHeader and ReadTagText in that
 * order and turns the outcome into one string, so each test compares texts: the rendered value, a
 * failure's message, or a marker for a missing lead or an unlocated header. The cases cover the
 * lead check, the search for the main header behind the signature, the rendering of each value
 * type, values and indexes cut off by the file's end, open failures and their messages, and
 * closing twice.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "library/failures.h"
#include "library/package_reader.h"
#include "platform/file_access.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

// Runs the reader's steps on a file of these bytes: the text, "no lead",
// "false", "located", or the failure's message.
class ReaderTest : public testing::Test {
 protected:
  static std::string Message(Failure failure) { return std::string(MessageOf(failure).View()); }
  // Closes whatever the previous call left open, so one reader serves every call on a freshly
  // written file of the same name; the close's result is ignored.
  std::string Located(const Bytes& bytes) {
    static_cast<void>(reader_.ClosePackage());
    if (const Failure failure = reader_.OpenPackage(folder_.Write("package.rpm", bytes).c_str()))
      return Message(failure);
    bool isPackage = false, located = false;
    if (const Failure failure = reader_.CheckLead(isPackage)) return Message(failure);
    if (!isPackage) return "no lead";
    if (const Failure failure = reader_.LocateHeader(located)) return Message(failure);
    return located ? "located" : "false";
  }
  // Lookups run only on a located header; any earlier outcome is returned as is, so a test sees
  // failures from every step in the same string.
  std::string Tag(const Bytes& bytes, std::int32_t tag) {
    const std::string located = Located(bytes);
    if (located != "located") return located;
    test::StringSink text;
    if (const Failure failure = reader_.ReadTagText(tag, text)) return Message(failure);
    return text.text;
  }
  // Closes what the last step left open, ignoring the result.
  void TearDown() override { static_cast<void>(reader_.ClosePackage()); }

  TempFolder folder_;
  platform::ReadOnlyFile file_;
  // Declared after file_, so file_ already exists when reader_ is built on it.
  PackageReader reader_{file_};
};

TEST(SwapEndian32, ReversesTheFourBytes) {
  EXPECT_EQ(SwapEndian32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapEndian32(0x000000FFu), 0xFF000000u);
}

TEST_F(ReaderTest, LeadNeedsTheMagicAndMoreThan96Bytes) {
  // The lead alone is exactly 96 bytes and is refused; one more byte, with everything after the
  // magic set to 0x55, is accepted, so past the magic only the length counts.
  Bytes lead = Lead();
  EXPECT_EQ(Located(lead), "no lead");
  lead.push_back(0);
  std::fill(lead.begin() + 4, lead.end(), 0x55);
  EXPECT_NE(Located(lead), "no lead");
  EXPECT_EQ(Located(Concat({Text("\xED\xAB\xEE\xDA"), Bytes(200, 0)})), "no lead");
  EXPECT_EQ(Located(Text("#!/bin/sh\necho this is a text file of more than ninety-six bytes, "
                         "which is certainly no RPM package at all\n")),
            "no lead");
  EXPECT_EQ(Located({}), "no lead");
}

TEST_F(ReaderTest, SignatureHeaderMustFollowTheLead) {
  // Twenty bytes behind the lead hold a 16-byte intro without the magic, so the search ends with
  // false; 1 or 15 bytes, 97 or 111 in all, are too short to read one and fail.
  EXPECT_EQ(Located(Concat({Lead(), Bytes(20, 0)})), "false");
  EXPECT_EQ(Located(Concat({Lead(), Bytes(1, 0x8E)})), "Read beyond end of file");   // 97 bytes
  EXPECT_EQ(Located(Concat({Lead(), Bytes(15, 0x8E)})), "Read beyond end of file");  // 111 bytes
}

TEST_F(ReaderTest, FindsTheMainHeaderBehindTheSignaturePadding) {
  HeaderBuilder signature;
  // The signature is 16 + 16 + 5 = 37 bytes, so with the 96-byte lead it ends at 133 and the main
  // header starts at 136.
  signature.Add(kTagName, 7, 5, Bytes(5, 0xAA));  // a store of 5 bytes, padded by 3 zeros
  HeaderBuilder main;
  main.String(kTagName, "padded");
  EXPECT_EQ(Tag(Package(main, signature), kTagName), "padded");

  // No padding: the main header starts right at the end of the signature store.
  const Bytes unpadded = Concat({Lead(), signature.Build(), main.Build()});
  EXPECT_EQ(Tag(unpadded, kTagName), "padded");

  // Any version and reserved bytes are accepted in both intros.
  Bytes odd = Package(main, signature);
  // These offsets fall on the signature intro's fourth to eighth bytes, just behind its three
  // magic bytes at 96.
  odd[99] = 0x7F, odd[100] = 0xFF, odd[103] = 0x12;
  EXPECT_EQ(Tag(odd, kTagName), "padded");
}

TEST_F(ReaderTest, NoMainHeaderMeansEveryTagIsEmpty) {
  // The empty signature ends at 112; the 40 bytes behind it hold no magic, yet the header counts
  // as located and lookups give empty text.
  const Bytes noMagic = Concat({Lead(), HeaderBuilder().Build(), Bytes(40, 0x11)});
  EXPECT_EQ(Located(noMagic), "located");
  EXPECT_EQ(Tag(noMagic, kTagName), "");
  // A main intro in the file's last 16 bytes has nothing behind it.
  HeaderBuilder main;
  // Three entries are promised but none follow, so the lookup finds nothing rather than failing.
  main.IntroCount(3);
  EXPECT_EQ(Located(Package(main)), "located");
  EXPECT_EQ(Tag(Package(main), kTagName), "");
}

TEST_F(ReaderTest, SearchFailsWhenTheFirstProbesComeUpShort) {
  const Bytes signature = HeaderBuilder().Build();
  // Behind the 112 bytes of lead and empty signature, files of 122 and 128 bytes fail and one of
  // 129 is located, with no tag in it.
  EXPECT_EQ(Located(Concat({Lead(), signature, Bytes(10, 0)})), "Read beyond end of file");
  EXPECT_EQ(Located(Concat({Lead(), signature, Bytes(16, 0)})), "Read beyond end of file");
  EXPECT_EQ(Located(Concat({Lead(), signature, Bytes(17, 0)})), "located");
  EXPECT_EQ(Tag(Concat({Lead(), signature, Bytes(17, 0)}), kTagName), "");
  // A signature that claims a store far beyond the file.
  HeaderBuilder huge;
  // The signature's store then reaches far beyond the 64 bytes that follow, so locating fails.
  huge.IntroStoreSize(0x10000000);
  EXPECT_EQ(Located(Concat({Lead(), huge.Build(), Bytes(64, 0)})), "Read beyond end of file");
}

// The search probes every position that still holds 16 bytes, and no
// further: a magic with 16 bytes left is found (an intro with nothing behind
// it), one with 15 left is not probed at all. Either way no tag is found.
TEST_F(ReaderTest, SearchProbesEveryPositionThatHoldsSixteenBytes) {
  HeaderBuilder main;
  main.String(kTagName, "n");
  // The 16-byte intro is cut to 16 or 15 bytes behind 40 zero bytes, which let the earlier probes
  // read in full.
  const Bytes intro = main.Intro();
  const Bytes head = Concat({Lead(), HeaderBuilder().Build(), Bytes(40, 0)});
  for (const std::size_t left : {std::size_t{16}, std::size_t{15}}) {
    const Bytes bytes = Concat({head, Bytes(intro.begin(), intro.begin() + static_cast<std::ptrdiff_t>(left))});
    EXPECT_EQ(Located(bytes), "located") << left << " bytes left";
    EXPECT_EQ(Tag(bytes, kTagName), "") << left << " bytes left";
  }
}

TEST_F(ReaderTest, LooksTagsUpInTheIndex) {
  HeaderBuilder main;
  // The name appears twice and the first entry wins, so "shadowed" is never returned; an absent
  // tag gives empty text.
  main.String(kTagName, "first").String(kTagVersion, "second").String(kTagName, "shadowed").String(kTagSummary, "last");
  const Bytes package = Package(main);
  EXPECT_EQ(Tag(package, kTagName), "first");
  EXPECT_EQ(Tag(package, kTagSummary), "last");
  EXPECT_EQ(Tag(package, kTagRelease), "");
  HeaderBuilder single;
  single.String(kTagDescription, "only");
  EXPECT_EQ(Tag(Package(single), kTagDescription), "only");
}

TEST_F(ReaderTest, RendersTheValueTypes) {
  HeaderBuilder main;
  main.Add(1, 2, 1, {0xFF})
      .Add(2, 2, 2, {0x7F, 0x01})
      .Add(3, 4, 1, {0, 0, 1, 0})
      .Add(4, 4, 1, {0xFF, 0xFF, 0xFF, 0xFE})
      .StringArray(5, {"abc", "de"})
      .StringArray(6, {"", "x"})
      .StringArray(7, {"a"}, 9)
      .StringArray(8, {"C text", "de Text"}, 9)
      .Add(9, 8, 0, {'a', 0})
      .Add(10, 0, 1, Text("x"))
      .Add(11, 1, 1, Text("c"))
      .Add(12, 3, 1, {0, 5})
      .Add(13, 5, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})
      .Add(14, 7, 3, Text("bin"))
      .Add(15, 10, 1, Text("s\0"))
      .Add(16, 0xFFFFFFFF, 1, Text("s\0"))
      .String(17, "line\nbreak\r\n")
      .StringArray(18, {"a", "b"})
      .Entry(18, 6, 0, 1)
      .Add(kTagLongSize, 5, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
  const Bytes package = Package(main);
  // Type 2 renders its first byte signed and type 4 its number unsigned; type 8 renders every item
  // followed by ", ", and type 9 only its first item. The second entry for tag 18 is never
  // reached, and the other types, a zero count and the unknown type give empty text.
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "-1"},
      {2, "127"},
      {3, "256"},
      {4, "4294967294"},
      {5, "abc, de, "},
      {6, ", x, "},
      {7, "a"},
      {8, "C text"},
      {9, ""},
      {10, ""},
      {11, ""},
      {12, ""},
      {13, ""},
      {14, ""},
      {15, ""},
      {16, ""},
      {17, "line\nbreak\r\n"},
      {18, "a, b, "},
      // 64-bit numbers: only the large package size is rendered, unsigned as rpm prints it.
      {kTagLongSize, "18446744073709551614"},
  };
  for (const auto& [tag, text] : cases) EXPECT_EQ(Tag(package, tag), text) << "tag " << tag;
}

TEST_F(ReaderTest, ValuesCutOffByTheEndOfTheFile) {
  HeaderBuilder main;
  // The intro declares an empty store; the four bytes appended behind the header are still read,
  // so values are bounded by the file's end.
  main.Entry(1, 6, 0, 1)
      .Entry(2, 6, 3, 1)
      .Entry(3, 4, 1, 1)
      .Entry(4, 6, 100, 1)
      .Entry(5, 2, 4, 1)
      .Entry(6, 8, 0, 2)
      .Entry(kTagLongSize, 5, 0, 1);
  const Bytes package = Concat({Package(main), Text("abcd")});  // the store: 4 bytes, no zero
  // A string with no zero runs to the file's end: from offset 0 that is "abcd", from offset 3 it
  // is "d".
  EXPECT_EQ(Tag(package, 1), "abcd");
  EXPECT_EQ(Tag(package, 2), "d");
  // A 32-bit value at offset 1 finds 3 of its 4 bytes; offset 4 is the file's end and offset 100
  // lies beyond it; the second of two strings is missing.
  EXPECT_EQ(Tag(package, 3), "Read beyond end of file");
  EXPECT_EQ(Tag(package, 4), "Read beyond end of file");
  EXPECT_EQ(Tag(package, 5), "Read beyond end of file");
  EXPECT_EQ(Tag(package, 6), "Read beyond end of file");
  EXPECT_EQ(Tag(package, kTagLongSize), "Read beyond end of file");  // an INT64 needs 8 bytes
}

TEST_F(ReaderTest, NegativeValuePositionIsRefusedForEveryType) {
  for (const std::uint32_t type : {6u, 7u, 0xFFu}) {
    HeaderBuilder main;
    // 0x80000000 is negative as a signed 32-bit offset, and the same message comes for string,
    // binary and unknown types.
    main.Entry(kTagName, type, 0x80000000u, 1);
    EXPECT_EQ(Tag(Package(main), kTagName), test::kNegativePositionMessage) << type;
  }
}

TEST_F(ReaderTest, IndexCutOffByTheEndOfTheFile) {
  HeaderBuilder main;
  main.String(kTagName, "n").IntroCount(5);
  // The intro promises five entries; the file ends after the first.
  Bytes package = Concat({Lead(), HeaderBuilder().Build(), main.Intro(), main.Index()});
  // The search for an absent tag ends at the file's end without a failure.
  EXPECT_EQ(Tag(package, kTagVersion), "");
  package.resize(package.size() - 8);  // the only entry is cut in the middle
  EXPECT_EQ(Tag(package, kTagName), "Read beyond end of file");
}

TEST_F(ReaderTest, OpenFailuresCarryTheirCodes) {
  // A missing file in an existing folder gives 2; a missing folder or an empty path gives 3.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {folder_.Path("missing.rpm"), 2},
      {folder_.Path("no-folder") + "/missing.rpm", 3},
      {"", 3},
  };
  for (const auto& [path, code] : cases) {
    EXPECT_EQ(reader_.OpenPackage(path.c_str()), Failure(code)) << path;
    // A failed open leaves nothing to close, so closing succeeds.
    EXPECT_EQ(reader_.ClosePackage(), Failure()) << "nothing is open: nothing to close";
  }
  // Known codes map to fixed texts; any other code, up to 4294967295, is rendered in decimal after
  // "I/O error".
  const std::pair<std::uint32_t, const char*> messages[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {32, "I/O error 32"},
      {4294967295u, "I/O error 4294967295"},
  };
  for (const auto& [code, message] : messages) EXPECT_EQ(Message(Failure(code)), message);
  // This message quotes the text it is given.
  EXPECT_EQ(MessageOf(Failure(kNotAnInteger), "12x").View(), "'12x' is not a valid integer value");
}

TEST_F(ReaderTest, ReadsReadOnlyFilesAndFilesOthersHaveOpenForWriting) {
  HeaderBuilder main;
  main.String(kTagName, "shared");
  const std::string path = folder_.Write("ro.rpm", Package(main));
#ifdef _WIN32
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
#else
  chmod(path.c_str(), 0444);
#endif
  // The stream stays open for reading and writing through the loop, so the reader must open a file
  // that another open holds for writing.
  std::fstream writer(folder_.Write("rw.rpm", Package(main)), std::ios::in | std::ios::out | std::ios::binary);
  for (const std::string& file : {path, folder_.Path("rw.rpm")}) {
    ASSERT_EQ(reader_.OpenPackage(file.c_str()), Failure());
    bool isPackage = false, located = false;
    ASSERT_EQ(reader_.CheckLead(isPackage), Failure());
    ASSERT_EQ(reader_.LocateHeader(located), Failure());
    ASSERT_TRUE(isPackage && located);
    test::StringSink name;
    EXPECT_EQ(reader_.ReadTagText(kTagName, name), Failure());
    EXPECT_EQ(name.text, "shared");
    EXPECT_EQ(reader_.ClosePackage(), Failure());
    // A second close also succeeds.
    EXPECT_EQ(reader_.ClosePackage(), Failure());
  }
#ifdef _WIN32
  // Clears the read-only attribute, which on Windows would keep the file from being deleted with
  // the folder.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// A closed file is closed once: a second Close, and the destructor, close
// nothing, not even the handle or descriptor of the same number that another
// open has been given since.
TEST_F(ReaderTest, ClosingTwiceClosesNothingOfAnotherOpen) {
  const std::string path = folder_.Write("p.rpm", Package(HeaderBuilder().String(kTagName, "n")));
#ifdef _WIN32
  const auto isOpen = [](HANDLE handle) {
    DWORD flags = 0;
    // GetHandleInformation fails on a handle that is not open.
    return GetHandleInformation(handle, &flags) != 0;
  };
  HANDLE other = INVALID_HANDLE_VALUE;
  {
    platform::ReadOnlyFile file;
    ASSERT_FALSE(file.Open(path.c_str()));
    HANDLE handle = file.Handle();
    ASSERT_FALSE(file.Close());
    EXPECT_FALSE(isOpen(handle));
    // The open must be given the number just closed; otherwise the test cannot tell and stops.
    other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(other, handle) << "the closed handle's number was not given again";
    // The second close succeeds, and the destructor at the end of the scope must not close the new
    // handle either.
    EXPECT_FALSE(file.Close());
  }
  EXPECT_TRUE(isOpen(other)) << "another open's handle was closed";
  CloseHandle(other);
#else
  // F_GETFD returns -1 for a descriptor that is not open.
  const auto isOpen = [](int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; };
  int other = -1;
  {
    platform::ReadOnlyFile file;
    ASSERT_FALSE(file.Open(path.c_str()));
    const int descriptor = file.Descriptor();
    ASSERT_FALSE(file.Close());
    EXPECT_FALSE(isOpen(descriptor));
    // POSIX gives the lowest free number, which is the one just closed.
    other = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(other, descriptor) << "the closed descriptor's number was not given again";
    EXPECT_FALSE(file.Close());
  }
  EXPECT_TRUE(isOpen(other)) << "another open's descriptor was closed";
  ::close(other);
#endif
}

TEST_F(ReaderTest, StepsWithoutAnOpenFileFail) {
  // Starts true to show that CheckLead clears it even when it fails.
  bool isPackage = true;
  EXPECT_EQ(reader_.CheckLead(isPackage), Failure(kFileNotOpen));
  EXPECT_FALSE(isPackage);
}

}  // namespace
}  // namespace vantrel
