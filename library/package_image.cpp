#include "library/package_image.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

PackageImage::PackageImage(platform::File& file, const ImageSizes& sizes)
    : file_(file),
      sizes_{std::min<std::uint32_t>(sizes.firstRead, ImageSizes().firstRead), std::max(sizes.window, kMostNeeded),
             std::clamp<std::uint32_t>(sizes.side, kMostNeeded, ImageSizes().side), sizes.readAhead},
      main_{firstBytes_.data(), std::min(sizes_.firstRead, sizes_.window)},
      side_{sideBytes_.data(), sizes_.side} {}

Failure PackageImage::Open(const char* path) {
  main_.start = side_.start = 0;
  main_.length = side_.length = 0;
  endAtMost_ = std::numeric_limits<std::int64_t>::max();
  indexStart_ = indexEnd_ = headerEnd_ = 0;
  const Failure failure = file_.Open(path);
  open_ = !failure;
  return failure;
}

Failure PackageImage::Close() {
  main_.length = side_.length = 0;  // nothing of a closed file is served
  if (!open_) return {};
  open_ = false;
  return file_.Close();
}

void PackageImage::ExpectHeader(std::int64_t indexStart, std::int64_t storeBase, std::int64_t end) {
  indexStart_ = indexStart;
  indexEnd_ = storeBase;
  headerEnd_ = end;
}

const PackageImage::Window* PackageImage::Holding(std::int64_t position) const {
  if (main_.Holds(position)) return &main_;
  if (side_.Holds(position)) return &side_;
  return nullptr;
}

// True when memory holds `need` bytes at `position`, or all that the file has there.
bool PackageImage::Serves(std::int64_t position, std::uint32_t need) const {
  const Window* window = Holding(position);
  if (window == nullptr) return position >= endAtMost_;
  return window->End() - position >= need || window->End() >= endAtMost_;
}

Failure PackageImage::Fill(std::int64_t position, std::uint32_t need, std::span<const std::uint8_t>& bytes,
                           Reach reach) {
  bytes = {};
  if (!open_) return Failure(kFileNotOpen);
  if (!Serves(position, need))
    if (const Failure failure = Load(position, position + need, reach)) return failure;
  if (const Window* window = Holding(position))
    bytes = {window->bytes + (position - window->start), static_cast<std::size_t>(window->End() - position)};
  return {};
}

bool PackageImage::KeepsIndex() const {
  return indexEnd_ > indexStart_ && indexStart_ >= main_.start && indexEnd_ <= main_.start + sizes_.window;
}

// Within the main header, up to its end, so that a header read in pieces
// never reads beyond it; elsewhere a little ahead.
std::int64_t PackageImage::ReadAheadEnd(std::int64_t position) const {
  if (position < headerEnd_) return headerEnd_;
  return std::max(position + sizes_.readAhead, std::int64_t{sizes_.firstRead});
}

// Makes memory hold [position, need) where the file has those bytes, in one read.
Failure PackageImage::Load(std::int64_t position, std::int64_t need, Reach reach) {
  const std::int64_t target =
      std::max(need, reach == Reach::Search ? position + sizes_.window : ReadAheadEnd(position));
  const bool mainReaches = position >= main_.start && position < main_.start + sizes_.window;
  // A value beyond the main window's reach goes to the side window while the
  // main one keeps the index; a run read on past the side window's end (a
  // long value, a damaged file) goes to the main one.
  const bool readingOnFromSide = side_.length > 0 && position == side_.End();
  if (reach == Reach::Value && KeepsIndex() && !mainReaches && !readingOnFromSide) {
    side_.start = position;
    side_.length = 0;
    std::int64_t sideEnd = position + side_.room;
    if (position < headerEnd_) sideEnd = std::min(sideEnd, headerEnd_);
    return ReadInto(side_, std::max(sideEnd, need));
  }
  if (!mainReaches || need > main_.start + sizes_.window) MoveMain(position);
  return ReadInto(main_, std::min(target, main_.start + sizes_.window));
}

void PackageImage::MoveMain(std::int64_t position) {
  const auto kept = static_cast<std::uint32_t>(main_.Holds(position) ? main_.End() - position : 0);
  if (kept > 0) std::memmove(main_.bytes, main_.bytes + (position - main_.start), kept);
  main_.start = position;
  main_.length = kept;
}

Failure PackageImage::GrowMain() {
  if (!windowBytes_) {
    windowBytes_.reset(static_cast<std::uint8_t*>(std::malloc(sizes_.window)));
    if (!windowBytes_) return Failure(kNotEnoughMemory);
  }
  std::memcpy(windowBytes_.get(), main_.bytes, main_.length);
  main_.bytes = windowBytes_.get();
  main_.room = sizes_.window;
  return {};
}

Failure PackageImage::ReadInto(Window& window, std::int64_t target) {
  const std::int64_t from = window.End();
  if (target <= from) return {};
  if (&window == &main_ && target - main_.start > main_.room)
    if (const Failure failure = GrowMain()) return failure;
  const auto want = static_cast<std::uint32_t>(target - from);
  std::uint32_t got = 0;
  if (const Failure failure = file_.ReadAt(from, {window.bytes + window.length, want}, got)) return failure;
  window.length += got;
  if (got < want) endAtMost_ = std::min(endAtMost_, window.End());  // the file ends here, or before
  return {};
}

}  // namespace vantrel
