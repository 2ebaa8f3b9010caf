#include "platform/locale_source.h"

#include <langinfo.h>
#include <locale.h>

#include <string>
#include <string_view>

namespace vantrel::platform {
namespace {

// The environment's LC_TIME (LC_ALL, LC_TIME, LANG), opened without touching
// the process's global locale; released when the read is done. A locale that
// cannot be loaded (not installed, misspelt) gives the C locale's, as it does
// to any program that sets its locale from the environment.
class TimeLocale {
 public:
  TimeLocale() {
    locale_ = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale_ == static_cast<locale_t>(nullptr))
      locale_ = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  }
  TimeLocale(const TimeLocale&) = delete;
  TimeLocale& operator=(const TimeLocale&) = delete;
  ~TimeLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  std::optional<std::string> Item(nl_item item) const {
    if (locale_ == static_cast<locale_t>(nullptr)) return std::nullopt;
    return std::string(nl_langinfo_l(item, locale_));
  }

 private:
  locale_t locale_;
};

// What the locale's time format says about the clock, in the terms of the
// Windows items: 24-hour clock, hour with leading zero, designator first, and
// the separator that follows the hour.
struct ClockShape {
  bool twentyFourHour = false;
  bool leadingZero = false;
  bool designatorFirst = false;
  std::string separator;
};

// What "%r" stands for; where the locale leaves it empty (gd_GB, hy_AM and
// others), the C library's strftime uses the POSIX locale's.
std::string TwelveHourFormat(const TimeLocale& locale) {
  std::string format = locale.Item(T_FMT_AMPM).value_or("");
  return format.empty() ? "%I:%M:%S %p" : format;
}

// Replaces the composite conversions by what they stand for.
std::string ExpandTimeFormat(const TimeLocale& locale, std::string_view format, int depth = 0) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char c = format[++i];
    if (c == 'T')
      out += "%H:%M:%S";
    else if (c == 'R')
      out += "%H:%M";
    else if (c == 'r' && depth == 0)
      out += ExpandTimeFormat(locale, TwelveHourFormat(locale), 1);
    else {
      out += '%';
      out += c;
    }
  }
  return out;
}

std::optional<ClockShape> ReadClockShape(const TimeLocale& locale) {
  const auto format = locale.Item(T_FMT);
  if (!format) return std::nullopt;
  const std::string expanded = ExpandTimeFormat(locale, *format);
  ClockShape shape;
  bool designatorSeen = false;
  for (std::size_t i = 0; i + 1 < expanded.size(); ++i) {
    if (expanded[i] != '%') continue;
    std::size_t j = i + 1;
    bool padded = true;
    while (j < expanded.size() && std::string_view("-_0^#EO").find(expanded[j]) != std::string_view::npos) {
      if (expanded[j] == '-' || expanded[j] == '_') padded = false;
      ++j;
    }
    if (j == expanded.size()) break;
    const char c = expanded[j];
    if (c == 'p' || c == 'P') designatorSeen = true;
    if (c == 'H' || c == 'k' || c == 'I' || c == 'l') {
      shape.twentyFourHour = c == 'H' || c == 'k';
      shape.leadingZero = padded && (c == 'H' || c == 'I');
      shape.designatorFirst = designatorSeen;
      const std::size_t next = expanded.find('%', j + 1);
      shape.separator = expanded.substr(j + 1, next == std::string::npos ? std::string::npos : next - j - 1);
      return shape;
    }
    i = j;
  }
  return std::nullopt;
}

std::optional<std::string> ItemText(const TimeLocale& locale, std::uint32_t item) {
  // The abbreviated day names, Monday first; POSIX counts from Sunday.
  if (item == kLocaleSAbbrevDayName7) return locale.Item(ABDAY_1);
  if (item >= kLocaleSAbbrevDayName1 && item < kLocaleSAbbrevDayName7)
    return locale.Item(static_cast<nl_item>(ABDAY_2 + (item - kLocaleSAbbrevDayName1)));
  if (item >= kLocaleSAbbrevMonthName1 && item <= kLocaleSAbbrevMonthName12)
    return locale.Item(static_cast<nl_item>(ABMON_1 + (item - kLocaleSAbbrevMonthName1)));
  if (item == kLocaleS1159) return locale.Item(AM_STR);
  if (item == kLocaleS2359) return locale.Item(PM_STR);
  const auto shape = ReadClockShape(locale);
  if (!shape) return std::nullopt;
  const auto flag = [](bool set) { return std::string(set ? "1" : "0"); };
  switch (item) {
    case kLocaleSTime:
      return shape->separator;
    case kLocaleITime:
      return flag(shape->twentyFourHour);
    case kLocaleITlZero:
      return flag(shape->leadingZero);
    case kLocaleITimeMarkPosn:
      return flag(shape->designatorFirst);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> ReadLocaleItem(std::uint32_t item, std::span<char> buffer) {
  const TimeLocale locale;
  const auto text = ItemText(locale, item);
  if (!text || text->size() + 1 > buffer.size()) return std::nullopt;
  text->copy(buffer.data(), text->size());
  buffer[text->size()] = '\0';
  return text->size();
}

}  // namespace vantrel::platform
