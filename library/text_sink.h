// Where the text of a header value goes as it is read, a run of bytes at a
// time: a value may be as long as the file, and what is kept of it is the
// receiver's choice.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace vantrel {

class TextSink {
 public:
  void Append(std::string_view piece) {
    received_ += piece.size();
    Take(piece);
  }
  // Appends `count` copies of `byte`: handed over in pieces while the sink
  // wants them and would keep them; the rest is only counted.
  void AppendRun(char byte, std::uint64_t count) {
    std::array<char, 64> run;
    run.fill(byte);
    while (count > 0 && WantsMore() && !Skips(byte)) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, run.size()));
      Append({run.data(), piece});
      count -= piece;
    }
    Pass(count);
  }
  // Counts text that the sink no longer wants, without handing it over.
  void Pass(std::uint64_t bytes) { received_ += bytes; }
  // How many bytes were appended or passed, kept or not.
  std::uint64_t Received() const { return received_; }
  // False once no more text can change what the sink keeps: the rest of a
  // value is then only counted, not handed over a piece at a time. Once
  // false, it stays false.
  virtual bool WantsMore() const { return true; }
  // True where more of `byte` would change nothing the sink keeps but the
  // count of what it received, as blanks before a number.
  virtual bool Skips(char) const { return false; }

 protected:
  ~TextSink() = default;
  virtual void Take(std::string_view piece) = 0;

 private:
  std::uint64_t received_ = 0;
};

}  // namespace vantrel
