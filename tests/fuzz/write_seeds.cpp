// Writes the fuzzer's seed packages, made with the test fixture builder, into
// the folder given: the shapes whose neighbours are worth exploring, the
// crafted shapes that cost the most, and random layouts of values.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include "hostile_shapes.h"
#include "library/header_format.h"
#include "package_builder.h"
#include "random_layouts.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

HeaderBuilder AllFields() {
  HeaderBuilder main;
  main.String(kTagName, "name")
      .String(kTagVersion, "1.0")
      .String(kTagRelease, "2")
      .String(kTagVendor, "Vendor")
      .Int32(kTagSize, 1234);
  main.Int32(kTagBuildTime, 1200000000)
      .String(kTagBuildHost, "host")
      .String(kTagGroup, "Group")
      .String(kTagLicense, "GPL");
  main.String(kTagPackager, "Packager").String(kTagSource, "name-1.0-2.src.rpm").String(kTagUrl, "http://x");
  main.String(kTagSummary, "summary").String(kTagDescription, "line one\nline two");
  return main;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write-seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  int written = 0;
  const auto write = [&](const Bytes& bytes) {
    std::ofstream(folder + "/seed-" + std::to_string(++written) + ".rpm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  HeaderBuilder signature;
  signature.Int32(kTagName, 5000).String(kTagSummary, "sig");
  write(Package(AllFields(), signature));
  HeaderBuilder arrays;
  arrays.StringArray(kTagName, {"a", "b", "c"})
      .StringArray(kTagDescription, {"x"}, 9)
      .Add(kTagSize, 5, 1, Bytes(8, 0xFF));
  arrays.Add(kTagVersion, 2, 1, {0x80}).Add(kTagRelease, 3, 1, {0, 1}).String(kTagBuildTime, "  0x7FFFFFFF");
  write(Package(arrays));
  HeaderBuilder odd;
  odd.Entry(kTagName, 6, 0x7FFFFFF0u, 1)
      .Entry(kTagVersion, 8, 0, 0xFFFFFFFFu)
      .IntroCount(0x80000000u)
      .String(kTagBuildTime, "-1");
  write(Package(odd));
  HeaderBuilder sizes;
  sizes.Add(kTagLongSize, 5, 1, BigEndian(1))
      .Add(kTagSourceRpm, 6, 1, Text(std::string("src") + '\0'))
      .IntroStoreSize(0);
  write(Concat({Package(sizes), Bytes(40, 0x8E)}));
  write(Concat({Lead(), HeaderBuilder().IntroStoreSize(7).Build(), Bytes(3, 0), AllFields().Build()}));
  // The shapes that cost the most per byte, their indexes larger than the
  // fuzzer's small windows, and layouts crafted at random.
  for (const auto& [size, bigIndex] : {std::pair<std::size_t, std::size_t>{700, 30}, {6000, 300}, {30000, 1000}})
    for (const HostileShape& shape : HostileShapes(size, bigIndex)) write(shape.bytes);
  std::mt19937 random(35);
  for (int i = 0; i < 40; ++i) write(RandomLayout(random));
  return 0;
}
