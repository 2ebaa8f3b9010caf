#include <windows.h>

#include <cstring>

#include "tools/file_system.h"

namespace vantrel::tools {
namespace {

// Names as the host has them, in the ANSI code page.
std::string Join(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + '\\' + name;
}

bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// A name's letters folded to lower case, as Windows compares names.
std::string Folded(std::string name) {
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

}  // namespace

void Walk(const std::string& folder, FolderContents& contents) {
  WIN32_FIND_DATAA entry{};
  HANDLE listing = FindFirstFileA(Join(folder, "*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) contents.unlisted.emplace_back(folder, SystemMessage(error));
    return;
  }
  do {
    if (IsDotOrDotDot(entry.cFileName)) continue;
    const std::string path = Join(folder, entry.cFileName);
    const DWORD attributes = entry.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) Walk(path, contents);
    } else if (MatchesPackageMask(entry.cFileName)) {
      contents.packages.push_back(path);
    }
  } while (FindNextFileA(listing, &entry));
  FindClose(listing);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

const char* NotARegularFile(const std::string& path) { return IsFolder(path) ? "Is a directory" : nullptr; }

std::optional<std::uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

std::string SystemMessage(std::uint32_t error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "an error that Windows has no words for" : message;
}

// The folder part is kept as given: "D:\pkgs\*.rpm" gives "D:\pkgs\a.rpm".
std::vector<std::string> ExpandWildcard(const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of("\\/:");
  const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry{};
  HANDLE listing = FindFirstFileA(pattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return {};
  do {
    if (!IsDotOrDotDot(entry.cFileName)) names.emplace_back(entry.cFileName);
  } while (FindNextFileA(listing, &entry));
  FindClose(listing);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string foldedA = Folded(a), foldedB = Folded(b);
    return foldedA != foldedB ? foldedA < foldedB : a < b;
  });
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(folder + name);
  return paths;
}

}  // namespace vantrel::tools
