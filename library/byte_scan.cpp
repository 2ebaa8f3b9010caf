#include "library/byte_scan.h"

#include <array>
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
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The bytes at `at` as a number in the machine's own order: a word of the
// word-at-a-time scans, or the first word of a record.
template <typename Number = Word>
Number LoadWord(const std::uint8_t* at) {
  Number word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The top bit of each byte of `word` that is zero, exactly: adding 0x7F to a
// byte's low seven bits sets its top bit unless they are all zero, and no
// carry crosses into the next byte.
Word ZeroBytes(Word word) { return ~(((word & kLowBits) + kLowBits) | word | kLowBits); }

// How many bytes of `word` are zero: the flags, one per byte, summed by a
// multiplication.
std::uint32_t CountZeroBytes(Word word) {
  return static_cast<std::uint32_t>(((ZeroBytes(word) >> 7) * kOnes) >> (8 * (sizeof(Word) - 1)));
}

// The byte of the lowest flag: on a little-endian machine, the first in memory.
const std::uint8_t* FirstFlagged(const std::uint8_t* at, Word flags) { return at + std::countr_zero(flags) / 8; }

const std::uint8_t* FindByteByWords(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t value) {
  if constexpr (kLittleEndian) {
    for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(Word)); at += sizeof(Word))
      if (const Word flags = ZeroBytes(LoadWord(at) ^ (kOnes * value))) return FirstFlagged(at, flags);
  }
  for (; at != end; ++at)
    if (*at == value) return at;
  return end;
}

const std::uint8_t* FindOtherByWords(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t value) {
  if constexpr (kLittleEndian) {
    for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(Word)); at += sizeof(Word))
      if (const Word flags = ~ZeroBytes(LoadWord(at) ^ (kOnes * value)) & kHighBits) return FirstFlagged(at, flags);
  }
  for (; at != end; ++at)
    if (*at != value) return at;
  return end;
}

// A word's flags for the magic's three bytes at each of its places: where
// all three stand, the magic begins.
const std::uint8_t* FindMagicByWords(const std::uint8_t* at, const std::uint8_t* end,
                                     std::span<const std::uint8_t, 3> magic) {
  if constexpr (kLittleEndian) {
    for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(Word) + 2); at += sizeof(Word)) {
      const Word flags = ZeroBytes(LoadWord(at) ^ (kOnes * magic[0])) &
                         ZeroBytes(LoadWord(at + 1) ^ (kOnes * magic[1])) &
                         ZeroBytes(LoadWord(at + 2) ^ (kOnes * magic[2]));
      if (flags != 0) return FirstFlagged(at, flags);
    }
  }
  for (; end - at >= 3; ++at)
    if (at[0] == magic[0] && at[1] == magic[1] && at[2] == magic[2]) return at;
  return end;
}

std::size_t FindRecordByWords(const std::uint8_t* records, std::size_t from, std::size_t count,
                              std::span<const std::uint32_t> words) {
  for (std::size_t i = from; i < count; ++i) {
    const std::uint32_t word = LoadWord<std::uint32_t>(records + 16 * i);
    bool hit = false;
    for (const std::uint32_t sought : words) hit |= word == sought;
    if (hit) return i;
  }
  return count;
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

VANTREL_SSE2 inline unsigned Mask(__m128i flags) { return static_cast<unsigned>(_mm_movemask_epi8(flags)); }

// Passes over 64 bytes a step while none matches, then finds the match 16
// bytes at a time; `other` looks for the first byte that differs instead.
template <bool other>
VANTREL_SSE2 VANTREL_REALIGN_STACK const std::uint8_t* FindSse2(const std::uint8_t* at, const std::uint8_t* end,
                                                                std::uint8_t value) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
  constexpr unsigned kNone = other ? 0xFFFF : 0;
  for (; end - at >= 64; at += 64) {
    const __m128i all = other ? _mm_and_si128(_mm_and_si128(Equal(at, pattern), Equal(at + 16, pattern)),
                                              _mm_and_si128(Equal(at + 32, pattern), Equal(at + 48, pattern)))
                              : _mm_or_si128(_mm_or_si128(Equal(at, pattern), Equal(at + 16, pattern)),
                                             _mm_or_si128(Equal(at + 32, pattern), Equal(at + 48, pattern)));
    if (Mask(all) != kNone) break;
  }
  for (; end - at >= 16; at += 16)
    if (const unsigned found = Mask(Equal(at, pattern)) ^ kNone) return at + std::countr_zero(found);
  return other ? FindOtherByWords(at, end, value) : FindByteByWords(at, end, value);
}

VANTREL_SSE2 VANTREL_REALIGN_STACK const std::uint8_t* FindMagicSse2(const std::uint8_t* at, const std::uint8_t* end,
                                                                     std::span<const std::uint8_t, 3> magic) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(magic[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(magic[1]));
  const __m128i third = _mm_set1_epi8(static_cast<char>(magic[2]));
  for (; end - at >= 16 + 2; at += 16) {
    const __m128i all = _mm_and_si128(_mm_and_si128(Equal(at, first), Equal(at + 1, second)), Equal(at + 2, third));
    if (const unsigned found = Mask(all)) return at + std::countr_zero(found);
  }
  return FindMagicByWords(at, end, magic);
}

// The first words of four records gathered in one register and compared with
// every word sought.
VANTREL_SSE2 VANTREL_REALIGN_STACK std::size_t FindRecordSse2(const std::uint8_t* records, std::size_t count,
                                                              std::span<const std::uint32_t> words) {
  __m128i sought[ByteScan::kMostRecordWords];  // std::array would drop the vector type's alignment
  for (std::size_t w = 0; w < words.size(); ++w) sought[w] = _mm_set1_epi32(static_cast<int>(words[w]));
  std::size_t i = 0;
  for (; count - i >= 4; i += 4) {
    const std::uint8_t* at = records + 16 * i;
    const __m128i first = _mm_unpacklo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
    const __m128i second = _mm_unpacklo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)));
    const __m128i gathered = _mm_unpacklo_epi64(first, second);
    __m128i hit = _mm_setzero_si128();
    for (std::size_t w = 0; w < words.size(); ++w) hit = _mm_or_si128(hit, _mm_cmpeq_epi32(gathered, sought[w]));
    if (const int found = _mm_movemask_ps(_mm_castsi128_ps(hit)))
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
  }
  return FindRecordByWords(records, i, count, words);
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
constexpr std::uint32_t kShortRun = 4096;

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

// A 64-bit x86 always has SSE2. A 32-bit one scans its first 4 KiB of a
// request a word at a time, and asks about SSE2 once a scan would go beyond.
ByteScan::Method ByteScan::Choose([[maybe_unused]] const std::uint8_t* begin,
                                  [[maybe_unused]] const std::uint8_t* end) {
#if defined(__x86_64__)
  return Method::Sse2;
#elif defined(__i386__)
  if (sse2_ == Sse2::NotAsked) {
    const auto length = static_cast<std::uint32_t>(end - begin);
    if (length <= kShortRun - scannedByWords_) {
      scannedByWords_ += length;
      return Method::Words;
    }
    sse2_ = HaveSse2() ? Sse2::Yes : Sse2::No;
  }
  return sse2_ == Sse2::Yes ? Method::Sse2 : Method::Words;
#else
  return Method::Words;
#endif
}

const std::uint8_t* ByteScan::Find(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value) {
#ifdef VANTREL_HAVE_SSE2_SCAN
  if (Choose(begin, end) == Method::Sse2) return FindSse2<false>(begin, end, value);
#endif
  return FindByteByWords(begin, end, value);
}

const std::uint8_t* ByteScan::FindOther(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value) {
#ifdef VANTREL_HAVE_SSE2_SCAN
  if (Choose(begin, end) == Method::Sse2) return FindSse2<true>(begin, end, value);
#endif
  return FindOtherByWords(begin, end, value);
}

const std::uint8_t* ByteScan::FindMagic(const std::uint8_t* begin, const std::uint8_t* end,
                                        std::span<const std::uint8_t, 3> magic) {
#ifdef VANTREL_HAVE_SSE2_SCAN
  if (Choose(begin, end) == Method::Sse2) return FindMagicSse2(begin, end, magic);
#endif
  return FindMagicByWords(begin, end, magic);
}

std::size_t ByteScan::FindRecord(const std::uint8_t* records, std::size_t count, std::span<const std::uint32_t> words) {
#ifdef VANTREL_HAVE_SSE2_SCAN
  if (Choose(records, records + 16 * count) == Method::Sse2) return FindRecordSse2(records, count, words);
#endif
  return FindRecordByWords(records, 0, count, words);
}

ByteScan::Passed ByteScan::PassOver(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value,
                                    std::uint32_t most) {
#ifdef VANTREL_HAVE_SSE2_SCAN
  if (Choose(begin, end) == Method::Sse2) return PassOverSse2(begin, end, value, most);
#endif
  return PassOverByWords(begin, end, value, most);
}

}  // namespace vantrel
