// Random layouts of values, as someone who knows the reader would craft them
// to find where it parts from the format's rules: every rendered type and
// some that are not, values that start in any order and inside one another,
// on the same bytes, one byte apart, at the edges of small windows and
// blocks, at the end of the file and beyond; string counts around the strings
// that are there; indexes around the size of the windows; build times behind
// blanks and zeros.
#pragma once

#include <random>

#include "package_builder.h"

namespace vantrel::test {

Bytes RandomLayout(std::mt19937& random);

}  // namespace vantrel::test
