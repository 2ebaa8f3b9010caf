// Where the text of a header value goes as it is read, a run of bytes at a
// time: a value may be as long as the file, and what is kept of it is the
// receiver's choice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class TextSink {
 public:
  void Append(std::string_view piece) {
    received_ += piece.size();
    Take(piece);
  }
  // How many bytes were appended, kept or not.
  std::uint64_t Received() const { return received_; }

 protected:
  ~TextSink() = default;
  virtual void Take(std::string_view piece) = 0;

 private:
  std::uint64_t received_ = 0;
};

// Appends as much of `piece` as keeps `text` within `limit` bytes.
inline void AppendWithin(std::string& text, std::string_view piece, std::size_t limit) {
  text.append(piece.substr(0, limit - std::min(limit, text.size())));
}

// Appends to `text` while it is shorter than `limit` bytes.
class BoundedText final : public TextSink {
 public:
  BoundedText(std::string& text, std::size_t limit) : text_(text), limit_(limit) {}

 private:
  void Take(std::string_view piece) override { AppendWithin(text_, piece, limit_); }

  std::string& text_;
  std::size_t limit_;
};

}  // namespace vantrel
