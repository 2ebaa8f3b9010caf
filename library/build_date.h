// The text behind "Build Date: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datetext/date_pattern.h"
#include "datetext/date_text_settings.h"
#include "datetext/fixed_text.h"
#include "library/byte_scan.h"
#include "library/text_sink.h"
#include "platform/failure.h"

namespace vantrel {

inline constexpr std::string_view kBuildDatePattern = "ddd dd mmm yyyy tt";
// How much of a build time that is no number its message shows.
inline constexpr std::size_t kShownSize = 256;
using ShownText = FixedText<kShownSize + 3>;  // and "..." when it is longer

// The build time's text as the reader delivers it, in bounded memory however
// long it is: leading blanks, which every integer form allows, and leading
// zeros are passed over, not kept, and beyond them no integer is longer than
// a few bytes. Whatever the length, the text reads as an integer exactly as
// the whole text would.
class BuildTimeText final : public TextSink {
 public:
  bool Empty() const { return Received() == 0; }
  // The seconds the whole text stands for, or nothing when it is no integer
  // (see FormatBuildDate).
  std::optional<std::int64_t> Seconds() const;
  // The text for messages: its first 256 bytes, and "..." when it is longer.
  ShownText Shown() const;
  // Once the text is too long for an integer and longer than it is shown,
  // nothing more of it matters.
  bool WantsMore() const override { return !tooLong_ || Received() <= kShownSize; }
  // Leading blanks and leading zeros are passed over, once the text shown
  // in a message is whole.
  bool Skips(char byte) const override;

 private:
  // A sign or prefix, two zeros and ten digits make the longest integer text
  // that reads; more kept bytes than this are no integer.
  static constexpr std::size_t kKeptSize = 32;

  void Take(std::string_view piece) override;
  bool DropsZero() const;

  // Skips a run of one byte, as long as the value: at memory speed.
  std::string_view Skip(std::string_view piece, char byte);

  FixedText<kShownSize> shown_;
  FixedText<kKeptSize + 1> kept_;  // behind the leading blanks, leading zeros beyond the second dropped
  bool tooLong_ = false;           // more than any integer's digits: no integer
  ByteScan scan_;
};

// Reads the build time (seconds since 1 January 1970 00:00 UTC) and renders
// it in UTC through kBuildDatePattern into `date`. Accepts every
// ParseInt32Text form and, since RPM stores the time as an unsigned 32-bit
// number, decimal values from 2147483648 to 4294967295 (dates up to
// 7 February 2106). Anything else is the conversion failure, whose message
// quotes the text as Shown() does.
Failure FormatBuildDate(const BuildTimeText& text, const DateTextSettings& settings, DateText& date);
Failure FormatBuildDate(std::string_view text, const DateTextSettings& settings, DateText& date);

}  // namespace vantrel
