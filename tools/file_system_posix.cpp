/*
 * Answers the file-system questions on POSIX. Walk opens each folder with opendir, enters
 * subfolders by recursion and adds the paths whose names match the package mask to the caller's
 * FolderContents, recording any folder it cannot open with the reason; FindPackages sorts the
 * result afterwards. The other functions each make one stat call and answer from its mode or size.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/file_system.h"

namespace vantrel::tools {
namespace {

// Adds a '/' only where the folder lacks one: "pkgs" and "pkgs/" both give "pkgs/a.rpm", and an
// empty folder gives the bare name.
std::string Join(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

}  // namespace

void Walk(const std::string& folder, FolderContents& contents) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    // errno is taken before any other call can change it; the walk carries on with the other
    // folders.
    contents.unlisted.emplace_back(folder, SystemMessage(static_cast<std::uint32_t>(errno)));
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = Join(folder, entry->d_name);
    struct stat status {};
    // lstat describes a symbolic link itself, so a link to a folder is never entered.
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

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

const char* NotARegularFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return nullptr;
  if (S_ISDIR(status.st_mode)) return "Is a directory";
  if (S_ISFIFO(status.st_mode)) return "not a regular file but a FIFO";
  if (S_ISSOCK(status.st_mode)) return "not a regular file but a socket";
  if (S_ISCHR(status.st_mode)) return "not a regular file but a character device";
  if (S_ISBLK(status.st_mode)) return "not a regular file but a block device";
  return "not a regular file";
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// As the C library names them in English, whatever the locale.
std::string SystemMessage(std::uint32_t error) {
  const char* name = strerrordesc_np(static_cast<int>(error));
  return name != nullptr ? name : "Unknown error";
}

}  // namespace vantrel::tools
