// The locale source for date and time texts: the loading thread's locale on
// Windows (GetThreadLocale, GetLocaleInfoA), the environment's LC_TIME on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// The items that the build date's settings are read from, by their Windows
// LCTYPE numbers (LOCALE_STIME, LOCALE_ITIME, ...).
enum LocaleItem : std::uint32_t {
  kLocaleSTime = 0x1E,
  kLocaleITime = 0x23,
  kLocaleITlZero = 0x25,
  kLocaleS1159 = 0x28,
  kLocaleS2359 = 0x29,
  kLocaleSAbbrevDayName1 = 0x31,  // Monday
  kLocaleSAbbrevDayName7 = 0x37,  // Sunday
  kLocaleSAbbrevMonthName1 = 0x44,
  kLocaleSAbbrevMonthName12 = 0x4F,
  kLocaleITimeMarkPosn = 0x1005,
};

namespace platform {

// Reads one locale item, named by its Windows LCTYPE number, as a buffer of
// `capacity` bytes (terminating zero included) would receive it: nothing when
// the source has no value for the item or the value does not fit.
std::optional<std::string> ReadLocaleItem(std::uint32_t item, std::size_t capacity);

}  // namespace platform
}  // namespace vantrel
