#include "library/byte_scan.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define VANTREL_HAVE_SSE2_SCAN 1
#endif
#if defined(__i386__) && defined(_WIN32)
#include <windows.h>
#elif defined(__i386__)
#include <cpuid.h>
#endif

namespace vantrel {
namespace {

using Word = std::uintptr_t;
constexpr Word kOnes = ~Word{0} / 0xFF;
constexpr Word kHighBits = kOnes * 0x80;
constexpr Word kLowBits = kOnes * 0x7F;

Word LoadWord(const std::uint8_t* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// A word holds `value` where (word ^ value in every byte) has a zero byte:
// subtracting 1 from each byte borrows into its top bit only there. Borrows
// can flag bytes above a real zero too, never below it, so on a
// little-endian machine the lowest flag is the first match.
const std::uint8_t* FindByteByWords(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t value) {
  const Word pattern = kOnes * value;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(Word)); at += sizeof(Word)) {
      const Word word = LoadWord(at) ^ pattern;
      const Word flags = (word - kOnes) & ~word & kHighBits;
      if (flags != 0) return at + std::countr_zero(flags) / 8;
    }
  }
  for (; at != end; ++at)
    if (*at == value) return at;
  return end;
}

// How many bytes of `word` are zero, exactly: adding 0x7F to each byte's low
// seven bits sets its top bit unless they are all zero, and no carry crosses
// into the next byte. The flags, one per byte, are summed by a multiplication.
std::uint32_t CountZeroBytes(Word word) {
  const Word flags = ~(((word & kLowBits) + kLowBits) | word | kLowBits);
  return static_cast<std::uint32_t>(((flags >> 7) * kOnes) >> (8 * (sizeof(Word) - 1)));
}

ByteScan::Passed PassOverByWords(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t value,
                                 std::uint32_t most) {
  const Word pattern = kOnes * value;
  std::uint32_t matches = 0;
  for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(Word)); at += sizeof(Word)) {
    const std::uint32_t inWord = CountZeroBytes(LoadWord(at) ^ pattern);
    if (inWord >= most - matches) break;  // the last match to pass lies in this word
    matches += inWord;
  }
  for (; at != end && matches < most; ++at) matches += *at == value ? 1 : 0;
  return {at, matches};
}

#ifdef VANTREL_HAVE_SSE2_SCAN
#ifdef __x86_64__
#define VANTREL_SSE2
#define VANTREL_REALIGN_STACK
#else
// Not every 32-bit x86 has SSE2: the 32-bit build asks the processor.
#define VANTREL_SSE2 __attribute__((target("sse2")))
// The host may call with a stack aligned to 4 bytes only: realign it where
// 16-byte values may be spilled there.
#define VANTREL_REALIGN_STACK __attribute__((force_align_arg_pointer))
#endif

// 0xFF in each of the 16 bytes at `at` that equals `pattern`'s, else 0.
VANTREL_SSE2 inline __m128i Equal(const std::uint8_t* at, __m128i pattern) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), pattern);
}

// Passes over 64 bytes a step while none matches, then finds the match 16
// bytes at a time.
VANTREL_SSE2 VANTREL_REALIGN_STACK const std::uint8_t* FindByteSse2(const std::uint8_t* at, const std::uint8_t* end,
                                                                    std::uint8_t value) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
  for (; end - at >= 64; at += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(Equal(at, pattern), Equal(at + 16, pattern)),
                                     _mm_or_si128(Equal(at + 32, pattern), Equal(at + 48, pattern)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; end - at >= 16; at += 16)
    if (const int found = _mm_movemask_epi8(Equal(at, pattern)))
      return at + std::countr_zero(static_cast<unsigned>(found));
  return FindByteByWords(at, end, value);
}

// Counts the matches of a chunk in one register, a byte lane for each of
// the 16 places: a step adds at most 4 to a lane, so 63 steps cannot
// overflow it. The chunk in which the last match to pass lies is passed
// again a word at a time, to find that match.
VANTREL_SSE2 VANTREL_REALIGN_STACK ByteScan::Passed PassOverSse2(const std::uint8_t* at, const std::uint8_t* end,
                                                                 std::uint8_t value, std::uint32_t most) {
  constexpr std::ptrdiff_t kChunk = 63 * 64;
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
  const __m128i zero = _mm_setzero_si128();
  std::uint32_t matches = 0;
  for (; end - at >= kChunk; at += kChunk) {
    __m128i lanes = zero;
    for (const std::uint8_t* step = at; step != at + kChunk; step += 64) {
      // A match is all ones, -1: subtracting it counts it.
      lanes = _mm_sub_epi8(lanes, _mm_add_epi8(_mm_add_epi8(Equal(step, pattern), Equal(step + 16, pattern)),
                                               _mm_add_epi8(Equal(step + 32, pattern), Equal(step + 48, pattern))));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    const auto inChunk =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    if (inChunk >= most - matches) break;
    matches += inChunk;
  }
  const ByteScan::Passed rest = PassOverByWords(at, end, value, most - matches);
  return {rest.end, matches + rest.matches};
}
#endif

#if defined(__i386__)
// Scanned a word at a time before the processor is asked about SSE2.
constexpr std::ptrdiff_t kShortRun = 4096;

// Windows says so only where the processor has SSE2 and the system saves its
// registers on a task switch (not NT 4 or Windows 98), and answers from the
// system's shared data, without the CPUID exit a virtual machine pays for.
bool HaveSse2() {
#ifdef _WIN32
  return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
#else
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) != 0;
#endif
}
#endif

}  // namespace

#if defined(__i386__)
// A scan passes its first 4 KiB a word at a time until the processor has
// been asked about SSE2, and all of it where SSE2 may not be used.
const std::uint8_t* ByteScan::WordsUpTo(const std::uint8_t* begin, const std::uint8_t* end) const {
  switch (sse2_) {
    case Sse2::Yes:
      return begin;
    case Sse2::No:
      return end;
    case Sse2::NotAsked:
      break;
  }
  return end - begin > kShortRun ? begin + kShortRun : end;
}

bool ByteScan::MayUseSse2() {
  if (sse2_ == Sse2::NotAsked) sse2_ = HaveSse2() ? Sse2::Yes : Sse2::No;
  return sse2_ == Sse2::Yes;
}
#endif

const std::uint8_t* ByteScan::Find(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value) {
#if defined(__x86_64__)
  return FindByteSse2(begin, end, value);
#elif defined(__i386__)
  const std::uint8_t* wordsEnd = WordsUpTo(begin, end);
  const std::uint8_t* found = FindByteByWords(begin, wordsEnd, value);
  if (found != wordsEnd || wordsEnd == end) return found;
  return MayUseSse2() ? FindByteSse2(wordsEnd, end, value) : FindByteByWords(wordsEnd, end, value);
#else
  return FindByteByWords(begin, end, value);
#endif
}

ByteScan::Passed ByteScan::PassOver(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value,
                                    std::uint32_t most) {
#if defined(__x86_64__)
  return PassOverSse2(begin, end, value, most);
#elif defined(__i386__)
  const std::uint8_t* wordsEnd = WordsUpTo(begin, end);
  const Passed first = PassOverByWords(begin, wordsEnd, value, most);
  if (first.matches == most || wordsEnd == end) return first;
  const Passed rest = MayUseSse2() ? PassOverSse2(wordsEnd, end, value, most - first.matches)
                                   : PassOverByWords(wordsEnd, end, value, most - first.matches);
  return {rest.end, first.matches + rest.matches};
#else
  return PassOverByWords(begin, end, value, most);
#endif
}

}  // namespace vantrel
