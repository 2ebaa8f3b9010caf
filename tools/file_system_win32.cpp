#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include "tools/file_system.h"

namespace vantrel::tools {
namespace {

// Names as the host has them, in the ANSI code page.
std::string Join(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + '\\' + name;
}

// A name of the host's as the system has it (UTF-16).
std::wstring Wide(const std::string& name) {
  const int size = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 1)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), size);
  wide.pop_back();
  return wide;
}

// A name that the system lists, in the ANSI code page: `held` false where
// the code page cannot hold it all, and the host, an ANSI program, gets '?'
// or a look-alike (best fit) in its place, which names no file or another.
// There the text shows '?' for what the code page cannot hold. Where the
// ANSI code page is UTF-8, it holds every name.
struct AnsiName {
  std::string text;
  bool held = true;
};
AnsiName Ansi(const wchar_t* name) {
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, flags, name, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 1)), '\0');
  WideCharToMultiByte(CP_ACP, flags, name, -1, text.data(), size, nullptr, utf8 ? nullptr : &lost);
  text.pop_back();
  return {text, size > 0 && !lost};
}

bool IsDotOrDotDot(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

// A name's letters folded to lower case, as Windows compares names.
std::string Folded(std::string name) {
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// A listing of the system's, closed when it goes out of scope.
struct ListingCloser {
  void operator()(HANDLE listing) const {
    if (listing != INVALID_HANDLE_VALUE) FindClose(listing);
  }
};
using Listing = std::unique_ptr<void, ListingCloser>;

}  // namespace

void Walk(const std::string& folder, FolderContents& contents) {
  WIN32_FIND_DATAW entry{};
  const Listing listing(FindFirstFileW(Wide(Join(folder, "*")).c_str(), &entry));
  if (listing.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) contents.unlisted.emplace_back(folder, SystemMessage(error));
    return;
  }
  do {
    if (IsDotOrDotDot(entry.cFileName)) continue;
    const AnsiName name = Ansi(entry.cFileName);
    const std::string path = Join(folder, name.text.c_str());
    const DWORD attributes = entry.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      if (name.held)
        Walk(path, contents);
      else
        contents.unlisted.emplace_back(path, kNameNotHeld);
    } else if (MatchesPackageMask(name.text)) {
      (name.held ? contents.packages : contents.unnamed).push_back(path);
    }
  } while (FindNextFileW(listing.get(), &entry));
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Asked of the wide function, which is not bound to 260 characters, and
// measured in the ANSI code page, as the host has it.
std::size_t FullPathLength(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);  // its zero included
  if (size == 0) return path.size();
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, full.c_str(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : path.size();
}

const char* NotARegularFile(const std::string& path) { return IsFolder(path) ? "Is a directory" : nullptr; }

std::optional<std::uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

// In English where Windows has its messages in English, else in its own
// language.
std::string SystemMessage(std::uint32_t error) {
  char text[256] = {};
  DWORD length = 0;
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, language, text,
                            sizeof text, nullptr);
    if (length > 0) break;
  }
  std::string message(text, length);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "an error that Windows has no words for" : message;
}

// The folder part is kept as given: "D:\\pkgs\\*.rpm" gives "D:\\pkgs\\a.rpm".
std::vector<WildcardMatch> ExpandWildcard(const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of("\\/:");
  const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::vector<WildcardMatch> matches;
  WIN32_FIND_DATAW entry{};
  const Listing listing(FindFirstFileW(Wide(pattern).c_str(), &entry));
  if (listing.get() == INVALID_HANDLE_VALUE) return {};
  do {
    if (IsDotOrDotDot(entry.cFileName)) continue;
    const AnsiName name = Ansi(entry.cFileName);
    matches.push_back({name.text, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, name.held});
  } while (FindNextFileW(listing.get(), &entry));
  std::sort(matches.begin(), matches.end(), [](const WildcardMatch& a, const WildcardMatch& b) {
    const std::string foldedA = Folded(a.path), foldedB = Folded(b.path);
    return foldedA != foldedB ? foldedA < foldedB : a.path < b.path;
  });
  for (WildcardMatch& match : matches) match.path = folder + match.path;
  return matches;
}

}  // namespace vantrel::tools
