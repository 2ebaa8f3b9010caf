#include "library/build_date.h"

#include <cstdint>

#include "datetext/date_pattern.h"
#include "datetext/int_text.h"
#include "library/failures.h"

namespace vantrel {
namespace {

std::int64_t BuildTimeSeconds(std::string_view text) {
  if (const auto value = ParseInt32Text(text)) return *value;
  if (const auto value = ParseUInt32DecimalText(text)) return *value;
  throw ConversionFailure(text);
}

}  // namespace

std::string FormatBuildDate(std::string_view text, const DateTextSettings& settings) {
  return RenderDatePattern(kBuildDatePattern, BuildTimeSeconds(text), settings);
}

}  // namespace vantrel
