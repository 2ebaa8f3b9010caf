// The locale's conventions for the build-date text, captured once at load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/locale_source.h"

namespace vantrel {

struct DateTextSettings {
  std::array<std::string, 7> DayAbbreviations;     // [0] Sunday ... [6] Saturday
  std::array<std::string, 12> MonthAbbreviations;  // [0] January ... [11] December
  char ClockSeparator = ':';                       // 0: nothing is written
  std::string AmDesignator;
  std::string PmDesignator;
  std::string ClockPattern;  // what the token "tt" stands for
};

// A locale source: the item's text as a buffer of `capacity` bytes would
// receive it, or nothing when the item cannot be read.
using LocaleReader = std::function<std::optional<std::string>(std::uint32_t item, std::size_t capacity)>;

DateTextSettings LoadDateTextSettings(const LocaleReader& read);

}  // namespace vantrel
