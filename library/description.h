// Composition of a package's description: one labelled line per header tag
// that holds a value, in the order of the field table, written straight into
// the host's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "datetext/date_text_settings.h"
#include "library/failures.h"
#include "library/header_format.h"
#include "library/reader_sizes.h"
#include "platform/failure.h"
#include "platform/file_access.h"

namespace vantrel {

enum class Rendering { Inline, BuildDate, ValueBelow };

struct DescriptionField {
  std::string_view Label;
  std::int32_t Tag;
  std::int32_t FallbackTag = 0;  // 0: none; read only when Tag yields nothing
  vantrel::Rendering Rendering = Rendering::Inline;
};

inline constexpr std::array<DescriptionField, 14> kDescriptionFields = {{
    {"Name: ", kTagName},
    {"Version: ", kTagVersion},
    {"Release: ", kTagRelease},
    {"Vendor: ", kTagVendor},
    {"Size: ", kTagSize, kTagLongSize},
    {"Build Date: ", kTagBuildTime, 0, Rendering::BuildDate},
    {"Build Host: ", kTagBuildHost},
    {"Group: ", kTagGroup},
    {"License: ", kTagLicense},
    {"Packager: ", kTagPackager},
    {"Source RPM: ", kTagSource, kTagSourceRpm},
    {"URL: ", kTagUrl},
    {"Summary: ", kTagSummary},
    {"Description: ", kTagDescription, 0, Rendering::ValueBelow},
}};

// The reader keeps the first index entry of each tag that it is told a
// description looks up.
constexpr bool LooksUp(std::int32_t tag) {
  for (const Tag looked : kDescriptionTags)
    if (looked == tag) return true;
  return false;
}
static_assert([] {
  for (const DescriptionField& field : kDescriptionFields)
    if (!LooksUp(field.Tag) || (field.FallbackTag != 0 && !LooksUp(field.FallbackTag))) return false;
  return true;
}());

// The host's buffer holds at most this many bytes of text and a zero byte.
inline constexpr std::size_t kMaxHostText = 32766;
using HostBuffer = std::span<char, kMaxHostText + 1>;

enum class DescriptionStatus {
  Described,    // an RPM package: the text may still be empty
  NotAPackage,  // no lead, or no signature header: empty text
  Failed,       // an I/O or conversion failure: empty text, `failure` tells why
};

struct Description {
  DescriptionStatus status = DescriptionStatus::Described;
  std::size_t length = 0;  // of the text in the buffer, behind which a zero byte stands
  Failure failure;
  FailureMessage message;  // the failure's
  // Where the file ends as its signature header records it; 0: not known.
  // A file that ends before it is cut short.
  std::uint64_t recordedEnd = 0;
  // How long the text would be without the host's limit: more than
  // `length` where the description is longer than the host takes, and its
  // text is the first kMaxHostText bytes of it. 0 where the request failed.
  std::uint64_t lengthInFull = 0;
};

// What a byte of the text is, for a caller that shows the text where a
// package's bytes could act (a terminal): the description's own (labels, line
// ends, the build date), a value on its label's line, or the value written on
// the lines below its label (the Description).
enum class TextRole : std::uint8_t { Own, Inline, Below };
using TextRoles = std::array<TextRole, kMaxHostText>;

// Describes one file, read through `file`, into `text`: the description's
// first 32766 bytes and a zero byte, or empty text where the file is no
// package or the request fails; where `roles` is given, the role of each
// byte of the text. The file is closed on every path.
Description DescribePackage(platform::File& file, const char* path, const DateTextSettings& settings, HostBuffer text,
                            const ReaderSizes& sizes = {}, TextRoles* roles = nullptr);

}  // namespace vantrel
