// vantrel-describe [OPTION]... FILE...: writes each file's description exactly
// as the host would receive it, with dates in the user's settings (LC_TIME on
// POSIX; on Windows the regional settings, as the plug-in captures them), and
// says on standard error why a file got none; with -r, every package under
// the folders named, counted at the end.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "library/description.h"
#include "library/host_interface.h"
#include "library/identity.h"
#include "platform/file_access.h"
#include "tools/package_folders.h"

namespace {

constexpr const char* kProgram = "vantrel-describe";
constexpr const char* kUsage =
    "Usage: vantrel-describe [OPTION]... FILE...\n"
    "Write the description of each RPM package FILE as the Catalune plug-in\n"
    "Vantrel gives it, with dates in the user's date settings. With more than\n"
    "one FILE, a line '==> FILE <==' stands before each. Why a file gets no\n"
    "description is said on standard error.\n"
    "\n"
    "  -r             describe every file under each FOLDER named whose name\n"
    "                 matches *.RPM (in any case), in the order of their paths,\n"
    "                 and count them at the end\n"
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
constexpr const char* kStandardInput =
    "standard input cannot be described: a package is read at positions of its own choosing";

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
  void Heading(const std::string& path) {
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

// On a long run to a terminal, a line on standard error that tells how far
// the run has come and overwrites itself; cleared before anything else is
// written, so that it never mixes with the descriptions or the messages.
class Progress {
 public:
  Progress() {
#ifdef _WIN32
    shown_ = _isatty(_fileno(stderr)) != 0;
#else
    shown_ = ::isatty(STDERR_FILENO) != 0;
#endif
  }
  void Show(std::size_t done, std::size_t total, std::size_t failed) {
    const auto now = Clock::now();
    if (!shown_ || now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    Clear();
    width_ = std::fprintf(stderr, "%s: %zu of %zu files, %zu failed", kProgram, done, total, failed);
    std::fflush(stderr);
  }
  void Clear() {
    if (width_ <= 0) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_{};
  int width_ = 0;
};

// What became of one file: a description, empty text (no package, no
// fields) or a failure, with why and the codes.
struct Verdict {
  enum Kind { Described, Empty, Failed } kind = Described;
  std::string reason;  // what the file is counted under at the end
  std::string codes;   // "error 2, result -3"
};

// Why a file that is no regular file cannot be described, or null. Such a
// file is opened without waiting and read at once: it fails there or reads as
// no package, and is named for what it is.
const char* NotARegularFile(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "Is a directory" : nullptr;
#else
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return nullptr;
  if (S_ISDIR(status.st_mode)) return "Is a directory";
  if (S_ISFIFO(status.st_mode)) return "not a regular file but a FIFO";
  if (S_ISSOCK(status.st_mode)) return "not a regular file but a socket";
  if (S_ISCHR(status.st_mode)) return "not a regular file but a character device";
  if (S_ISBLK(status.st_mode)) return "not a regular file but a block device";
  return "not a regular file";
#endif
}

// The failure's code as the system knows it, and the plug-in's answer.
std::string Codes(vantrel::Failure failure) {
  const std::uint32_t code = failure.Code();
  std::string codes;
  if (vantrel::IsPosixError(code))
    codes = "errno " + std::to_string(code & 0xFFFFu) + ", ";
  else if (code != vantrel::kNotAnInteger)
    codes = "error " + std::to_string(code) + ", ";
  return codes + "result " + std::to_string(vantrel::kRequestFailed);
}

Verdict Judge(const vantrel::Description& description, const std::string& path) {
  const std::string answered = "result " + std::to_string(vantrel::kRequestDone);
  if (description.status == vantrel::DescriptionStatus::Described) {
    if (description.length > 0) return {};
    return {Verdict::Empty, "an RPM package holding none of the fields", answered};
  }
  const char* kind = NotARegularFile(path);
  if (description.status == vantrel::DescriptionStatus::NotAPackage)
    return {Verdict::Empty, kind != nullptr ? kind : "not an RPM package", answered};
  return {Verdict::Failed, kind != nullptr ? kind : std::string(description.message.View()),
          Codes(description.failure)};
}

// Called once standard output has been flushed, so that the two read in order.
void Complain(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), why.c_str());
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

// The files of a run, with folders listed where -r asks for it: the
// packages in them and the folders below that could not be listed.
struct Item {
  std::string path;
  std::string unlisted;  // why a folder could not be listed
};

std::vector<Item> ItemsOf(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<Item> items;
  for (const std::string& argument : arguments) {
    if (!recursive || argument == "-" || !vantrel::tools::IsFolder(argument)) {
      items.push_back({argument, {}});
      continue;
    }
    vantrel::tools::FolderContents contents = vantrel::tools::FindPackages(argument);
    std::vector<Item> found;
    for (std::string& package : contents.packages) found.push_back({std::move(package), {}});
    for (auto& [folder, why] : contents.unlisted) found.push_back({std::move(folder), std::move(why)});
    std::stable_sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    for (Item& item : found) items.push_back(std::move(item));
  }
  return items;
}

// What the run came to, for the line at its end: the files described, those
// with empty text and those that failed, each by reason.
class Tally {
 public:
  void Count(const Verdict& verdict) {
    ++files_;
    if (verdict.kind == Verdict::Described) ++described_;
    if (verdict.kind == Verdict::Empty) ++empty_[verdict.reason];
    if (verdict.kind == Verdict::Failed) ++failed_[verdict.reason];
  }
  std::size_t Failed() const { return Sum(failed_); }
  bool AllDescribed() const { return described_ == files_; }
  std::string Line() const {
    return std::to_string(files_) + " files: " + std::to_string(described_) + " described, " +
           Counted(empty_, " with empty text") + ", " + Counted(failed_, " failed");
  }

 private:
  using Reasons = std::map<std::string, std::size_t>;
  static std::size_t Sum(const Reasons& reasons) {
    std::size_t sum = 0;
    for (const auto& [reason, count] : reasons) sum += count;
    return sum;
  }
  static std::string Counted(const Reasons& reasons, const char* what) {
    std::string text = std::to_string(Sum(reasons)) + what;
    const char* separator = " (";
    for (const auto& [reason, count] : reasons) {
      text += separator + std::to_string(count) + " " + reason;
      separator = ", ";
    }
    return reasons.empty() ? text : text + ")";
  }
  std::size_t files_ = 0, described_ = 0;
  Reasons empty_, failed_;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The text goes out as the host receives it: CR LF stay what they are.
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A reader that has gone away is a write error like any other, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> files;
  bool options = true;
  bool recursive = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--help") {
      return WriteAndEnd(kUsage);
    } else if (options && argument == "--version") {
      return WriteAndEnd(kVersion);
    } else if (options && argument == "-r") {
      recursive = true;
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return UsageError("unrecognized option '" + std::string(argument) + "'");
    } else {
      files.emplace_back(argument);
    }
  }
  if (files.empty()) return UsageError("missing file operand");

  const std::vector<Item> items = ItemsOf(files, recursive);
  const vantrel::DateTextSettings settings = vantrel::LoadDateTextSettings();
  vantrel::platform::ReadOnlyFile file;
  std::array<char, vantrel::HostBuffer::extent> text;
  Output out;
  Progress progress;
  Tally tally;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    progress.Clear();
    if (items.size() > 1) out.Heading(item.path);
    Verdict verdict;
    std::string why;
    if (!item.unlisted.empty()) {
      verdict = {Verdict::Failed, "folders that could not be listed", {}};
      why = "cannot be listed: " + item.unlisted;
    } else if (item.path == "-") {
      verdict = {Verdict::Failed, "standard input", {}};
      why = kStandardInput;
    } else {
      const vantrel::Description description = vantrel::DescribePackage(file, item.path.c_str(), settings, text);
      verdict = Judge(description, item.path);
      if (verdict.kind == Verdict::Described) out.Write({text.data(), description.length});
      why = verdict.reason + " (" + verdict.codes + ")";
    }
    if (!WrittenOut(out)) return 1;
    if (verdict.kind != Verdict::Described) Complain(item.path, why);
    tally.Count(verdict);
    progress.Show(i + 1, items.size(), tally.Failed());
  }
  progress.Clear();
  if (recursive) std::fprintf(stderr, "%s: %s\n", kProgram, tally.Line().c_str());
  return tally.AllDescribed() ? 0 : 1;
}
