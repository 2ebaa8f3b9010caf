// vantrel-bench [--repeat N] FILE...: what one description costs, in time (the
// median of N runs), in platform calls and in bytes read, beside references
// measured in the same run: a header-only floor that opens the file, asks its
// size, reads exactly its lead and headers (up to the end of the main header's
// store, E) in one read (of 16 MiB pieces beyond) and closes it, taking turns
// with the description; a
// floor that reads the first 256 KiB; the whole file read in 256 KiB pieces,
// the floor for a search through all of it; and (when built with librpm)
// librpm reading the header with digest and signature checks off. Each
// description is also shown as a multiple of reading its file whole.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "library/description.h"
#include "library/header_format.h"
#include "platform/file_access.h"
#include "tools/counting_file.h"

#ifdef VANTREL_HAVE_LIBRPM
#include <rpm/header.h>
#include <rpm/rpmio.h>
#include <rpm/rpmlib.h>
#include <rpm/rpmlog.h>
#include <rpm/rpmts.h>
#endif

namespace {

using vantrel::CallCounts;
using vantrel::CountingFile;
using vantrel::platform::ReadOnlyFile;

constexpr std::uint32_t kPiece = 256 * 1024;

struct Measure {
  double microseconds = 0;  // the median of the runs
  CallCounts calls;         // per run
};

// A piece of work: it reads its file through the file it is given, which counts.
using Work = std::function<void(CountingFile&)>;

// Runs each piece of work `repeat` times, taking turns so that whatever the
// machine does meanwhile falls on all of them alike; each one's time is the
// median of its runs.
std::vector<Measure> TimeInTurns(int repeat, const std::vector<Work>& works) {
  std::vector<std::vector<double>> samples(works.size());
  std::vector<CountingFile> files(works.size());
  for (int i = 0; i < repeat; ++i) {
    for (std::size_t w = 0; w < works.size(); ++w) {
      const auto start = std::chrono::steady_clock::now();
      works[w](files[w]);
      const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
      samples[w].push_back(took.count());
    }
  }
  std::vector<Measure> measures(works.size());
  for (std::size_t w = 0; w < works.size(); ++w) {
    std::sort(samples[w].begin(), samples[w].end());
    measures[w].microseconds = samples[w][samples[w].size() / 2];
    const CallCounts& c = files[w].Counts();
    const auto each = [repeat](std::uint64_t total) { return total / static_cast<std::uint64_t>(repeat); };
    measures[w].calls = {each(c.opens), each(c.reads), each(c.sizeQueries), each(c.closes), each(c.bytesRead)};
  }
  return measures;
}

// E: the offset just past the main header's store, found as rpm finds it
// (the main header behind the signature header and its padding to 8 bytes);
// 0 when the file has no intact lead and headers.
std::int64_t HeaderEnd(const char* path) {
  using vantrel::HeaderIntro, vantrel::IndexEntry, vantrel::kLeadMagic, vantrel::kLeadSize;
  ReadOnlyFile file;
  std::array<std::uint8_t, kLeadSize> lead{};
  HeaderIntro signature, main;
  const auto read = [&file](std::int64_t position, std::span<std::uint8_t> into) {
    std::uint32_t got = 0;
    return !file.ReadAt(position, into, got) && got == into.size();
  };
  if (file.Open(path) || !read(0, lead) || !read(kLeadSize, signature.bytes) ||
      !std::equal(kLeadMagic.begin(), kLeadMagic.end(), lead.begin()) || !signature.HasMagic())
    return 0;
  const std::int64_t signatureEnd =
      kLeadSize + HeaderIntro::kSize + std::int64_t{IndexEntry::kSize} * signature.EntryCount() + signature.StoreSize();
  const std::int64_t mainStart = (signatureEnd + 7) / 8 * 8;
  if (mainStart > INT32_MAX || !read(mainStart, main.bytes) || !main.HasMagic()) return 0;
  return mainStart + HeaderIntro::kSize + std::int64_t{IndexEntry::kSize} * main.EntryCount() + main.StoreSize();
}

// Opens the file, reads `bytes` of it (all of it when 0) and closes it; with
// `askSize`, asks the size first as a reader that sizes its read would. The
// header is read in one read up to 16 MiB, which holds every real header,
// and in pieces of that size beyond, so that a header that claims 2 GiB needs
// no more memory than a 32-bit process has; the whole file in 256 KiB pieces.
void ReadFloor(CountingFile& file, const char* path, std::uint64_t bytes, bool askSize) {
  constexpr std::uint64_t kMostAtOnce = 16u << 20;
  static std::vector<std::uint8_t> buffer;
  if (file.Open(path)) return;
  if (askSize) static_cast<void>(file.Size());
  const auto piece = static_cast<std::uint32_t>(bytes > 0 ? std::min(bytes, kMostAtOnce) : kPiece);
  buffer.resize(std::max<std::size_t>(buffer.size(), piece));
  std::uint32_t got = 0;
  std::uint64_t position = 0;
  do {
    const auto asked = static_cast<std::uint32_t>(bytes > 0 ? std::min<std::uint64_t>(piece, bytes - position) : piece);
    static_cast<void>(file.ReadAt(static_cast<std::int64_t>(position), {buffer.data(), asked}, got));
    position += got;
  } while (got == piece && (bytes == 0 || position < bytes));
  static_cast<void>(file.Close());
}

#ifdef VANTREL_HAVE_LIBRPM
void ReadWithLibrpm(rpmts ts, const char* path) {
  FD_t fd = Fopen(path, "r.ufdio");
  if (fd == nullptr || Ferror(fd)) {
    if (fd) Fclose(fd);
    return;
  }
  Header header = nullptr;
  if (rpmReadPackageFile(ts, fd, path, &header) == RPMRC_OK) {
    std::string text;
    for (const rpmTagVal tag : {RPMTAG_NAME, RPMTAG_VERSION, RPMTAG_RELEASE, RPMTAG_SUMMARY, RPMTAG_DESCRIPTION}) {
      const char* value = headerGetString(header, tag);
      if (value) text += value;
    }
  }
  headerFree(header);
  Fclose(fd);
}
#endif

struct Total {
  const char* name;
  double microseconds = 0, calls = 0, bytes = 0;
  bool counted = true;
  void Add(const Measure& m) {
    microseconds += m.microseconds;
    calls += static_cast<double>(m.calls.Total());
    bytes += static_cast<double>(m.calls.bytesRead);
  }
};

void Summary(const Total& total, std::size_t count) {
  const auto files = static_cast<double>(count);
  if (total.counted)
    std::printf("vantrel-bench: %s files=%zu us_per_file=%.1f calls_per_file=%.2f bytes_per_file=%.0f\n", total.name,
                count, total.microseconds / files, total.calls / files, total.bytes / files);
  else
    std::printf("vantrel-bench: %s files=%zu us_per_file=%.1f calls_per_file=n/a bytes_per_file=n/a\n", total.name,
                count, total.microseconds / files);
}

std::string Calls(const CallCounts& c) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu (%llu/%llu/%llu/%llu)", static_cast<unsigned long long>(c.Total()),
                static_cast<unsigned long long>(c.opens), static_cast<unsigned long long>(c.reads),
                static_cast<unsigned long long>(c.sizeQueries), static_cast<unsigned long long>(c.closes));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 200;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
    repeat = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: vantrel-bench [--repeat N] FILE...\n");
    return 2;
  }
  const vantrel::DateTextSettings settings = vantrel::LoadDateTextSettings();
  std::array<char, vantrel::HostBuffer::extent> text;
#ifdef VANTREL_HAVE_LIBRPM
  rpmReadConfigFiles(nullptr, nullptr);
  rpmlogSetMask(RPMLOG_UPTO(RPMLOG_CRIT));  // its warnings about keys and damaged files are not figures
  rpmts ts = rpmtsCreate();
  rpmtsSetVSFlags(ts, _RPMVSF_NODIGESTS | _RPMVSF_NOSIGNATURES | RPMVSF_NOHDRCHK);
  Total librpm{"librpm"};
  librpm.counted = false;
#endif
  Total vantrel{"vantrel"}, header{"floor-header"}, floor{"floor-256k"}, whole{"floor-whole-file"};
  std::printf("%-44s %9s %-17s %9s %9s %10s %9s %10s %7s", "package (calls: open/read/size/close)", "us", "calls",
              "bytes", "E", "header us", "256k us", "whole us", "x whole");
#ifdef VANTREL_HAVE_LIBRPM
  std::printf(" %10s", "librpm us");
#endif
  std::printf("\n");
  std::size_t files = 0, withHeader = 0;
  double mostTimesWhole = 0;
  std::string mostTimesWholeName;
  double headerEnds = 0, describedWithHeader = 0;
  for (int i = first; i < argc; ++i, ++files) {
    const char* path = argv[i];
    const std::int64_t end = HeaderEnd(path);
    // A description takes turns with its header-only floor; the other
    // references, which pass far more bytes through the caches, run apart.
    const std::vector<Measure> m = TimeInTurns(
        repeat, {
                    [&](CountingFile& file) { vantrel::DescribePackage(file, path, settings, text); },
                    // Without intact headers the floor is the whole file: that is what a search reads.
                    [&](CountingFile& file) { ReadFloor(file, path, static_cast<std::uint64_t>(end), end > 0); },
                });
    const Measure &v = m[0], &h = m[1];
    const Measure f = TimeInTurns(repeat, {[&](CountingFile& file) { ReadFloor(file, path, kPiece, false); }})[0];
    const Measure w = TimeInTurns(repeat, {[&](CountingFile& file) { ReadFloor(file, path, 0, false); }})[0];
    std::string name = path;
    if (name.size() > 44) name = "..." + name.substr(name.size() - 41);
    std::printf("%-44s %9.1f %-17s %9llu %9lld %10.1f %9.1f %10.1f %7.2f", name.c_str(), v.microseconds,
                Calls(v.calls).c_str(), static_cast<unsigned long long>(v.calls.bytesRead), static_cast<long long>(end),
                h.microseconds, f.microseconds, w.microseconds, v.microseconds / w.microseconds);
    vantrel.Add(v), header.Add(h), floor.Add(f), whole.Add(w);
    if (v.microseconds / w.microseconds > mostTimesWhole) {
      mostTimesWhole = v.microseconds / w.microseconds;
      mostTimesWholeName = name;
    }
    if (end > 0) {
      ++withHeader;
      headerEnds += static_cast<double>(end);
      describedWithHeader += static_cast<double>(v.calls.bytesRead);
    }
#ifdef VANTREL_HAVE_LIBRPM
    const Measure r = TimeInTurns(repeat, {[&](CountingFile&) { ReadWithLibrpm(ts, path); }})[0];
    std::printf(" %10.1f", r.microseconds);
    librpm.Add(r);
#endif
    std::printf("\n");
  }
  Summary(vantrel, files);
  Summary(header, files);
  Summary(floor, files);
  Summary(whole, files);
#ifdef VANTREL_HAVE_LIBRPM
  Summary(librpm, files);
#endif
  std::printf("vantrel-bench: most_times_whole_file=%.2f (%s)\n", mostTimesWhole, mostTimesWholeName.c_str());
  if (withHeader > 0)
    std::printf("vantrel-bench: intact files=%zu E_per_file=%.0f vantrel_bytes_per_file=%.0f\n", withHeader,
                headerEnds / static_cast<double>(withHeader), describedWithHeader / static_cast<double>(withHeader));
#ifdef VANTREL_HAVE_LIBRPM
  std::printf("vantrel-bench: ratio vantrel/floor-header=%.2f vantrel/librpm=%.2f\n",
              vantrel.microseconds / header.microseconds, vantrel.microseconds / librpm.microseconds);
  rpmtsFree(ts);
#else
  std::printf("vantrel-bench: ratio vantrel/floor-header=%.2f vantrel/librpm=n/a (built without librpm)\n",
              vantrel.microseconds / header.microseconds);
#endif
  return 0;
}
