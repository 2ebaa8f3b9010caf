#include "library/build_date.h"

#include <algorithm>

#include "datetext/date_pattern.h"
#include "datetext/int_text.h"
#include "library/failures.h"

namespace vantrel {
namespace {

constexpr std::size_t kShownSize = 256;
// A sign or prefix, two zeros and ten digits make the longest integer text
// that reads; more kept bytes than this are no integer.
constexpr std::size_t kKeptSize = 32;

// The length of the sign or hexadecimal prefix that `body` begins with.
std::size_t HeadLength(std::string_view body) {
  if (const std::size_t prefix = HexPrefixLength(body)) return prefix;
  return !body.empty() && (body[0] == '+' || body[0] == '-') ? 1 : 0;
}

}  // namespace

// A zero is dropped behind the head and two zeros: the digits' value is the
// same, and the two kept stop a run such as "00x1" from turning into the
// prefix "0x".
bool BuildTimeText::DropsZero() const {
  const std::size_t head = HeadLength(kept_);
  return kept_.size() >= head + 2 && kept_.find_first_not_of('0', head) == std::string::npos;
}

void BuildTimeText::Take(std::string_view piece) {
  AppendWithin(shown_, piece, kShownSize);
  if (kept_.empty()) {
    const std::size_t blanks = std::min(piece.find_first_not_of(' '), piece.size());
    blanks_ = blanks_ || blanks > 0;
    piece.remove_prefix(blanks);
  }
  while (!piece.empty() && !tooLong_) {
    if (piece.front() == '0' && DropsZero()) {
      piece.remove_prefix(std::min(piece.find_first_not_of('0'), piece.size()));
      continue;
    }
    kept_ += piece.front();
    piece.remove_prefix(1);
    tooLong_ = kept_.size() > kKeptSize;
  }
}

std::optional<std::int64_t> BuildTimeText::Seconds() const {
  if (tooLong_) return std::nullopt;
  const std::string text = (blanks_ ? " " : "") + kept_;
  if (const auto value = ParseInt32Text(text)) return *value;
  if (const auto value = ParseUInt32DecimalText(text)) return *value;
  return std::nullopt;
}

std::string BuildTimeText::Shown() const { return Received() > kShownSize ? shown_ + "..." : shown_; }

std::string FormatBuildDate(const BuildTimeText& text, const DateTextSettings& settings) {
  const auto seconds = text.Seconds();
  if (!seconds) throw ConversionFailure(text.Shown());
  return RenderDatePattern(kBuildDatePattern, *seconds, settings);
}

std::string FormatBuildDate(std::string_view text, const DateTextSettings& settings) {
  BuildTimeText buildTime;
  buildTime.Append(text);
  return FormatBuildDate(buildTime, settings);
}

}  // namespace vantrel
