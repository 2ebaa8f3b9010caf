// The locale's conventions for the build-date text, captured once at load and
// kept in fixed arrays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "datetext/fixed_text.h"
#include "platform/locale_source.h"

namespace vantrel {

// A locale item's text: what a buffer of 256 bytes receives, its zero included.
inline constexpr std::size_t kLocaleTextSize = 256;
using LocaleText = FixedText<kLocaleTextSize - 1>;

struct DateTextSettings {
  std::array<LocaleText, 7> DayAbbreviations;     // [0] Sunday ... [6] Saturday
  std::array<LocaleText, 12> MonthAbbreviations;  // [0] January ... [11] December
  char ClockSeparator = ':';                      // 0: nothing is written
  LocaleText AmDesignator;
  LocaleText PmDesignator;
  FixedText<16> ClockPattern;  // what the token "tt" stands for: "AMPM hh:mm:ss" at most
};

// Where the settings are read from: the platform's locale, or a table.
class LocaleReader {
 public:
  // The item's text as a buffer of `buffer.size()` bytes receives it, its
  // zero included: its length, or nothing when the item cannot be read or
  // does not fit.
  virtual std::optional<std::size_t> Read(std::uint32_t item, std::span<char> buffer) const = 0;

 protected:
  ~LocaleReader() = default;
};

DateTextSettings LoadDateTextSettings(const LocaleReader& locale);
// From the platform's locale: the loading thread's on Windows, LC_TIME's on POSIX.
DateTextSettings LoadDateTextSettings();

}  // namespace vantrel
