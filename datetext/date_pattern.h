// Rendering of date patterns such as "ddd dd mmm yyyy tt".
#pragma once

#include <cstdint>
#include <string_view>

#include "datetext/date_text_settings.h"
#include "datetext/fixed_text.h"

namespace vantrel {

// A point in time in whole seconds since 1 January 1970 00:00 UTC. Dates are
// derived from it by integer arithmetic alone, so they never depend on the
// floating-point precision or rounding of the thread that asks.
using UnixTime = std::int64_t;

inline constexpr std::size_t kMaxDateTextSize = 256;
using DateText = FixedText<kMaxDateTextSize>;

// The tokens of the build-date pattern and the six clock patterns, and no
// others: ddd, dd, mmm (a run of m that is no minutes), yyyy, tt (the clock
// pattern, nested), h, hh, mm (minutes, right after an hour token), ss, AMPM
// and ":". Any other byte stands for itself. Output past 256 bytes is
// dropped.
DateText RenderDatePattern(std::string_view pattern, UnixTime when, const DateTextSettings& settings);

}  // namespace vantrel
