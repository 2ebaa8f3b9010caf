// The package file's bytes as the reader takes them: it asks for the bytes at
// a place, and gets as many as memory holds there in one piece, reading the
// file when memory holds too few. It never decides anything about the
// package; it only keeps what it read and knows where the file ends.
//
// What it keeps: two windows, each a run of the file's bytes.
// - The main window starts with the first read (the lead and a typical
//   signature header) and grows to hold the main header whole, up to 256 KiB;
//   the search for the main header and a walk of an index larger than that
//   move it along, a whole window at a time.
// - The side window takes the first few KiB of a value that lies beyond the
//   main window's reach, so that the header stays in memory; a value that
//   runs on past it streams through it, a main window's size at a time.
// A byte once read is not read again while a window holds it.
//
// Where the file ends: a read that comes up short only suggests the end, for
// a network share or a file being written can give fewer bytes before it. The
// end is confirmed by one more read at that place that finds nothing, and
// nothing is decided by an end that is not confirmed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>

#include "library/reader_sizes.h"
#include "platform/failure.h"
#include "platform/file_access.h"

namespace vantrel {

// Who asks for bytes: that decides which window keeps them and how far a
// read goes beyond what is asked.
enum class Reach {
  Header,  // the lead, the intros, the index: the main window, read up to the header's end
  Search,  // the search for the main header: the main window, a whole window at a time
  Value,   // a value's first bytes: the main window where it reaches, else the side window, a few KiB
  Stream,  // a walk that passes many bytes: as a value, a whole window at a time
};

class ByteSource {
 public:
  // The most bytes a caller needs in one piece: a header intro or index entry.
  static constexpr std::uint32_t kMostNeeded = 16;

  explicit ByteSource(platform::File& file, const ReaderSizes& sizes = {});
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  Failure Open(const char* path);
  Failure Close();
  // The file's bytes from `position` on that lie in memory together: at least
  // `need` of them (at most kMostNeeded), fewer only where the file ends,
  // none where it has no byte at `position`. Usually no read or one; more
  // where a read comes up short, to find out whether the file ends there.
  Failure ReadLongestContiguousChunk(std::int64_t position, std::uint32_t need, Reach reach,
                                     std::span<const std::uint8_t>& chunk) {
    // Most lookups fall in the main window, and a long value's strings in
    // the side window: served here, without a call.
    if (main_.Serves(position, need)) return main_.ChunkAt(position, chunk);
    if (side_.Serves(position, need)) return side_.ChunkAt(position, chunk);
    return Fill(position, need, reach, chunk);
  }
  // The bytes from `position` on that memory holds already, without a read.
  std::span<const std::uint8_t> HeldChunk(std::int64_t position) const;
  // Where the main header's index and store lie, as its intro claims: a hint
  // for how far to read, never a limit on what is read.
  void ExpectHeader(std::int64_t indexStart, std::int64_t storeBase, std::int64_t end);

 private:
  // A run of the file's bytes in memory, [start, start + length), in memory
  // that can hold `room` bytes.
  struct Window {
    std::uint8_t* bytes;
    std::uint32_t room;
    std::int64_t start = 0;
    std::uint32_t length = 0;
    std::int64_t End() const { return start + length; }
    bool Holds(std::int64_t position) const { return position >= start && position < End(); }
    bool Serves(std::int64_t position, std::uint32_t need) const {
      return position >= start && End() - position >= need;
    }
    Failure ChunkAt(std::int64_t position, std::span<const std::uint8_t>& chunk) const {
      chunk = {bytes + (position - start), static_cast<std::size_t>(End() - position)};
      return {};
    }
    // Makes the window start at `position`, keeping what `from` (this window
    // or another, or none) holds from there on.
    void MoveTo(std::int64_t position, const Window* from);
  };
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  using Memory = std::unique_ptr<std::uint8_t, Free>;

  Failure Fill(std::int64_t position, std::uint32_t need, Reach reach, std::span<const std::uint8_t>& chunk);
  const Window* Holding(std::int64_t position) const;
  bool HoldsNeeded(std::int64_t position, std::uint32_t need) const;
  // One read towards [position, needEnd).
  Failure Load(std::int64_t position, std::int64_t needEnd, Reach reach);
  Failure LoadSide(std::int64_t position, std::int64_t needEnd, bool streaming);
  Failure ReadInFront(std::int64_t position);
  // Appends the file's bytes from the window's end up to `target`.
  Failure ReadInto(Window& window, std::int64_t target);
  // One read of the platform, and what it shows of the file's end.
  Failure Read(std::int64_t from, std::span<std::uint8_t> into, std::uint32_t& got);
  // Gives a window room for the main window's size, in memory of its own.
  Failure Grow(Window& window);
  // Where a read at `position` that is not streaming ends.
  std::int64_t ReadAheadEnd(std::int64_t position) const;
  // True while the main window holds, or can grow to hold, the whole index.
  bool KeepsIndex() const;
  // Whether a read at `position` goes on where a window's bytes end.
  bool RunsOn(std::int64_t position) const {
    return (main_.length > 0 && position == main_.End()) || (side_.length > 0 && position == side_.End());
  }

  platform::File& file_;
  ReaderSizes sizes_;
  bool open_ = false;
  // The first read and the side window need no memory of their own; the main
  // window takes some only when a header outgrows the first read, the side
  // window only when a value runs on past it.
  std::array<std::uint8_t, ReaderSizes().firstRead> firstBytes_;
  std::array<std::uint8_t, ReaderSizes().side> sideBytes_;
  Memory windowBytes_;
  Memory streamBytes_;
  Window main_;
  Window side_;
  // No byte at or behind it: a read there found nothing right after one that
  // came up short there.
  std::int64_t confirmedEnd_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t shortReadEnd_ = -1;                              // where the latest read that came up short ended
  std::int64_t indexStart_ = 0, indexEnd_ = 0, headerEnd_ = 0;  // as ExpectHeader was told
};

}  // namespace vantrel
