// The x87 floating-point unit's control and status words, as a host program
// sets and reads them (GCC, 32- and 64-bit x86).
#pragma once

#include <cstdint>

namespace vantrel::x87 {

// Precision in bits 8-9 (00 single, 10 double, 11 extended), rounding in bits
// 10-11, exception masks in bits 0-5.
inline std::uint16_t ControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

// Clears pending exceptions first: loading a control word that unmasks a
// pending one would raise it at the next floating-point instruction.
inline void SetControlWord(std::uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// Exception flags in bits 0-5, "an unmasked exception is pending" in bit 7.
inline std::uint16_t StatusWord() {
  std::uint16_t word = 0;
  asm volatile("fnstsw %0" : "=m"(word));
  return word;
}
inline constexpr std::uint16_t kRaisedExceptions = 0x00BF;

}  // namespace vantrel::x87
