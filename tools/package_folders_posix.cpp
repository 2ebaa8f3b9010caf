/*
 * Walks folders on POSIX for FindPackages: each folder is read with readdir, subfolders are
 * entered recursively, and names that match the package mask are added as paths; a folder that
 * cannot be opened goes to unlisted with strerror's text.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/package_folders.h"

namespace vantrel::tools {
namespace {

std::string Join(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

}  // namespace

void Walk(const std::string& folder, FolderContents& contents) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    contents.unlisted.emplace_back(folder, std::strerror(errno));
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = Join(folder, entry->d_name);
    struct stat status {};
    // lstat reports a symbolic link as itself, so a link to a folder is not walked.
    const bool folderItself = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (folderItself)
      Walk(path, contents);
    else if (MatchesPackageMask(entry->d_name))
      contents.packages.push_back(path);
  }
  ::closedir(listing);
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace vantrel::tools
