/*
 * Checks the build-date text against worked tables and calendar arithmetic, under a 12-hour and a
 * 24-hour clock pattern built on fixed English names. Texts reach FormatBuildDate whole, or
 * through BuildTimeText, which takes them in pieces and keeps what it shows of them; both must
 * agree with ParseInt32Text and ParseUInt32DecimalText. RenderDatePattern is checked to cut its
 * output at 256 bytes. LoadDateTextSettings is fed by TableSource, a LocaleReader answering from a
 * map, to check the defaults, the clock patterns built from three flags, and how empty or
 * oversized items are taken.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

#include "datetext/date_pattern.h"
#include "datetext/int_text.h"
#include "library/build_date.h"
#include "library/failures.h"
#include "test_support.h"

namespace vantrel {
namespace {

// The build date of `text`, or "no integer".
std::string Date(std::string_view text, const DateTextSettings& settings) {
  DateText date;
  // A failure other than kNotAnInteger fails the test here, yet still comes back as "no integer",
  // so the caller's comparison fails too.
  if (const Failure failure = FormatBuildDate(text, settings, date)) {
    EXPECT_EQ(failure.Code(), kNotAnInteger);
    return "no integer";
  }
  return std::string(date.View());
}

DateTextSettings BuiltInNames() {
  // Day names run Sunday first: the epoch, a Thursday, takes index 4.
  DateTextSettings settings;
  settings.DayAbbreviations = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  settings.MonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  settings.ClockSeparator = ':';
  settings.AmDesignator = "AM";
  settings.PmDesignator = "PM";
  return settings;
}

// 12-hour clock, no leading zero, designator after the time.
DateTextSettings SettingsA() {
  DateTextSettings settings = BuiltInNames();
  // AMPM stands for the designator and h for an hour without a leading zero; the colons follow
  // ClockSeparator, as the '.' case below shows.
  settings.ClockPattern = "h:mm:ss AMPM";
  return settings;
}

// 24-hour clock with a leading zero.
DateTextSettings SettingsB() {
  DateTextSettings settings = BuiltInNames();
  settings.ClockPattern = "hh:mm:ss";
  return settings;
}

struct DateCase {
  const char* value;
  const char* a;
  const char* b;
};

TEST(FormatBuildDate, RendersTheTableUnderBothClocks) {
  // Column a is the 12-hour clock, b the 24-hour one: 46800 is 13 * 3600, so 1:00:00 PM and
  // 13:00:00, and midnight shows as 12:00:00 AM. $FFFFFFFF reads as the signed 32-bit -1, while
  // decimal values past 2^31 - 1 are taken unsigned.
  const DateCase cases[] = {
      {"0", "Thu 01 Jan 1970 12:00:00 AM", "Thu 01 Jan 1970 00:00:00"},
      {"3600", "Thu 01 Jan 1970 1:00:00 AM", "Thu 01 Jan 1970 01:00:00"},
      {"43199", "Thu 01 Jan 1970 11:59:59 AM", "Thu 01 Jan 1970 11:59:59"},
      {"43200", "Thu 01 Jan 1970 12:00:00 PM", "Thu 01 Jan 1970 12:00:00"},
      {"46800", "Thu 01 Jan 1970 1:00:00 PM", "Thu 01 Jan 1970 13:00:00"},
      {"86399", "Thu 01 Jan 1970 11:59:59 PM", "Thu 01 Jan 1970 23:59:59"},
      {"-1", "Wed 31 Dec 1969 11:59:59 PM", "Wed 31 Dec 1969 23:59:59"},
      {"1083146523", "Wed 28 Apr 2004 10:02:03 AM", "Wed 28 Apr 2004 10:02:03"},
      {"2147483647", "Tue 19 Jan 2038 3:14:07 AM", "Tue 19 Jan 2038 03:14:07"},
      {"-2147483648", "Fri 13 Dec 1901 8:45:52 PM", "Fri 13 Dec 1901 20:45:52"},
      // RPM stores the time unsigned: the values past 2^31 are dates after 2038.
      {"2147483648", "Tue 19 Jan 2038 3:14:08 AM", "Tue 19 Jan 2038 03:14:08"},
      {"4294967295", "Sun 07 Feb 2106 6:28:15 AM", "Sun 07 Feb 2106 06:28:15"},
      {"  +3000000000", "Sat 24 Jan 2065 5:20:00 AM", "Sat 24 Jan 2065 05:20:00"},
      {"$FFFFFFFF", "Wed 31 Dec 1969 11:59:59 PM", "Wed 31 Dec 1969 23:59:59"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(Date(c.value, SettingsA()), c.a) << c.value;
    EXPECT_EQ(Date(c.value, SettingsB()), c.b) << c.value;
  }
}

TEST(FormatBuildDate, NamesEveryWeekday) {
  const char* expected[] = {"Thu 01", "Fri 02", "Sat 03", "Sun 04", "Mon 05", "Tue 06", "Wed 07"};
  // Each step of 86400 seconds is one day, from the epoch's Thursday on to Wednesday.
  for (int day = 0; day < 7; ++day)
    EXPECT_EQ(Date(std::to_string(day * 86400), SettingsA()), std::string(expected[day]) + " Jan 1970 12:00:00 AM");
}

TEST(FormatBuildDate, FollowsTheClockSettings) {
  DateTextSettings before = SettingsA();
  before.ClockPattern = "AMPM h:mm:ss";
  EXPECT_EQ(Date("2147483647", before), "Tue 19 Jan 2038 AM 3:14:07");

  DateTextSettings stop = SettingsB();
  stop.ClockSeparator = '.';
  EXPECT_EQ(Date("2147483647", stop), "Tue 19 Jan 2038 03.14.07");

  DateTextSettings none = SettingsA();
  // A zero separator runs the fields together: 3, 14 and 07 give 31407.
  none.ClockSeparator = '\0';
  EXPECT_EQ(Date("2147483647", none), "Tue 19 Jan 2038 31407 AM");

  DateTextSettings noAm = SettingsA();
  // An empty designator still leaves the space before it in the pattern.
  noAm.AmDesignator = "";
  EXPECT_EQ(Date("0", noAm), "Thu 01 Jan 1970 12:00:00 ");
}

TEST(FormatBuildDate, RefusesWhatIsNoIntegerShowingTheText) {
  // Refused: trailing or inner blanks, two signs, a sign before $, hex past 32 bits, empty or
  // blank-only texts, 2^32, one below -2^31, and a negative that would fit only unsigned.
  for (const char* text : {"abc", "42 ", "4 2", "--1", "-$2A", "$100000000", "", " ", "4294967296", "-2147483649",
                           "1234, ", "-4294967295"}) {
    EXPECT_EQ(Date(text, SettingsA()), "no integer") << "'" << text << "'";
    BuildTimeText buildTime;
    buildTime.Append(text);
    // A short text is shown exactly as it was appended.
    EXPECT_EQ(buildTime.Shown().View(), text);
  }
}

// The whole text decides, however long: leading blanks and zeros are counted,
// not kept, and the message shows the first 256 bytes.
TEST(FormatBuildDate, ReadsLongTextsWhole) {
  // 32766 blanks and two digits make 32768 bytes, still read as 42.
  EXPECT_EQ(Date(std::string(32766, ' ') + "42", SettingsB()), "Thu 01 Jan 1970 00:00:42");
  EXPECT_EQ(Date("0x" + std::string(32765, '0') + "1", SettingsB()), "Thu 01 Jan 1970 00:00:01");
  EXPECT_EQ(Date("-" + std::string(100000, '0') + "1", SettingsB()), "Wed 31 Dec 1969 23:59:59");
  EXPECT_EQ(Date(std::string(40000, '0'), SettingsB()), "Thu 01 Jan 1970 00:00:00");
  for (const std::string& text : {std::string(32766, ' ') + "7x", std::string(5000, '0') + "x1",
                                  "42" + std::string(40000, ' '), std::string(300, '1')}) {
    EXPECT_EQ(Date(text, SettingsB()), "no integer") << "a text of " << text.size() << " bytes";
    BuildTimeText buildTime;
    buildTime.Append(text);
    EXPECT_EQ(buildTime.Shown().View(), text.substr(0, 256) + "...");
  }
}

// Read in pieces of any size, a text is an integer exactly when the whole
// text is, and the same one.
TEST(BuildTimeText, ReadsAsTheWholeTextReadsInAnyPieces) {
  std::mt19937 random(42);
  // Blanks and zeros are weighted so that pieces often split a prefix or a run of leading zeros.
  const std::string alphabet = "  000000x1-+$F9X";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    const std::size_t length = random() % 24;
    for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    // The unsigned decimal reading is tried only when the signed one refuses the text.
    std::optional<std::int64_t> whole;
    if (const auto value = ParseInt32Text(text))
      whole = *value;
    else if (const auto value = ParseUInt32DecimalText(text))
      whole = *value;
    BuildTimeText pieces;
    // Pieces of 1 to 5 bytes; substr cuts the last one short at the end of the text.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t size = 1 + random() % 5;
      pieces.Append(std::string_view(text).substr(at, size));
      at += size;
    }
    EXPECT_EQ(pieces.Seconds(), whole) << "'" << text << "'";
    EXPECT_EQ(pieces.Shown().View(), text);
  }
}

// The date and time must be those of the integer itself: check them against
// calendar arithmetic on the whole range that is read.
TEST(FormatBuildDate, AgreesWithCalendarArithmeticOnRandomTimes) {
  using namespace std::chrono;
  std::mt19937_64 random(20261211);
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 20000; ++i) {
    // 6442450944 is 2^32 + 2^31, the count of values from -2^31 to 2^32 - 1.
    const std::int64_t seconds = static_cast<std::int64_t>(random() % 6442450944u) - 2147483648;  // -2^31 .. 2^32-1
    const sys_seconds when{std::chrono::seconds(seconds)};
    // floor rather than truncation, so negative times land on the previous day: -1 gives 31 Dec
    // 1969 at 23:59:59.
    const sys_days day = floor<std::chrono::days>(when);
    const year_month_day ymd(day);
    const hh_mm_ss clock(when - day);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%s %02u %s %04d %02d:%02d:%02d", days[weekday(day).c_encoding()],
                  unsigned(ymd.day()), months[unsigned(ymd.month()) - 1], int(ymd.year()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    EXPECT_EQ(Date(std::to_string(seconds), SettingsB()), expected) << seconds;
  }
}

TEST(RenderDatePattern, DropsWhatGoesPast256Bytes) {
  DateTextSettings settings = SettingsB();
  settings.DayAbbreviations.fill(LocaleText(std::string(250, 'D')));
  // 250 D's and " 01 " make 254 bytes; "Ja" brings the text to 256 and the rest of the month is
  // dropped.
  EXPECT_EQ(RenderDatePattern("ddd dd mmm", 0, settings).View(), std::string(250, 'D') + " 01 Ja");
}

// A locale source that answers from a table, and nothing for the rest.
class TableSource final : public LocaleReader {
 public:
  explicit TableSource(std::map<std::uint32_t, std::string> items) : items_(std::move(items)) {}
  // Keeps the contract of ReadLocaleItem: nothing for a missing item or for one that would not fit
  // with its terminating zero, else the length.
  std::optional<std::size_t> Read(std::uint32_t item, std::span<char> buffer) const override {
    const auto found = items_.find(item);
    if (found == items_.end() || found->second.size() + 1 > buffer.size()) return std::nullopt;
    std::copy(found->second.begin(), found->second.end(), buffer.begin());
    return found->second.size();
  }

 private:
  std::map<std::uint32_t, std::string> items_;
};

TEST(LoadDateTextSettings, TakesTheDefaultsWhereTheLocaleSuppliesNothing) {
  // With nothing from the locale: the 12-hour pattern, ':' as separator, and lower-case am and pm.
  const DateTextSettings settings = LoadDateTextSettings(TableSource({}));
  EXPECT_EQ(settings.ClockPattern.View(), "h:mm:ss AMPM");
  EXPECT_EQ(settings.ClockSeparator, ':');
  EXPECT_EQ(Date("0", settings), "Thu 01 Jan 1970 12:00:00 am");
  EXPECT_EQ(Date("43200", settings), "Thu 01 Jan 1970 12:00:00 pm");
}

TEST(LoadDateTextSettings, BuildsTheSixClockPatterns) {
  struct PatternCase {
    const char* twentyFourHour;
    const char* leadingZero;
    const char* designatorFirst;
    const char* pattern;
  };
  // A 24-hour clock drops the designator, so its position flag no longer matters; the last two
  // rows show how other flag texts are taken: junk as a 12-hour clock, 2 as a leading zero, " 0x1"
  // as a 24-hour clock.
  const PatternCase cases[] = {
      {"0", "0", "0", "h:mm:ss AMPM"},     {"0", "1", "0", "hh:mm:ss AMPM"}, {"0", "0", "1", "AMPM h:mm:ss"},
      {"0", "1", "1", "AMPM hh:mm:ss"},    {"1", "0", "1", "h:mm:ss"},       {"1", "1", "0", "hh:mm:ss"},
      {"junk", "2", "0", "hh:mm:ss AMPM"}, {" 0x1", "0", "0", "h:mm:ss"},
  };
  for (const PatternCase& c : cases) {
    const auto settings = LoadDateTextSettings(TableSource({{kLocaleITime, c.twentyFourHour},
                                                            {kLocaleITlZero, c.leadingZero},
                                                            {kLocaleITimeMarkPosn, c.designatorFirst}}));
    EXPECT_EQ(settings.ClockPattern.View(), c.pattern) << c.twentyFourHour << c.leadingZero << c.designatorFirst;
  }
}

TEST(LoadDateTextSettings, AppliesTheRulesForNamesSeparatorsAndDesignators) {
  // Day items are Monday first while DayAbbreviations is Sunday first: item 7 lands at index 0 and
  // item 1 at index 1.
  std::map<std::uint32_t, std::string> items = {
      {kLocaleSAbbrevDayName7, "So"},    // Sunday
      {kLocaleSAbbrevDayName1, "Mo"},    // Monday
      {kLocaleSAbbrevDayName1 + 1, ""},  // an empty name counts as missing
      {kLocaleSAbbrevMonthName1 + 11, "Dez"}, {kLocaleS1159, ""}, {kLocaleS2359, "nachm."}, {kLocaleSTime, "."},
  };
  DateTextSettings settings = LoadDateTextSettings(TableSource(items));
  EXPECT_EQ(settings.DayAbbreviations[0].View(), "So");
  EXPECT_EQ(settings.DayAbbreviations[1].View(), "Mo");
  EXPECT_EQ(settings.DayAbbreviations[2].View(), "Tue");
  EXPECT_EQ(settings.MonthAbbreviations[11].View(), "Dez");
  EXPECT_EQ(settings.MonthAbbreviations[0].View(), "Jan");
  EXPECT_EQ(settings.AmDesignator.View(), "");  // an empty designator is taken as it is
  EXPECT_EQ(settings.PmDesignator.View(), "nachm.");
  EXPECT_EQ(settings.ClockSeparator, '.');

  // An empty separator, unlike an empty name, is kept, as no separator at all.
  items[kLocaleSTime] = "";
  EXPECT_EQ(LoadDateTextSettings(TableSource(items)).ClockSeparator, '\0');
  items[kLocaleSTime] = "::";  // does not fit the two-byte buffer
  EXPECT_EQ(LoadDateTextSettings(TableSource(items)).ClockSeparator, ':');
  items[kLocaleS2359] = std::string(300, 'p');  // does not fit: the default
  EXPECT_EQ(LoadDateTextSettings(TableSource(items)).PmDesignator.View(), "pm");
}

}  // namespace
}  // namespace vantrel
