#include "library/build_date.h"

#include <algorithm>

#include "datetext/int_text.h"

namespace vantrel {
namespace {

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
  const std::string_view kept = kept_.View();
  const std::size_t head = HeadLength(kept);
  return kept.size() >= head + 2 && kept.find_first_not_of('0', head) == std::string_view::npos;
}

bool BuildTimeText::Skips(char byte) const {
  return Received() >= kShownSize && ((byte == ' ' && kept_.Empty()) || (byte == '0' && DropsZero()));
}

std::string_view BuildTimeText::Skip(std::string_view piece, char byte) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(piece.data());
  const std::uint8_t* other = scan_.FindOther(begin, begin + piece.size(), static_cast<std::uint8_t>(byte));
  piece.remove_prefix(static_cast<std::size_t>(other - begin));
  return piece;
}

void BuildTimeText::Take(std::string_view piece) {
  shown_.Append(piece);
  if (kept_.Empty()) piece = Skip(piece, ' ');
  while (!piece.empty() && !tooLong_) {
    if (piece.front() == '0' && DropsZero()) {
      piece = Skip(piece, '0');
      continue;
    }
    kept_.Append(piece.front());
    piece.remove_prefix(1);
    tooLong_ = kept_.Size() > kKeptSize;
  }
}

std::optional<std::int64_t> BuildTimeText::Seconds() const {
  if (tooLong_) return std::nullopt;
  if (const auto value = ParseInt32Text(kept_.View())) return *value;
  if (const auto value = ParseUInt32DecimalText(kept_.View())) return *value;
  return std::nullopt;
}

ShownText BuildTimeText::Shown() const {
  ShownText shown(shown_.View());
  if (Received() > kShownSize) shown.Append("...");
  return shown;
}

Failure FormatBuildDate(const BuildTimeText& text, const DateTextSettings& settings, DateText& date) {
  const auto seconds = text.Seconds();
  if (!seconds) return Failure(kNotAnInteger);
  date = RenderDatePattern(kBuildDatePattern, *seconds, settings);
  return {};
}

Failure FormatBuildDate(std::string_view text, const DateTextSettings& settings, DateText& date) {
  BuildTimeText buildTime;
  buildTime.Append(text);
  return FormatBuildDate(buildTime, settings, date);
}

}  // namespace vantrel
