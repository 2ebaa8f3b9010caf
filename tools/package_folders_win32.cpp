/*
 * Walks folders on Windows with the ANSI find functions, so names come back in the host's code
 * page. Walk lists each folder with the mask "*", skips "." and "..", recurses into subfolders
 * that are no reparse points and adds the names that match the package mask; a folder it cannot
 * list goes to unlisted with the system's message.
 */
#include <windows.h>

#include <cstring>

#include "tools/package_folders.h"

namespace vantrel::tools {
namespace {

// Names as the host has them, in the ANSI code page.
std::string Join(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + '\\' + name;
}

std::string SystemMessage(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      text, sizeof text, nullptr);
  std::string message(text, length);
  // Trailing line breaks and dots are cut from the system's text; where it gives none, the number
  // stands in, as "error 5".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

void Walk(const std::string& folder, FolderContents& contents) {
  WIN32_FIND_DATAA entry{};
  HANDLE listing = FindFirstFileA(Join(folder, "*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A listing that matches no name is not counted as a failure.
    if (error != ERROR_FILE_NOT_FOUND) contents.unlisted.emplace_back(folder, SystemMessage(error));
    return;
  }
  do {
    if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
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

}  // namespace vantrel::tools
