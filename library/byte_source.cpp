#include "library/byte_source.h"

#include <algorithm>
#include <cstring>

#include "library/invariant.h"

namespace vantrel {

void ByteSource::Window::MoveTo(std::int64_t position, const Window* from) {
  const std::int64_t held = from != nullptr && from->Holds(position) ? from->End() - position : 0;
  const auto kept = static_cast<std::uint32_t>(std::min<std::int64_t>(held, room));
  if (kept > 0) std::memmove(bytes, from->bytes + (position - from->start), kept);
  start = position;
  length = kept;
}

ByteSource::ByteSource(platform::File& file, const ReaderSizes& sizes)
    : file_(file),
      sizes_{std::min<std::uint32_t>(sizes.firstRead, ReaderSizes().firstRead), std::max(sizes.window, kMostNeeded),
             std::clamp<std::uint32_t>(sizes.side, kMostNeeded, ReaderSizes().side), sizes.readAhead, sizes.block},
      main_{firstBytes_.data(), std::min(sizes_.firstRead, sizes_.window)},
      side_{sideBytes_.data(), sizes_.side} {}

Failure ByteSource::Open(const char* path) {
  main_.start = side_.start = 0;
  main_.length = side_.length = 0;
  confirmedEnd_ = std::numeric_limits<std::int64_t>::max();
  shortReadEnd_ = -1;
  indexStart_ = indexEnd_ = headerEnd_ = 0;
  const Failure failure = file_.Open(path);
  open_ = !failure;
  return failure;
}

Failure ByteSource::Close() {
  main_.length = side_.length = 0;  // nothing of a closed file is served
  if (!open_) return {};
  open_ = false;
  return file_.Close();
}

std::span<const std::uint8_t> ByteSource::HeldChunk(std::int64_t position) const {
  std::span<const std::uint8_t> chunk;
  if (const Window* window = Holding(position)) static_cast<void>(window->ChunkAt(position, chunk));
  return chunk;
}

void ByteSource::ExpectHeader(std::int64_t indexStart, std::int64_t storeBase, std::int64_t end) {
  indexStart_ = indexStart;
  indexEnd_ = storeBase;
  headerEnd_ = end;
  // Where one window can hold the index but the main window does not reach
  // it from where it starts (a header found far behind the signature), the
  // main window starts at the index, keeping what it holds of it.
  if (indexEnd_ > indexStart_ && indexEnd_ - indexStart_ <= sizes_.window && !KeepsIndex())
    main_.MoveTo(indexStart_, &main_);
}

// The window with the longest run of bytes from `position` on.
const ByteSource::Window* ByteSource::Holding(std::int64_t position) const {
  const Window* holding = main_.Holds(position) ? &main_ : nullptr;
  if (side_.Holds(position) && (holding == nullptr || side_.End() > holding->End())) holding = &side_;
  return holding;
}

// True when memory holds `need` bytes at `position`, or all that the file has
// there as far as a confirmed end shows.
bool ByteSource::HoldsNeeded(std::int64_t position, std::uint32_t need) const {
  const Window* window = Holding(position);
  if (window == nullptr) return position >= confirmedEnd_;
  return window->Serves(position, need) || window->End() >= confirmedEnd_;
}

// Every read brings the run at `position` a byte nearer to `need` or finds
// none, and a read that finds none where the one before came up short
// confirms the end: so `need` bytes or the end are there within 2 * need + 2
// reads, however the reads misbehave. The bound makes sure of it.
Failure ByteSource::Fill(std::int64_t position, std::uint32_t need, Reach reach, std::span<const std::uint8_t>& chunk) {
  VANTREL_INVARIANT(position >= 0 && need <= kMostNeeded);
  chunk = {};
  if (!open_) return Failure(kFileNotOpen);
  for (std::uint32_t reads = 0; !HoldsNeeded(position, need); ++reads) {
    if (reads > 2 * need + 2) return Failure(kReadBeyondEnd);
    if (const Failure failure = Load(position, position + need, reach)) return failure;
  }
  chunk = HeldChunk(position);
  return {};
}

bool ByteSource::KeepsIndex() const {
  return indexEnd_ > indexStart_ && indexStart_ >= main_.start && indexEnd_ <= main_.start + sizes_.window;
}

// Within the main header, up to its end, so that a header read in pieces
// never reads beyond it; elsewhere a little ahead.
std::int64_t ByteSource::ReadAheadEnd(std::int64_t position) const {
  if (position < headerEnd_) return headerEnd_;
  return std::max(position + sizes_.readAhead, std::int64_t{sizes_.firstRead});
}

// The header's own bytes are kept by the main window, which moves where they
// lie beyond its reach. A value within the main window's reach extends it,
// up to the header's end while it lies in the header; beyond it, a value goes
// to the side window. A walk that streams, or a value that runs on where a
// window ends, is read a whole window at a time.
Failure ByteSource::Load(std::int64_t position, std::int64_t needEnd, Reach reach) {
  const bool streaming =
      reach == Reach::Search || reach == Reach::Stream || (reach == Reach::Value && RunsOn(position));
  const bool inReach = position >= main_.start && needEnd <= main_.start + sizes_.window;
  if (!inReach) {
    if (reach == Reach::Value || reach == Reach::Stream) return LoadSide(position, needEnd, streaming);
    main_.MoveTo(position, &main_);
  }
  const std::int64_t ahead = streaming && position >= headerEnd_ ? position + sizes_.window : ReadAheadEnd(position);
  return ReadInto(main_, std::min(std::max(needEnd, ahead), main_.start + sizes_.window));
}

// A value behind the main window comes in a read of the side window's size
// (no further than the header's end); one that streams moves on through it,
// a main window's size at a time.
Failure ByteSource::LoadSide(std::int64_t position, std::int64_t needEnd, bool streaming) {
  if (!streaming && position < side_.start && side_.End() - position <= side_.room) return ReadInFront(position);
  side_.MoveTo(position, Holding(position));
  std::int64_t end = position + sizes_.side;
  if (streaming) {
    if (const Failure failure = Grow(side_)) return failure;
    end = position + side_.room;
  }
  if (position < headerEnd_) end = std::min(end, headerEnd_);
  return ReadInto(side_, std::max(end, needEnd));
}

// A value a little before what the side window holds: the bytes in between
// are read in front of it, so that none is read twice. A short read leaves
// no gap: then only what it brought is kept.
Failure ByteSource::ReadInFront(std::int64_t position) {
  const auto gap = static_cast<std::uint32_t>(side_.start - position);
  std::memmove(side_.bytes + gap, side_.bytes, side_.length);
  std::uint32_t got = 0;
  const Failure failure = Read(position, {side_.bytes, gap}, got);
  side_.start = position;
  side_.length = failure ? 0 : got < gap ? got : gap + side_.length;
  return failure;
}

Failure ByteSource::Grow(Window& window) {
  if (window.room >= sizes_.window) return {};
  Memory& memory = &window == &main_ ? windowBytes_ : streamBytes_;
  if (!memory) {
    memory.reset(static_cast<std::uint8_t*>(std::malloc(sizes_.window)));
    if (!memory) return Failure(kNotEnoughMemory);
  }
  std::memcpy(memory.get(), window.bytes, window.length);
  window.bytes = memory.get();
  window.room = sizes_.window;
  return {};
}

Failure ByteSource::ReadInto(Window& window, std::int64_t target) {
  // Every read asks for bytes, so that a request cannot go round without end.
  if (target <= window.End()) return Failure(kReadBeyondEnd);
  if (target - window.start > window.room)
    if (const Failure failure = Grow(window)) return failure;
  std::uint32_t got = 0;
  const Failure failure =
      Read(window.End(), {window.bytes + window.length, static_cast<std::size_t>(target - window.End())}, got);
  window.length += got;
  VANTREL_INVARIANT(window.length <= window.room);
  return failure;
}

// A short read suggests that the file ends behind its last byte; a read
// there that finds nothing confirms it.
Failure ByteSource::Read(std::int64_t from, std::span<std::uint8_t> into, std::uint32_t& got) {
  if (const Failure failure = file_.ReadAt(from, into, got)) return failure;
  if (got == 0 && shortReadEnd_ == from) confirmedEnd_ = std::min(confirmedEnd_, from);
  if (got < into.size()) shortReadEnd_ = from + got;
  return {};
}

}  // namespace vantrel
