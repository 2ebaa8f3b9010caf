/*
 * Builds the test packages: one full package with random sizes and numbers, and intact packages
 * whose main header's store ends at a chosen byte. PackageEndingAt measures the package its fields
 * give with empty fillers, then splits the missing bytes over two filler values around the URL, so
 * that the header grows from that bare size to `end`. Shapes picks those ends around the reader's
 * first read and its window. Filler's zero in every 16 bytes keeps strings that run into it short.
 */
#include "package_shapes.h"

#include <stdexcept>

#include "test_support.h"

namespace vantrel::test {

Bytes FullPackage(std::mt19937& random) {
  HeaderBuilder signature;
  // The signature's value is 1 to 20 bytes long, so the main header and everything behind it shift
  // from run to run.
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
  // Between 0 and 63 payload bytes follow the header.
  return Concat({Package(main, signature), Bytes(random() % 64, 0x8E)});
}

Bytes Filler(std::size_t size) {
  Bytes bytes(size, 0xA5);
  // Zeros land at 15, 31, 47 and so on, so a size of 40 gets two zeros and a size under 16 gets
  // none.
  for (std::size_t at = 15; at < size; at += 16) bytes[at] = 0;
  return bytes;
}

Bytes PackageEndingAt(std::size_t end, std::size_t signatureStore, std::size_t payload,
                      const std::function<void(HeaderBuilder&)>& more) {
  HeaderBuilder signature;
  // A `signatureStore` of 0 gives an empty value and the smallest signature.
  signature.Add(kTagName, 7, static_cast<std::uint32_t>(signatureStore), Bytes(signatureStore, 0x5A));
  HeaderBuilder main;
  main.String(kTagName, "n").String(kTagVersion, "1").String(kTagSummary, "s");
  // `more` runs before the description, so what it adds lies ahead of the description in the
  // store.
  more(main);
  main.String(kTagDescription, "line one\nline two");
  // Each call works on a copy of `main`, so measuring with `fill(0)` leaves nothing behind for the
  // real build. A size of 7 gives 3 bytes before the URL and 4 after it.
  const auto fill = [&main](std::size_t size) {
    return HeaderBuilder(main)
        .Add(1029, 7, static_cast<std::uint32_t>(size / 2), Filler(size / 2))
        .String(kTagUrl, "https://example.org/n")
        .Add(1031, 7, static_cast<std::uint32_t>(size - size / 2), Filler(size - size / 2))
        .String(kTagSourceRpm, "n-1-1.src.rpm");
  };
  // For example, a bare size of 1200 and an `end` of 3000 give fillers of 900 and 900 bytes.
  const std::size_t bare = Package(fill(0), signature).size();
  if (end < bare) throw std::invalid_argument("a header that small cannot hold the fields");
  // The payload filler follows the header, so `end` is also where the payload starts.
  return Concat({Package(fill(end - bare), signature), Filler(payload)});
}

std::vector<Shape> Shapes() {
  // Evaluated at compile time, so ReaderSizes() must be constexpr.
  constexpr std::size_t kFirst = ReaderSizes().firstRead;
  // A value across the end of the main buffer.
  const auto straddling = [](HeaderBuilder& main) {
    main.Add(1030, 7, kWindow - 800, Filler(kWindow - 800)).String(kTagUrl, std::string(1000, 'u'));
  };
  // Each shape's `headerEnd` repeats the `end` it was built with. A `signatureStore` of kFirst +
  // 500 puts the signature's store alone beyond the first read.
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

}  // namespace vantrel::test
