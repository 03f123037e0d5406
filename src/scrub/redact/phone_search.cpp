#include "scrub/redact/phone_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace tolvin::redact {
namespace {

bool IsLeadDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// RE2's \b reads ASCII word characters only: every byte from 0x80 on is
// outside a word.
bool IsLeadWordByte(unsigned char c) {
  return IsLeadDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The bytes of 64 at `p` that may begin a match, bit k for byte k: "+",
// "(" and the digits that follow no digit (`digit_before`: the byte before
// p is one). A digit after a digit stands at no word boundary.
std::uint64_t LeadBits(const unsigned char* p, bool digit_before) {
  std::uint64_t digits = 0, marks = 0;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Signed compares: bytes from 0x80 on are negative and in no range.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i mark =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('(')));
    digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit)))
              << (16 * k);
    marks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mark))) << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    if (IsLeadDigit(p[k])) digits |= std::uint64_t{1} << k;
    if (p[k] == '+' || p[k] == '(') marks |= std::uint64_t{1} << k;
  }
#endif
  return marks | (digits & ~((digits << 1) | (digit_before ? 1 : 0)));
}

// Whether a match may begin at b, reading text[0, n) (n: the search's end)
// and the bytes before b as context. Each branch of the expression asks:
//   "(" then two digits, wherever it stands;
//   "+" after no word character, then [1-9];
//   a digit at a word boundary, then "0" and [1-9] ("00", a call abroad),
//   or a run of at most six digits (the branch's next part is no digit,
//   so the run ends where it begins) followed by [ .-] and two digits, by
//   "/" and three digits after "0" and one to five more, by "(" or
//   [ .-] and "(" after a lone "1" or "8" (a trunk prefix), or by "(" and a
//   digit after "0" and one to four more (Japan's bracketed exchange).
bool MayBegin(const unsigned char* t, std::size_t b, std::size_t n) {
  const auto digit_at = [&](std::size_t i) { return i < n && IsLeadDigit(t[i]); };
  const unsigned char c = t[b];
  if (c == '(') return digit_at(b + 1) && digit_at(b + 2);
  if (b > 0 && IsLeadWordByte(t[b - 1])) return false;
  if (c == '+') return b + 1 < n && t[b + 1] >= '1' && t[b + 1] <= '9';
  if (c == '0' && b + 2 < n && t[b + 1] == '0' && t[b + 2] >= '1' && t[b + 2] <= '9') return true;
  std::size_t r = b + 1;
  while (r < n && r - b <= 6 && IsLeadDigit(t[r])) ++r;
  if (r - b > 6 || r >= n) return false;
  const bool trunk = r - b == 1 && (c == '1' || c == '8');
  switch (t[r]) {
    case ' ':
    case '.':
    case '-':
      return (digit_at(r + 1) && digit_at(r + 2)) || (trunk && r + 1 < n && t[r + 1] == '(');
    case '(':
      return trunk || (c == '0' && r - b >= 2 && r - b <= 5 && digit_at(r + 1));
    case '/':
      return c == '0' && r - b >= 2 && digit_at(r + 1) && digit_at(r + 2) && digit_at(r + 3);
    default:
      return false;
  }
}

}  // namespace

bool IsPhonePattern(std::string_view pattern) {
  if (pattern.starts_with("(?i)")) pattern.remove_prefix(4);
  return pattern == kPhonePattern;
}

bool NextPhoneMatch(const RE2& re, std::string_view text, std::size_t pos, std::size_t endpos,
                    std::size_t& begin, std::size_t& end) {
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const re2::StringPiece whole(text.data(), text.size());
  bool digit_before = pos > 0 && IsLeadDigit(t[pos - 1]);
  for (std::size_t base = pos; base < endpos; base += 64) {
    std::uint64_t leads;
    if (endpos - base >= 64) {
      leads = LeadBits(t + base, digit_before);
      digit_before = IsLeadDigit(t[base + 63]);
    } else {
      // The last part, padded with bytes that begin nothing.
      unsigned char tail[64] = {};
      std::memcpy(tail, t + base, endpos - base);
      leads = LeadBits(tail, digit_before);
    }
    for (; leads != 0; leads &= leads - 1) {
      const std::size_t b = base + static_cast<std::size_t>(std::countr_zero(leads));
      if (!MayBegin(t, b, endpos)) continue;
      re2::StringPiece m;
      if (re.Match(whole, b, endpos, RE2::ANCHOR_START, &m, 1)) {
        begin = b;
        end = b + m.size();
        return true;
      }
    }
  }
  return false;
}

}  // namespace tolvin::redact
