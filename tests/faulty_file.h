// A file that misbehaves once, at its k-th read, as the platform's reads can
// on a network share, on optical media with retries, or while a download is
// still being written: the read fails, gives fewer bytes than asked or none,
// or the file changes just before it. Where the file changes, it keeps what
// every read gave, so that a test can tell which of the file's bytes the
// reader saw, and how often (ReadsOfTheFile). DescribeFaulty describes a file in memory through one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "memory_file.h"
#include "package_builder.h"
#include "platform/file_access.h"
#include "test_support.h"

namespace vantrel::test {

class FaultyFile final : public platform::File {
 public:
  enum class Fault { None, Fail, OneByte, Half, Nothing, Change };
  // The code of an injected failure: ERROR_UNEXP_NET_ERR, a share gone away.
  static constexpr std::uint32_t kFailureCode = 59;

  struct Read {
    std::int64_t position;
    Bytes bytes;
  };

  // `change` is called before the k-th read when the fault is Change.
  FaultyFile(platform::File& file, Fault fault, std::uint32_t atRead, std::function<void()> change = {})
      : file_(file), fault_(fault), atRead_(atRead), change_(std::move(change)) {}

  Failure Open(const char* path) override {
    const Failure failure = file_.Open(path);
    opens_ += failure ? 0 : 1;
    return failure;
  }
  Failure ReadAt(std::int64_t position, std::span<std::uint8_t> into, std::uint32_t& got) override {
    got = 0;
    const Fault fault = ++reads_ == atRead_ ? fault_ : Fault::None;
    std::span<std::uint8_t> asked = into;
    switch (fault) {
      case Fault::Fail:
        return Failure(kFailureCode);
      case Fault::Change:
        change_();
        break;
      case Fault::OneByte:
        asked = into.first(std::min<std::size_t>(into.size(), 1));
        break;
      case Fault::Half:
        asked = into.first(into.size() / 2);
        break;
      case Fault::Nothing:
        asked = {};
        break;
      case Fault::None:
        break;
    }
    const Failure failure = asked.empty() ? Failure() : file_.ReadAt(position, asked, got);
    if (!failure && fault_ == Fault::Change) log_.push_back({position, Bytes(into.begin(), into.begin() + got)});
    return failure;
  }
  Failure Close() override {
    closes_ += opens_ > closes_ ? 1 : 0;
    return file_.Close();
  }

  std::uint32_t Reads() const { return reads_; }
  bool Fired() const { return reads_ >= atRead_; }
  bool Closed() const { return opens_ == closes_; }
  // What each read gave, in order: kept where the file changes, to tell
  // which of its bytes the reader saw.
  const std::vector<Read>& Log() const { return log_; }

 private:
  platform::File& file_;
  Fault fault_;
  std::uint32_t atRead_;
  std::function<void()> change_;
  std::uint32_t reads_ = 0, opens_ = 0, closes_ = 0;
  std::vector<Read> log_;
};

// The file as the reads found it: each byte as the read that fetched it gave
// it, any other as the file holds it now; it ends where a read found nothing
// and no later read found anything. `twice` counts the bytes fetched again;
// `torn` is set where no one state of the file gives what the reads found: a
// byte fetched again, or a read that found nothing where bytes at or behind
// that place had been fetched before.
struct FileAsRead {
  Bytes file;
  std::size_t twice = 0;
  bool torn = false;
};

inline FileAsRead ReadsOfTheFile(const std::vector<FaultyFile::Read>& log, const Bytes& now) {
  std::int64_t end = -1;
  std::int64_t fetched = 0;
  std::set<std::int64_t> foundLater;  // where a later read found bytes
  for (auto read = log.rbegin(); read != log.rend(); ++read) {
    if (!read->bytes.empty()) {
      fetched = std::max(fetched, read->position + static_cast<std::int64_t>(read->bytes.size()));
      foundLater.insert(read->position);
    } else if (foundLater.count(read->position) == 0) {
      end = end < 0 ? read->position : std::min(end, read->position);
    }
  }
  FileAsRead asRead{now};
  Bytes& file = asRead.file;
  file.resize(static_cast<std::size_t>(std::max<std::int64_t>(fetched, static_cast<std::int64_t>(now.size()))));
  std::vector<int> times(file.size());
  std::int64_t fetchedSoFar = 0;  // the end of the bytes fetched by the reads so far
  for (const FaultyFile::Read& read : log) {
    if (read.bytes.empty() && read.position < fetchedSoFar) asRead.torn = true;  // nothing where the file had bytes
    fetchedSoFar = std::max(fetchedSoFar, read.position + static_cast<std::int64_t>(read.bytes.size()));
    for (std::size_t i = 0; i < read.bytes.size(); ++i) {
      const auto at = static_cast<std::size_t>(read.position) + i;
      file[at] = read.bytes[i];
      asRead.twice += ++times[at] == 2 ? 1 : 0;
    }
  }
  asRead.torn = asRead.torn || asRead.twice > 0;
  if (end >= 0 && end < static_cast<std::int64_t>(file.size())) file.resize(static_cast<std::size_t>(end));
  return asRead;
}

// What one description through a misbehaving file came to.
struct FaultyRun {
  Outcome outcome;
  std::uint32_t reads = 0;
  bool fired = false;   // the k-th read was made
  bool closed = false;  // the file was closed as often as opened
  std::vector<FaultyFile::Read> log;
};

// Describes a file of `bytes` in memory through a file whose k-th read
// misbehaves as `fault` says; `changed`: the file's bytes from read k on,
// for Fault::Change.
inline FaultyRun DescribeFaulty(const Bytes& bytes, const ReaderSizes& sizes, FaultyFile::Fault fault, std::uint32_t k,
                                const Bytes& changed = {}) {
  static const DateTextSettings settings = NoLocaleSettings();
  auto script = std::make_shared<MemoryFile::Script>();
  script->bytes = bytes;
  MemoryFile memory(script);
  FaultyFile file(memory, fault, k, [&] { script->bytes = changed; });
  FaultyRun run;
  run.outcome = Describe(file, "package.rpm", settings, sizes);
  run.reads = file.Reads();
  run.fired = file.Fired();
  run.closed = file.Closed() && !script->open;
  run.log = file.Log();
  return run;
}

}  // namespace vantrel::test
