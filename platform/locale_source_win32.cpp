/*
 * Reads each locale item from the calling thread's locale with GetLocaleInfoA.
 */
#include "platform/locale_source.h"

#include <windows.h>

namespace vantrel::platform {

std::optional<std::size_t> ReadLocaleItem(std::uint32_t item, std::span<char> buffer) {
  const int written = GetLocaleInfoA(GetThreadLocale(), item, buffer.data(), static_cast<int>(buffer.size()));
  if (written <= 0) return std::nullopt;
  // The count GetLocaleInfoA returns includes the terminating zero.
  return static_cast<std::size_t>(written - 1);
}

}  // namespace vantrel::platform
