// The packages in a folder and all the folders below it, as the host finds
// them: every file whose name matches its mask "*.RPM", in a stable order.
#pragma once

#include <algorithm>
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
};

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

}  // namespace vantrel::tools
