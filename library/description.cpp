#include "library/description.h"

#include <exception>

#include "library/build_date.h"
#include "library/failures.h"

namespace vantrel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Room for most descriptions, so that the text is not moved as it grows.
constexpr std::size_t kTypicalText = 2048;

// Reads the field's value into `value`, from its fallback tag when its own
// tag yields nothing.
void ReadFieldValue(PackageReader& reader, const DescriptionField& field, TextSink& value) {
  reader.AppendTagText(field.Tag, value);
  if (value.Received() == 0 && field.FallbackTag != 0) reader.AppendTagText(field.FallbackTag, value);
}

// Appends the field's line when the package holds a value for it. The value
// is read straight behind the label, which goes again if it is empty.
void AppendField(PackageReader& reader, const DescriptionField& field, std::string& text,
                 const DateTextSettings& settings) {
  if (field.Rendering == Rendering::BuildDate) {
    BuildTimeText value;  // read whole, as a number, however long
    ReadFieldValue(reader, field, value);
    if (value.Empty()) return;
    DateText date;
    if (FormatBuildDate(value, settings, date)) throw ConversionFailure(value.Shown().View());
    text.append(field.Label).append(date.View()).append(kLineEnd);
    return;
  }
  const std::size_t lineStart = text.size();
  text += field.Label;
  if (field.Rendering == Rendering::ValueBelow) text += kLineEnd;
  BoundedText value(text, kMaxHostText);  // no more of it can reach the host
  ReadFieldValue(reader, field, value);
  if (value.Received() == 0)
    text.resize(lineStart);
  else
    text += kLineEnd;
}

Description ComposeDescription(PackageReader& reader, const DateTextSettings& settings, std::string_view path) {
  reader.OpenPackage(path);
  const ClosesOnFailure closer(reader);
  if (!reader.CheckLead() || !reader.LocateHeader()) return {DescriptionStatus::NotAPackage, {}, {}};
  Description description;
  description.text.reserve(kTypicalText);
  for (const DescriptionField& field : kDescriptionFields) AppendField(reader, field, description.text, settings);
  return description;
}

}  // namespace

Description DescribePackage(PackageReader& reader, const DateTextSettings& settings, std::string_view path) {
  try {
    Description description = ComposeDescription(reader, settings, path);
    reader.ClosePackage();
    return description;
  } catch (const std::exception& failure) {  // I/O and conversion failures, or memory running out
    return {DescriptionStatus::Failed, {}, failure.what()};
  }
}

std::string_view HostText(std::string_view text) { return text.substr(0, kMaxHostText); }

}  // namespace vantrel
