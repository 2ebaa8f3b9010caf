/*
 * Turns a Unix time into text by filling a pattern with calendar and clock fields.
 * RenderDatePattern splits the time into fields with std::chrono. A PatternWriter then walks the
 * pattern, treats each run of one letter as a token, copies other bytes, and appends everything to
 * a fixed-size DateText. The token "t" renders the locale's clock pattern in place through the
 * same writer. Whether "m" means minutes or the month depends on whether the previous letter token
 * was an hour.
 */
#include "datetext/date_pattern.h"

#include <charconv>
#include <chrono>
#include <cstdint>

namespace vantrel {
namespace {

struct DateParts {
  int year, month, day, weekday;  // month 1..12, weekday 0 = Sunday
  int hour, minute, second;
};

// A time before midnight 1 January 1970 falls on an earlier day, with its
// time of day still counted forward from that day's midnight.
DateParts SplitTime(UnixTime when) {
  using namespace std::chrono;
  const sys_seconds time{seconds(when)};
  const sys_days date = floor<days>(time);
  const year_month_day ymd(date);
  // For when = -1, date is 31 December 1969 and timeOfDay is 86399, giving 23:59:59.
  const auto timeOfDay = static_cast<int>((time - date).count());
  return {int(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(weekday(date).c_encoding()),
          timeOfDay / 3600,
          timeOfDay / 60 % 60,
          timeOfDay % 60};
}

class PatternWriter {
 public:
  PatternWriter(const DateParts& parts, const DateTextSettings& settings, DateText& out)
      : parts_(parts), settings_(settings), out_(out) {}

  void Render(std::string_view pattern) {
    // Decided per call from the pattern it is given, so the nested clock pattern decides for
    // itself; an AMPM anywhere in a pattern makes each of its h tokens 12-hour.
    const bool twelveHour = pattern.find("AMPM") != std::string_view::npos;
    bool afterHour = false;
    for (std::size_t i = 0; i < pattern.size();) {
      const char c = pattern[i];
      // Matched before letter runs so its letters are never tokens; the reset makes an m right
      // after the designator a month.
      if (std::string_view(pattern.data() + i, pattern.size() - i).starts_with("AMPM")) {
        out_.Append((parts_.hour < 12 ? settings_.AmDesignator : settings_.PmDesignator).View());
        afterHour = false;
        i += 4;
        continue;
      }
      if (!IsLetter(c)) {
        if (c == ':') {
          if (settings_.ClockSeparator != '\0') out_.Append(settings_.ClockSeparator);
        } else {
          out_.Append(c);
        }
        ++i;
        continue;
      }
      std::size_t run = 1;
      while (i + run < pattern.size() && pattern[i + run] == c) ++run;
      // Bytes that are no letter leave afterHour as it is, so in "hh:mm" the m run after the colon
      // is minutes.
      afterHour = Token(c, run, twelveHour, afterHour);
      i += run;
    }
  }

 private:
  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // Writes one letter token; answers whether it was an hour.
  bool Token(char letter, std::size_t run, bool twelveHour, bool afterHour) {
    switch (letter) {
      case 'd':
        if (run >= 3)
          out_.Append(settings_.DayAbbreviations[static_cast<std::size_t>(parts_.weekday)].View());
        else
          Number(parts_.day, run);
        return false;
      case 'm':
        if (afterHour)
          Number(parts_.minute, run);
        else
          out_.Append(settings_.MonthAbbreviations[static_cast<std::size_t>(parts_.month - 1)].View());
        return false;
      case 'y':
        // The run length is ignored: "yy" also writes four digits, and year 999 comes out as 0999.
        Number(parts_.year, 4);
        return false;
      case 't':
        if (!nested_) {  // the clock pattern is rendered in place, never within itself
          nested_ = true;
          Render(settings_.ClockPattern.View());
          nested_ = false;
        }
        return false;
      case 'h':
        // Hour 0 becomes 12, 12 stays 12, and 13 becomes 1.
        Number(twelveHour ? (parts_.hour + 11) % 12 + 1 : parts_.hour, run);
        return true;
      case 's':
        Number(parts_.second, run);
        return false;
      default:
        for (std::size_t k = 0; k < run; ++k) out_.Append(letter);
        return false;
    }
  }

  // One digit count means no leading zero; two or more pad to that width.
  void Number(int value, std::size_t width) {
    char digits[16];
    const std::size_t length =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    // Width 1 never pads; value 7 at width 2 gives 07, and numbers longer than the width are not
    // cut.
    for (std::size_t pad = length; width >= 2 && pad < width; ++pad) out_.Append('0');
    out_.Append(std::string_view(digits, length));
  }

  // These are references, so the writer must not outlive the fields, settings and output it was
  // built with.
  const DateParts& parts_;
  const DateTextSettings& settings_;
  DateText& out_;
  bool nested_ = false;
};

}  // namespace

DateText RenderDatePattern(std::string_view pattern, UnixTime when, const DateTextSettings& settings) {
  const DateParts parts = SplitTime(when);
  DateText out;
  PatternWriter(parts, settings, out).Render(pattern);
  return out;
}

}  // namespace vantrel
