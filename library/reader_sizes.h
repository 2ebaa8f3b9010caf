// The sizes of the reader's reads, windows and counted blocks. Tests make
// them as small as 16 bytes, so that values, entries, probes and blocks
// straddle every boundary; the first read and the side window are never
// larger than here, where their memory is the request's own.
#pragma once

#include <cstdint>

namespace vantrel {

struct ReaderSizes {
  // The first read: the lead and a typical signature header, and for most
  // packages the whole main header.
  std::uint32_t firstRead = 8 * 1024;
  // The main window: a header up to this size stays in memory whole. A walk
  // that streams through the file reads a window of this size at a time.
  std::uint32_t window = 256 * 1024;
  // The side window, for the first bytes of a value beyond the main window.
  std::uint32_t side = 4 * 1024;
  // How far a read goes beyond a position outside the header, where the
  // header's own sizes do not say more and nothing streams.
  std::uint32_t readAhead = 4 * 1024;
  // The blocks whose zero bytes passes over the file count, while the file
  // passed fits in ZeroCounts' table (a power of two).
  std::uint32_t block = 64 * 1024;
};

}  // namespace vantrel
