// libFuzzer target: arbitrary bytes described as a package file. The reader
// describes them through windows of the real sizes and of a few bytes, and the
// reference reader reads them a byte at a time; all must reach the same
// outcome, and no outcome may crash, hang or leave the file open.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/description.h"
#include "reference_reader.h"
#include "test_support.h"
#include "tools/counting_file.h"

namespace {

using vantrel::test::Outcome;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vantrel::DateTextSettings settings = vantrel::test::NoLocaleSettings();
  {
    std::ofstream file(InputPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Outcome reference = vantrel::test::ReferenceDescribe({data, data + size}, settings);
  const struct {
    const char* name;
    vantrel::ImageSizes sizes;
  } readers[] = {{"the reader", {}},
                 {"a reader of 64-byte windows", {64, 64, 64, 4096}},
                 {"a reader of 16-byte windows", {16, 16, 16, 16}}};
  for (const auto& reader : readers) {
    vantrel::CountingFile file;
    RequireSame(reference, vantrel::test::Describe(file, InputPath(), settings, reader.sizes), reader.name);
    if (file.Counts().opens != file.Counts().closes) std::abort();
  }
  return 0;
}
