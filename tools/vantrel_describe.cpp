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
#include <unistd.h>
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
#include "library/failures.h"
#include "library/host_interface.h"
#include "library/identity.h"
#include "platform/file_access.h"
#include "tools/file_system.h"

namespace {

constexpr const char* kProgram = "vantrel-describe";
constexpr const char* kUsage =
    "Usage: vantrel-describe [OPTION]... FILE...\n"
    "Write the description of each RPM package FILE as the Catalune plug-in\n"
    "Vantrel gives it, with dates in the user's date settings. With more than\n"
    "one FILE, or with -r, a line '==> FILE <==' stands before each. Why a file\n"
    "gets no description, and that a file is cut short, is said on standard\n"
    "error.\n"
    "\n"
    "  -r             describe every file under each FOLDER named whose name\n"
    "                 matches *.RPM (in any case), in the order of their paths,\n"
    "                 and count them at the end\n"
    "      --help     display this help and exit\n"
#ifdef _WIN32
    "      /?         the same\n"
#endif
    "      --version  output version information and exit\n"
    "      --         end the options: every argument behind is a FILE\n"
    "\n"
#ifdef _WIN32
    "A FILE with * or ? in its name stands for the files and folders it matches.\n"
#endif
    "A package is read at positions of its own choosing, so standard input\n"
    "('-') cannot be described.\n"
    "Exit status: 0 if every FILE was described whole, 1 if any was not, was\n"
    "cut short or the output could not be written, 2 on a usage error.\n";
constexpr const char* kVersion = "vantrel-describe " VANTREL_VERSION_TEXT
                                 "\n"
                                 "Made by " VANTREL_AUTHOR ", " VANTREL_YEAR ".\n";
constexpr const char* kStandardInput = " cannot be described: a package is read at positions of its own choosing";
constexpr const char* kTryHelp = "Try 'vantrel-describe --help' for more information.";
// A file found whose name the ANSI code page cannot hold: the host gets it
// with '?' or a look-alike in its place, and the plug-in, given that, fails
// with Windows' code for an invalid name.
constexpr const char* kUnnamed = "a name that the ANSI code page cannot hold, which Catalune cannot give the plug-in";
constexpr std::uint32_t kInvalidName = 123;  // ERROR_INVALID_NAME

bool StandardOutputIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
  return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// A byte as C writes it in a string: "\a" to "\r" by their letters, any other
// as three octal digits ("\033").
std::string Escaped(unsigned char byte) {
  char written[5];
  if (byte >= '\a' && byte <= '\r')
    std::snprintf(written, sizeof written, "\\%c", "abtnvfr"[byte - '\a']);
  else
    std::snprintf(written, sizeof written, "\\%03o", byte);
  return written;
}

// A description as a terminal shows it: the control characters of a
// package's values written as C escapes ("\033", "\a", "\r"), as ls and git
// write them, so that no value moves the cursor, colours the screen, rings
// the bell or starts a line of its own; so too the C1 controls in UTF-8,
// which some terminals obey. The description's own line ends stay, and so do
// the line breaks and tabs of the value written below its label.
std::string ShownOnTerminal(std::string_view text, const vantrel::TextRoles& roles) {
  using vantrel::TextRole;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto valueAt = [&](std::size_t i) { return i < text.size() && roles[i] != TextRole::Own; };
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = byteAt(i);
    const bool c1 = byte == 0xC2 && valueAt(i + 1) && (byteAt(i + 1) & 0xE0) == 0x80;
    bool escaped = valueAt(i) && (byte < 0x20 || byte == 0x7F || c1);
    if (roles[i] == TextRole::Below &&
        (byte == '\n' || byte == '\t' || (byte == '\r' && valueAt(i + 1) && byteAt(i + 1) == '\n')))
      escaped = false;
    if (!escaped) {
      shown += text[i];
      continue;
    }
    shown += Escaped(byte);
    if (c1) shown += Escaped(byteAt(++i));
  }
  return shown;
}

// How the system ends a line. Standard output takes the plug-in's text byte
// for byte (on Windows in binary mode), so the tool's own lines there end
// as the system's do; standard error is in text mode, where '\n' is that.
#ifdef _WIN32
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// Standard output, written through stdio and flushed before anything goes to
// standard error, so that the two read in order when they share one stream.
class Output {
 public:
  // Where a description is to tell each byte's role: only for a terminal,
  // which shows a value's bytes otherwise than the description's own.
  vantrel::TextRoles* Roles() { return terminal_ ? &roles_ : nullptr; }
  // A description's text: the bytes as the plug-in gives them, or on a
  // terminal as a terminal shows them.
  void Text(std::string_view text) {
    if (terminal_)
      Write(ShownOnTerminal(text, roles_));
    else
      Write(text);
  }
  void Write(std::string_view text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    endsLine_ = text.back() == '\n';
  }
  // The tool's own lines, each '\n' written as the system ends a line.
  void Lines(std::string_view text) {
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
      Write(text.substr(0, end));
      Write(kLineEnd);
    }
    Write(text);
  }
  // A heading starts on a line of its own, even behind a text cut short.
  void Heading(const std::string& path) {
    if (!endsLine_) Write(kLineEnd);
    Lines("==> " + path + " <==\n");
  }
  // False, with the reason in errno, when what was written did not get out.
  bool Flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

 private:
  bool terminal_ = StandardOutputIsTerminal();
  bool endsLine_ = true;
  vantrel::TextRoles roles_;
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

// What became of one file: a description, one of a file cut short, empty
// text (no package, no fields) or a failure, with why and the codes.
struct Verdict {
  enum Kind { Described, CutShort, Empty, Failed } kind = Described;
  std::string reason;  // what the file is counted under at the end
  std::string detail;  // what the message adds to the reason
  std::string codes;   // "error 2, result -3"
};

// A failure's meaning in words: its code follows in brackets, so the words
// never repeat it. What the path names where it is no file to read; the
// plug-in's own messages where they say what happened; for the codes it only
// numbers, what they mean.
std::string Meaning(const vantrel::Description& description, const std::string& path) {
  const std::uint32_t code = description.failure.Code();
  if (code == vantrel::kNotADiskFile || vantrel::tools::IsFolder(path))
    if (const char* kind = vantrel::tools::NotARegularFile(path)) return kind;
  switch (code) {
    case vantrel::kCloseFailed:
      return "the file could not be closed";
    case vantrel::kFileNotOpen:
      return "the file was read after it was closed";
    case vantrel::kNotEnoughMemory:
      return "no memory for the window of a large header";
    case vantrel::kNegativePosition:
      return "a value lies beyond 2 GiB, where no package's header can: a damaged package";
    case vantrel::kNotADiskFile:
#ifdef _WIN32
      return "not a file on a disk but a device, a pipe or a console, which may never answer";
#else
      return "not a regular file but a device, a FIFO, a socket or a terminal, which may never answer";
#endif
    case vantrel::kFilenameTooLong:
#ifdef _WIN32
      if (vantrel::tools::FullPathLength(path) >= vantrel::kHostPathField)
        return "a full path of 260 characters or more, which Catalune never gives the plug-in";
      break;  // a name longer than the file system takes: Windows' words
#else
      return vantrel::tools::SystemMessage(ENAMETOOLONG);
#endif
    default:
      break;
  }
  const std::string message(description.message.View());
  if (message.rfind("I/O error ", 0) == 0) return vantrel::tools::SystemMessage(code);
  return message;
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

Verdict Judge(const vantrel::Description& description, const std::string& path, bool recursive) {
  const std::string answered = "result " + std::to_string(vantrel::kRequestDone);
  if (description.status == vantrel::DescriptionStatus::Described) {
    if (description.length > 0) return {};
    return {Verdict::Empty, "an RPM package holding none of the fields", {}, answered};
  }
  if (description.status == vantrel::DescriptionStatus::NotAPackage)
    return {Verdict::Empty, "not an RPM package", {}, answered};
  Verdict failed{Verdict::Failed, Meaning(description, path), {}, Codes(description.failure)};
  if (!recursive && vantrel::tools::IsFolder(path)) failed.detail = "; -r describes the packages under it";
  return failed;
}

// A file that ends before where its signature header says it does: a
// download or a copy that did not end. Where the description stops, it is
// the plug-in's, of the bytes that are there; where it fails for want of
// bytes, the file ends within its header. The sizes come from the header that
// the description read, and from the system, with no read more.
void CutShort(const vantrel::Description& description, const std::string& path, Verdict& verdict) {
  const bool failed = description.status == vantrel::DescriptionStatus::Failed;
  if (description.recordedEnd == 0 || (failed && description.failure.Code() != vantrel::kReadBeyondEnd)) return;
  const std::optional<std::uint64_t> size = vantrel::tools::FileSize(path);
  if (!size || *size >= description.recordedEnd) return;
  verdict = {Verdict::CutShort, "cut short",
             ": " + std::to_string(*size) + " bytes of the " + std::to_string(description.recordedEnd) +
                 " that its signature header records" + (failed ? ", ending within its header" : ""),
             failed ? Codes(description.failure) : "result " + std::to_string(vantrel::kRequestDone)};
}

// Called once standard output has been flushed, so that the two read in order.
void Complain(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), why.c_str());
}

// True when a write failed because its reader has gone away: the pipe was
// closed, as `| head -1` closes it.
bool ReaderGone() {
#ifdef _WIN32
  // The system's code, which msvcrt keeps: Windows answers a write to such a
  // pipe with one of these, depending on its version (Wine the last).
  const unsigned long code = _doserrno;
  return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
#else
  return errno == EPIPE;
#endif
}

// Gets what was written out; a failure ends the run. A reader that has gone
// away ends it quietly, as it ends coreutils' tools (on Linux SIGPIPE does,
// where whoever started the tool lets it); any other failure is said.
bool WrittenOut(Output& out) {
  if (out.Flush()) return true;
  if (!ReaderGone()) std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
  return false;
}

// --help and --version: the text on standard output, and the run ends.
int WriteAndEnd(std::string_view text) {
  Output out;
  out.Lines(text);
  return WrittenOut(out) ? 0 : 1;
}

// One line on what is wrong and where to read more, as coreutils' tools say it.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s\n", kProgram, message.c_str(), kTryHelp);
  return 2;
}

// What a run goes through: the files named and those found under the
// folders named with -r; the folders that could not be listed (or are not
// there); on Windows, the files found whose names the host cannot give, and
// the names whose wildcards match nothing.
struct Item {
  enum Kind { File, Unnamed, Unlisted, NoMatch } kind = File;
  std::string path;
  std::string why;  // why a folder could not be listed
};

void AddNamed(const std::string& name, bool recursive, std::vector<Item>& items) {
  if (!recursive || name == "-" || (!vantrel::tools::IsFolder(name) && vantrel::tools::Exists(name))) {
    items.push_back({Item::File, name, {}});
    return;
  }
  if (!vantrel::tools::Exists(name)) {
    items.push_back({Item::Unlisted, name, "no such folder or file"});
    return;
  }
  vantrel::tools::FolderContents contents = vantrel::tools::FindPackages(name);
  std::vector<Item> found;
  for (std::string& package : contents.packages) found.push_back({Item::File, std::move(package), {}});
  for (auto& [folder, why] : contents.unlisted) found.push_back({Item::Unlisted, std::move(folder), std::move(why)});
  for (std::string& package : contents.unnamed) found.push_back({Item::Unnamed, std::move(package), {}});
  std::stable_sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
  for (Item& item : found) items.push_back(std::move(item));
}

std::vector<Item> ItemsOf(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<Item> items;
  for (const std::string& argument : arguments) {
#ifdef _WIN32
    if (vantrel::tools::HasWildcard(argument)) {
      std::vector<std::string> unnamed;
      const std::vector<std::string> matches = vantrel::tools::ExpandWildcard(argument, unnamed);
      if (matches.empty() && unnamed.empty()) items.push_back({Item::NoMatch, argument, {}});
      for (const std::string& match : matches) AddNamed(match, recursive, items);
      for (std::string& name : unnamed) items.push_back({Item::Unnamed, std::move(name), {}});
      continue;
    }
#endif
    AddNamed(argument, recursive, items);
  }
  return items;
}

// "1 file", "2 files".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the run came to, for the line at its end: the files described,
// those cut short, those with empty text and those that failed, each by
// reason; then, apart from the files, the folders that could not be listed
// and the names that matched no file.
class Tally {
 public:
  void Count(const Verdict& verdict) {
    ++files_;
    if (verdict.kind == Verdict::Described) ++described_;
    if (verdict.kind == Verdict::CutShort) ++cutShort_;
    if (verdict.kind == Verdict::Empty) ++empty_[verdict.reason];
    if (verdict.kind == Verdict::Failed) ++failed_[verdict.reason];
  }
  void Count(const Item& item) { ++(item.kind == Item::Unlisted ? unlisted_ : unmatched_); }
  std::size_t Failed() const { return Sum(failed_); }
  bool AllDescribed() const { return described_ == files_ && unlisted_ == 0 && unmatched_ == 0; }
  std::string Line() const {
    std::string line = Counted(files_, "file", "files") + ": " + std::to_string(described_) + " described, " +
                       std::to_string(cutShort_) + " cut short, " + ByReason(empty_, " with empty text") + ", " +
                       ByReason(failed_, " failed");
    if (unlisted_ > 0) line += "; " + Counted(unlisted_, "folder", "folders") + " not listed";
    if (unmatched_ > 0) line += "; " + Counted(unmatched_, "name", "names") + " matching no file";
    return line;
  }

 private:
  using Reasons = std::map<std::string, std::size_t>;
  static std::size_t Sum(const Reasons& reasons) {
    std::size_t sum = 0;
    for (const auto& [reason, count] : reasons) sum += count;
    return sum;
  }
  static std::string ByReason(const Reasons& reasons, const char* what) {
    std::string text = std::to_string(Sum(reasons)) + what;
    const char* separator = " (";
    for (const auto& [reason, count] : reasons) {
      text += separator + std::to_string(count) + " " + reason;
      separator = ", ";
    }
    return reasons.empty() ? text : text + ")";
  }
  std::size_t files_ = 0, described_ = 0, cutShort_ = 0, unlisted_ = 0, unmatched_ = 0;
  Reasons empty_, failed_;
};

// The description the plug-in gives the host for this path.
vantrel::Description Describe(vantrel::platform::File& file, const std::string& path,
                              const vantrel::DateTextSettings& settings, vantrel::HostBuffer text,
                              vantrel::TextRoles* roles) {
#ifdef _WIN32
  // The plug-in refuses a path that its host never gives, and the host gives
  // full paths: the tool refuses one whose full path is as long.
  if (vantrel::tools::FullPathLength(path) >= vantrel::kHostPathField) {
    vantrel::Description refused;
    refused.status = vantrel::DescriptionStatus::Failed;
    refused.failure = vantrel::Failure(vantrel::kFilenameTooLong);
    refused.message = vantrel::MessageOf(refused.failure);
    text[0] = '\0';
    return refused;
  }
#endif
  return vantrel::DescribePackage(file, path.c_str(), settings, text, {}, roles);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The text goes out as the host receives it: CR LF stay what they are.
  _setmode(_fileno(stdout), _O_BINARY);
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
#ifdef _WIN32
    } else if (options && argument == "/?") {
      return WriteAndEnd(kUsage);
#endif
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
    if (item.kind == Item::Unlisted || item.kind == Item::NoMatch) {
      Complain(item.path, item.kind == Item::Unlisted ? "folder cannot be listed: " + item.why : "no file matches");
      tally.Count(item);
      continue;
    }
    if (recursive || items.size() > 1) out.Heading(item.path);
    Verdict verdict;
    if (item.path == "-") {
      verdict = {Verdict::Failed, "standard input", kStandardInput, {}};
    } else if (item.kind == Item::Unnamed) {
      verdict = {Verdict::Failed, kUnnamed, {}, Codes(vantrel::Failure(kInvalidName))};
    } else {
      const vantrel::Description description = Describe(file, item.path, settings, text, out.Roles());
      verdict = Judge(description, item.path, recursive);
      if (verdict.kind != Verdict::Failed) out.Text({text.data(), description.length});
      CutShort(description, item.path, verdict);
    }
    if (!WrittenOut(out)) return 1;
    if (verdict.kind != Verdict::Described)
      Complain(item.path, verdict.reason + verdict.detail + (verdict.codes.empty() ? "" : " (" + verdict.codes + ")"));
    tally.Count(verdict);
    progress.Show(i + 1, items.size(), tally.Failed());
  }
  progress.Clear();
  if (recursive) std::fprintf(stderr, "%s: %s\n", kProgram, tally.Line().c_str());
  return tally.AllDescribed() ? 0 : 1;
}
