// The package file's bytes as the reader needs them: an image of the file's
// start, filled by few and large reads, from which the reader takes the bytes
// at any offset. A read of the platform fills it: the first takes the lead
// and a typical signature header; once the main header's intro is known, its
// index and store come in one more read; a search through a damaged file
// reads a whole window at a time; a value beyond the window comes through a
// small side window, so that the index is never read twice. A byte once read
// is not read again while the image can hold it. A read that comes up short
// only suggests the end of the file: a network share or a file being written
// can give fewer bytes before it, so the end is confirmed by one more read at
// that place, which finds nothing, before anything is decided by it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>

#include "platform/failure.h"
#include "platform/file_access.h"

namespace vantrel {

// The sizes of the reads and windows. Tests make them as small as 16 bytes,
// so that values, entries and probes straddle every boundary; the first read
// and the side window are never larger than here, where their memory is the
// request's own.
struct ImageSizes {
  // The first read: the lead and a typical signature header, and for most
  // packages the whole main header.
  std::uint32_t firstRead = 8 * 1024;
  // The main window: a header up to this size stays in memory whole.
  std::uint32_t window = 256 * 1024;
  // The side window, for values beyond the main window while that holds the
  // index; a value that runs on past it streams through a window of the main
  // window's size.
  std::uint32_t side = 4 * 1024;
  // How far a read goes beyond a position outside the header, where the
  // header's own sizes do not say more.
  std::uint32_t readAhead = 4 * 1024;
};

// How far a read that fills the image goes.
enum class Reach {
  Value,   // as the header's sizes and the read-ahead say
  Search,  // a whole window: a search passing over the file
};

class PackageImage {
 public:
  // The most bytes a caller needs at once: a header intro or index entry.
  static constexpr std::uint32_t kMostNeeded = 16;

  explicit PackageImage(platform::File& file, const ImageSizes& sizes = {});
  PackageImage(const PackageImage&) = delete;
  PackageImage& operator=(const PackageImage&) = delete;

  Failure Open(const char* path);
  Failure Close();
  // The file's bytes from `position` on that lie in memory together: at least
  // `need` of them (at most kMostNeeded), fewer only where the file ends,
  // none where it has no byte at `position`. Usually no read or one; more
  // where a read comes up short, to find out whether the file ends there.
  Failure Bytes(std::int64_t position, std::uint32_t need, std::span<const std::uint8_t>& bytes,
                Reach reach = Reach::Value) {
    // Most lookups fall in the main window, and a long value's strings in
    // the side window: served here, without a call.
    if (main_.Serves(position, need)) return main_.Give(position, bytes);
    if (side_.Serves(position, need)) return side_.Give(position, bytes);
    return Fill(position, need, bytes, reach);
  }
  // The bytes from `position` on that memory holds already, without a read.
  std::span<const std::uint8_t> Held(std::int64_t position) const {
    const Window* window = Holding(position);
    if (window == nullptr) return {};
    return {window->bytes + (position - window->start), static_cast<std::size_t>(window->End() - position)};
  }
  // Where the main header's index and store lie, as its intro claims: a hint
  // for reading ahead, never a limit on what is read.
  void ExpectHeader(std::int64_t indexStart, std::int64_t storeBase, std::int64_t end);

 private:
  // A run of the file's bytes in memory, [start, start + length).
  struct Window {
    std::uint8_t* bytes;
    std::uint32_t room;  // what `bytes` can hold
    std::int64_t start = 0;
    std::uint32_t length = 0;
    std::int64_t End() const { return start + length; }
    bool Holds(std::int64_t position) const { return position >= start && position < End(); }
    bool Serves(std::int64_t position, std::uint32_t need) const {
      return position >= start && End() - position >= need;
    }
    // The bytes from `position` to the window's end.
    Failure Give(std::int64_t position, std::span<const std::uint8_t>& run) const {
      run = {bytes + (position - start), static_cast<std::size_t>(End() - position)};
      return {};
    }
    // Makes the window start at `position`, keeping what `from` (this window
    // or another, or none) holds from there on.
    void StartAt(std::int64_t position, const Window* from);
  };
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  using Memory = std::unique_ptr<std::uint8_t, Free>;

  Failure Fill(std::int64_t position, std::uint32_t need, std::span<const std::uint8_t>& bytes, Reach reach);
  const Window* Holding(std::int64_t position) const;
  bool Serves(std::int64_t position, std::uint32_t need) const;
  // One read towards [position, needEnd).
  Failure Load(std::int64_t position, std::int64_t needEnd, Reach reach);
  Failure LoadSide(std::int64_t position, std::int64_t needEnd);
  Failure ReadInFront(std::int64_t position);
  // Appends the file's bytes from the window's end up to `target`.
  Failure ReadInto(Window& window, std::int64_t target);
  // One read of the platform, and what it shows of the file's end.
  Failure Read(std::int64_t from, std::span<std::uint8_t> into, std::uint32_t& got);
  // Gives a window room for the main window's size, in memory of its own.
  Failure Grow(Window& window);
  std::int64_t ReadAheadEnd(std::int64_t position) const;
  // True while the main window holds, or can grow to hold, the whole index:
  // the index is walked again for every tag, so it must not be read twice.
  bool KeepsIndex() const;

  platform::File& file_;
  ImageSizes sizes_;
  bool open_ = false;
  // The first read and the side window need no memory of their own; the main
  // window takes some only when a header outgrows the first read, the side
  // window only when a value runs on past it.
  std::array<std::uint8_t, ImageSizes().firstRead> firstBytes_;
  std::array<std::uint8_t, ImageSizes().side> sideBytes_;
  Memory windowBytes_;
  Memory runBytes_;
  Window main_;
  Window side_;
  std::int64_t endAtMost_ = std::numeric_limits<std::int64_t>::max();  // no byte at or behind it: confirmed
  std::int64_t shortAt_ = -1;                                          // where the latest read that came up short ended
  std::int64_t indexStart_ = 0, indexEnd_ = 0, headerEnd_ = 0;         // as ExpectHeader was told
};

}  // namespace vantrel
