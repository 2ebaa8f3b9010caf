/*
 * Builds DateTextSettings from a LocaleReader, falling back to English names, "am", "pm" and ":"
 * where an item cannot be read. Names and designators are read item by item into fixed-size texts,
 * and the clock pattern is assembled from three integer flags. The overload without arguments
 * reads through PlatformLocale, which forwards each item to the platform.
 */
#include "datetext/date_text_settings.h"

#include <string_view>

#include "datetext/int_text.h"

namespace vantrel {
namespace {

constexpr std::array<const char*, 7> kDefaultDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kDefaultMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

LocaleText ReadText(const LocaleReader& locale, std::uint32_t item, const char* fallback) {
  std::array<char, kLocaleTextSize> buffer;
  const auto length = locale.Read(item, buffer);
  // An unreadable item, or one too long for the buffer, gives the fallback; a readable empty item
  // stays empty, which ReadName replaces but the designators keep.
  return length ? LocaleText(std::string_view(buffer.data(), *length)) : LocaleText(fallback);
}

// Names: an empty one counts as missing.
LocaleText ReadName(const LocaleReader& locale, std::uint32_t item, const char* fallback) {
  const LocaleText name = ReadText(locale, item, fallback);
  return name.Empty() ? LocaleText(fallback) : name;
}

// A flag item holds an integer text; anything but a readable non-zero value is "not set".
bool ReadFlag(const LocaleReader& locale, std::uint32_t item) {
  // For example "1" and "0x10" set the flag, while "0", "", "abc" or an unreadable item leave it
  // clear.
  return ParseInt32Text(ReadText(locale, item, "0").View()).value_or(0) != 0;
}

// The separator is read into a buffer of two bytes: one character fits, a longer one fails.
char ReadSeparator(const LocaleReader& locale) {
  std::array<char, 2> buffer;
  const auto length = locale.Read(kLocaleSTime, buffer);
  if (!length || *length > 1) return ':';
  // An empty separator becomes '\0', which PatternWriter takes as writing no separator at all.
  return *length == 0 ? '\0' : buffer[0];
}

FixedText<16> BuildClockPattern(const LocaleReader& locale) {
  const bool twentyFourHour = ReadFlag(locale, kLocaleITime);
  const std::string_view hours = ReadFlag(locale, kLocaleITlZero) ? "hh" : "h";
  FixedText<16> pattern;
  // With kLocaleITime 0, kLocaleITlZero 1 and kLocaleITimeMarkPosn 0 the pattern is "hh:mm:ss
  // AMPM"; with kLocaleITimeMarkPosn 1 it is "AMPM hh:mm:ss", and at 13 bytes it fits the 16 held.
  const bool designatorFirst = !twentyFourHour && ReadFlag(locale, kLocaleITimeMarkPosn);
  if (designatorFirst) pattern.Append("AMPM ");
  pattern.Append(hours);
  pattern.Append(":mm:ss");
  if (!twentyFourHour && !designatorFirst) pattern.Append(" AMPM");
  return pattern;
}

// The platform's locale source.
class PlatformLocale final : public LocaleReader {
 public:
  std::optional<std::size_t> Read(std::uint32_t item, std::span<char> buffer) const override {
    return platform::ReadLocaleItem(item, buffer);
  }
};

}  // namespace

DateTextSettings LoadDateTextSettings(const LocaleReader& locale) {
  DateTextSettings settings;
  // The locale numbers its days from Monday (1) to Sunday (7).
  settings.DayAbbreviations[0] = ReadName(locale, kLocaleSAbbrevDayName7, kDefaultDays[0]);
  // Index day from 1 to 6, Monday to Saturday, reads the locale's day of that number.
  for (std::uint32_t day = 1; day < 7; ++day)
    settings.DayAbbreviations[day] = ReadName(locale, kLocaleSAbbrevDayName1 + day - 1, kDefaultDays[day]);
  for (std::uint32_t month = 0; month < 12; ++month)
    settings.MonthAbbreviations[month] = ReadName(locale, kLocaleSAbbrevMonthName1 + month, kDefaultMonths[month]);
  settings.ClockSeparator = ReadSeparator(locale);
  settings.AmDesignator = ReadText(locale, kLocaleS1159, "am");
  settings.PmDesignator = ReadText(locale, kLocaleS2359, "pm");
  settings.ClockPattern = BuildClockPattern(locale);
  return settings;
}

DateTextSettings LoadDateTextSettings() { return LoadDateTextSettings(PlatformLocale()); }

}  // namespace vantrel
