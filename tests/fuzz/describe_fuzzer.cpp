// libFuzzer target: arbitrary bytes described as a package file. The reader
// describes them from a real file with windows of the real sizes, and from
// memory with windows of the real sizes and of a few bytes, and the reference
// reader reads them a byte at a time; all must reach the same outcome, and no
// outcome may crash, hang or leave the file open. Then one read, chosen by
// the bytes, misbehaves: it fails (the request fails with its code), comes up
// short or finds nothing (the outcome is the same), or the file is cut short
// before it (the outcome is that of the bytes read, unless the reader read a
// byte both before and after the cut). Only the first description goes
// through the file system, so that a minute goes deep.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "faulty_file.h"
#include "library/description.h"
#include "library/failures.h"
#include "reference_reader.h"
#include "test_support.h"
#include "tools/counting_file.h"

namespace {

using vantrel::test::Outcome;

constexpr std::size_t kTinyWindowsUpTo = 4096;

const std::string& InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(::getpid()) + ".rpm")).string();
  return path;
}

void RequireSame(const Outcome& want, const Outcome& got, const char* reader) {
  if (want == got) return;
  std::fprintf(stderr, "%s disagrees with the reference: status %d/%d, failure '%s'/'%s', text %zu/%zu bytes\n", reader,
               static_cast<int>(want.status), static_cast<int>(got.status), want.failure.c_str(), got.failure.c_str(),
               want.text.size(), got.text.size());
  std::abort();
}

using vantrel::test::FaultyFile;

// Describes the bytes from memory through these windows, as the reference
// does; then the misbehaving read, chosen by the bytes themselves so that
// the fuzzer's mutations reach every read and every kind of fault, the
// file cut short with small windows too, which read some bytes again.
void RequireSameFromMemory(const vantrel::test::Bytes& bytes, const Outcome& whole, const char* reader,
                           const vantrel::ReaderSizes& sizes, bool faults, std::uint32_t seed) {
  const vantrel::test::FaultyRun faultFree = vantrel::test::DescribeFaulty(bytes, sizes, FaultyFile::Fault::None, 0);
  if (!faultFree.closed) std::abort();
  RequireSame(whole, faultFree.outcome, reader);
  if (!faults) return;
  const std::uint32_t reads = faultFree.reads;
  for (const std::uint8_t byte : bytes) seed = (seed ^ byte) * 16777619u;
  const std::uint32_t k = 1 + seed % (reads + 1);
  const auto fault = static_cast<FaultyFile::Fault>(1 + (seed >> 16) % 5);
  const std::size_t cut = bytes.empty() ? 0 : (seed >> 8) % bytes.size();
  const vantrel::test::Bytes changed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  const vantrel::test::FaultyRun run = vantrel::test::DescribeFaulty(bytes, sizes, fault, k, changed);
  if (!run.closed) std::abort();
  const Outcome& got = run.outcome;
  if (!run.fired) {
    RequireSame(whole, got, "a file whose reads behave");
  } else if (fault == FaultyFile::Fault::Fail) {
    static const std::string failure =
        std::string(vantrel::MessageOf(vantrel::Failure(FaultyFile::kFailureCode)).View());
    RequireSame({vantrel::DescriptionStatus::Failed, "", failure}, got, "a failing read");
  } else if (fault == FaultyFile::Fault::Change) {
    // Where a byte was read twice, or a read found nothing before bytes
    // already fetched, no one state of the file gives what was read: such a
    // description is torn, and may have any outcome but a crash or a file
    // left open. Otherwise it is that of the bytes read.
    const vantrel::test::FileAsRead asRead = vantrel::test::ReadsOfTheFile(run.log, changed);
    if (!asRead.torn)
      RequireSame(vantrel::test::ReferenceDescribe(asRead.file, vantrel::test::NoLocaleSettings()), got,
                  "a read of a file cut short");
  } else {
    RequireSame(whole, got, "a short read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::DateTextSettings settings = vantrel::test::NoLocaleSettings();
  const vantrel::test::Bytes bytes(data, data + size);
  const Outcome reference = vantrel::test::ReferenceDescribe(bytes, settings);
  {
    std::ofstream file(InputPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vantrel::CountingFile file;
  RequireSame(reference, vantrel::test::Describe(file, InputPath(), settings), "the reader of a real file");
  if (file.Counts().opens != file.Counts().closes) std::abort();
  RequireSameFromMemory(bytes, reference, "the reader", {}, true, 2166136261u);
  RequireSameFromMemory(bytes, reference, "a reader of 64-byte windows", {64, 64, 64, 4096, 64}, false, 0);
  // A reader of 16-byte windows makes a fill for every 16 bytes that a search
  // passes: over the first 4 KiB, where every boundary of its windows and
  // blocks lies.
  if (size <= kTinyWindowsUpTo)
    RequireSameFromMemory(bytes, reference, "a reader of 16-byte windows", {16, 16, 16, 16, 16}, true, 16777619u);
  return 0;
}
