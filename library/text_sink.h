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
  // Counts text that the sink no longer wants, without handing it over.
  void Pass(std::uint64_t bytes) { received_ += bytes; }
  // How many bytes were appended or passed, kept or not.
  std::uint64_t Received() const { return received_; }
  // False once no more text can change what the sink keeps: the rest of a
  // value is then only counted, not handed over a piece at a time.
  virtual bool WantsMore() const { return true; }

 protected:
  ~TextSink() = default;
  virtual void Take(std::string_view piece) = 0;

 private:
  std::uint64_t received_ = 0;
};

}  // namespace vantrel
