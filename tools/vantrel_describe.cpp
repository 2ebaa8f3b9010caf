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
#include "tools/long_options.h"

namespace {

constexpr const char* kProgram = "vantrel-describe";
constexpr const char* kUsage =
    "Usage: vantrel-describe [OPTION]... FILE...\n"
    "Write the description of each RPM package FILE as the Catalune plug-in\n"
    "Vantrel gives it, with dates in the user's date settings. With more than\n"
    "one FILE, or with -r, a line '==> FILE <==' stands before each. Why a file\n"
    "gets no description, that a file is cut short, and that a description is\n"
    "cut at the 32766 bytes that Catalune takes, is said on standard error.\n"
    "\n"
#ifdef _WIN32
    "  -r, /r         describe every file under each FOLDER named whose name\n"
#else
    "  -r             describe every file under each FOLDER named whose name\n"
#endif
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
    "A FILE with * or ? in its name stands for the files it matches, and with -r\n"
    "for the folders it matches too.\n"
#endif
    "A package is read at positions of its own choosing, so standard input\n"
    "('-') cannot be described.\n"
    "Exit status: 0 if every FILE was described whole (or cut only at Catalune's\n"
    "limit), 1 if any was not, was cut short or the output could not be\n"
    "written, 2 on a usage error.\n";
constexpr const char* kVersion = "vantrel-describe " VANTREL_VERSION_TEXT
                                 "\n"
                                 "Made by " VANTREL_AUTHOR ", " VANTREL_YEAR ".\n";
// The long options, which take any abbreviation that names one of them alone.
constexpr std::array<std::string_view, 2> kLongOptions = {"help", "version"};
constexpr std::size_t kHelp = 0;

#ifdef _WIN32
// An option as Windows programs take them: a slash and one letter, or "/?".
// A longer argument that begins with a slash is a path ("/pkgs/a.rpm"), and
// so is one behind "--".
bool IsSlashOption(std::string_view argument) {
  if (argument.size() != 2 || argument[0] != '/') return false;
  const char c = argument[1];
  return c == '?' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
#endif

constexpr const char* kStandardInput = " cannot be described: a package is read at positions of its own choosing";
constexpr const char* kTryHelp = "Try 'vantrel-describe --help' for more information.";
// A file found whose name the ANSI code page cannot hold: the host gets it
// with '?' or a look-alike in its place, and the plug-in, given that, fails
// with Windows' code for an invalid name.
constexpr const char* kUnnamed = "a name that the ANSI code page cannot hold, which Catalune cannot give the plug-in";
constexpr std::uint32_t kInvalidName = 123;  // ERROR_INVALID_NAME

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

// The length of the well-formed UTF-8 character that begins at `i`, all of
// whose bytes `within` takes, as Unicode defines it (no overlong form, no
// surrogate, nothing beyond U+10FFFF); 0 where none begins there.
template <typename Within>
std::size_t CharacterAt(std::string_view text, std::size_t i, Within within) {
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byteAt(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size() || !within(i + k)) return 0;
    const unsigned char next = byteAt(i + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Text as a terminal shows it, the one escaping of the tool for a package's
// values and for names: each control character written as a C escape
// ("\033", "\a", "\r", "\n"), as ls and git write them, so that none moves
// the cursor, colours the screen, rings the bell or starts a line of its
// own; so too the C1 controls in UTF-8 ("\302\233"), which some terminals
// obey; and on a terminal that takes UTF-8, each byte that is no part of a
// well-formed character ("\351"), as ls shows it, so that what is there is
// seen. `roleAt(i)` tells whose byte `i` is: the description's own bytes
// (labels, line ends, the build date) stay, and so do the line breaks and
// tabs of the value written below its label; a name's bytes are all a
// value's, on one line.
template <typename RoleAt>
std::string ShownOnTerminal(std::string_view text, RoleAt roleAt, bool utf8) {
  using vantrel::TextRole;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto valueAt = [&](std::size_t i) { return i < text.size() && roleAt(i) != TextRole::Own; };
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = byteAt(i);
    if (!valueAt(i) || (roleAt(i) == TextRole::Below &&
                        (byte == '\n' || byte == '\t' || (byte == '\r' && valueAt(i + 1) && byteAt(i + 1) == '\n')))) {
      shown += text[i];
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += Escaped(byte);
    } else if (byte < 0x80) {
      shown += text[i];
    } else if (const std::size_t length = CharacterAt(text, i, valueAt); length == 0) {
      shown += utf8 ? Escaped(byte) : std::string(1, text[i]);
    } else if (byte == 0xC2 && byteAt(i + 1) < 0xA0) {
      shown += Escaped(byte) + Escaped(byteAt(++i));
    } else {
      shown.append(text.substr(i, length));
      i += length - 1;
    }
  }
  return shown;
}

// A name, or a line of the tool's that names one, as a terminal shows it.
std::string NameShown(std::string_view name, bool utf8) {
  return ShownOnTerminal(
      name, [](std::size_t) { return vantrel::TextRole::Inline; }, utf8);
}

// Whether a stream is a terminal (on Windows a console), where text is
// shown escaped; and whether that terminal takes UTF-8. A Linux terminal is
// taken to (the C1 controls escaped are UTF-8's); a Windows console takes
// its output code page, where in any but UTF-8 (65001) every byte is a
// character of the code page, as the ANSI code page's names are.
struct Terminal {
  bool is = false;
  bool utf8 = true;
};

#ifdef _WIN32
Terminal TerminalOf(DWORD stream) {
  DWORD mode = 0;
  return {GetConsoleMode(GetStdHandle(stream), &mode) != 0, GetConsoleOutputCP() == CP_UTF8};
}
Terminal StandardOutput() { return TerminalOf(STD_OUTPUT_HANDLE); }
Terminal StandardError() { return TerminalOf(STD_ERROR_HANDLE); }
#else
Terminal StandardOutput() { return {::isatty(STDOUT_FILENO) != 0, true}; }
Terminal StandardError() { return {::isatty(STDERR_FILENO) != 0, true}; }
#endif

// The tool's lines on standard error: each naming a file, or words of a
// package (a build time that is no number), so each shown escaped on a
// terminal, and raw into a pipe or a file.
class Messages {
 public:
  void Say(const std::string& line) const {
    const std::string shown = terminal_.is ? NameShown(line, terminal_.utf8) : line;
    std::fprintf(stderr, "%s: %s\n", kProgram, shown.c_str());
  }

 private:
  Terminal terminal_ = StandardError();
};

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
  vantrel::TextRoles* Roles() { return terminal_.is ? &roles_ : nullptr; }
  // A description's text: the bytes as the plug-in gives them, or on a
  // terminal as a terminal shows them.
  void Text(std::string_view text) {
    if (terminal_.is)
      Write(ShownOnTerminal(
          text, [&](std::size_t i) { return roles_[i]; }, terminal_.utf8));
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
  // A heading starts on a line of its own, even behind a text cut short;
  // on a terminal its name is shown as a value is.
  void Heading(const std::string& path) {
    if (!endsLine_) Write(kLineEnd);
    Write("==> " + (terminal_.is ? NameShown(path, terminal_.utf8) : path) + " <==");
    Write(kLineEnd);
  }
  // False, with the reason in errno, when what was written did not get out.
  bool Flush() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

 private:
  Terminal terminal_ = StandardOutput();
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
  // The description's length where it is longer than the host takes; 0
  // where it is not.
  std::uint64_t beyondLimit = 0;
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

// A description longer than the host takes: the text is its first 32766
// bytes, as the host gets it, and the line at the end counts it.
std::string BeyondLimit(std::uint64_t lengthInFull) {
  return "description of " + std::to_string(lengthInFull) + " bytes cut at Catalune's limit of " +
         std::to_string(vantrel::kMaxHostText) + " bytes (result " + std::to_string(vantrel::kRequestDone) + ")";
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
  static const Messages messages;
  messages.Say(path + ": " + why);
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

// One line on what is wrong and where to read more, as coreutils' tools say
// it; the argument it quotes shown as a name is.
int UsageError(const std::string& message) {
  Messages().Say(message);
  std::fprintf(stderr, "%s\n", kTryHelp);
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
      // The folders that a wildcard matches are passed over unless -r walks
      // them, as cmd's own commands (type, copy, findstr) pass them over: a
      // bare * stands for the files of the folder, and a folder among them
      // is no file that failed.
      bool matched = false;
      for (vantrel::tools::WildcardMatch& match : vantrel::tools::ExpandWildcard(argument)) {
        if (match.folder && !recursive) continue;
        matched = true;
        if (match.held)
          AddNamed(match.path, recursive, items);
        else if (match.folder)
          items.push_back({Item::Unlisted, std::move(match.path), vantrel::tools::kNameNotHeld});
        else
          items.push_back({Item::Unnamed, std::move(match.path), {}});
      }
      if (!matched) items.push_back({Item::NoMatch, argument, {}});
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
    if (verdict.beyondLimit > 0) ++beyondLimit_;
  }
  void Count(const Item& item) { ++(item.kind == Item::Unlisted ? unlisted_ : unmatched_); }
  std::size_t Failed() const { return Sum(failed_); }
  bool AllDescribed() const { return described_ == files_ && unlisted_ == 0 && unmatched_ == 0; }
  std::string Line() const {
    std::string line = Counted(files_, "file", "files") + ": " + std::to_string(described_) + " described, " +
                       std::to_string(cutShort_) + " cut short, " + ByReason(empty_, " with empty text") + ", " +
                       ByReason(failed_, " failed");
    if (beyondLimit_ > 0)
      line += "; " + Counted(beyondLimit_, "description", "descriptions") + " cut at Catalune's limit of " +
              std::to_string(vantrel::kMaxHostText) + " bytes";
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
  std::size_t files_ = 0, described_ = 0, cutShort_ = 0, beyondLimit_ = 0, unlisted_ = 0, unmatched_ = 0;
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
    } else if (options && argument.substr(0, 2) == "--") {
      const vantrel::tools::LongOption option = vantrel::tools::MatchLongOption(argument, kLongOptions);
      if (option.kind != vantrel::tools::LongOption::Found || option.withValue)
        return UsageError(vantrel::tools::LongOptionMessage(argument, option, kLongOptions));
      return WriteAndEnd(option.index == kHelp ? kUsage : kVersion);
#ifdef _WIN32
    } else if (options && IsSlashOption(argument)) {
      // Windows' manner: a slash and a letter, in either case, or "/?".
      if (argument[1] == '?') return WriteAndEnd(kUsage);
      if (argument[1] != 'r' && argument[1] != 'R')
        return UsageError("unrecognized option '" + std::string(argument) + "'");
      recursive = true;
#endif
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
      if (description.lengthInFull > description.length) verdict.beyondLimit = description.lengthInFull;
    }
    if (!WrittenOut(out)) return 1;
    if (verdict.beyondLimit > 0) Complain(item.path, BeyondLimit(verdict.beyondLimit));
    if (verdict.kind != Verdict::Described)
      Complain(item.path, verdict.reason + verdict.detail + (verdict.codes.empty() ? "" : " (" + verdict.codes + ")"));
    tally.Count(verdict);
    progress.Show(i + 1, items.size(), tally.Failed());
  }
  progress.Clear();
  if (recursive) Messages().Say(tally.Line());
  return tally.AllDescribed() ? 0 : 1;
}
