/*
 * Reads a package held in memory the plain way, a field or a byte at a time, to give the outcomes
 * that a faster reader is checked against. Every read goes through Read, which throws IoError on a
 * short read, and Seek, which throws on a negative position. ReferenceDescribe turns any such
 * throw into a Failed outcome and drops the text gathered so far. CheckLead, then LocateHeader,
 * must run before ReadTagText, which uses the index start, entry count and store base that
 * LocateHeader sets.
 */
#include "reference_reader.h"

#include <algorithm>
#include <cstring>

#include "library/build_date.h"
#include "library/failures.h"
#include "platform/file_access.h"
#include "test_support.h"

namespace vantrel::test {
namespace {

std::uint32_t BigEndianAt(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool HasHeaderMagic(const std::uint8_t (&intro)[16]) {
  return intro[0] == 0x8E && intro[1] == 0xAD && intro[2] == 0xE8;
}

}  // namespace

void ReferenceReader::Seek(std::int32_t position) {
  if (position < 0) throw IoError{kNegativePosition};
  position_ = position;
}

// As a platform read: what the file holds, and a failure when that is less than asked.
void ReferenceReader::Read(void* buffer, std::uint32_t count) {
  const auto size = static_cast<std::int64_t>(file_.size());
  // got is how much of count the file still holds, never below zero: with 10 bytes at position 8,
  // a read of 4 copies 2, moves to 10 and throws.
  const std::int64_t got = std::clamp<std::int64_t>(size - position_, 0, count);
  if (got > 0) std::memcpy(buffer, file_.data() + position_, static_cast<std::size_t>(got));
  position_ += got;
  if (got < count) throw IoError{kReadBeyondEnd};
}

std::uint32_t ReferenceReader::ReadNumber() {
  std::uint8_t bytes[4];
  Read(bytes, 4);
  return BigEndianAt(bytes);
}

bool ReferenceReader::CheckLead() {
  std::uint8_t lead[96] = {};
  Seek(0);
  // A file of 96 bytes or fewer is not read; its zeroed lead fails the test without a throw.
  if (file_.size() > 96) Read(lead, 96);
  return lead[0] == 0xED && lead[1] == 0xAB && lead[2] == 0xEE && lead[3] == 0xDB;
}

bool ReferenceReader::ReadIntro(std::int32_t position, std::uint8_t (&intro)[16]) {
  Seek(position);
  Read(intro, 16);
  return HasHeaderMagic(intro);
}

bool ReferenceReader::LocateHeader() {
  std::uint8_t signature[16] = {}, intro[16] = {};
  if (!ReadIntro(96, signature)) return false;
  // The main header is first looked for right behind the signature's index and store, with no
  // padding: 2 entries and a 20-byte store give 96 + 16 + 32 + 20 = 164.
  std::uint32_t p = 96 + 16 + 16 * BigEndianAt(signature + 8) + BigEndianAt(signature + 12);
  // The first probe is not followed by the end-of-file test; every other one is.
  if (!ReadIntro(static_cast<std::int32_t>(p), intro)) {
    // Then one byte further each time; a probe with fewer than 16 bytes left throws.
    do ++p;
    while (!ReadIntro(static_cast<std::int32_t>(p), intro) && !AtEnd());
  }
  indexStart_ = entryCount_ = storeBase_ = 0;
  // A search that ran to the end leaves the header located but empty, so every lookup finds
  // nothing.
  if (AtEnd()) return true;
  const std::uint32_t entries = BigEndianAt(intro + 8);
  indexStart_ = static_cast<std::int32_t>(p + 16);
  storeBase_ = static_cast<std::int32_t>(p + 16 + 16 * entries);
  entryCount_ = static_cast<std::int32_t>(entries);
  return true;
}

std::string ReferenceReader::ReadZeroTerminated() {
  std::string text;
  for (;;) {
    char byte = 0;
    Read(&byte, 1);
    if (byte == '\0') return text;
    text += byte;
    if (AtEnd()) return text;
  }
}

std::string ReferenceReader::ReadTagText(std::int32_t tag) {
  Seek(indexStart_);
  std::uint8_t entry[16] = {};
  bool found = false;
  for (std::int32_t i = 0; i < entryCount_ && !found && !AtEnd(); ++i) {
    Read(entry, 16);
    // The first entry with the tag wins; later duplicates are never read.
    found = BigEndianAt(entry) == static_cast<std::uint32_t>(tag);
  }
  if (!found) return "";
  // The offset is added modulo 2^32; a sum above 2^31 - 1 turns negative and Seek throws.
  Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(storeBase_) + BigEndianAt(entry + 8)));
  switch (BigEndianAt(entry + 4)) {
    case 2: {  // INT8, signed
      std::int8_t value = 0;
      Read(&value, 1);
      return std::to_string(value);
    }
    case 4:  // INT32, unsigned as rpm prints it
      return std::to_string(ReadNumber());
    case 5: {  // INT64: only the package's size
      if (tag != kTagLongSize) return "";
      const std::uint64_t high = ReadNumber();
      return std::to_string(high << 32 | ReadNumber());
    }
    case 6:  // STRING
    case 9:  // I18NSTRING: the first string
      return ReadZeroTerminated();
    case 8: {  // STRING_ARRAY
      std::string text;
      // A count of 2^31 or more casts negative and gives empty text; every string is followed by
      // ", ", so "a" and "bc" give "a, bc, ".
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(BigEndianAt(entry + 12)); ++i)
        text += ReadZeroTerminated() + ", ";
      return text;
    }
    default:
      return "";
  }
}

Outcome ReferenceDescribe(const Bytes& file, const DateTextSettings& settings) {
  ReferenceReader reader(file);
  std::string text;
  try {
    if (!reader.CheckLead() || !reader.LocateHeader()) return {DescriptionStatus::NotAPackage, "", ""};
    for (const DescriptionField& field : kDescriptionFields) {
      std::string value = reader.ReadTagText(field.Tag);
      // A value that is missing, of another type or empty tries the fallback tag.
      if (value.empty() && field.FallbackTag != 0) value = reader.ReadTagText(field.FallbackTag);
      if (value.empty()) continue;
      text += field.Label;
      if (field.Rendering == Rendering::BuildDate) {
        const std::string shown = value.size() > 256 ? value.substr(0, 256) + "..." : value;
        DateText date;
        if (FormatBuildDate(value, settings, date)) return {DescriptionStatus::Failed, "", NotAnInteger(shown)};
        text += date.View();
      } else {
        if (field.Rendering == Rendering::ValueBelow) text += "\r\n";
        text += value;
      }
      text += "\r\n";
    }
  } catch (const ReferenceReader::IoError& failure) {
    return {DescriptionStatus::Failed, "", std::string(MessageOf(Failure(failure.code)).View())};
  }
  // The text is cut to the host's limit only here, so a row can end partway.
  return {DescriptionStatus::Described, text.substr(0, kMaxHostText), ""};
}

}  // namespace vantrel::test
