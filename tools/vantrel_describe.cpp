// vantrel-describe [OPTION]... FILE...: writes each file's description exactly
// as the host would receive it, with dates in the environment's LC_TIME.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "library/description.h"
#include "library/identity.h"
#include "platform/file_access.h"

namespace {

constexpr const char* kProgram = "vantrel-describe";
constexpr const char* kUsage =
    "Usage: vantrel-describe [OPTION]... FILE...\n"
    "Write the description of each RPM package FILE as the Catalune plug-in\n"
    "Vantrel gives it, with dates in the locale of LC_TIME. With more than one\n"
    "FILE, a line '==> FILE <==' stands before each.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         end the options: every argument behind is a FILE\n"
    "\n"
    "A package is read at positions of its own choosing, so standard input\n"
    "('-') cannot be described.\n"
    "Exit status: 0 if every FILE was described, 1 if any was not or the\n"
    "output could not be written, 2 on a usage error.\n";
constexpr const char* kVersion = "vantrel-describe " VANTREL_VERSION_TEXT
                                 "\n"
                                 "Made by " VANTREL_AUTHOR ", " VANTREL_YEAR ".\n";

// Standard output, written through stdio and flushed before anything goes to
// standard error, so that the two read in order when they share one stream.
class Output {
 public:
  void Write(std::string_view text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    endsLine_ = text.back() == '\n';
  }
  // A heading starts on a line of its own, even behind a text cut short.
  void Heading(const char* path) {
    if (!endsLine_) Write("\n");
    Write("==> ");
    Write(path);
    Write(" <==\n");
  }
  // False, with the reason in errno, when what was written did not get out.
  bool Flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

 private:
  bool endsLine_ = true;
};

// Why a file that is not a regular file cannot be described, or null.
const char* NotARegularFile(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0 || S_ISREG(status.st_mode)) return nullptr;
  if (S_ISDIR(status.st_mode)) return "Is a directory";
  if (S_ISFIFO(status.st_mode)) return "not a regular file but a FIFO";
  if (S_ISSOCK(status.st_mode)) return "not a regular file but a socket";
  if (S_ISCHR(status.st_mode)) return "not a regular file but a character device";
  if (S_ISBLK(status.st_mode)) return "not a regular file but a block device";
  return "not a regular file";
}

// The message for a file that was not described, or empty when it was.
std::string Refusal(const vantrel::Description& description, const char* path) {
  if (description.status == vantrel::DescriptionStatus::Described) return {};
  // The file is opened without waiting and read at once; what is no regular
  // file fails there or reads as no package, and is named for what it is.
  if (const char* kind = NotARegularFile(path)) return kind;
  if (description.status == vantrel::DescriptionStatus::Failed) return std::string(description.message.View());
  return "not an RPM package";
}

// Called once standard output has been flushed, so that the two read in order.
void Complain(const char* path, std::string_view why) {
  std::fprintf(stderr, "%s: %s: %.*s\n", kProgram, path, static_cast<int>(why.size()), why.data());
}

// Gets what was written out; a failure ends the run.
bool WrittenOut(Output& out) {
  if (out.Flush()) return true;
  std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
  return false;
}

// --help and --version: the text on standard output, and the run ends.
int WriteAndEnd(std::string_view text) {
  Output out;
  out.Write(text);
  return WrittenOut(out) ? 0 : 1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away is a write error like any other, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<const char*> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--help") {
      return WriteAndEnd(kUsage);
    } else if (options && argument == "--version") {
      return WriteAndEnd(kVersion);
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return UsageError("unrecognized option '" + std::string(argument) + "'");
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return UsageError("missing file operand");

  const vantrel::DateTextSettings settings = vantrel::LoadDateTextSettings();
  vantrel::platform::ReadOnlyFile file;
  std::array<char, vantrel::HostBuffer::extent> text;
  Output out;
  bool allDescribed = true;
  for (const char* path : files) {
    if (files.size() > 1) out.Heading(path);
    std::string why;
    if (std::strcmp(path, "-") == 0) {
      why = "standard input cannot be described: a package is read at positions of its own choosing";
    } else {
      const vantrel::Description description = vantrel::DescribePackage(file, path, settings, text);
      why = Refusal(description, path);
      if (why.empty()) out.Write({text.data(), description.length});
    }
    if (!WrittenOut(out)) return 1;
    if (!why.empty()) {
      Complain(path, why);
      allDescribed = false;
    }
  }
  return allDescribed ? 0 : 1;
}
