// Packages of the shapes at which the reader's reads and windows have their
// boundaries, and of the kinds of damage found on old media and in hostile
// files, for the tests that hold the reader to the reference.
#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "package_builder.h"

namespace vantrel::test {

// A package with every field of a description and a few more, of random sizes and numbers.
Bytes FullPackage(std::mt19937& random);

// Bytes with a zero in every 16, so that a string that a damaged entry points
// into ends soon, as in a real payload.
Bytes Filler(std::size_t size);

// A package whose main header's store ends at `end`, the signature's store
// holding `signatureStore` bytes, with `payload` bytes behind the header. The
// main header holds a name, a version, a summary, what `more` adds and a
// description; then values of no rendered type fill it up to `end`, with a
// URL halfway and the source package's name at the very end, so that a
// description needs the whole store.
Bytes PackageEndingAt(
    std::size_t end, std::size_t signatureStore, std::size_t payload,
    const std::function<void(HeaderBuilder&)>& more = [](HeaderBuilder&) {});

struct Shape {
  std::string name;
  Bytes bytes;
  std::size_t headerEnd;  // E: just past the main header's store
};

// Intact packages at the boundaries of the first read and the windows.
std::vector<Shape> Shapes();

}  // namespace vantrel::test
