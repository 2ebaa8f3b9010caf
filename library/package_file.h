// The package reader's view of its file: an open file with a current position,
// positions being 32-bit signed byte offsets. Every failure raises IoFailure.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "library/header_format.h"
#include "library/text_sink.h"
#include "platform/file_access.h"

namespace vantrel {

class PackageFile {
 public:
  // A header intro: what each probe of the main-header search reads.
  static constexpr std::uint32_t kProbeSize = HeaderIntro::kSize;

  virtual ~PackageFile() = default;
  // Opens an existing file read-only; a failure carries the platform's code.
  virtual void Open(const char* path) = 0;
  // A position at or beyond the end is no failure; a negative one is.
  virtual void Seek(std::int32_t position) = 0;
  virtual std::int64_t Size() = 0;
  // True when the file holds more than `size` bytes.
  virtual bool LongerThan(std::int64_t size) { return Size() > size; }
  // True when the current position is at or beyond the file's size.
  virtual bool AtEnd() = 0;
  // Reads exactly `count` bytes; fewer is "Read beyond end of file".
  virtual void Read(void* buffer, std::uint32_t count) = 0;
  // Closes the file; a failed close raises code 1, the file counts as closed.
  virtual void Close() = 0;
  // The first position in [first, last] at which `magic` begins and a whole
  // probe can be read, or -1. By default one positioning and one probe read
  // for each position.
  virtual std::int64_t FindMagic(std::span<const std::uint8_t> magic, std::int64_t first, std::int64_t last);
  // The first bytes of a record, by which FindRecord tells it.
  using RecordKey = std::array<std::uint8_t, 4>;
  // Reads records of `record.size()` bytes from the current position, at
  // most `count` of them, until one begins with `key`: true with that record
  // in `record` and the position just behind it. False when `count` records
  // did not match or the file ends between two records; a record that the
  // end of the file cuts off fails as any short read does.
  virtual bool FindRecord(const RecordKey& key, std::uint32_t count, std::span<std::uint8_t> record);
  // Consumes the bytes up to the next zero byte or the end of the file and
  // appends them (not the zero) to `text`. A string that begins at or beyond
  // the end fails. By default one read and one end-of-file test for each byte.
  virtual void ReadZeroTerminated(TextSink& text);
  // The file's bytes from `position` on, up to `length` of them, as far as
  // they are in memory already; nothing is read. By default none are.
  virtual std::span<const std::uint8_t> InMemory(std::int64_t /*position*/, std::size_t /*length*/) const { return {}; }
  // Tells where the main header's index and store lie, as its intro claims:
  // a hint for reading ahead, never a limit on what is read.
  virtual void ExpectHeader(std::int64_t /*indexStart*/, std::int64_t /*storeBase*/, std::int64_t /*end*/) {}
};

// Every operation goes straight to the platform.
class DirectFile final : public PackageFile {
 public:
  void Open(const char* path) override;
  void Seek(std::int32_t position) override;
  std::int64_t Size() override;
  bool AtEnd() override;
  void Read(void* buffer, std::uint32_t count) override;
  void Close() override;

 private:
  void RequireOpen() const;
  platform::ReadOnlyFile file_;
};

// Serves positioning, reads and end-of-file tests from memory and goes to the
// platform only to fill its windows, reading no more of the file than a
// description needs: the first read takes the lead and a typical signature
// header, and once the main header's intro is known its index and store come
// in one more read. Outcomes are those of DirectFile: the same data, the same
// failures with the same codes, whatever the header claims.
class BufferedFile final : public PackageFile {
 public:
  // The main window: the header up to this size stays in memory whole.
  static constexpr std::uint32_t kBufferSize = 256 * 1024;
  // The first read: the lead and a typical signature header.
  static constexpr std::uint32_t kFirstRead = 8 * 1024;
  // How far a read goes beyond a position that is not buffered, where the
  // header's own sizes do not say more.
  static constexpr std::uint32_t kReadAhead = 4 * 1024;
  // The side window, for values beyond the main window while that holds the
  // header's index.
  static constexpr std::uint32_t kSideSize = 4 * 1024;

  explicit BufferedFile(std::uint32_t bufferSize = kBufferSize);
  void Open(const char* path) override;
  void Seek(std::int32_t position) override;
  std::int64_t Size() override;
  bool LongerThan(std::int64_t size) override;
  bool AtEnd() override { return !LongerThan(position_); }
  void Read(void* buffer, std::uint32_t count) override;
  void Close() override;
  std::int64_t FindMagic(std::span<const std::uint8_t> magic, std::int64_t first, std::int64_t last) override;
  bool FindRecord(const RecordKey& key, std::uint32_t count, std::span<std::uint8_t> record) override;
  void ReadZeroTerminated(TextSink& text) override;
  std::span<const std::uint8_t> InMemory(std::int64_t position, std::size_t length) const override;
  void ExpectHeader(std::int64_t indexStart, std::int64_t storeBase, std::int64_t end) override;

 private:
  // A run of the file's bytes in memory: [start, start + length).
  struct Window {
    explicit Window(std::uint32_t size);
    std::int64_t End() const { return start + length; }
    bool Holds(std::int64_t position) const { return position >= start && position < End(); }
    const std::uint8_t* At(std::int64_t position) const { return bytes.get() + (position - start); }

    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t capacity;
    std::int64_t start = 0;
    std::int64_t length = 0;
  };

  void RequireOpen() const;
  const Window* Holding(std::int64_t position) const;
  // The window that holds `position`, filling one if needed; null when the
  // file has no byte there.
  const Window* Load(std::int64_t position);
  // Makes the main window hold [position, need) if the file has those bytes,
  // reading on up to `target`: by growing the window when it has room, else
  // by keeping its bytes from `position` on and reading behind them.
  void LoadMain(std::int64_t position, std::int64_t need, std::int64_t target);
  void LoadSide(std::int64_t position);
  // Appends the file's bytes from the window's end up to `target`.
  void ReadInto(Window& window, std::int64_t target);
  // Where reading ahead of a position that is not buffered should stop.
  std::int64_t ReadAheadEnd(std::int64_t position) const;
  // True while the main window holds, or can grow to hold, the whole index:
  // the index is walked again for every tag, so it must not be read twice.
  bool KeepsIndex() const;

  platform::ReadOnlyFile file_;
  Window main_;
  Window side_;
  std::int64_t position_ = 0;                                          // where the reader stands
  std::int64_t size_ = -1;                                             // -1: not known yet
  std::int64_t endAtMost_ = std::numeric_limits<std::int64_t>::max();  // no byte at or behind it
  std::int64_t indexStart_ = 0, indexEnd_ = 0, headerEnd_ = 0;         // as ExpectHeader was told
};

}  // namespace vantrel
