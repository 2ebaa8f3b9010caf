// What vantrel-describe asks of the file system besides the package reads:
// the packages in a folder and all the folders below it, as the host finds
// them (every file whose name matches its mask "*.RPM", in a stable order);
// what a path names; a file's size; the names that a wildcard matches on
// Windows, where no shell expands them, and the length of a path made full;
// and the system's words for its error codes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::tools {

// True when the name ends in ".rpm", whatever the case, as the mask *.RPM
// matches names on Windows.
inline bool MatchesPackageMask(std::string_view name) {
  constexpr std::string_view kExtension = ".rpm";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return std::equal(tail.begin(), tail.end(), kExtension.begin(),
                    [](char got, char want) { return (got >= 'A' && got <= 'Z' ? got - 'A' + 'a' : got) == want; });
}

struct FolderContents {
  std::vector<std::string> packages;  // sorted by path, byte for byte
  // Folders that could not be listed, each with why.
  std::vector<std::pair<std::string, std::string>> unlisted;
  // On Windows, the packages whose names the ANSI code page cannot hold, in
  // which the host, an ANSI program, gets '?' or a look-alike: it could never
  // name them to the plug-in. Each with '?' for what the code page lacks.
  std::vector<std::string> unnamed;
};

// Why a folder whose name the ANSI code page cannot hold is not listed.
inline constexpr const char* kNameNotHeld =
    "its name holds characters that the ANSI code page cannot hold, so Catalune cannot name what it holds";

// Adds the packages in `folder` and every folder below it, in the order the
// system lists them; a folder reached through a link (a symbolic link, a
// junction) is not entered, so that no walk goes round.
void Walk(const std::string& folder, FolderContents& contents);

inline FolderContents FindPackages(const std::string& folder) {
  FolderContents contents;
  Walk(folder, contents);
  std::sort(contents.packages.begin(), contents.packages.end());
  return contents;
}

// True when `path` names a folder.
bool IsFolder(const std::string& path);
// True when `path` names anything at all.
bool Exists(const std::string& path);
// What `path` names when it is no regular file ("Is a directory", "not a
// regular file but a FIFO", ...), or null.
const char* NotARegularFile(const std::string& path);
// The size of the file at `path`, asked of the system (no read).
std::optional<std::uint64_t> FileSize(const std::string& path);
// The system's words for one of its error codes (errno on POSIX).
std::string SystemMessage(std::uint32_t error);

#ifdef _WIN32
// True when a name holds the wildcard characters * or ?.
inline bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }
// What a name with wildcards matches: a file or a folder, and whether the
// ANSI code page holds its name (where it does not, '?' stands for what is
// lost, and the host could never name it).
struct WildcardMatch {
  std::string path;
  bool folder = false;
  bool held = true;
};
// The paths that a name with wildcards in its last part matches, as a
// Windows program's own start-up expands its arguments: files and folders,
// in the order of their names, whatever their case.
std::vector<WildcardMatch> ExpandWildcard(const std::string& pattern);
// The length of the full path that `path` names, as the host gives paths
// (the folder it is relative to joined to it); `path`'s own where Windows
// cannot say.
std::size_t FullPathLength(const std::string& path);
#endif

}  // namespace vantrel::tools
