/*
 * Gives the package reader two ways to read its file. DirectFile passes each operation to
 * platform::ReadOnlyFile and raises any nonzero platform code as IoFailure. PackageFile's default
 * FindMagic, FindRecord and ReadZeroTerminated are built on its virtual Seek, Read and AtEnd.
 * BufferedFile answers the same calls from two windows: a main one that grows or slides, and a
 * side one for values beyond the main window's reach while the main window holds the index. Load
 * chooses the window and ReadInto alone reads the platform and notes where the file ends; Open
 * resets all state, and ExpectHeader's bounds steer how far each read reaches.
 */
#include "library/package_file.h"

#include <algorithm>
#include <cstring>

#include "library/byte_scan.h"
#include "library/failures.h"

namespace vantrel {
namespace {

// Zero is success; any other code is raised unchanged, so both file classes fail with the
// platform's own codes.
void Check(std::uint32_t error) {
  if (error != 0) throw IoFailure(error);
}

}  // namespace

void DirectFile::RequireOpen() const {
  if (!file_.IsOpen()) throw IoFailure(kFileNotOpen);
}

void DirectFile::Open(const char* path) { Check(file_.Open(path)); }

void DirectFile::Seek(std::int32_t position) {
  RequireOpen();
  Check(file_.Seek(position));
}

std::int64_t DirectFile::Size() {
  RequireOpen();
  std::int64_t size = 0;
  Check(file_.Size(size));
  return size;
}

bool DirectFile::AtEnd() {
  RequireOpen();
  std::int64_t position = 0;
  Check(file_.Tell(position));
  // Size is asked of the platform on every call, so each end test costs two platform calls.
  return position >= Size();
}

void DirectFile::Read(void* buffer, std::uint32_t count) {
  RequireOpen();
  std::uint32_t got = 0;
  Check(file_.Read(buffer, count, got));
  // A short read still fails even though `got` bytes were copied into the buffer.
  if (got < count) throw IoFailure(kReadBeyondEnd);
}

void DirectFile::Close() {
  if (file_.Close() != 0) throw IoFailure(kCloseFailed);
}

std::int64_t PackageFile::FindMagic(std::span<const std::uint8_t> magic, std::int64_t first, std::int64_t last) {
  // Keeps every probe inside the file: with a size of 100 and 16-byte probes, `last` becomes at
  // most 84; a file shorter than a probe makes it negative, and the answer is -1.
  last = std::min(last, Size() - kProbeSize);
  std::uint8_t probe[kProbeSize];
  for (std::int64_t position = first; position <= last; ++position) {
    Seek(static_cast<std::int32_t>(position));
    Read(probe, sizeof probe);
    if (std::equal(magic.begin(), magic.end(), probe)) return position;
  }
  return -1;
}

void PackageFile::ReadZeroTerminated(TextSink& text) {
  for (;;) {
    char byte = 0;
    Read(&byte, 1);
    if (byte == '\0') return;
    text.Append({&byte, 1});
    // A string that runs to the end of the file without a zero ends there quietly; only a string
    // whose first byte lies at or past the end fails.
    if (AtEnd()) return;
  }
}

bool PackageFile::FindRecord(const RecordKey& key, std::uint32_t count, std::span<std::uint8_t> record) {
  for (; count > 0; --count) {
    // Testing before each record makes a file that ends between two records answer false, while a
    // cut-off record fails in Read.
    if (AtEnd()) return false;
    Read(record.data(), static_cast<std::uint32_t>(record.size()));
    if (std::equal(key.begin(), key.end(), record.begin())) return true;
  }
  return false;
}

BufferedFile::Window::Window(std::uint32_t size) : bytes(std::make_unique<std::uint8_t[]>(size)), capacity(size) {}

// The side window is never larger than the main one.
BufferedFile::BufferedFile(std::uint32_t bufferSize) : main_(bufferSize), side_(std::min(kSideSize, bufferSize)) {}

void BufferedFile::RequireOpen() const {
  if (!file_.IsOpen()) throw IoFailure(kFileNotOpen);
}

void BufferedFile::Open(const char* path) {
  main_.start = main_.length = side_.start = side_.length = 0;
  position_ = 0;
  // Size unknown and no end assumed until a read or Size shows one.
  size_ = -1;
  endAtMost_ = std::numeric_limits<std::int64_t>::max();
  indexStart_ = indexEnd_ = headerEnd_ = 0;
  Check(file_.Open(path));
}

void BufferedFile::Seek(std::int32_t position) {
  RequireOpen();
  // The platform alone knows its code for a refused position.
  if (position < 0) Check(file_.Seek(position));
  position_ = position;
}

std::int64_t BufferedFile::Size() {
  RequireOpen();
  if (size_ < 0) {
    Check(file_.Size(size_));
    // Once the size is known, Load refuses later positions at or past it without reading.
    endAtMost_ = std::min(endAtMost_, size_);
  }
  return size_;
}

bool BufferedFile::LongerThan(std::int64_t size) {
  RequireOpen();
  // A negative size is always exceeded; otherwise the answer is whether a byte at `size` can be
  // loaded, which may read the file.
  return size < 0 || Load(size) != nullptr;
}

std::span<const std::uint8_t> BufferedFile::InMemory(std::int64_t position, std::size_t length) const {
  const Window* window = Holding(position);
  if (window == nullptr) return {};
  // The span stops at the window's end, so it may be shorter than `length`.
  return {window->At(position), std::min(length, static_cast<std::size_t>(window->End() - position))};
}

void BufferedFile::ExpectHeader(std::int64_t indexStart, std::int64_t storeBase, std::int64_t end) {
  indexStart_ = indexStart;
  indexEnd_ = storeBase;
  headerEnd_ = end;
}

bool BufferedFile::KeepsIndex() const {
  // With the main window at 0 and 256 KiB capacity, an index at 112 to 2000 is kept.
  return indexEnd_ > indexStart_ && indexStart_ >= main_.start && indexEnd_ <= main_.start + main_.capacity;
}

// Within the main header, up to its end, so that a header read in pieces
// never reads beyond it; elsewhere a little ahead.
std::int64_t BufferedFile::ReadAheadEnd(std::int64_t position) const {
  if (position < headerEnd_) return headerEnd_;
  // For position 100 past the header: max(100 + 4096, 8192) gives 8192, so the first fill takes 8
  // KiB.
  return std::max(position + kReadAhead, std::int64_t{kFirstRead});
}

const BufferedFile::Window* BufferedFile::Holding(std::int64_t position) const {
  if (main_.Holds(position)) return &main_;
  if (side_.Holds(position)) return &side_;
  return nullptr;
}

const BufferedFile::Window* BufferedFile::Load(std::int64_t position) {
  if (const Window* window = Holding(position)) return window;
  // Known to lie past the end: no read is made.
  if (position >= endAtMost_) return nullptr;
  // A value beyond the main window's reach goes to the side window while the
  // main one keeps the index; a run read on past the side window's end (a
  // long value, a damaged file) goes to the main one.
  const bool mainReaches = position >= main_.start && position < main_.start + main_.capacity;
  const bool readingOnFromSide = side_.length > 0 && position == side_.End();
  if (KeepsIndex() && !mainReaches && !readingOnFromSide)
    LoadSide(position);
  else
    LoadMain(position, position + 1, ReadAheadEnd(position));
  return Holding(position);
}

void BufferedFile::LoadMain(std::int64_t position, std::int64_t need, std::int64_t target) {
  // When the window cannot reach `need` from its current start, it slides to `position`, keeping
  // only the bytes it already holds from there on.
  if (position < main_.start || need > main_.start + main_.capacity) {
    const std::int64_t keep = main_.Holds(position) ? main_.End() - position : 0;
    if (keep > 0) std::memmove(main_.bytes.get(), main_.At(position), static_cast<std::size_t>(keep));
    main_.start = position;
    main_.length = keep;
  }
  ReadInto(main_, std::min(std::max(target, need), main_.start + main_.capacity));
}

void BufferedFile::LoadSide(std::int64_t position) {
  side_.start = position;
  side_.length = 0;
  std::int64_t target = position + side_.capacity;
  // A side read inside the header stops at the header's end.
  if (position < headerEnd_) target = std::min(target, headerEnd_);
  ReadInto(side_, target);
}

void BufferedFile::ReadInto(Window& window, std::int64_t target) {
  const std::int64_t from = window.End();
  if (target <= from) return;
  const auto want = static_cast<std::uint32_t>(target - from);
  std::uint32_t got = 0;
  Check(file_.ReadAt(from, window.bytes.get() + window.length, want, got));
  window.length += got;
  if (got < want) {
    // The file ends here; exactly here when a byte is known to lie before.
    endAtMost_ = std::min(endAtMost_, window.End());
    if (window.length > 0) size_ = window.End();
  }
}

void BufferedFile::Read(void* buffer, std::uint32_t count) {
  RequireOpen();
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const Window* window = Load(position_);
    if (window == nullptr) throw IoFailure(kReadBeyondEnd);
    // Each pass copies what one window holds and loads the next; on failure the position stands at
    // the first byte that could not be served.
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, window->End() - position_));
    std::memcpy(out, window->At(position_), n);
    out += n, count -= n, position_ += n;
  }
}

bool BufferedFile::FindRecord(const RecordKey& key, std::uint32_t count, std::span<std::uint8_t> record) {
  RequireOpen();
  const auto size = static_cast<std::uint32_t>(record.size());
  while (count > 0) {
    // The whole records that a window holds are compared where they lie;
    // one that a window's end cuts off is read as the default does.
    if (const Window* window = Holding(position_)) {
      // A window with 40 bytes left and 16-byte records compares 2 records here.
      const std::int64_t whole = std::min<std::int64_t>(count, (window->End() - position_) / size);
      const std::uint8_t* first = window->At(position_);
      for (const std::uint8_t* at = first; at != first + whole * size; at += size) {
        if (std::memcmp(at, key.data(), key.size()) != 0) continue;
        std::memcpy(record.data(), at, size);
        position_ += at - first + size;
        return true;
      }
      position_ += whole * size;
      count -= static_cast<std::uint32_t>(whole);
      // No whole record was in memory: the record straddles the window's end or the position is
      // not held, so one record is read through Read.
      if (whole > 0) continue;
    }
    // The window used up the last of `count` records.
    if (count == 0 || AtEnd()) return false;
    if (PackageFile::FindRecord(key, 1, record)) return true;
    --count;
  }
  return false;
}

void BufferedFile::ReadZeroTerminated(TextSink& text) {
  RequireOpen();
  do {
    const Window* window = Load(position_);
    if (window == nullptr) throw IoFailure(kReadBeyondEnd);
    const std::uint8_t* start = window->At(position_);
    const std::uint8_t* end = window->At(window->End());
    const std::uint8_t* zero = FindByte(start, end, 0);
    text.Append({reinterpret_cast<const char*>(start), static_cast<std::size_t>(zero - start)});
    position_ += zero - start;
    if (zero != end) {
      ++position_;
      return;
    }
  } while (!AtEnd());
}

// The first fill reads ahead as any other; a search that goes on beyond it is
// passing over a damaged file and reads on a whole window at a time, keeping
// the bytes of a probe that the window's end cut off.
std::int64_t BufferedFile::FindMagic(std::span<const std::uint8_t> magic, std::int64_t first, std::int64_t last) {
  RequireOpen();
  bool readOn = false;
  for (std::int64_t at = first; at <= last;) {
    // A load is needed when `at` is not held or fewer than a probe's bytes are left.
    if (!main_.Holds(at) || main_.End() - at < kProbeSize) {
      LoadMain(at, at + kProbeSize, readOn ? at + main_.capacity : ReadAheadEnd(at));
      readOn = true;
      if (!main_.Holds(at) || main_.End() - at < kProbeSize) return -1;  // no whole probe left
    }
    const std::uint8_t* begin = main_.At(at);
    // The last candidate is the smaller of `last` and the window's end less a probe, so every
    // compared candidate has a whole probe in memory: a window of 0 to 8192 scans starts 0 to
    // 8176.
    const std::uint8_t* end = main_.At(std::min(last, main_.End() - kProbeSize) + 1);
    for (const std::uint8_t* candidate = begin; (candidate = FindByte(candidate, end, magic[0])) != end; ++candidate)
      if (std::equal(magic.begin(), magic.end(), candidate)) return at + (candidate - begin);
    // The next pass then has fewer than a probe's bytes left, and LoadMain slides the window
    // keeping them.
    at += end - begin;
  }
  return -1;
}

void BufferedFile::Close() {
  // Nothing of the closed file is served, even when the close fails.
  main_.length = side_.length = 0;
  if (file_.Close() != 0) throw IoFailure(kCloseFailed);
}

}  // namespace vantrel
