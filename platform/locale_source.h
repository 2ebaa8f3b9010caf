// The locale source for date and time texts: the loading thread's locale on
// Windows (GetThreadLocale, GetLocaleInfoA), the environment's LC_TIME on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantrel {

// The items that the build date's settings are read from, by their Windows
// LCTYPE numbers (LOCALE_STIME, LOCALE_ITIME, ...).
enum LocaleItem : std::uint32_t {
  // Abbreviated names, Monday to Sunday and January to December.
  kLocaleSAbbrevDayName1 = 0x31,
  kLocaleSAbbrevDayName7 = 0x37,
  kLocaleSAbbrevMonthName1 = 0x44,
  kLocaleSAbbrevMonthName12 = 0x4F,
  // The clock: separator and designators, texts.
  kLocaleSTime = 0x1E,
  kLocaleS1159 = 0x28,
  kLocaleS2359 = 0x29,
  // The clock: flags, "0" or "1": 24-hour clock, hour with leading zero,
  // designator before the time.
  kLocaleITime = 0x23,
  kLocaleITlZero = 0x25,
  kLocaleITimeMarkPosn = 0x1005,
};

namespace platform {

// Reads one locale item, named by its Windows LCTYPE number, as a buffer of
// `buffer.size()` bytes receives it (its terminating zero included): the
// text's length, or nothing when the source has no value for the item or the
// value does not fit.
std::optional<std::size_t> ReadLocaleItem(std::uint32_t item, std::span<char> buffer);

}  // namespace platform
}  // namespace vantrel
