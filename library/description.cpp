#include "library/description.h"

#include <algorithm>

#include "datetext/date_pattern.h"
#include "library/build_date.h"
#include "library/invariant.h"
#include "library/package_reader.h"
#include "library/text_sink.h"

namespace vantrel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The host's text as it is composed: what goes beyond its 32766 bytes is
// dropped, since nothing more of it can reach the host. The role of each
// byte goes to `roles`, where a caller asked for them.
struct HostText {
  std::span<char, kMaxHostText> bytes;
  TextRoles* roles = nullptr;
  std::size_t length = 0;
  void Append(std::string_view piece, TextRole role = TextRole::Own) {
    const std::size_t from = length;
    AppendWithin(bytes, length, piece);
    if (roles != nullptr) std::fill(roles->begin() + from, roles->begin() + length, role);
  }
  bool Full() const { return length == bytes.size(); }
};

// A field's value on its way into the host's text. The label goes in with
// the value's first byte, so that a field without a value writes nothing.
class FieldValue final : public TextSink {
 public:
  FieldValue(const DescriptionField& field, HostText& text) : field_(field), text_(text) {}
  bool WantsMore() const override { return !text_.Full(); }

 private:
  void Take(std::string_view piece) override {
    // Once the host's text is full, the rest of a value is only counted.
    if (piece.empty() || text_.Full()) return;
    if (!labelled_) {
      text_.Append(field_.Label);
      if (field_.Rendering == Rendering::ValueBelow) text_.Append(kLineEnd);
      labelled_ = true;
    }
    text_.Append(piece, field_.Rendering == Rendering::ValueBelow ? TextRole::Below : TextRole::Inline);
  }

  const DescriptionField& field_;
  HostText& text_;
  bool labelled_ = false;
};

// One request's composition: the rows of the field table, in order.
class Composer {
 public:
  Composer(PackageReader& reader, const DateTextSettings& settings, HostText& text)
      : reader_(reader), settings_(settings), text_(text) {}

  Failure Compose(DescriptionStatus& status) {
    bool isPackage = false;
    bool located = false;
    if (const Failure failure = reader_.CheckLead(isPackage)) return failure;
    if (isPackage)
      if (const Failure failure = reader_.LocateHeader(located)) return failure;
    status = located ? DescriptionStatus::Described : DescriptionStatus::NotAPackage;
    if (!located) return {};
    for (const DescriptionField& field : kDescriptionFields) {
      const Failure failure = field.Rendering == Rendering::BuildDate ? AppendBuildDate(field) : AppendField(field);
      if (failure) return failure;
    }
    return {};
  }

  // The build time, as a message shows it.
  ShownText ShownBuildTime() const { return buildTime_.Shown(); }
  // How long the text would be if the host took it whole.
  std::uint64_t LengthInFull() const { return lengthInFull_; }

 private:
  // The field's value, from its fallback tag when its own tag yields nothing.
  Failure ReadFieldValue(const DescriptionField& field, TextSink& value) {
    if (const Failure failure = reader_.ReadTagText(field.Tag, value)) return failure;
    if (value.Received() > 0 || field.FallbackTag == 0) return {};
    return reader_.ReadTagText(field.FallbackTag, value);
  }

  Failure AppendField(const DescriptionField& field) {
    FieldValue value(field, text_);
    if (const Failure failure = ReadFieldValue(field, value)) return failure;
    if (value.Received() == 0) return {};
    text_.Append(kLineEnd);
    // What the line takes in full: the value was counted whole, kept or not.
    lengthInFull_ += field.Label.size() + (field.Rendering == Rendering::ValueBelow ? kLineEnd.size() : 0) +
                     value.Received() + kLineEnd.size();
    return {};
  }

  // Read whole, as a number, however long; the line is written when the
  // package holds a value, whatever its date.
  Failure AppendBuildDate(const DescriptionField& field) {
    if (const Failure failure = ReadFieldValue(field, buildTime_)) return failure;
    if (buildTime_.Empty()) return {};
    DateText date;
    if (const Failure failure = FormatBuildDate(buildTime_, settings_, date)) return failure;
    text_.Append(field.Label);
    text_.Append(date.View());
    text_.Append(kLineEnd);
    lengthInFull_ += field.Label.size() + date.View().size() + kLineEnd.size();
    return {};
  }

  PackageReader& reader_;
  const DateTextSettings& settings_;
  HostText& text_;
  BuildTimeText buildTime_;
  std::uint64_t lengthInFull_ = 0;
};

}  // namespace

Description DescribePackage(platform::File& file, const char* path, const DateTextSettings& settings, HostBuffer text,
                            const ReaderSizes& sizes, TextRoles* roles) {
  Description description;
  HostText composed{text.first<kMaxHostText>(), roles};
  PackageReader reader(file, sizes);
  Composer composer(reader, settings, composed);
  Failure failure = reader.OpenPackage(path);
  if (!failure) {
    failure = composer.Compose(description.status);
    description.recordedEnd = reader.RecordedEnd();
    // Closed on every path; a failed close counts unless a failure came first.
    const Failure closed = reader.ClosePackage();
    if (!failure) failure = closed;
  }
  if (failure) {
    description.status = DescriptionStatus::Failed;
    description.failure = failure;
    description.message = MessageOf(failure, composer.ShownBuildTime().View());
    // The text went straight into the host's buffer: none of it may stay
    // there behind the empty text, where a host could still find it.
    std::fill_n(text.data(), composed.length, '\0');
    composed.length = 0;
  }
  description.length = composed.length;
  if (!failure) description.lengthInFull = composer.LengthInFull();
  // The text is what the description is in full, up to the host's limit.
  VANTREL_INVARIANT(failure || description.length == std::min<std::uint64_t>(description.lengthInFull, kMaxHostText));
  text[composed.length] = '\0';
  return description;
}

}  // namespace vantrel
