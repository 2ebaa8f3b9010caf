/*
 * Parses integer texts strictly: leading spaces, then one integer that must fill the rest of the
 * text. Both public parsers strip their own prefixes and signs and pass the digits to ReadDigits
 * with a bound, which refuses as soon as the value exceeds it.
 */
#include "datetext/int_text.h"

namespace vantrel {
namespace {

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits only, at least one, value at most `limit`.
std::optional<std::uint64_t> ReadDigits(std::string_view digits, unsigned base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    // Checked after every digit, so the value stays within 32 bits plus one digit and the 64-bit
    // sum never wraps; leading zeros pass in any number.
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace

std::size_t HexPrefixLength(std::string_view text) {
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"})
    if (text.starts_with(prefix)) return prefix.size();
  return 0;
}

std::optional<std::int32_t> ParseInt32Text(std::string_view text) {
  text = SkipBlanks(text);
  if (const std::size_t prefix = HexPrefixLength(text)) {
    text.remove_prefix(prefix);
    const auto value = ReadDigits(text, 16, 0xFFFFFFFFu);
    if (!value) return std::nullopt;
    // Hex is taken as two's complement: "xFFFFFFFF" gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  }
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  // Only one sign is stripped, so "+-1" is refused; the larger negative bound lets "-2147483648"
  // through.
  const auto magnitude = ReadDigits(text, 10, negative ? 2147483648u : 2147483647u);
  if (!magnitude) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

std::optional<std::uint32_t> ParseUInt32DecimalText(std::string_view text) {
  text = SkipBlanks(text);
  // No "-" and no hex prefix are accepted here: "-1" and "0x1" are refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto value = ReadDigits(text, 10, 0xFFFFFFFFu);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace vantrel
