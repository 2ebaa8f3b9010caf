// Packages crafted to cost the reader the most per byte of the file: every
// field over the same bytes as strings, arrays of decreasing counts, arrays
// that start inside one another, an index larger than the main window, a
// search over bytes that all look like the magic's beginning. The same
// shapes as tools/make-hostile-packages writes for the benchmark, built in
// memory at any size: large for the tests that count what a description
// reads, small for the differential tests and the fuzzer's seeds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package_builder.h"

namespace vantrel::test {

struct HostileShape {
  std::string name;
  Bytes bytes;
};

// Every shape, its values over about `size` bytes; `bigIndex`: the entries
// of the shapes whose index outgrows the main window.
std::vector<HostileShape> HostileShapes(std::size_t size, std::size_t bigIndex);

}  // namespace vantrel::test
