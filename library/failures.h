// The messages of the failures that end a description request: the I/O
// failures of the package reader and the build time that is no number.
#pragma once

#include <cstddef>
#include <string_view>

#include "datetext/fixed_text.h"
#include "platform/failure.h"

namespace vantrel {

// Room for the longest: a build time shown by its first 256 bytes and "...".
inline constexpr std::size_t kFailureMessageSize = 320;
using FailureMessage = FixedText<kFailureMessageSize>;

// "File not found", "Invalid filename", "Too many open files", "File access
// denied", "Read beyond end of file", else "I/O error %d" with the code; for
// a build time that is no number, "'%s' is not a valid integer value" with
// the text as `shownBuildTime` shows it; for an errno that no Windows code
// means, its name, "Input/output error".
FailureMessage MessageOf(Failure failure, std::string_view shownBuildTime = {});

}  // namespace vantrel
