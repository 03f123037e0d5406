// The entropy detector: runs of token characters that look random on their
// own, or that follow an assignment or a credential word, and secrets split
// across lines or separators.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/mathfn.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/suffix_cache.h"
#include "scrub/redact/thread_buffers.h"
#include "scrub/redact/token_runs.h"

namespace tolvin::redact {
namespace {

constexpr std::size_t kContextBytes = 256;
constexpr std::size_t kMinRun = 8;
constexpr std::size_t kMaxRun = 160;
constexpr double kEntropyFloor = 3.0;
constexpr std::size_t kStrongMin = 16;
// Up to this length a run is judged by its entropy alone; a longer one
// must also be mixed through as random text is (LongRunLooksRandom). There
// is no length beyond which a run is safe.
constexpr std::size_t kStrongMax = 85;
constexpr double kStrongEntropy = 4.5;
constexpr double kLongRandomEntropy = 5.3;
constexpr std::size_t kMixedMin = 32;
constexpr double kMixedEntropy = 4.25;
constexpr std::size_t kMaxChain = 85;
constexpr std::string_view kToolUsePrefix = "toolu_01";
constexpr std::size_t kToolUseLength = 30;

constexpr bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr const std::array<bool, 256>& kTokenChar = kTokenByte;

inline bool IsTokenChar(unsigned char c) { return kTokenChar[c]; }

// What a byte is, for the tests a run takes as a whole: the class bits all
// its bytes share tell whether it is letters and digits only, hex digits
// only, or made of the characters of a date.
enum : std::uint8_t {
  kClassAlnum = 1,
  kClassHex = 2,
  kClassDate = 4,   // A digit, "T" or "Z".
  kClassToken = 8,  // IsTokenChar.
  kClassLower = 16,
  kClassUpper = 32,
  kClassDigit = 64,
};
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    std::uint8_t bits = 0;
    if (IsAlnum(u)) bits |= kClassAlnum;
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')) {
      bits |= kClassHex;
    }
    if ((u >= '0' && u <= '9') || u == 'T' || u == 'Z') bits |= kClassDate;
    if (kTokenChar[u]) bits |= kClassToken;
    if (u >= 'a' && u <= 'z') bits |= kClassLower;
    if (u >= 'A' && u <= 'Z') bits |= kClassUpper;
    if (u >= '0' && u <= '9') bits |= kClassDigit;
    t[u] = bits;
  }
  return t;
}();

// The classes every letter and digit has: a piece whose classes are down
// to these keeps them whatever letters and digits follow.
constexpr std::uint8_t kAlnumFloor = [] {
  std::uint8_t floor = 0xFF;
  for (std::size_t c = 0; c < 256; ++c) {
    if (kByteClass[c] & kClassAlnum) floor &= kByteClass[c];
  }
  return floor;
}();

// The end of the run of ASCII letters and digits from bytes[i], before
// `n`: sixteen bytes a step.
std::size_t AlnumRunEnd(const unsigned char* bytes, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  // Signed compares: bytes from 0x80 on are negative and in no range.
  const auto in = [](__m128i v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto alnum = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(in(v, '0', '9'), in(v, 'A', 'Z')), in(v, 'a', 'z'))));
    if (alnum != 0xFFFFu) return i + static_cast<std::size_t>(std::countr_one(alnum));
  }
#endif
  while (i < n && (kByteClass[bytes[i]] & kClassAlnum)) ++i;
  return i;
}

bool AllAlnum(std::string_view s) {
  for (char c : s) {
    if (!IsAlnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsToolUseId(std::string_view run) {
  return run.size() == kToolUseLength && run.substr(0, kToolUsePrefix.size()) == kToolUsePrefix &&
         AllAlnum(run.substr(kToolUsePrefix.size()));
}

// A ULID ("01JBE58FW6ASX3PBMH5R079PZG"): 26 digits of Crockford's base32,
// capitals and digits, of a time between 2004 and 2039 ("01"), as deploy
// tools and event stores name what they make. `p` holds `size` bytes
// sharing `classes` (kByteClass).
bool IsUlid(const unsigned char* p, std::size_t size, std::uint8_t classes) {
  if (size != 26 || p[0] != '0' || p[1] != '1' || (classes & kClassLower)) return false;
  for (std::size_t k = 0; k < size; ++k) {
    if (p[k] == 'I' || p[k] == 'L' || p[k] == 'O' || p[k] == 'U' || p[k] > 'Z') return false;
  }
  return true;
}

// A run of hex digits long enough to be a digest or a commit id, not a word:
// `size` bytes sharing `classes` (kByteClass).
bool IsHexDigest(std::size_t size, std::uint8_t classes) {
  return size >= 7 && (classes & kClassHex) != 0;
}

// A word or a number: letters of one case, a capitalised word, or digits.
// A secret broken across lines breaks into pieces that mix them; a chain
// of words and numbers joined by blanks is prose, a log line or an
// address.
bool IsWordOrNumber(const unsigned char* p, std::size_t size, std::uint8_t classes) {
  if (classes & (kClassLower | kClassUpper | kClassDigit)) return true;
  if (size < 2 || !(kByteClass[p[0]] & kClassUpper)) return false;
  for (std::size_t k = 1; k < size; ++k) {
    if (!(kByteClass[p[k]] & kClassLower)) return false;
  }
  return true;
}

// A piece of a run that a date or a time is made of: digits, with a "T" or
// "Z" between or after them ("2026", "06T04", "20261215T103102Z").
bool IsDatePiece(std::size_t size, std::uint8_t classes, char first) {
  return size >= 1 && first >= '0' && first <= '9' && (classes & kClassDate) != 0;
}

// `run` without the pieces that identify rather than hide something: UUIDs,
// hex digests and the numbers of dates and times, with the separators that
// stood before them. Pieces are split at the token characters that are not
// letters or digits ("/", "-", "_", "+", "="), so a path is judged by its
// other segments (a Codex rollout name by "rollout", a Claude Code
// transcript by its directory names) and a key among them still stands out.
// Sets `kept` empty when nothing is spared. Called for every strong run (all
// of a base64 text), so its lists live per thread.
void WithoutIdentifierPieces(std::string_view run, std::string& kept) {
  struct Piece {
    std::size_t start, end;  // The separator before it is run[start - 1].
    std::uint8_t classes;    // The kByteClass bits all its bytes share.
  };
  thread_local std::vector<Piece> pieces;
  thread_local std::vector<char> spared;
  kept.clear();
  pieces.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(run.data());
  for (std::size_t i = 0; i <= run.size();) {
    std::size_t j = i;
    std::uint8_t classes = 0xFF;
    while (j < run.size() && (kByteClass[bytes[j]] & kClassAlnum)) {
      classes &= kByteClass[bytes[j++]];
      // Down to what every letter and digit has (a few bytes into most
      // drawn pieces): the rest of the piece only ends it.
      if (classes == kAlnumFloor) {
        j = AlnumRunEnd(bytes, j, run.size());
        break;
      }
    }
    pieces.push_back({i, j, classes});
    i = j + 1;
  }
  spared.assign(pieces.size(), 0);
  bool any = false;
  const auto text = [&](std::size_t k) {
    return run.substr(pieces[k].start, pieces[k].end - pieces[k].start);
  };
  const auto hex = [&](std::size_t k) { return (pieces[k].classes & kClassHex) != 0; };
  const auto spare = [&](std::size_t k) {
    const Piece& p = pieces[k];
    const std::size_t size = p.end - p.start;
    return IsHexDigest(size, p.classes) ||
           (size > 0 && IsDatePiece(size, p.classes, static_cast<char>(bytes[p.start]))) ||
           IsUlid(bytes + p.start, size, p.classes);
  };
  static constexpr std::size_t kUuidGroups[] = {8, 4, 4, 4, 12};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    bool uuid = k + 5 <= pieces.size();
    for (std::size_t g = 0; g < 5 && uuid; ++g) {
      uuid = pieces[k + g].end - pieces[k + g].start == kUuidGroups[g] && hex(k + g) &&
             (g == 0 || run[pieces[k + g].start - 1] == '-');
    }
    if (uuid) {
      for (std::size_t g = 0; g < 5; ++g) spared[k + g] = 1;
      any = true;
      k += 4;
      continue;
    }
    if (spare(k)) spared[k] = any = 1;
  }
  if (!any) return;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (spared[k]) continue;
    if (pieces[k].start > 0) kept.push_back(run[pieces[k].start - 1]);
    kept.append(text(k));
  }
}

// Whether a run longer than kStrongMax is mixed as random text is: letters
// of both cases and digits all through, in short runs of one case. Long
// names and paths (words in kebab, snake or camel case, constants in
// capitals) reach the entropy bound too, and their runs of one case are
// words.
bool LongRunLooksRandom(std::string_view run) {
  std::size_t lower = 0, upper = 0, digits = 0, lower_runs = 0, upper_runs = 0;
  char prev = '\0';
  for (char c : run) {
    const bool lo = c >= 'a' && c <= 'z', up = c >= 'A' && c <= 'Z';
    if (lo) {
      ++lower;
      if (!(prev >= 'a' && prev <= 'z')) ++lower_runs;
    } else if (up) {
      ++upper;
      if (!(prev >= 'A' && prev <= 'Z')) ++upper_runs;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    }
    prev = c;
  }
  if (lower < 4 || upper < 4 || digits < 2) return false;
  // Words are runs of lower case (kebab, snake, camel); capitals come one
  // at a time there, and a constant of capitals alone fails above. Random
  // text's capitals run two or three long by chance, so their bound is
  // looser.
  return static_cast<double>(lower) / static_cast<double>(lower_runs) < 2.5 &&
         static_cast<double>(upper) / static_cast<double>(upper_runs) < 3.0;
}

// Whether the id before a dotted secret is drawn at random: both cases,
// with lower case in short runs (three or more of them), as a draw of
// letters and digits gives whatever its digits; names in camel case have
// long runs of lower case, and constants none. A draw may happen to hold a
// longer run of lower case; it still shows pairs a name in camel case never
// has (two capitals, a capital and a digit, a digit and a letter) all
// through, where a name's acronym gives them in one place only.
bool IdLooksRandom(std::string_view id) {
  std::size_t lower = 0, upper = 0, lower_runs = 0, uncamel = 0;
  char prev = '\0';
  const auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (char c : id) {
    if (c >= 'a' && c <= 'z') {
      ++lower;
      if (!(prev >= 'a' && prev <= 'z')) ++lower_runs;
    } else if (is_upper(c)) {
      ++upper;
    } else if (!is_digit(c)) {
      return false;
    }
    if ((is_upper(prev) && (is_upper(c) || is_digit(c))) || (is_digit(prev) && !is_digit(c))) {
      ++uncamel;
    }
    prev = c;
  }
  if (upper < 3 || lower_runs < 3) return false;
  const double per_run = static_cast<double>(lower) / static_cast<double>(lower_runs);
  return per_run < 2.5 || (per_run < 3.5 && uncamel >= 3);
}

// A long run's body after the short words of a key's prefix ("sk_live_",
// "xoxb-"): those words are lower case, and would make the random body
// behind them look like words. The run itself when it has no such prefix.
std::string_view BodyAfterPrefix(std::string_view run) {
  constexpr std::size_t kPrefixReach = 16;
  const std::size_t sep = run.substr(0, kPrefixReach).find_last_of("_-");
  return sep == std::string_view::npos ? run : run.substr(sep + 1);
}

// Whether a run is a path whose segments include words: two segments of
// three lower-case letters or more ("com/acme/web/...", "documents/orders/
// ..."). Base64 holds "/" too, but its pieces between are random and
// almost never two such words.
bool IsPathOfWords(std::string_view run) {
  if (run.find('/') == std::string_view::npos) return false;
  int words = 0;
  std::size_t at = 0;
  while (at <= run.size()) {
    std::size_t end = run.find('/', at);
    if (end == std::string_view::npos) end = run.size();
    const std::string_view seg = run.substr(at, end - at);
    std::size_t letters = 0;
    bool word = !seg.empty();
    for (char c : seg) {
      if (c >= 'a' && c <= 'z') {
        ++letters;
      } else if (c != '-' && c != '_') {
        word = false;
        break;
      }
    }
    if (word && letters >= 3 && ++words >= 2) return true;
    at = end + 1;
  }
  return false;
}

bool IsStrong(std::string_view run, double entropy) {
  if (run.size() < kStrongMin) return false;
  // Forty random characters of base64 fall below the bound about once in
  // fifty draws by chance; mixed as random text is, they are strong a
  // little below it.
  if (entropy < kStrongEntropy &&
      !(run.size() >= kMixedMin && entropy >= kMixedEntropy && LongRunLooksRandom(run))) {
    return false;
  }
  if (run.size() <= kStrongMax || LongRunLooksRandom(run)) return true;
  // Random letters and digits reach 5.3 bits a byte over this length; the
  // long names, paths and constants the mixing test is for stay below 5.
  if (entropy >= kLongRandomEntropy) return true;
  const std::string_view body = BodyAfterPrefix(run);
  return body.size() < run.size() && body.size() > kStrongMax && LongRunLooksRandom(body);
}

// ShannonEntropy of a run of any length: by table up to kMaxRun bytes.
double RunEntropy(std::string_view s, std::array<std::uint8_t, 256>& counts);
double AnyRunEntropy(std::string_view s, std::array<std::uint8_t, 256>& counts) {
  return s.size() <= kMaxRun ? RunEntropy(s, counts) : ShannonEntropy(s);
}

// Whether a segment of path `run` looks random on its own. A path of words
// is judged segment by segment: an id among its words ("documents/orders/
// <id>/items/<id>", "/_next/static/<build id>/") is no key for the words
// around it, and a key among them still stands out alone.
bool AnySegmentStrong(std::string_view run, std::array<std::uint8_t, 256>& counts) {
  std::size_t at = 0;
  while (at <= run.size()) {
    std::size_t end = run.find('/', at);
    if (end == std::string_view::npos) end = run.size();
    const std::string_view seg = run.substr(at, end - at);
    if (seg.size() >= kStrongMin && IsStrong(seg, AnyRunEntropy(seg, counts))) return true;
    at = end + 1;
  }
  return false;
}

// For the counts and lengths a run or chain can reach, c * log2(c) and
// log2(c), each from the one Log2 a computation of its own would make, so
// a lookup gives the same bits: the x87 logarithm costs more than the rest
// of a run's entropy.
struct LogTables {
  std::array<double, kMaxRun + 2> clog{}, log{};
  // step[c] = clog[c + 1] - clog[c]: what one more of a byte counted c
  // times adds to the sum of c * log2(c).
  std::array<double, kMaxRun + 1> step{};
};
const LogTables& Logs() {
  static const auto* tables = [] {
    auto* t = new LogTables();
    for (std::size_t c = 1; c < t->log.size(); ++c) {
      t->log[c] = Log2(static_cast<double>(c));
      t->clog[c] = c * t->log[c];
    }
    for (std::size_t c = 0; c < t->step.size(); ++c) t->step[c] = t->clog[c + 1] - t->clog[c];
    return t;
  }();
  return *tables;
}
const std::array<double, kMaxRun + 2>& CLogTable() { return Logs().clog; }

// Log2(n) for a length, by table where it reaches.
double Log2Of(std::size_t n) {
  const auto& log = Logs().log;
  return n < log.size() ? log[n] : Log2(static_cast<double>(n));
}

// Byte counts of a growing chain and its entropy in O(1) per added byte:
// H = log2(n) - (sum of c*log2(c)) / n. Only for chains of at most
// kMaxChain + 1 bytes; Reset clears just the bytes it touched.
class ChainEntropy {
 public:
  // False once the chain is longer than kMaxChain (the counts are then stale).
  bool Add(std::string_view s) {
    if (n_ + s.size() > kMaxChain) {
      n_ += s.size();
      return false;
    }
    // Locals: stores through the byte arrays could alias the members.
    const double* clog = CLogTable().data();
    double sum = sum_;
    std::size_t touched = touched_n_;
    for (char ch : s) {
      const auto b = static_cast<unsigned char>(ch);
      const std::uint8_t c = counts_[b];
      if (c == 0) touched_[touched++] = b;
      sum += clog[c + 1] - clog[c];
      counts_[b] = static_cast<std::uint8_t>(c + 1);
    }
    sum_ = sum;
    touched_n_ = touched;
    n_ += s.size();
    return true;
  }
  std::size_t size() const { return n_; }
  std::size_t distinct() const { return touched_n_; }
  double Entropy() const {
    if (n_ == 0) return 0;
    const double n = static_cast<double>(n_);
    return Log2Of(n_) - sum_ / n;
  }
  void Reset() {
    for (std::size_t i = 0; i < touched_n_; ++i) counts_[touched_[i]] = 0;
    touched_n_ = 0;
    n_ = 0;
    sum_ = 0;
  }

 private:
  std::array<std::uint8_t, 256> counts_{};
  std::array<unsigned char, 256> touched_{};
  std::size_t touched_n_ = 0;
  std::size_t n_ = 0;
  double sum_ = 0;
};

// The distinct bytes of a stretch of runs that grows at its end and shrinks
// at its start.
class SpanBytes {
 public:
  void Add(std::string_view s) {
    for (char ch : s) distinct_ += counts_[static_cast<unsigned char>(ch)]++ == 0;
  }
  void Remove(std::string_view s) {
    for (char ch : s) distinct_ -= --counts_[static_cast<unsigned char>(ch)] == 0;
  }
  std::size_t distinct() const { return distinct_; }

 private:
  std::array<std::uint32_t, 256> counts_{};
  std::size_t distinct_ = 0;
};

// Whether an entropy lies so close to a bound it is compared with that two
// sums of the same terms in another order may fall either side of it.
bool NearBound(double e) {
  constexpr double kSlack = 1e-9;
  return std::abs(e - kEntropyFloor) < kSlack || std::abs(e - kStrongEntropy) < kSlack ||
         std::abs(e - kMixedEntropy) < kSlack;
}

// ShannonEntropy for runs of at most kMaxRun bytes, by table. An entropy is
// only ever compared with the floor and the strong bound, and is computed
// here in one pass: the sum of c * log2(c) grows by the step of each byte's
// count as it is counted. Only when the result lies near a bound are the
// terms summed in their one order (each distinct byte's, by first
// appearance), so every comparison comes out as that order's would (the
// sums differ by far less than the slack). A run of fewer than 8 distinct
// bytes lies below the floor (log2 of 7 is below 3) and gets 0, which
// compares the same. `counts` is all 0, and is left so.
// Whether a run of 8 to 16 bytes (none of them 0) holds fewer than eight
// distinct bytes, told without counting: its bytes are read as two words of
// eight that overlap where it is shorter than 16, and each byte is compared
// with the bytes before it at once. Most of prose's longer words
// ("refactor", "function") hold fewer; false when it cannot tell.
bool FewerThanEightDistinct(const unsigned char* bytes, std::size_t n) {
#if defined(__SSE2__)
  if (n < 8 || n > 16) return false;
  // Bit k of the result is set where a byte of v before byte k is the
  // same; the zeros shifted in match no byte of the run.
  const auto repeats = []<int... kShift>(__m128i v, std::integer_sequence<int, kShift...>) {
    __m128i repeated = _mm_setzero_si128();
    ((repeated = _mm_or_si128(repeated, _mm_cmpeq_epi8(v, _mm_slli_si128(v, kShift + 1)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(repeated));
  };
  const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  const __m128i zero = _mm_setzero_si128();
  if (n == 8) {
    const __m128i v = head;
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFF) != 0) return false;
    return (repeats(v, std::make_integer_sequence<int, 7>()) & 0xFF) != 0;
  }
  const __m128i v =
      _mm_unpacklo_epi64(head, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + n - 8)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0) return false;
  // Each distinct byte's first place.
  const unsigned first = ~repeats(v, std::make_integer_sequence<int, 15>()) & 0xFFFFu;
  static constexpr auto kBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(std::popcount(b));
    return t;
  }();
  return kBits[first & 0xFF] + kBits[first >> 8] < 8;
#else
  (void)bytes;
  (void)n;
  return false;
#endif
}

double RunEntropy(std::string_view s, std::array<std::uint8_t, 256>& counts) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // Below the floor, as the counts below would find, and spared them and
  // their clearing.
  if (FewerThanEightDistinct(bytes, n)) return 0;
  const double* step = Logs().step.data();
  double sum = 0;
  std::size_t nd = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t c = counts[bytes[k]];
    nd += c == 0;
    sum += step[c];
    counts[bytes[k]] = static_cast<std::uint8_t>(c + 1);
  }
  double result = 0;
  if (nd >= 8) {
    result = Log2Of(n) - sum / static_cast<double>(n);
    if (NearBound(result)) {
      const auto& clog = CLogTable();
      double ordered = 0;
      for (std::size_t k = 0; k < n; ++k) {
        std::uint8_t& c = counts[bytes[k]];
        if (c == 0) continue;  // Summed at the byte's first appearance.
        ordered += clog[c];
        c = 0;
      }
      result = Log2Of(n) - ordered / static_cast<double>(n);
    }
  }
  // Cleared whole: 256 bytes in a few wide stores cost less than a store
  // per byte of a run of eight bytes or more.
  counts.fill(0);
  return result;
}

// The credential words both context tests share.
#define TOLVIN_CREDENTIAL_WORDS                                                           \
  "secret|token|password|passwd|pwd|apikey|credential|bearer|api[_-]?key|access[_-]?key|" \
  "secret[_-]?key|private[_-]?key|client[_-]?secret|auth[_-]?token|"                      \
  "(?:2fa|mfa|otp|totp)[ _-]?seed"

struct ContextTests {
  RE2 assignment{"(?i)(?:" TOLVIN_CREDENTIAL_WORDS ")[\\s\"'`]*[:=]\\s*[\"'`]?\\s*$"};
  RE2 keyword{"(?i)(?:^|[^A-Za-z0-9_])(?:" TOLVIN_CREDENTIAL_WORDS
              "|authorization|auth|key)(?:[\\s\"'`:,-]+(?:is|was))?"
              // A prompt's default in brackets ("Secret Access Key [None]: ").
              "(?:[ \\t]*\\[[^\\]\\n]{0,40}\\])?"
              // A quote and then a line's end close a value that ends in the
              // word; a field name ends in its newline alone; prose's arrow
              // points at it ("api key → …"; code's "->" and "=>" map and
              // call).
              "(?:(?:[ \\t\"'`:,-]|\u2192)*|[ \\t:,-]*\\r?\\n\\s*)$"};
};

const ContextTests& Contexts() {
  static const ContextTests* tests = new ContextTests();
  return *tests;
}

// The bytes that may trail a credential word before its value.
constexpr std::array<bool, 256> kTrailing = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view(" \t\n\r\f\"'`:,-="))
    t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// A cheap necessary condition of both context tests: with the characters
// that may trail the word stripped, the context ends in one of the words'
// last parts. Most runs in ordinary text fail it and skip the expressions.
bool MayEndInCredentialWord(std::string_view context) {
  std::size_t end = context.size();
  const auto strip = [&] {
    while (end > 0) {
      if (kTrailing[static_cast<unsigned char>(context[end - 1])]) {
        --end;
      } else if (end >= 3 && context.substr(end - 3, 3) == "\u2192") {  // Prose's arrow.
        end -= 3;
      } else {
        break;
      }
    }
  };
  strip();
  // A prompt's default in brackets ("Secret Access Key [****WXYZ]: ").
  if (end > 0 && context[end - 1] == ']') {
    const std::size_t lo = end > 42 ? end - 42 : 0;
    const std::size_t open = context.substr(lo, end - lo).rfind('[');
    if (open != std::string_view::npos) {
      end = lo + open;
      strip();
    }
  }
  // "the token is", "password was": both end in "s", which few contexts do.
  if (end > 0 && (context[end - 1] | 0x20) == 's') {
    for (std::string_view verb : {" is", " was"}) {
      if (end > verb.size()) {
        bool same = true;
        for (std::size_t i = 0; i < verb.size() && same; ++i) {
          same = (context[end - verb.size() + i] | 0x20) == (verb[i] | 0x20);
        }
        if (same) {
          end -= verb.size();
          strip();
          break;
        }
      }
    }
  }
  static constexpr WordList kEndings = {"secret",        "token", "password", "passwd",
                                        "pwd",           "key",   "bearer",   "credential",
                                        "authorization", "auth",  "seed"};
  // The words' last bytes ("t", "n", "d", "y", "r", "l", "h"): most contexts
  // end in none of them, and need no word compared.
  if (end == 0) return false;
  switch (context[end - 1] | 0x20) {
    case 't':
    case 'n':
    case 'd':
    case 'y':
    case 'r':
    case 'l':
    case 'h':
      break;
    default:
      return false;
  }
  for (std::string_view w : kEndings) {
    if (end < w.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < w.size() && same; ++i) {
      char c = context[end - w.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      same = c == w[i];
    }
    if (same) return true;
  }
  return false;
}

bool ContextPasses(std::string_view context) {
  if (!MayEndInCredentialWord(context)) return false;
  // An ARN's resource type ("...:123456789012:secret:") names the
  // resource after it, not a value.
  if (!context.empty() && context.back() == ':') {
    std::size_t w = context.size() - 1;
    while (w > 0 && (((context[w - 1] | 0x20) >= 'a' && (context[w - 1] | 0x20) <= 'z') ||
                     context[w - 1] == '-' || context[w - 1] == '_')) {
      --w;
    }
    if (ArnResourceTypeAt(context, w)) return false;
  }
  // The armour line of a PEM block ("-----END PRIVATE KEY-----") names a
  // key it closes, not the text after it.
  std::string_view trimmed = context;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' ||
                              trimmed.back() == ' ' || trimmed.back() == '\t')) {
    trimmed.remove_suffix(1);
  }
  if (trimmed.ends_with("-----")) return false;
  // A word that ends a line names the next line's value only as a label
  // does: followed by ":" or "=", stated ("the token is"), or alone on its
  // line (a field name). At the end of a command or a sentence ("kubectl
  // get secret app | grep -v password") it names nothing below it.
  if (trimmed.size() < context.size() &&
      context.find('\n', trimmed.size()) != std::string_view::npos) {
    std::string_view line = trimmed;
    if (const std::size_t nl = line.rfind('\n'); nl != std::string_view::npos) {
      line.remove_prefix(nl + 1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const char last = line.empty() ? '\0' : line.back();
    const bool label = last == ':' || last == '=' || line.ends_with(" is") ||
                       line.ends_with(" was") ||
                       line.find_first_of(" \t") == std::string_view::npos;
    if (!label) return false;
  }
  const ContextTests& t = Contexts();
  return RE2::PartialMatch(context, t.assignment) || RE2::PartialMatch(context, t.keyword);
}

// Whether base64 `run` decodes to text a person or a program wrote (JSON,
// XML, a sentence) that names no credential: a test fixture, an encoded
// document. Random bytes fail within their first few characters.
// Whether base64 `run` begins with the signature of a file format (an
// image, an archive, a document, a program): an encoded file, not a key.
bool DecodesToFile(std::string_view run) {
  unsigned char head[9] = {};
  const std::size_t n = DecodeBase64Head(run, head);
  if (n < sizeof head) return false;
  static constexpr std::string_view kMagic[] = {"\x89PNG\r\n",
                                                "\xFF\xD8\xFF",
                                                "GIF87a",
                                                "GIF89a",
                                                "%PDF-",
                                                "PK\x03\x04",
                                                "\x1F\x8B\x08",
                                                "BZh",
                                                "\xFD"
                                                "7zXZ",
                                                "\x28\xB5\x2F\xFD",
                                                std::string_view("\0asm", 4),
                                                "\x7F"
                                                "ELF",
                                                "RIFF",
                                                "wOFF",
                                                "wOF2",
                                                "OggS",
                                                "fLaC",
                                                "ID3",
                                                "<?xml",
                                                "<svg"};
  const std::string_view got(reinterpret_cast<const char*>(head), n);
  for (std::string_view m : kMagic) {
    if (got.starts_with(m)) return true;
  }
  return false;
}

// Whether base64 `run` decodes to a zlib stream behind a format's one
// marker byte (0 or 1), as Hypothesis writes the choices of a failing
// example for @reproduce_failure ("AXic..."): compressed data, whose
// three-byte head a random key shows about once in four million draws.
bool DecodesToMarkedZlib(std::string_view run) {
  unsigned char head[3] = {};
  if (run.size() < 16 || DecodeBase64Head(run, head) < sizeof head) return false;
  // A zlib header: deflate with a 32 KiB window, and a check that makes
  // the first two bytes a multiple of 31.
  return head[0] <= 1 && head[1] == 0x78 && (head[1] * 256 + head[2]) % 31 == 0;
}

// Whether base64 `run` decodes to an OpenPGP signature packet of version 4
// (the old format's tag 2, with a two- or one-byte length): a detached
// signature, as package databases and release files carry them in
// armour-less base64 ("iQIzBAAB..."). Its version, its signature type and
// its algorithms leave a random key about one draw in ten million.
bool DecodesToPgpSignature(std::string_view run) {
  unsigned char head[7] = {};
  if (run.size() < 64 || DecodeBase64Head(run, head) < sizeof head) return false;
  const std::size_t at = head[0] == 0x89 ? 3 : head[0] == 0x88 ? 2 : 0;
  if (at == 0 || head[at] != 4) return false;
  const unsigned char type = head[at + 1], key = head[at + 2];
  const bool known_type = type <= 0x02 || (type >= 0x10 && type <= 0x13) || type == 0x18 ||
                          type == 0x19 || type == 0x1F || type == 0x20 || type == 0x28 ||
                          type == 0x30 || type == 0x40 || type == 0x50;
  return known_type && (key == 1 || key == 17 || key == 19 || key == 22);
}

bool DecodesToPlainText(std::string_view run) {
  while (!run.empty() && run.back() == '=') run.remove_suffix(1);
  // A long run is judged by its start: random bytes fail within a few.
  if (run.size() > kMaxRun) run = run.substr(0, kMaxRun / 4 * 4);
  if (run.size() < 16 || run.size() % 4 == 1) return false;
  std::array<char, kMaxRun> text;  // 3 bytes per 4 digits.
  std::size_t n = 0;
  std::uint32_t bits = 0;
  int have = 0;
  int pending = 0;  // Continuation bytes a UTF-8 sequence still needs.
  for (char ch : run) {
    const int v = Base64Digit(ch);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have < 8) continue;
    have -= 8;
    const auto b = static_cast<unsigned char>((bits >> have) & 0xFF);
    // Printable ASCII, white space, or UTF-8 text; random bytes fail
    // within a few.
    if (pending > 0) {
      if (b < 0x80 || b > 0xBF) return false;
      --pending;
    } else if (b >= 0xC2 && b <= 0xDF) {
      pending = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      pending = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      pending = 3;
    } else if (!((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t')) {
      return false;
    }
    text[n++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
  const std::string_view decoded(text.data(), n);
  if (decoded.find_first_of(" {[<\"") == std::string_view::npos) return false;
  static constexpr WordList kCredentialWords = {"pass",    "pwd",       "secret",     "token",
                                                "auth",    "key",       "credential", "bearer",
                                                "private", "-----begin"};
  for (std::string_view word : kCredentialWords) {
    if (decoded.find(word) != std::string_view::npos) return false;
  }
  return true;
}

// Whether a random-looking run is an encoding of something public: a Go
// module checksum ("h1:" and the base64 of a SHA-256), a subresource
// integrity hash ("sha512-..."), base64 of plain text.
[[gnu::noinline]] bool EncodesNothingSecret(std::string_view context, std::string_view run) {
  if (run.size() == 44 && run.back() == '=' && context.ends_with("h1:")) return true;
  // A file in a data URL, a digest named by its algorithm.
  if (context.ends_with(";base64,")) return true;
  static constexpr WordList kDigestNames = {
      "sha1:", "sha256:", "sha384:", "sha512:", "sha256=", "sha512=", "sha256-", "sha512-"};
  for (std::string_view d : kDigestNames) {
    if (context.ends_with(d)) return true;
  }
  if (run.size() > kStrongMax && DecodesToFile(run)) return true;
  if (DecodesToMarkedZlib(run)) return true;
  if (DecodesToPgpSignature(run)) return true;
  if (run.size() > 26 && run[0] == 's' && run[1] == 'h' && run[2] == 'a') {
    static constexpr WordList kIntegrity = {"sha1-", "sha256-", "sha384-", "sha512-"};
    for (std::string_view alg : kIntegrity) {
      if (run.starts_with(alg)) return true;
    }
  }
  return DecodesToPlainText(run);
}

// The name `context` ends in, the blanks and quotes after it aside: bytes
// of a name, "-" among them when `dash`, at most `most` of them.
std::string_view NameEnding(std::string_view context, bool dash, std::size_t most) {
  std::size_t end = context.size();
  while (end > 0 && kTrailing[static_cast<unsigned char>(context[end - 1])]) --end;
  std::size_t b = end;
  while (b > 0 && end - b < most) {
    const char c = context[b - 1];
    if (!(IsAlnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || (dash && c == '-'))) {
      break;
    }
    --b;
  }
  return context.substr(b, end - b);
}

// Whether `run` is plainly a path: absolute or under the home directory,
// with two names or more between its slashes and none of them random.
bool PlainPath(std::string_view run, std::array<std::uint8_t, 256>& counts) {
  std::string_view rest = run;
  if (rest.starts_with("~/")) {
    rest.remove_prefix(1);
  } else if (!rest.starts_with("/")) {
    return false;
  }
  int names = 0;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // The slash.
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (name.empty() && slash != std::string_view::npos) return false;
    if (!name.empty()) {
      if (!std::all_of(name.begin(), name.end(), [](char c) {
            return IsAlnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
          })) {
        return false;
      }
      if (name.size() >= kMinRun && IsStrong(name, AnyRunEntropy(name, counts))) return false;
      ++names;
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return names >= 2;
}

bool Flag(std::string_view context, std::string_view run, double e) {
  if (run.size() < kMinRun) return false;
  // A run longer than a credential word's context reaches is judged on its
  // own: a name before it is the named-value detector's to read.
  if (run.size() > kMaxRun) return e >= kEntropyFloor && IsStrong(run, e);
  if (e < kEntropyFloor) return false;
  if (IsStrong(run, e)) return true;
  // Lower-case words joined by dashes right after a credential word, with
  // no "=" or ":" between, are a command's words and options ("gcloud auth
  // print-access-token --format=json"), not its value.
  if (std::all_of(run.begin(), run.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '-' || c == '=' || c == '_';
      })) {
    std::size_t k = context.size();
    while (k > 0 && (context[k - 1] == ' ' || context[k - 1] == '\t')) --k;
    if (k > 0 && context[k - 1] >= 'a' && context[k - 1] <= 'z') return false;
  }
  // A statement's keyword in capitals right after one, with a blank
  // between ("CREATE MASTER KEY ENCRYPTION BY PASSWORD", "KEY MANAGEMENT"):
  // a word of the language, where a draw of capitals reads as none.
  if (std::all_of(run.begin(), run.end(),
                  [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; })) {
    std::size_t k = context.size();
    while (k > 0 && (context[k - 1] == ' ' || context[k - 1] == '\t')) --k;
    if (k < context.size() && k > 0 && context[k - 1] >= 'A' && context[k - 1] <= 'Z') {
      char folded[kMaxRun];
      std::size_t n = 0;
      for (char c : run) {
        if (c != '_') folded[n++] = static_cast<char>(c | 0x20);
      }
      if (LettersInWords(std::string_view(folded, n)) * 4 >= n * 3) return false;
    }
  }
  // PowerShell's words after one ("$pw = ConvertTo-SecureString $password
  // -AsPlainText"): a cmdlet's name, a switch of letters alone.
  if (PowerShellCmdlet(run) ||
      (run[0] == '-' && std::all_of(run.begin() + 1, run.end(), [](char c) {
         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
       }))) {
    return false;
  }
  if (!ContextPasses(context)) return false;
  // A token's name the lexicon says holds none ("ClientRequestToken", a
  // request's idempotency label; "next_page_token"), directly before it.
  if (const std::string_view name = NameEnding(context, true, 64);
      EndsWithFoldAscii(name, "token") && KindOfCredentialName(name) == CredentialName::kNone) {
    return false;
  }
  // Under the working directory's name a path is the directory; under a
  // password's, the same value is still judged a secret.
  if (run[0] == '/' || run[0] == '~') {
    thread_local std::array<std::uint8_t, 256> counts{};
    if (IsWorkingDirectoryName(NameEnding(context, false, context.size())) &&
        PlainPath(run, counts)) {
      return false;
    }
  }
  return true;
}

struct Run {
  std::size_t start, end;
  double entropy;  // AnyRunEntropy for a run of kMinRun bytes or more, else 0.
};

// The entropy detector's lists, kept between searches on a thread.
struct Scratch {
  std::vector<Run> runs;  // The runs of kMinRun bytes or more.
  std::vector<char> strong;
  std::vector<std::size_t> lively, length_before, segment_lively;
  std::vector<Run> segment;
  std::vector<std::pair<std::size_t, std::size_t>> flagged;
  std::array<std::uint8_t, 256> counts{};  // For RunEntropy.

  // A window holds far fewer runs than this; a whole text searched at once
  // may hold more, and its lists are not kept.
  void ReleaseIfLarge() {
    constexpr std::size_t kKeptRuns = std::size_t{1} << 15;
    if (runs.capacity() <= kKeptRuns && flagged.capacity() <= kKeptRuns) return;
    *this = Scratch();
  }
};

std::size_t HeapBytes(const Scratch& s) {
  return redact::HeapBytes(s.runs) + redact::HeapBytes(s.strong) + redact::HeapBytes(s.lively) +
         redact::HeapBytes(s.length_before) + redact::HeapBytes(s.segment_lively) +
         redact::HeapBytes(s.segment) + redact::HeapBytes(s.flagged);
}

Scratch& ThreadScratch() {
  thread_local ThreadKept<Scratch> scratch;
  return scratch;
}

// The name of a digest algorithm ("sha256", "MD5", "blake2b"), which
// stands before the digest it names ("sha256:...") and is a word, not a
// random piece of a secret.
bool IsDigestName(const unsigned char* p, std::size_t length) {
  static constexpr WordList kNames = {"md5",    "sha1",    "sha224", "sha256", "sha384",
                                      "sha512", "blake2b", "blake3", "crc32"};
  if (length < 3 || length > 7) return false;
  for (std::string_view name : kNames) {
    if (name.size() != length) continue;
    bool same = true;
    for (std::size_t k = 0; k < length && same; ++k) same = (p[k] | 0x20) == name[k];
    if (same) return true;
  }
  return false;
}

// Whether a run may be a piece of a secret broken across lines: letters
// and digits only, and neither a hex digest, a compact timestamp, a word
// nor a number. Joined with the words around it, "look at <commit id> and
// fix it" looked random.
// Words joined in camel case ("ProcessProductPackaging", "getUserName"):
// letters only, each capital opening a word of three letters or more that
// holds a vowel, two words at least. A draw of mixed case falls in such
// humps by chance only when short.
bool IsCamelWords(const unsigned char* p, std::size_t length) {
  if (length < 8) return false;
  std::size_t words = 0, letters = 0;
  bool vowel = false;
  const auto close = [&] {
    const bool ok = letters >= 3 && vowel;
    ++words;
    letters = 0;
    vowel = false;
    return ok;
  };
  for (std::size_t k = 0; k < length; ++k) {
    const unsigned char c = p[k];
    const bool upper = c >= 'A' && c <= 'Z';
    if (!upper && !(c >= 'a' && c <= 'z')) return false;
    if (upper && k > 0 && !close()) return false;
    ++letters;
    vowel = vowel || VowelOrY(static_cast<char>(c));
  }
  return close() && words >= 2;
}

bool MixedAlnum(const unsigned char* p, std::size_t length) {
  if (IsCamelWords(p, length)) return false;
  std::uint8_t classes = 0xFF;
  for (std::size_t k = 0; k < length; ++k) classes &= kByteClass[p[k]];
  return (classes & kClassAlnum) && !IsHexDigest(length, classes) &&
         !(length >= 6 && IsDatePiece(length, classes, static_cast<char>(p[0]))) &&
         !IsWordOrNumber(p, length, classes) && !IsDigestName(p, length) &&
         !IsUlid(p, length, classes);
}

// A token of letters and digits too short for the strong bound (twenty
// random characters hold at most log2(20) = 4.32 bits a byte) is judged by
// its mix and by where it stands instead.
constexpr std::size_t kDrawnMin = 20;
constexpr std::size_t kDrawnMax = 40;

// Whether a run of letters and digits reads as drawn at random rather than
// as words run together: a name of code's words cover most of its letters
// (LettersInWords), a draw's few. Digits strewn all through are a draw's
// too, where a name keeps them at a word's end ("S3", "V2", "utf8"), and
// so is a run of small letters no word could hold.
bool ShortRunLooksDrawn(std::string_view run) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t lows = 0, ups = 0, switches = 0, bare = 0;
  bool bare_run = false;
  bool hex = true;
  // URL-safe base64 holds "-" and "_" by chance, one byte in thirty-two:
  // pieces of a draw between them. A piece of hexadecimal (a digest, a
  // UUID's group) or a first piece of small letters alone (a type's prefix:
  // "msg_", "evt_", "chatcmpl-") is an id's.
  std::size_t piece = 0;
  bool piece_hex = true, piece_small = true;
  const auto close_piece = [&](bool first) {
    const bool id = (piece >= 8 && piece_hex) || (first && piece_small && piece > 0);
    piece = 0;
    piece_hex = piece_small = true;
    return !id;
  };
  bool first = true;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const char c = run[k];
    if (c == '-' || c == '_') {
      if (k == 0 || k + 1 == run.size() || !close_piece(first)) return false;
      first = false;
      continue;
    }
    if (lower(c)) {
      ++lows;
    } else if (upper(c)) {
      ++ups;
    } else if (!digit(c)) {
      return false;
    }
    const bool h = (kByteClass[static_cast<unsigned char>(c)] & kClassHex) != 0;
    hex = hex && h;
    piece_hex = piece_hex && h;
    piece_small = piece_small && lower(c);
    ++piece;
    if (k > 0 && digit(c) != digit(run[k - 1])) ++switches;
    // Small letters with no vowel between them, four or more ("pwqp").
    if (lower(c) && !VowelOrY(c)) {
      bare = bare + 1;
      bare_run = bare_run || bare >= 4;
    } else {
      bare = 0;
    }
  }
  if (!first && !close_piece(false)) return false;
  if (ups < 2 || lows < 2 || hex) return false;
  // Letters alone are told by how their case changes: a name's capitals
  // open words, a draw's fall anywhere (CaseShapeMarks). One mark in five
  // letters is a draw's whatever words chance made of the rest.
  if (first && lows + ups == run.size()) {
    if (ShapedAsCamelName(run)) return false;
    if (CaseShapeMarks(run) * 5 >= run.size()) return true;
  }
  // Capitals with small letters and no vowel behind them ("Fc", "Jbz",
  // "Ng"): a name's abbreviations ("Ctrl", "Mgmt", "Pv" of "IPv6") come
  // one or two among its words, a draw's three or more. Counted only where
  // the rest has not decided.
  const auto vowelless = [&] {
    std::size_t n = 0;
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
      if (!upper(run[k]) || !lower(run[k + 1])) continue;
      bool vowel = false;
      for (std::size_t j = k + 1; j < run.size() && lower(run[j]); ++j) {
        vowel = vowel || VowelOrY(run[j]);
      }
      n += vowel ? 0 : 1;
    }
    return n;
  };
  // Hexadecimal behind a type's capitals ("SM" and 32 digits, a Twilio
  // message's sid; "AC" an account's) names an object.
  std::size_t type = 0;
  while (type < 4 && type < run.size() && upper(run[type])) ++type;
  if (type > 0 && run.size() - type >= 16 &&
      std::all_of(run.begin() + static_cast<std::ptrdiff_t>(type), run.end(), [](char c) {
        return (kByteClass[static_cast<unsigned char>(c)] & kClassHex) != 0;
      })) {
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(run.data());
  if (first && IsCamelWords(p, run.size())) return false;
  const std::size_t covered = LettersInWords(run);
  const std::size_t letters = lows + ups;
  // Four small letters in a row and no vowel among them are no word's a
  // name is made of ("Ctrl", "Mgmt" have three): a draw's, as digits strewn
  // all through are, though chance's words (an acronym before a syllable,
  // "VLJJXRmug") cover more than half of it. With digits set inside it
  // twice, the words are counted without an acronym before a syllable of
  // three small letters ("ZVGAApoy"), which chance makes and a name's
  // digits, at a word's end, seldom stand beside.
  // Letters alone whose case changes as a draw's do half as often as the
  // bound above: told so with chance's words short of two thirds.
  const bool case_drawn = first && letters == run.size() && CaseShapeMarks(run) * 7 >= letters;
  return covered * 2 < letters || (covered * 3 < letters * 2 &&
                                   (switches >= 6 || bare_run || vowelless() >= 3 || case_drawn ||
                                    (switches >= 4 && LettersInWords(run, 4) * 2 < letters)));
}

// Whether a run stands apart as a value of its own, with `before` the text
// before it as its search sees it and `after` the text after it: at a
// line's start or end, between blanks, quotes, brackets or a table's bars,
// after a label's ": ", before prose's punctuation. Not a piece of a path,
// a host, a file name, an address or a longer expression: "/", "." or "@"
// join those.
bool StandsAlone(std::string_view before, std::string_view after) {
  const auto apart = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '|' || c == '"' || c == '\'' ||
           c == '`' || c == '*';
  };
  if (!before.empty()) {
    const char b = before.back();
    // A JSON string's line break or tab ("\\n") before it.
    const bool escape = before.size() >= 2 && before[before.size() - 2] == '\\' &&
                        (b == 'n' || b == 't' || b == 'r');
    if (!escape && !apart(b) && b != '(' && b != '[' && b != '<' && b != '>') return false;
  }
  if (!after.empty()) {
    const char a = after[0];
    if (a == '.' || a == ':' || a == ',' || a == ';' || a == '!' || a == '?') {
      // Prose's punctuation ends it; a file name's or a host's dot, a
      // scheme's or a port's colon join it to what follows.
      return after.size() == 1 || apart(after[1]) || after[1] == '\\' || after[1] == ')';
    }
    if (!apart(a) && a != ')' && a != ']' && a != '<' && a != '>' && a != '\\') return false;
  }
  return true;
}

// Whether `context`, the text before a value, gives it the name of an
// identifier ("request id:", "traceId=", "ETag: ", "| Build ID | ..."):
// such a value names a thing and opens nothing.
bool NamedAnIdentifier(std::string_view context) {
  std::size_t end = context.size();
  while (end > 0 && (kTrailing[static_cast<unsigned char>(context[end - 1])] ||
                     context[end - 1] == '|' || context[end - 1] == '\\')) {
    --end;
  }
  std::size_t b = end;
  while (b > 0 && end - b < 40 && IsAlnum(static_cast<unsigned char>(context[b - 1]))) --b;
  const std::string_view word = context.substr(b, end - b);
  if (word.size() < 2) return false;
  // A session's or a key's id opens what it names ("session id", "sid").
  const std::size_t nl = context.rfind('\n', b);
  const std::string_view line = context.substr(nl == std::string_view::npos ? 0 : nl + 1);
  for (std::string_view opener : {"session", "cookie", "secret", "token", "passw", "auth"}) {
    if (ContainsFoldAscii(line, opener)) return false;
  }
  // A name, not the end of a token before: letters that are words
  // ("requestId", "contentHash"), or the word alone.
  const auto name_before = [&](std::size_t ending) {
    const std::string_view head = word.substr(0, word.size() - ending);
    if (!std::all_of(head.begin(), head.end(),
                     [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; })) {
      return false;
    }
    return LettersInWords(head) * 3 >= head.size() * 2;
  };
  const std::string_view tail = word.substr(word.size() - 2);
  // "id", "ID", "requestId"; not "paid" or "valid".
  if ((tail == "ID" || tail == "Id" || (tail == "id" && word.size() == 2)) && name_before(2)) {
    return true;
  }
  for (std::string_view name :
       {"uuid", "guid", "hash", "digest", "checksum", "etag", "sha", "cursor"}) {
    if (EndsWithFoldAscii(word, name) && name_before(name.size())) return true;
  }
  return false;
}

// One past the start of a text's last lively run, 0 when it has none.
using LivelyEnd = std::size_t;

class EntropyDetector final : public Detector, public FieldCheckedDetector {
 public:
  explicit EntropyDetector(std::int64_t priority)
      : priority_(priority), owner_(NewSuffixCacheOwner()) {}

  std::vector<Match> Find(std::string_view text) const override { return Search(text, 0, nullptr); }
  // A newline is no token character, so no run spans the field and the
  // value, and the value's runs are judged alike but for two things the
  // field can reach: the context of a run near the value's start (judged
  // again without the field) and a chain that begins in the field.
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    same =
        value_start > 0 && static_cast<std::size_t>(value_start) <= text.size() &&
        !IsTokenChar(static_cast<unsigned char>(text[static_cast<std::size_t>(value_start) - 1]));
    return Search(text, static_cast<std::size_t>(value_start), same ? &same : nullptr);
  }
  const FieldCheckedDetector* field_checked() const override { return this; }

 private:
  // With `same`, clears it unless the findings in text[value_start, end)
  // are those of a search of that value alone (see FindCheckingField).
  std::vector<Match> Search(std::string_view text, std::size_t value_start, bool* same) const {
    // The end of a text searched before, after a byte that is no token
    // character, holds exactly the runs of that text that begin there, with
    // the same bytes: when none of those was lively, neither is any here,
    // and nothing is flagged (see below).
    SuffixCache<LivelyEnd>& cache = SuffixCache<LivelyEnd>::ForThread();
    std::size_t offset = 0;
    if (const LivelyEnd* lively_end = cache.Lookup(owner_, text, offset);
        lively_end != nullptr &&
        (offset == 0 || !IsTokenChar(static_cast<unsigned char>(cache.text()[offset - 1]))) &&
        *lively_end <= offset) {
      return {};
    }
    // The lists live in one scratch per thread: a long text is searched
    // window by window, and fresh lists for each window would cost their
    // pages again every time.
    Scratch& scratch = ThreadScratch();
    struct Release {
      Scratch& s;
      ~Release() { s.ReleaseIfLarge(); }
    } release{scratch};
    // Only runs at the entropy floor are judged on their own, and a chain
    // flags only when it holds one; shorter runs cannot reach the floor
    // (log2 of 7 is below 3). So only the runs of kMinRun bytes or more
    // are listed, found 64 bytes at a time (most words of prose are
    // shorter), and the shorter runs beside a lively one are read from the
    // bytes when a chain may take them.
    std::vector<Run>& runs = scratch.runs;
    std::vector<std::size_t>& lively = scratch.lively;
    runs.clear();
    lively.clear();
    // The runs are remembered for the public-material guard, which reads
    // the same text next.
    static_assert(kMinRun == RememberedRuns::kLeast);
    RememberedRuns& remembered = RememberedRuns::ForThread();
    const bool remember = remembered.Begin(text);
    ForEachRun<kMinRun>(text, [&](std::size_t i, std::size_t j) {
      i = RunStartAfterEscape(text, i);
      if (j - i < kMinRun) return true;
      if (remember) remembered.Add(i, j);
      const double e = AnyRunEntropy(text.substr(i, j - i), scratch.counts);
      if (e >= kEntropyFloor) lively.push_back(runs.size());
      runs.push_back({i, j, e});
      return true;
    });
    // Most prose, whose words are short or repeat letters, has no lively
    // run, and nothing in it is flagged.
    if (lively.empty()) {
      if (SuffixCache<LivelyEnd>::Worth(text)) cache.Remember(owner_, text, 0);
      return {};
    }
    if (SuffixCache<LivelyEnd>::Worth(text)) {
      cache.Remember(owner_, text, runs[lively.back()].start + 1);
    }
    // No range check: a run lies in the text.
    const auto piece = [&](std::size_t start, std::size_t end) {
      return std::string_view(text.data() + start, end - start);
    };
    const auto is_tool = [&](std::size_t start, std::size_t end) {
      return end - start == kToolUseLength && IsToolUseId(piece(start, end));
    };
    // The runs flagged, as (start, end), in any order and maybe twice.
    std::vector<std::pair<std::size_t, std::size_t>>& flagged = scratch.flagged;
    flagged.clear();
    scratch.strong.assign(runs.size(), 0);
    char* const strong = scratch.strong.data();
    // Below the floor a run is neither flagged nor strong (most runs).
    for (const std::size_t i : lively) {
      const Run& r = runs[i];
      if (is_tool(r.start, r.end)) continue;
      const std::string_view run = piece(r.start, r.end);
      // A word of letters before ": " is a label that names the value after
      // it ("Subject Public Key Algorithm: 2048-bit RSA key").
      if (r.end + 1 < text.size() && text[r.end] == ':' &&
          (text[r.end + 1] == ' ' || text[r.end + 1] == '\t') &&
          std::all_of(run.begin(), run.end(),
                      [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
        continue;
      }
      const std::size_t from = r.start > kContextBytes ? r.start - kContextBytes : 0;
      // A run that holds identifiers (a path with a UUID, a rollout name with
      // its time) is judged by the rest; one that is nothing but an
      // identifier keeps its judgement, so a hash after "token =" still goes.
      // Whether it is flagged; sets strong[i].
      const auto judge = [&](std::string_view context) {
        bool flag = Flag(context, run, r.entropy);
        strong[i] = IsStrong(run, r.entropy);
        if (flag || strong[i]) {
          thread_local std::string kept;
          WithoutIdentifierPieces(run, kept);
          // A key's short prefix before a digest ("tk_<40 hex>") after a
          // credential word is a prefixed key, not a path of identifiers; a
          // cache key's dashed name ("key: Linux-<digest>") stays.
          const bool prefixed_key =
              !kept.empty() && kept.size() <= 8 && flag && run.starts_with(kept) &&
              run.size() > kept.size() && run[kept.size()] == '_' &&
              std::all_of(kept.begin(), kept.end(),
                          [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }) &&
              ContextPasses(context);
          if (!kept.empty() && !prefixed_key) {
            const double e = AnyRunEntropy(kept, scratch.counts);
            flag = Flag(context, kept, e);
            strong[i] = IsStrong(kept, e);
          }
          if (flag && EncodesNothingSecret(context, run) && !ContextPasses(context)) flag = false;
          // A short id under its name ("trace id", "Build ID |") is one,
          // however random its bytes.
          if (flag && run.size() <= kDrawnMax && AllAlnum(run) && NamedAnIdentifier(context) &&
              !ContextPasses(context)) {
            flag = false;
          }
          if (flag && strong[i] && IsPathOfWords(run) && !ContextPasses(context) &&
              !AnySegmentStrong(run, scratch.counts)) {
            flag = false;
          }
        } else if (run.size() >= kDrawnMin && run.size() <= kDrawnMax &&
                   StandsAlone(context, text.substr(r.end)) && ShortRunLooksDrawn(run) &&
                   !NamedAnIdentifier(context) &&
                   !NamedAsGeneratedValue(text.substr(r.start - context.size()), context.size(),
                                          context.size() + run.size()) &&
                   !EncodesNothingSecret(context, run)) {
          // A short token set apart in prose, a table or a list, with no
          // name before it: a pasted key.
          flag = true;
        }
        return flag;
      };
      // A short token given a name that says nothing of a secret or the
      // thing it names ("STAGING=<token>", "--linear=<token>"): the value
      // after the last "=" of the run, set apart as a token alone is, is
      // judged as one. Where it begins in the run, or 0.
      const auto named_value = [&](std::string_view context) -> std::size_t {
        const std::size_t eq = run.rfind('=');
        if (eq == std::string_view::npos || eq == 0 || run.size() - eq - 1 < kDrawnMin ||
            run.size() - eq - 1 > kDrawnMax) {
          return 0;
        }
        const std::string_view name = run.substr(0, eq), value = run.substr(eq + 1);
        if (!std::all_of(name.begin(), name.end(),
                         [](char c) {
                           return IsAlnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                                  c == '.';
                         }) ||
            !StandsAlone(context, text.substr(r.end)) || !ShortRunLooksDrawn(value)) {
          return 0;
        }
        const std::string_view scope = text.substr(r.start - context.size());
        const std::size_t at = context.size() + eq + 1;
        if (NamedAnIdentifier(scope.substr(0, at)) ||
            NamedAsGeneratedValue(scope, at, at + value.size()) ||
            EncodesNothingSecret(scope.substr(0, at), value)) {
          return 0;
        }
        return eq + 1;
      };
      bool flag;
      std::size_t value_at = 0;
      if (same != nullptr && *same && r.start >= value_start && from < value_start) {
        // Near the value's start the context holds the field: judged without
        // it first, the judgement must not change.
        const std::string_view alone_context = text.substr(value_start, r.start - value_start);
        const bool alone = judge(alone_context);
        flag = judge(text.substr(from, r.start - from));
        *same = alone == flag;
        if (!flag && !strong[i]) {
          value_at = named_value(text.substr(from, r.start - from));
          *same = *same && value_at == named_value(alone_context);
        }
      } else {
        flag = judge(text.substr(from, r.start - from));
        if (!flag && !strong[i]) value_at = named_value(text.substr(from, r.start - from));
      }
      if (flag) {
        flagged.emplace_back(r.start, r.end);
      } else if (value_at != 0) {
        flagged.emplace_back(r.start + value_at, r.end);
      }
    }
    // "<id>.<secret>" tokens (personal access tokens): a random-looking id
    // and, after a dot, a long hex secret. Alone the hex reads as a digest
    // and the id as too short to judge, so the pair is judged together.
    for (const std::size_t k : lively) {
      const Run& r = runs[k];
      if (r.end + 1 >= text.size() || text[r.end] != '.') continue;
      const Run* next =
          k + 1 < runs.size() && runs[k + 1].start == r.end + 1 ? &runs[k + 1] : nullptr;
      if (next == nullptr || next->end - next->start < 32) continue;
      bool hex = true;
      for (std::size_t b = next->start; b < next->end && hex; ++b) {
        const char c = text[b];
        hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      }
      if (!hex) continue;
      std::size_t id = r.start;
      for (std::size_t b = r.start; b < r.end; ++b) {
        if (text[b] == '/') id = b + 1;
      }
      if (r.end - id >= 12 && IdLooksRandom(piece(id, r.end))) {
        flagged.emplace_back(id, next->end);
      }
    }
    const std::size_t flagged_alone = flagged.size();

    // Split-secret backstop: chains of weak alphanumeric pieces separated by
    // one byte or "\r\n" that together look random. Every run of a chain is
    // eligible (mixed letters and digits, neither strong nor a tool id), and
    // a chain flags only when it holds a lively run: the chains lie in the
    // stretches of eligible runs so joined that hold a lively run, and only
    // those stretches are read. Without an eligible lively run (dense
    // addresses, base64) none is.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The listed run that begins at `start`, if any.
    const auto listed = [&](std::size_t start) -> const Run* {
      const auto it = std::lower_bound(runs.begin(), runs.end(), start,
                                       [](const Run& r, std::size_t s) { return r.start < s; });
      return it != runs.end() && it->start == start ? &*it : nullptr;
    };
    const auto strong_at = [&](const Run* r) {
      return r != nullptr && strong[static_cast<std::size_t>(r - runs.data())] != 0;
    };
    // A run followed by ": " is a label ("LeaderId:", "PartitionCount:" of a
    // tool's listing), the name of the value after it, not a piece of one.
    const auto label = [&](std::size_t end) {
      return end + 1 < size && bytes[end] == ':' &&
             (bytes[end + 1] == ' ' || bytes[end + 1] == '\t');
    };
    const auto eligible = [&](std::size_t start, std::size_t end, const Run* r) {
      return !strong_at(r) && MixedAlnum(bytes + start, end - start) && !is_tool(start, end) &&
             !label(end);
    };
    std::vector<Run>& segment = scratch.segment;
    std::size_t walked_to = 0;  // The stretches read end at or before this byte.
    for (const std::size_t k : lively) {
      const Run& r = runs[k];
      if (r.start < walked_to || !eligible(r.start, r.end, &r)) continue;
      segment.clear();
      // Back: the run before ends one byte, or "\r\n", before this one; a
      // JSON escape before a run ("\\n") is one byte of that kind too.
      for (std::size_t start = r.start;;) {
        std::size_t escape = start;
        while (escape > 0 && escape + 5 > start && IsTokenChar(bytes[escape - 1])) --escape;
        if (escape < start && escape > 0 && bytes[escape - 1] == '\\' &&
            RunStartAfterEscape(text, escape) == start) {
          start = escape;  // The separator is the escape, from its backslash.
        }
        std::size_t end;
        if (start >= 2 && IsTokenChar(bytes[start - 2])) {
          end = start - 1;
        } else if (start >= 3 && bytes[start - 2] == '\r' && bytes[start - 1] == '\n' &&
                   IsTokenChar(bytes[start - 3])) {
          end = start - 2;
        } else {
          break;
        }
        std::size_t begin = end;
        while (begin > 0 && IsTokenChar(bytes[begin - 1])) --begin;
        begin = std::min(RunStartAfterEscape(text, begin), end);
        const Run* known = end - begin >= kMinRun ? listed(begin) : nullptr;
        if (!eligible(begin, end, known)) break;
        segment.push_back({begin, end, known != nullptr ? known->entropy : 0});
        start = begin;
      }
      std::reverse(segment.begin(), segment.end());
      segment.push_back(r);
      // Forward: the run after begins one byte, or "\r\n", after this one.
      for (std::size_t end = r.end;;) {
        std::size_t begin;
        if (end + 1 < size && IsTokenChar(bytes[end + 1])) {
          begin = end + 1;
        } else if (end + 2 < size && bytes[end] == '\r' && bytes[end + 1] == '\n' &&
                   IsTokenChar(bytes[end + 2])) {
          begin = end + 2;
        } else {
          break;
        }
        std::size_t stop = begin;
        while (stop < size && IsTokenChar(bytes[stop])) ++stop;
        begin = std::min(RunStartAfterEscape(text, begin), stop);
        const Run* known = stop - begin >= kMinRun ? listed(begin) : nullptr;
        if (!eligible(begin, stop, known)) break;
        segment.push_back({begin, stop, known != nullptr ? known->entropy : 0});
        end = stop;
      }
      walked_to = segment.back().end;
      WalkChains(segment, piece, scratch, [&](std::size_t i, std::size_t j) {
        for (std::size_t m = i; m <= j; ++m) flagged.emplace_back(segment[m].start, segment[m].end);
        // A chain from the field that flags the value's runs.
        if (same != nullptr && segment[i].start < value_start && segment[j].start >= value_start) {
          *same = false;
        }
      });
    }

    // The runs flagged alone come in the text's order, and so do the chains
    // after them: two sorted lists, merged in one pass where a sort of a long
    // text's thousands of flags cost a pass per doubling. A short text's few
    // are sorted as they were.
    constexpr std::size_t kMergedFrom = 64;
    const auto chains = flagged.begin() + static_cast<std::ptrdiff_t>(flagged_alone);
    if (flagged.size() >= kMergedFrom && std::is_sorted(flagged.begin(), chains) &&
        std::is_sorted(chains, flagged.end())) {
      std::inplace_merge(flagged.begin(), chains, flagged.end());
    } else {
      std::sort(flagged.begin(), flagged.end());
    }
    std::vector<Match> out;
    for (std::size_t k = 0; k < flagged.size(); ++k) {
      if (k > 0 && flagged[k] == flagged[k - 1]) continue;
      out.push_back({static_cast<std::int64_t>(flagged[k].first),
                     static_cast<std::int64_t>(flagged[k].second), "high-entropy"});
    }
    return out;
  }

  // Calls flag(i, j) for every chain of runs i..j of `runs` (each eligible,
  // each joined to the one before it) that looks random: at most kMaxChain
  // bytes, holding a lively run, 23 distinct bytes and the strong entropy.
  template <typename Piece, typename Flag>
  static void WalkChains(std::span<const Run> runs, const Piece& piece, Scratch& scratch,
                         const Flag& flag) {
    const std::size_t n = runs.size();
    // length_before[k]: the bytes of runs 0..k-1.
    std::vector<std::size_t>& length_before = scratch.length_before;
    std::vector<std::size_t>& lively = scratch.segment_lively;
    length_before.assign(n + 1, 0);
    lively.clear();
    for (std::size_t k = 0; k < n; ++k) {
      length_before[k + 1] = length_before[k] + (runs[k].end - runs[k].start);
      if (runs[k].entropy >= kEntropyFloor) lively.push_back(k);
    }
    const auto chain_length = [&](std::size_t from, std::size_t to) {
      return length_before[to + 1] - length_before[from];
    };
    const auto run_piece = [&](std::size_t k) { return piece(runs[k].start, runs[k].end); };
    // reach: the last run a chain from i takes in (at most kMaxChain bytes);
    // it never moves back as i grows. `span` counts the bytes of runs
    // i..span_to-1 as they slide, so the distinct bytes of the longest chain
    // from i are known without a walk. lively[next] is the first lively run
    // from i on.
    std::size_t reach = 0;
    std::size_t next = 0;
    ChainEntropy joined;
    SpanBytes span;
    std::size_t span_to = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (reach < i) reach = i;
      while (reach + 1 < n && chain_length(i, reach + 1) <= kMaxChain) ++reach;
      if (i > 0 && span_to > i - 1) span.Remove(run_piece(i - 1));
      if (span_to < i) span_to = i;
      while (next < lively.size() && lively[next] < i) ++next;
      if (chain_length(i, i) > kMaxChain) continue;
      // A chain flags only once it holds a lively piece and 23 distinct
      // bytes (log2 of 22 is below 4.5), so most starts need no walk; nor
      // do those whose longest chain holds fewer distinct bytes (most
      // prose, in lower case).
      if (next == lively.size() || lively[next] > reach || chain_length(i, reach) < 23) continue;
      for (; span_to <= reach; ++span_to) span.Add(run_piece(span_to));
      if (span.distinct() < 23) continue;
      joined.Reset();
      joined.Add(run_piece(i));
      bool is_lively = runs[i].entropy >= kEntropyFloor;
      for (std::size_t j = i + 1; j <= reach; ++j) {
        if (runs[j].entropy >= kEntropyFloor) is_lively = true;
        joined.Add(run_piece(j));
        if (is_lively && joined.size() >= kStrongMin && joined.distinct() >= 23 &&
            joined.Entropy() >= kStrongEntropy) {
          flag(i, j);
        }
      }
    }
  }

 public:
  std::string_view Name() const override { return "entropy"; }
  std::int64_t Priority() const override { return priority_; }
  bool Repeatable() const override { return true; }

 private:
  std::int64_t priority_;
  std::uint64_t owner_;  // Of its remembered text.
};

}  // namespace

std::size_t DecodeBase64Head(std::string_view run, std::span<unsigned char> out) {
  std::uint32_t bits = 0;
  int have = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < run.size() && n < out.size(); ++i) {
    const int v = Base64Digit(run[i]);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out[n++] = static_cast<unsigned char>((bits >> have) & 0xFF);
    }
  }
  return n;
}

double ShannonEntropy(std::string_view s) {
  if (s.empty()) return 0;
  // The bytes present, by bit: a short value (most are) visits its few
  // bytes in byte order, as a walk of every count would, and the counts
  // are neither cleared nor walked whole.
  std::array<std::uint32_t, 256> counts;
  std::array<std::uint64_t, 4> present{};
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const std::uint64_t bit = std::uint64_t{1} << (c & 63);
    if ((present[c >> 6] & bit) == 0) {
      present[c >> 6] |= bit;
      counts[c] = 0;
    }
    ++counts[c];
  }
  const double n = static_cast<double>(s.size());
  double e = 0;
  for (std::size_t w = 0; w < present.size(); ++w) {
    for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
      const double p = counts[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))] / n;
      e -= p * Log2(p);
    }
  }
  return e;
}

std::shared_ptr<const Detector> NewEntropyDetector(std::int64_t priority) {
  return std::make_shared<EntropyDetector>(priority);
}

}  // namespace tolvin::redact
