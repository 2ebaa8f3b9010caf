// What the tests share: the fixture builder's names, the settings of a locale
// that supplies nothing, the numbers that outcomes depend on, a request's
// outcome as text, and handles that close themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datetext/date_text_settings.h"
#include "library/description.h"
#include "library/header_format.h"
#include "library/reader_sizes.h"
#include "library/text_sink.h"
#include "package_builder.h"
#include "platform/file_access.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantrel {

using test::BigEndian;
using test::Bytes;
using test::Concat;
using test::HeaderBuilder;
using test::Lead;
using test::Package;
using test::TempFolder;
using test::Text;

inline void PrintTo(const Failure& failure, std::ostream* out) { *out << "Failure(" << failure.Code() << ")"; }

namespace test {

// A locale that supplies nothing.
class NoLocale final : public LocaleReader {
 public:
  std::optional<std::size_t> Read(std::uint32_t, std::span<char>) const override { return std::nullopt; }
};

// Built-in names and a 12-hour clock, as where the locale supplies nothing.
inline DateTextSettings NoLocaleSettings() { return LoadDateTextSettings(NoLocale()); }

// The failure message when the platform refuses a negative position.
inline const std::string kNegativePositionMessage = "I/O error 131";

inline constexpr std::size_t kWindow = ReaderSizes().window;

// The conversion failure's message for a build time shown as `shown`. Texts
// here are appended rather than joined with "literal" + string, on which GCC
// 12 reports an overlap that cannot happen (-Wrestrict).
inline std::string NotAnInteger(std::string_view shown) {
  return std::string("'").append(shown).append("' is not a valid integer value");
}

// What a request comes to, as the tests compare it: how it ended, the text
// that reaches the host, and the failure's message.
struct Outcome {
  DescriptionStatus status = DescriptionStatus::Described;
  std::string text;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

// Describes the file at `path`, read through `file`. Behind the text and its
// zero byte, the buffer holds what it held before ('x'), and where a request
// failed, zeros where it had composed text.
inline Outcome Describe(platform::File& file, const std::string& path, const DateTextSettings& settings,
                        const ReaderSizes& sizes = {}) {
  std::vector<char> text(HostBuffer::extent, 'x');
  const Description d = DescribePackage(file, path.c_str(), settings, HostBuffer(text.data(), text.size()), sizes);
  const std::string message(d.message.View());
  if (text[d.length] != '\0') return {d.status, "no zero byte behind the text", message};
  // Compared with memchr and memcmp, which the fuzz target's coverage does not count byte by byte.
  static const std::vector<char> xs(HostBuffer::extent, 'x'), zeros(HostBuffer::extent, '\0');
  std::size_t behind = d.length + 1;  // where what the request did not write begins
  if (d.status == DescriptionStatus::Failed) {
    const void* x = std::memchr(text.data(), 'x', text.size());
    behind = x == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(x) - text.data());
  }
  if (std::memcmp(text.data() + d.length, zeros.data(), behind - d.length) != 0 ||
      std::memcmp(text.data() + behind, xs.data(), text.size() - behind) != 0)
    return {d.status, "text left behind the zero byte", message};
  return {d.status, std::string(text.data(), d.length), message};
}

// The real packages, where the test is told their folder (VANTREL_RPM_DIR, a
// Linux path, which Windows programs under Wine reach through drive Z:), or
// those of a folder in it (the damaged ones in "broken").
inline std::vector<std::string> RealPackages(std::string_view subfolder = {}) {
  std::vector<std::string> paths;
  const char* folder = std::getenv("VANTREL_RPM_DIR");
  if (folder == nullptr) return paths;
#ifdef _WIN32
  const std::filesystem::path root = "Z:" + std::string(folder);
#else
  const std::filesystem::path root = folder;
#endif
  const std::filesystem::path where = root / subfolder;
  for (const auto& entry : std::filesystem::directory_iterator(where))
    if (entry.is_regular_file() && entry.path().filename().string().find(".rpm") != std::string::npos)
      paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Keeps the whole text of a value.
class StringSink final : public TextSink {
 public:
  std::string text;

 private:
  void Take(std::string_view piece) override { text.append(piece); }
};

#ifdef _WIN32
// A kernel handle, closed when it goes out of scope.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;
#endif

}  // namespace test
}  // namespace vantrel
