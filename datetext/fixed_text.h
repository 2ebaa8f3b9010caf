// Text held in a fixed array: what does not fit is dropped, so that a locale's
// names, a date and a message never need memory of their own, however long
// what is appended.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vantrel {

// Appends as much of `piece` as fits into `buffer` behind its first `length`
// bytes.
inline void AppendWithin(std::span<char> buffer, std::size_t& length, std::string_view piece) {
  const std::size_t taken = std::min(piece.size(), buffer.size() - length);
  std::copy_n(piece.data(), taken, buffer.data() + length);
  length += taken;
}

template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText() = default;
  FixedText(std::string_view text) { Append(text); }
  FixedText(const char* text) : FixedText(std::string_view(text)) {}

  void Append(std::string_view piece) { AppendWithin(bytes_, length_, piece); }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  std::string_view View() const { return {bytes_.data(), length_}; }
  std::size_t Size() const { return length_; }
  bool Empty() const { return length_ == 0; }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t length_ = 0;
};

}  // namespace vantrel
