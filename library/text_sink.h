// Where the text of a header value goes as it is read, a run of bytes at a
// time: a value may be as long as the file, and what is kept of it is the
// receiver's choice.
#pragma once

#include <cstdint>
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

}  // namespace vantrel
