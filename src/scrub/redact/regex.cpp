#include "scrub/redact/regex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "base/cpu.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace tolvin::redact {

std::size_t CharWidth(std::string_view text, std::size_t pos) {
  const Rune r = DecodeRune(text, pos);
  return r.len == 0 ? 1 : r.len;
}

namespace {

// Where the class that opens at p[i] ("[") closes: the index of its "]";
// npos when it does not.
std::size_t ClassEnd(std::string_view p, std::size_t i) {
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      j += 2;
    } else if (p.compare(j, 2, "[:") == 0) {
      const std::size_t close = p.find(":]", j + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      j = close + 2;
    } else {
      ++j;
    }
  }
  return j < p.size() ? j : std::string_view::npos;
}

}  // namespace

std::optional<std::string> AfterLazyPrefix(std::string_view p) {
  std::optional<LazyPrefix> prefix = LazyPrefixOf(p);
  if (!prefix) return std::nullopt;
  return std::move(prefix->rest);
}

std::optional<UnboundedPattern> WithoutUpperBounds(std::string_view p) {
  UnboundedPattern u;
  u.group_of.push_back(0);
  int groups = 0;
  // Per open group: how many bounds were taken before it opened.
  std::vector<std::size_t> open;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      // "\Q...\E" quotes a stretch this walk would misread.
      if (i + 1 < p.size() && p[i + 1] == 'Q') return std::nullopt;
      u.pattern.append(p.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '(') {
      const bool named = p.compare(i, 3, "(?P") == 0 || p.compare(i, 3, "(?<") == 0;
      if (i + 1 < p.size() && p[i + 1] == '?' && !named) {
        const std::size_t close = p.find_first_not_of("imsU-", i + 2);
        if (close == std::string_view::npos) return std::nullopt;
        if (p[close] == ')') {  // Flags alone: no group.
          u.pattern.append(p.substr(i, close + 1 - i));
          i = close + 1;
          continue;
        }
      } else {
        u.group_of.push_back(++groups);
      }
      open.push_back(u.bounds.size());
      u.pattern += c;
      ++i;
      continue;
    }
    if (c == ')') {
      if (open.empty()) return std::nullopt;
      const std::size_t before = open.back();
      open.pop_back();
      const char q = i + 1 < p.size() ? p[i + 1] : '\0';
      if (u.bounds.size() > before && (q == '*' || q == '+' || q == '?' || q == '{')) {
        return std::nullopt;
      }
      u.pattern += c;
      ++i;
      continue;
    }
    if (c != '[') {
      u.pattern += c;
      ++i;
      continue;
    }
    // A class, then perhaps "{m,n}" with m < n, not lazy.
    const std::size_t j = ClassEnd(p, i);
    if (j == std::string_view::npos) return std::nullopt;
    const std::string_view cls = p.substr(i, j + 1 - i);
    i = j + 1;
    std::size_t m = 0, most = 0, k = i;
    bool bounded = k < p.size() && p[k] == '{';
    if (bounded) {
      ++k;
      const std::size_t m_from = k;
      while (k < p.size() && p[k] >= '0' && p[k] <= '9')
        m = m * 10 + static_cast<std::size_t>(p[k++] - '0');
      bounded = k > m_from && k < p.size() && p[k] == ',';
    }
    if (bounded) {
      const std::size_t n_from = ++k;
      while (k < p.size() && p[k] >= '0' && p[k] <= '9') {
        most = most * 10 + static_cast<std::size_t>(p[k++] - '0');
      }
      bounded =
          k > n_from && k - n_from <= 4 && k < p.size() && p[k] == '}' && most > m &&
          (k + 1 >= p.size() || std::string_view("?+*{").find(p[k + 1]) == std::string_view::npos);
    }
    if (!bounded) {
      u.pattern.append(cls);
      continue;
    }
    u.bounds.emplace_back(++groups, most);
    u.pattern += '(';
    u.pattern.append(cls);
    u.pattern += '{' + std::to_string(m) + ",})";
    i = k + 1;
  }
  if (u.bounds.empty() || !open.empty()) return std::nullopt;
  return u;
}

std::unique_ptr<const UnboundedMatcher> NewUnboundedMatcher(std::string_view pattern,
                                                            const RE2::Options& options) {
  std::optional<UnboundedPattern> u = WithoutUpperBounds(pattern);
  if (!u) return nullptr;
  auto m = std::make_unique<UnboundedMatcher>();
  m->re = std::make_unique<RE2>(u->pattern, options);
  if (!m->re->ok() || m->re->NumberOfCapturingGroups() + 1 !=
                          static_cast<int>(u->group_of.size() + u->bounds.size())) {
    return nullptr;
  }
  m->group_of = std::move(u->group_of);
  m->bounds = std::move(u->bounds);
  return m;
}

bool GroupsOfRest(const RE2& rest, std::string_view text, std::size_t b, std::size_t k,
                  std::size_t e, re2::StringPiece* sub, int n, const UnboundedMatcher* unbounded) {
  const re2::StringPiece all(text.data(), text.size());
  if (unbounded != nullptr && n <= static_cast<int>(unbounded->group_of.size())) {
    thread_local std::vector<re2::StringPiece> loose;
    loose.resize(static_cast<std::size_t>(1 + unbounded->re->NumberOfCapturingGroups()));
    if (unbounded->re->Match(all, k, e, RE2::ANCHOR_BOTH, loose.data(),
                             static_cast<int>(loose.size())) &&
        std::all_of(unbounded->bounds.begin(), unbounded->bounds.end(), [&](const auto& bound) {
          return loose[static_cast<std::size_t>(bound.first)].size() <= bound.second;
        })) {
      for (int g = 1; g < n; ++g) {
        sub[g] = loose[static_cast<std::size_t>(unbounded->group_of[static_cast<std::size_t>(g)])];
      }
      sub[0] = re2::StringPiece(text.data() + b, e - b);
      return true;
    }
  }
  if (!rest.Match(all, k, e, RE2::ANCHOR_BOTH, sub, n)) return false;
  sub[0] = re2::StringPiece(text.data() + b, e - b);  // The whole match.
  return true;
}

bool GroupsOfMatch(const RE2& whole, const RE2* rest, std::string_view text, std::size_t b,
                   std::size_t e, re2::StringPiece* sub, int n, const UnboundedMatcher* unbounded) {
  const re2::StringPiece all(text.data(), text.size());
  // The repetition takes as few characters as lets the rest match up to
  // e; at the first offset where the rest does, every byte before it was
  // one the repetition took (the match's own offset lies at or beyond it),
  // so the groups are the rest's there. Bytes outside ASCII could be cut
  // through the middle of a character: those take the whole pattern.
  for (std::size_t k = b; rest != nullptr && k <= e; ++k) {
    if (k > b && static_cast<unsigned char>(text[k - 1]) >= 0x80) break;
    if (rest->Match(all, k, e, RE2::ANCHOR_BOTH, nullptr, 0)) {
      return GroupsOfRest(*rest, text, b, k, e, sub, n, unbounded);
    }
  }
  return whole.Match(all, b, e, RE2::ANCHOR_BOTH, sub, n);
}

}  // namespace tolvin::redact

namespace tolvin::redact {
namespace {

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

std::size_t Add(std::size_t a, std::size_t b) {
  return a == kUnbounded || b == kUnbounded || a + b < a ? kUnbounded : a + b;
}

std::size_t Times(std::size_t a, std::size_t n) {
  if (a == 0 || n == 0) return 0;
  if (a == kUnbounded || n == kUnbounded || a > kUnbounded / n) return kUnbounded;
  return a * n;
}

std::size_t Utf8Bytes(std::uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t HexValue(char c) {
  return static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class GroupStart { kBody, kFlagsOnly, kMalformed };

// After a group's "(": skips a name ("?P<name>", "?<name>") or flags ("?i:", "?-i"), turning
// case folding on or off as the flags say. Flags alone ("(?i)") open no body: they hold for
// the rest of the enclosing group.
GroupStart OpenGroup(std::string_view p, std::size_t& i, bool& fold) {
  if (i >= p.size() || p[i] != '?') return GroupStart::kBody;
  ++i;
  if (i < p.size() && (p[i] == 'P' || p[i] == '<')) {
    const std::size_t close = p.find('>', i);
    if (close == std::string_view::npos) return GroupStart::kMalformed;
    i = close + 1;
    return GroupStart::kBody;
  }
  bool on = true;
  while (i < p.size() && p[i] != ':' && p[i] != ')') {
    if (p[i] == '-') on = false;
    if (p[i] == 'i') fold = on;
    ++i;
  }
  if (i >= p.size()) return GroupStart::kMalformed;
  return p[i++] == ')' ? GroupStart::kFlagsOnly : GroupStart::kBody;
}

// Recursive descent over RE2's syntax, computing the widest match.
class Widest {
 public:
  explicit Widest(std::string_view p) : p_(p) {}

  std::optional<std::size_t> Run() {
    const std::size_t w = Alternation();
    if (!ok_ || i_ != p_.size() || w == kUnbounded) return std::nullopt;
    return w;
  }

  // Where each part of the top-level concatenation begins, and the
  // pattern's end; none when the top level is an alternation or the
  // pattern is not understood.
  std::optional<std::vector<std::size_t>> Parts() {
    std::vector<std::size_t> at;
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      at.push_back(i_);
      Repeated();
    }
    if (!ok_ || i_ != p_.size()) return std::nullopt;
    at.push_back(i_);
    return at;
  }

 private:
  std::size_t Alternation() {
    std::size_t widest = Concatenation();
    while (ok_ && i_ < p_.size() && p_[i_] == '|') {
      ++i_;
      widest = std::max(widest, Concatenation());
    }
    return widest;
  }

  std::size_t Concatenation() {
    std::size_t sum = 0;
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') sum = Add(sum, Repeated());
    return sum;
  }

  std::size_t Repeated() {
    std::size_t w = Atom();
    while (ok_ && i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '*' || c == '+') {
        w = Times(w, kUnbounded);
        ++i_;
      } else if (c == '?') {
        ++i_;
      } else if (c == '{') {
        std::size_t j = i_ + 1, lo = 0, hi = 0;
        bool digits = false;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9')
          lo = lo * 10 + (p_[j++] - '0'), digits = true;
        if (!digits) break;  // A literal "{".
        hi = lo;
        if (j < p_.size() && p_[j] == ',') {
          ++j;
          hi = kUnbounded;
          if (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
            hi = 0;
            while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') hi = hi * 10 + (p_[j++] - '0');
          }
        }
        if (j >= p_.size() || p_[j] != '}') break;  // A literal "{".
        w = Times(w, hi);
        i_ = j + 1;
      } else {
        break;
      }
      // A lazy or possessive mark changes which match, not how long one can be.
      if (i_ < p_.size() && p_[i_] == '?') ++i_;
    }
    return w;
  }

  std::size_t Atom() {
    const char c = p_[i_];
    if (c == '(') return Group();
    if (c == '[') return Class();
    if (c == '\\') return Escape(/*in_class=*/false);
    ++i_;
    if (c == '^' || c == '$') return 0;
    if (c == '.') return 4;
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return SkipUtf8(b);
    return fold_ && IsLetter(c) ? 3 : 1;
  }

  // The rest of a UTF-8 sequence whose lead byte was just read.
  std::size_t SkipUtf8(unsigned char lead) {
    const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    i_ += n - 1;
    // Folding can reach a character of another width.
    return fold_ ? 4 : n;
  }

  std::size_t Group() {
    ++i_;  // "("
    const bool saved = fold_;
    switch (OpenGroup(p_, i_, fold_)) {
      case GroupStart::kMalformed:
        return Fail();
      case GroupStart::kFlagsOnly:
        return 0;
      case GroupStart::kBody:
        break;
    }
    const std::size_t w = Alternation();
    if (i_ >= p_.size() || p_[i_] != ')') return Fail();
    ++i_;
    fold_ = saved;
    return w;
  }

  std::size_t Class() {
    ++i_;  // "["
    bool negated = false;
    if (i_ < p_.size() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    std::size_t widest = 1;
    bool first = true;
    while (i_ < p_.size() && (p_[i_] != ']' || first)) {
      first = false;
      if (p_.compare(i_, 2, "[:") == 0) {
        const std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return Fail();
        i_ = close + 2;
        continue;
      }
      std::size_t w;
      if (p_[i_] == '\\') {
        w = Escape(/*in_class=*/true);
      } else {
        const auto b = static_cast<unsigned char>(p_[i_]);
        const char c = p_[i_++];
        w = b >= 0x80 ? SkipUtf8(b) : fold_ && IsLetter(c) ? 3 : 1;
      }
      widest = std::max(widest, w);
    }
    if (i_ >= p_.size()) return Fail();
    ++i_;  // "]"
    return negated ? 4 : widest;
  }

  std::size_t Escape(bool in_class) {
    ++i_;  // "\"
    if (i_ >= p_.size()) return Fail();
    const char c = p_[i_++];
    switch (c) {
      case 'd':
      case 's':
        return 1;
      case 'w':
        // Folded, its "k" and "s" take the Kelvin sign and the long s.
        return fold_ ? 3 : 1;
      case 'D':
      case 'S':
      case 'W':
        return 4;
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return in_class ? Fail() : 0;
      case 'p':
      case 'P':
        if (i_ < p_.size() && p_[i_] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return Fail();
          i_ = close + 1;
        } else {
          ++i_;
        }
        return 4;
      case 'x': {
        std::uint32_t v = 0;
        if (i_ < p_.size() && p_[i_] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return Fail();
          for (std::size_t j = i_ + 1; j < close; ++j) {
            if (!IsHex(p_[j])) return Fail();
            v = v * 16 + HexValue(p_[j]);
          }
          i_ = close + 1;
        } else {
          for (int k = 0; k < 2; ++k) {
            if (i_ >= p_.size() || !IsHex(p_[i_])) return Fail();
            v = v * 16 + HexValue(p_[i_++]);
          }
        }
        return fold_ ? 4 : Utf8Bytes(v);
      }
      case 'Q': {
        const std::size_t end = p_.find("\\E", i_);
        const std::size_t stop = end == std::string_view::npos ? p_.size() : end;
        std::size_t w = 0;
        for (; i_ < stop; ++i_)
          w = Add(w, fold_ || static_cast<unsigned char>(p_[i_]) >= 0x80 ? 3 : 1);
        i_ = end == std::string_view::npos ? p_.size() : end + 2;
        return w == 0 ? 0 : Times(w, 2);  // Room for folded multi-byte forms.
      }
      default:
        if (c >= '0' && c <= '7') {
          while (i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7') ++i_;
          return 2;
        }
        if (IsLetter(c) && c != 'n' && c != 't' && c != 'r' && c != 'f' && c != 'v' && c != 'a' &&
            c != 'C') {
          return Fail();
        }
        return 1;
    }
  }

  std::size_t Fail() {
    ok_ = false;
    return kUnbounded;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool fold_ = false;
  bool ok_ = true;
};

}  // namespace

std::optional<std::size_t> MaxMatchBytes(std::string_view pattern) { return Widest(pattern).Run(); }

}  // namespace tolvin::redact

namespace tolvin::redact {
namespace {

using Bytes = std::bitset<256>;
// What one part of an expression requires: none when it can match the empty
// string (or is not understood), else bytes one of which each match holds.
using Need = std::optional<Bytes>;
// A run a match holds: at least `length` bytes in a row, each in `bytes`.
struct ByteRun {
  Bytes bytes;
  std::size_t length;
};

Bytes AllBytes() { return Bytes().set(); }

Bytes HighBytes() {
  Bytes b;
  for (int c = 0x80; c < 0x100; ++c) b.set(static_cast<std::size_t>(c));
  return b;
}

// How common the bytes are in text, so a concatenation keeps its rarest
// requirement: letters, digits and spaces are everywhere, punctuation is not.
std::size_t Cost(const Bytes& b) {
  std::size_t cost = 0;
  for (int c = 0; c < 0x100; ++c) {
    if (!b.test(static_cast<std::size_t>(c))) continue;
    const bool common = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    cost += common ? 4 : 1;
  }
  return cost;
}

using Strings = std::vector<std::string>;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// At most this many strings stand for what a part matches, and a character
// is taken as one of a few when it is one of this many.
constexpr std::size_t kMostStrings = 16;
constexpr std::size_t kFewChars = 4;

std::size_t Shortest(const Strings& set) {
  std::size_t shortest = std::numeric_limits<std::size_t>::max();
  for (const std::string& s : set) shortest = std::min(shortest, s.size());
  return set.empty() ? 0 : shortest;
}

// Whether a text holds one of `a` more rarely than one of `b`: longer
// strings, then fewer of them.
bool Rarer(const Strings& a, const Strings& b) {
  const std::size_t x = Shortest(a), y = Shortest(b);
  return x != y ? x > y : a.size() < b.size();
}

// Each string of `a` followed by each of `b`; none when too many.
std::optional<Strings> Product(const Strings& a, const Strings& b) {
  if (a.size() * b.size() > kMostStrings) return std::nullopt;
  Strings out;
  for (const std::string& x : a) {
    for (const std::string& y : b) {
      std::string xy = x + y;
      if (std::find(out.begin(), out.end(), xy) == out.end()) out.push_back(std::move(xy));
    }
  }
  return out;
}

// The strings of either; none when either is unknown or they are too many.
std::optional<Strings> Union(const std::optional<Strings>& a, const std::optional<Strings>& b) {
  if (!a || !b) return std::nullopt;
  Strings out = *a;
  for (const std::string& y : *b) {
    if (std::find(out.begin(), out.end(), y) == out.end()) out.push_back(y);
  }
  if (out.size() > kMostStrings) return std::nullopt;
  return out;
}

// Recursive descent over RE2's syntax, as Widest, computing what every match
// must hold.
class Required {
 public:
  explicit Required(std::string_view p) : p_(p) {}

  // Strings one of which every match holds, each of one byte or more (in
  // lower case and ignoring case, with `ignore_case`); none when not known.
  std::optional<Strings> RunLiterals(bool ignore_case) {
    ignore_case_ = ignore_case;
    Alternation();
    if (!ok_ || i_ != p_.size() || !body_literals_ || Shortest(*body_literals_) == 0) {
      return std::nullopt;
    }
    return body_literals_;
  }

  std::optional<Bytes> Run() {
    const Need need = Alternation();
    if (!ok_ || i_ != p_.size() || !need || need->all()) return std::nullopt;
    return need;
  }

  // What the pattern's top level requires, of one kind: `part` reads what
  // the part just parsed requires (from its Need and last_run_; none when
  // nothing), `join` gives what a match of either of two branches holds
  // (none when nothing), and `rank` orders them, rarest first. Each part of
  // a concatenation gives its requirement, and an alternation the joins of
  // one of each branch. Empty when a branch requires nothing or the pattern
  // is not understood.
  template <typename T, typename Known, typename Join, typename Rank>
  std::vector<T> TopLevel(Known part, Join join, Rank rank) {
    constexpr std::size_t kMost = 16;
    std::vector<T> all;
    for (bool first = true;; first = false) {
      std::vector<T> branch;
      while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
        const Need need = Repeated();
        if (std::optional<T> t = part(need)) branch.push_back(*t);
      }
      if (!ok_ || branch.empty()) return {};
      if (first) {
        all = std::move(branch);
      } else {
        std::vector<T> joined;
        for (const T& x : all) {
          for (const T& y : branch) {
            if (std::optional<T> j = join(x, y)) joined.push_back(*j);
          }
        }
        all = std::move(joined);
      }
      std::vector<std::pair<std::size_t, T>> ranked;
      for (const T& t : all) ranked.emplace_back(rank(t), t);
      std::stable_sort(ranked.begin(), ranked.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      if (ranked.size() > kMost) ranked.resize(kMost);
      all.clear();
      for (const auto& [r, t] : ranked) all.push_back(t);
      if (all.empty()) return {};
      if (i_ >= p_.size() || p_[i_] != '|') break;
      ++i_;
    }
    if (!ok_ || i_ != p_.size()) return {};
    return all;
  }

  // Every set of bytes the top level requires: for an alternation, the
  // unions of one set of each branch.
  std::vector<Bytes> RunAll() {
    return TopLevel<Bytes>(
        [](const Need& need) { return need && !need->all() ? need : std::nullopt; },
        [](const Bytes& x, const Bytes& y) {
          return (x | y).all() ? std::nullopt : std::optional<Bytes>(x | y);
        },
        [](const Bytes& b) { return Cost(b); });
  }

  // The runs of at least `shortest` bytes the top level requires (each part
  // of a concatenation that is one character's matcher repeated, or a group
  // of such), longest first: for an alternation, the union of one run of
  // each branch at the shorter length.
  std::vector<ByteRun> RunRuns(std::size_t shortest) {
    return TopLevel<ByteRun>(
        [&](const Need&) {
          return last_run_ && last_run_->length >= shortest && !last_run_->bytes.all()
                     ? last_run_
                     : std::nullopt;
        },
        [](const ByteRun& x, const ByteRun& y) {
          const ByteRun u{x.bytes | y.bytes, std::min(x.length, y.length)};
          return u.bytes.all() ? std::nullopt : std::optional<ByteRun>(u);
        },
        [](const ByteRun& r) { return std::numeric_limits<std::size_t>::max() - r.length; });
  }

 private:
  Need Alternation() {
    Need need = Concatenation();
    std::optional<ByteRun> run = concat_run_;
    std::optional<Strings> exact = concat_exact_, literals = concat_literals_;
    while (ok_ && i_ < p_.size() && p_[i_] == '|') {
      ++i_;
      const Need branch = Concatenation();
      exact = Union(exact, concat_exact_);
      literals = Union(literals, concat_literals_);
      need = need && branch ? Need(*need | *branch) : std::nullopt;
      run = run && concat_run_
                ? std::optional<ByteRun>(ByteRun{run->bytes | concat_run_->bytes,
                                                 std::min(run->length, concat_run_->length)})
                : std::nullopt;
    }
    body_run_ = run;
    body_exact_ = exact;
    body_literals_ = literals;
    return need;
  }

  Need Concatenation() {
    Need best;
    // Every match holds each part's run: the longest is the rarest.
    std::optional<ByteRun> longest;
    // The strings of the parts read so far that are exact, joined; and the
    // rarest set of literals one of which every match holds.
    Strings joined{""};
    bool all_exact = true;
    std::optional<Strings> literals;
    const auto consider = [&](const Strings& set) {
      if (Shortest(set) > 0 && (!literals || Rarer(set, *literals))) literals = set;
    };
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      const Need part = Repeated();
      if (last_run_ && (!longest || last_run_->length > longest->length)) longest = last_run_;
      if (part && (!best || Cost(*part) < Cost(*best))) best = part;
      if (last_exact_) {
        if (std::optional<Strings> longer = Product(joined, *last_exact_)) {
          joined = std::move(*longer);
          continue;
        }
        // Too many strings: what was joined so far stands on its own.
        consider(joined);
        all_exact = false;
        joined = *last_exact_;
        continue;
      }
      consider(joined);
      all_exact = false;
      joined = Strings{""};
      if (last_literals_) consider(*last_literals_);
    }
    consider(joined);
    concat_run_ = longest;
    concat_exact_ = all_exact ? std::optional<Strings>(joined) : std::nullopt;
    concat_literals_ = literals;
    return best;
  }

  Need Repeated() {
    const char lead = p_[i_];
    // One character's matcher (a class, a character, an escape for one
    // character), whose repetition makes a run; a group passes on its
    // body's run.
    const bool single = lead == '[' ||
                        (lead == '\\' && i_ + 1 < p_.size() &&
                         std::string_view("QbBAz").find(p_[i_ + 1]) == std::string_view::npos) ||
                        (lead != '(' && lead != '^' && lead != '$' && lead != '\\');
    const bool empty_width = lead == '^' || lead == '$' ||
                             (lead == '\\' && i_ + 1 < p_.size() &&
                              std::string_view("bBAz").find(p_[i_ + 1]) != std::string_view::npos);
    body_run_.reset();  // A group of flags alone sets none.
    body_exact_ = Strings{""};
    body_literals_.reset();
    Need need = Atom();
    std::optional<ByteRun> run;
    std::optional<Strings> exact, literals;
    if (lead == '(') {
      exact = body_exact_;
      literals = body_literals_;
    } else if (empty_width) {
      exact = Strings{""};
    } else if (single && need && (*need & HighBytes()).none()) {
      // One ASCII character of a few, ignoring case.
      exact.emplace();
      for (std::size_t c = 0; c < 0x80; ++c) {
        const auto as_is = static_cast<char>(c);
        const std::string folded(1, ignore_case_ ? FoldAscii(as_is) : as_is);
        if (need->test(c) && std::find(exact->begin(), exact->end(), folded) == exact->end()) {
          exact->push_back(folded);
        }
      }
      if (exact->size() > kFewChars) exact.reset();
    }
    if (lead == '(') {
      run = body_run_;
    } else if (single && need && !need->all()) {
      // A character outside ASCII is bytes of 0x80 and up, all of them.
      Bytes bytes = *need;
      if ((bytes & HighBytes()).any()) bytes |= HighBytes();
      run = ByteRun{bytes, 1};
    }
    std::size_t quantifiers = 0;
    // Repeated at least once: what one copy holds as a literal, every match
    // holds; the strings of several copies are not told.
    const auto repeated = [&] {
      if (!literals && exact && Shortest(*exact) > 0) literals = exact;
      exact.reset();
    };
    while (ok_ && i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '+') {
        repeated();
        ++i_;
      } else if (c == '*' || c == '?') {
        need.reset();
        run.reset();
        exact.reset();
        literals.reset();
        ++i_;
      } else if (c == '{') {
        std::size_t j = i_ + 1, lo = 0;
        bool digits = false;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
          lo = std::min<std::size_t>(lo * 10 + static_cast<std::size_t>(p_[j++] - '0'), 100000);
          digits = true;
        }
        if (!digits) break;  // A literal "{".
        if (j < p_.size() && p_[j] == ',') {
          ++j;
          while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
        }
        if (j >= p_.size() || p_[j] != '}') break;  // A literal "{".
        if (lo == 0) {
          need.reset();
          run.reset();
          exact.reset();
          literals.reset();
        } else {
          if (run && single && quantifiers == 0) run->length = lo;
          const std::string_view count = p_.substr(i_, j + 1 - i_);
          if (count != "{1}" && count != "{1,1}") repeated();
        }
        i_ = j + 1;
      } else {
        break;
      }
      ++quantifiers;
      if (i_ < p_.size() && p_[i_] == '?') ++i_;  // Lazy: another match, same bytes.
    }
    last_run_ = run;
    last_exact_ = exact;
    last_literals_ = literals;
    return need;
  }

  Need Atom() {
    const char c = p_[i_];
    if (c == '(') return Group();
    if (c == '[') return Class();
    if (c == '\\') return Escape();
    ++i_;
    if (c == '^' || c == '$') return std::nullopt;
    if (c == '.') return AllBytes();
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return NonAscii(b);
    return Letter(b);
  }

  // A literal ASCII character: itself, and under folding its other case and
  // the first byte of a non-ASCII form folding to it.
  Bytes Letter(unsigned char c) const {
    Bytes b;
    b.set(c);
    if (!fold_) return b;
    if (c >= 'a' && c <= 'z') b.set(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') b.set(c - 'A' + 'a');
    if (c == 'k' || c == 'K') b.set(0xE2);  // U+212A, the Kelvin sign.
    if (c == 's' || c == 'S') b.set(0xC5);  // U+017F, the long s.
    return b;
  }

  // A literal non-ASCII character whose lead byte was just read: under
  // folding it may stand for an ASCII letter, so anything.
  Bytes NonAscii(unsigned char lead) {
    const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    i_ += n - 1;
    if (fold_) return AllBytes();
    Bytes b;
    b.set(lead);
    return b;
  }

  Bytes Value(std::uint32_t v) const {
    if (v >= 0x80) return fold_ ? AllBytes() : HighBytes();
    return Letter(static_cast<unsigned char>(v));
  }

  Need Group() {
    ++i_;  // "("
    const bool saved = fold_;
    switch (OpenGroup(p_, i_, fold_)) {
      case GroupStart::kMalformed:
        return Fail();
      case GroupStart::kFlagsOnly:
        return std::nullopt;  // Matches the empty string, as body_exact_ says.
      case GroupStart::kBody:
        break;
    }
    const Need need = Alternation();
    if (i_ >= p_.size() || p_[i_] != ')') return Fail();
    ++i_;
    fold_ = saved;
    return need;
  }

  // One character of a class: a member's bytes (all of them when not
  // understood), and its code point when it can start or end a range.
  struct Member {
    Bytes bytes;
    std::optional<std::uint32_t> value;
  };

  Need Class() {
    ++i_;  // "["
    bool negated = false;
    if (i_ < p_.size() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    Bytes bytes;
    bool first = true;
    while (i_ < p_.size() && (p_[i_] != ']' || first)) {
      first = false;
      if (p_.compare(i_, 2, "[:") == 0) {
        const std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return Fail();
        bytes |= Named(p_.substr(i_ + 2, close - i_ - 2));
        i_ = close + 2;
        continue;
      }
      const Member lo = ClassChar();
      if (!ok_) return std::nullopt;
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        const Member hi = ClassChar();
        if (!ok_) return std::nullopt;
        if (!lo.value || !hi.value) return Fail();
        for (std::uint32_t v = *lo.value; v <= std::min<std::uint32_t>(*hi.value, 0x7F); ++v) {
          bytes |= Value(v);
        }
        if (*hi.value >= 0x80) bytes |= Value(*hi.value);
        continue;
      }
      bytes |= lo.bytes;
    }
    if (i_ >= p_.size()) return Fail();
    ++i_;  // "]"
    // A negated class matches one character, but which is not told here.
    if (negated) return AllBytes();
    return bytes;
  }

  Bytes Named(std::string_view name) const {
    const auto range = [&](std::initializer_list<std::pair<char, char>> spans) {
      Bytes b;
      for (const auto& [lo, hi] : spans) {
        for (int c = lo; c <= hi; ++c) b |= Letter(static_cast<unsigned char>(c));
      }
      return b;
    };
    if (name == "alnum") return range({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
    if (name == "alpha") return range({{'A', 'Z'}, {'a', 'z'}});
    if (name == "digit") return range({{'0', '9'}});
    if (name == "lower" || name == "upper") return range({{'A', 'Z'}, {'a', 'z'}});
    if (name == "xdigit") return range({{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
    if (name == "word") return range({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}});
    return AllBytes();
  }

  Member ClassChar() {
    if (p_[i_] == '\\') {
      ++i_;
      if (i_ >= p_.size()) {
        Fail();
        return {};
      }
      const char c = p_[i_++];
      switch (c) {
        case 'd':
          return {Named("digit"), std::nullopt};
        case 'w':
          return {Named("word"), std::nullopt};
        case 's':
          return {Spaces(), std::nullopt};
        default:
          break;
      }
      --i_;
      const std::optional<std::uint32_t> v = EscapedValue();
      if (!ok_) return {};
      if (!v) return {AllBytes(), std::nullopt};
      return {Value(*v), v};
    }
    const auto b = static_cast<unsigned char>(p_[i_++]);
    if (b < 0x80) return {Value(b), b};
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    const Rune r = DecodeRune(p_, i_ - 1);
    i_ += n - 1;
    if (r.len == 0) return {AllBytes(), std::nullopt};
    return {Value(r.value), static_cast<std::uint32_t>(r.value)};
  }

  // Space characters, with room to spare.
  static Bytes Spaces() {
    Bytes b;
    for (char c : std::string_view(" \t\n\v\f\r")) b.set(static_cast<unsigned char>(c));
    return b;
  }

  // After "\": the code point the escape stands for, or none for one that
  // stands for a set (read past it). Fails on what RE2 would reject.
  std::optional<std::uint32_t> EscapedValue() {
    const char c = p_[i_++];
    switch (c) {
      case 'n':
        return '\n';
      case 't':
        return '\t';
      case 'r':
        return '\r';
      case 'f':
        return '\f';
      case 'v':
        return '\v';
      case 'a':
        return '\a';
      case 'p':
      case 'P':
        if (i_ < p_.size() && p_[i_] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return Fail(), std::nullopt;
          i_ = close + 1;
        } else {
          ++i_;
        }
        return std::nullopt;
      case 'x': {
        std::uint32_t v = 0;
        if (i_ < p_.size() && p_[i_] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return Fail(), std::nullopt;
          for (std::size_t j = i_ + 1; j < close; ++j) {
            if (!IsHex(p_[j])) return Fail(), std::nullopt;
            v = std::min<std::uint32_t>(v * 16 + HexValue(p_[j]), 0x10FFFF);
          }
          i_ = close + 1;
        } else {
          for (int k = 0; k < 2; ++k) {
            if (i_ >= p_.size() || !IsHex(p_[i_])) return Fail(), std::nullopt;
            v = v * 16 + HexValue(p_[i_++]);
          }
        }
        return v;
      }
      default:
        if (c >= '0' && c <= '7') {
          std::uint32_t v = static_cast<std::uint32_t>(c - '0');
          for (int k = 0; k < 2 && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7'; ++k) {
            v = v * 8 + static_cast<std::uint32_t>(p_[i_++] - '0');
          }
          return v;
        }
        if (IsLetter(c) || static_cast<unsigned char>(c) >= 0x80) return Fail(), std::nullopt;
        return static_cast<unsigned char>(c);
    }
  }

  Need Escape() {
    ++i_;  // "\"
    if (i_ >= p_.size()) return Fail();
    const char c = p_[i_];
    switch (c) {
      case 'd':
        ++i_;
        return Named("digit");
      case 'w':
        ++i_;
        return Named("word");
      case 's':
        ++i_;
        return Spaces();
      case 'D':
      case 'S':
      case 'W':
      case 'C':
        ++i_;
        return AllBytes();
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        ++i_;
        return std::nullopt;
      case 'Q': {
        ++i_;
        const std::size_t end = p_.find("\\E", i_);
        const std::size_t stop = end == std::string_view::npos ? p_.size() : end;
        Need best;
        for (; i_ < stop; ++i_) {
          const auto b = static_cast<unsigned char>(p_[i_]);
          const Bytes part = b >= 0x80 ? (fold_ ? AllBytes() : HighBytes()) : Letter(b);
          if (!best || Cost(part) < Cost(*best)) best = part;
        }
        i_ = end == std::string_view::npos ? p_.size() : end + 2;
        return best;
      }
      default: {
        const std::optional<std::uint32_t> v = EscapedValue();
        if (!ok_) return std::nullopt;
        if (!v) return AllBytes();
        return Value(*v);
      }
    }
  }

  std::nullopt_t Fail() {
    ok_ = false;
    return std::nullopt;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool fold_ = false;
  bool ok_ = true;
  bool ignore_case_ = false;  // Of the strings of exact_ and literals_.
  // What the last Repeated, Concatenation (its longest part's) and
  // Alternation (the union of its branches') require as a run; none when
  // nothing is known.
  std::optional<ByteRun> last_run_, concat_run_, body_run_;
  // Of the same: every string it can match (or more), when they are few
  // (exact); a set of strings one of which every match holds (literals).
  // None when not known.
  std::optional<Strings> last_exact_, concat_exact_, body_exact_;
  std::optional<Strings> last_literals_, concat_literals_, body_literals_;
};

}  // namespace

std::optional<std::bitset<256>> RequiredBytes(std::string_view pattern) {
  return Required(pattern).Run();
}

std::vector<std::bitset<256>> RequiredByteSets(std::string_view pattern) {
  return Required(pattern).RunAll();
}

std::vector<RequiredRun> RequiredRuns(std::string_view pattern, std::size_t shortest) {
  std::vector<RequiredRun> out;
  for (const ByteRun& run : Required(pattern).RunRuns(shortest)) {
    RequiredRun r;
    for (std::size_t b = 0; b < 256; ++b) r.bytes[b] = run.bytes.test(b);
    r.length = run.length;
    out.push_back(r);
  }
  return out;
}

bool HasRun(std::string_view text, const RequiredRun& run) {
  const std::size_t k = run.length;
  if (k == 0) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Tests the k bytes that end at `end`, from the last back: a byte outside
  // the run's set rules out every window holding it, so the next window to
  // test ends k bytes after it. Most texts are passed over k bytes at a step.
  for (std::size_t end = k - 1; end < text.size();) {
    std::size_t back = 0;
    while (back < k && run.bytes[bytes[end - back]]) ++back;
    if (back == k) return true;
    end = end - back + k;
  }
  return false;
}

std::optional<std::vector<std::string>> RequiredLiterals(std::string_view pattern,
                                                         bool ignore_case) {
  return Required(pattern).RunLiterals(ignore_case);
}

std::optional<MatchReach> LiteralReachOf(std::string_view pattern) {
  constexpr std::size_t kShortest = 2;
  const std::optional<std::size_t> max_bytes = MaxMatchBytes(pattern);
  if (!max_bytes || *max_bytes == 0) return std::nullopt;
  // Strings as written are found with memchr where they start alike; a
  // pattern that folds case has too many of them, and takes them in lower
  // case.
  for (const bool ignore_case : {false, true}) {
    std::optional<Strings> literals = RequiredLiterals(pattern, ignore_case);
    if (!literals || Shortest(*literals) < kShortest) continue;
    MatchReach reach;
    reach.max_bytes = *max_bytes;
    reach.ignore_case = ignore_case;
    for (const std::string& l : *literals) {
      const char other = ignore_case && IsLetter(l[0]) ? static_cast<char>(l[0] - 'a' + 'A') : l[0];
      for (const char c : {l[0], other}) {
        const auto first = static_cast<unsigned char>(c);
        if (!reach.first[first]) {
          if (reach.first_bytes < MatchReach::kFirstListed)
            reach.first_list[reach.first_bytes] = first;
          ++reach.first_bytes;
        }
        reach.first[first] = true;
        reach.required = first;
      }
    }
    reach.literals = std::move(*literals);
    return reach;
  }
  return std::nullopt;
}

std::optional<MatchReach> MatchReachOf(std::string_view pattern) {
  const std::optional<std::bitset<256>> required = RequiredBytes(pattern);
  const std::optional<std::size_t> max_bytes = MaxMatchBytes(pattern);
  if (!required || !max_bytes || *max_bytes == 0 || required->count() != 1) return std::nullopt;
  MatchReach reach;
  for (std::size_t b = 0; b < 256; ++b) {
    if (required->test(b)) reach.required = static_cast<unsigned char>(b);
  }
  reach.max_bytes = *max_bytes;
  return reach;
}

std::optional<MatchReach> RunReachOf(std::string_view pattern, std::size_t shortest,
                                     std::string_view within) {
  const std::optional<std::size_t> max_bytes = MaxMatchBytes(pattern);
  if (!max_bytes || *max_bytes == 0 || shortest == 0) return std::nullopt;
  std::array<bool, 256> allowed{};
  for (char c : within) allowed[static_cast<unsigned char>(c)] = true;
  std::optional<MatchReach> reach;
  for (const RequiredRun& run : RequiredRuns(pattern, shortest)) {
    if (reach && run.length <= reach->run_length) continue;
    bool inside = true;
    for (std::size_t b = 0; b < 256 && inside; ++b) inside = !run.bytes[b] || allowed[b];
    if (!inside) continue;
    reach.emplace();
    reach->max_bytes = *max_bytes;
    reach->run_length = run.length;
    reach->run_bytes = run.bytes;
  }
  return reach;
}

namespace {

// The first byte of text[from, to) that ends a run `reach` requires (the
// run may begin before `from`), or `to`.
std::size_t NextRunEnd(const unsigned char* bytes, std::size_t from, std::size_t to,
                       const MatchReach& reach) {
  const std::size_t k = reach.run_length;
  // As HasRun: a byte outside the run's set rules out every run holding
  // it, so the next end to test lies k bytes after it.
  for (std::size_t end = std::max(from, k - 1); end < to;) {
    std::size_t back = 0;
    while (back < k && reach.run_bytes[bytes[end - back]]) ++back;
    if (back == k) return end;
    end = end - back + k;
  }
  return to;
}

// Whether text[from, to) holds as many bytes of the run's set as a match.
bool HoldsEnough(const unsigned char* bytes, std::size_t from, std::size_t to,
                 const MatchReach& reach) {
  if (reach.run_bytes_held <= reach.run_length) return true;
  std::size_t held = 0;
  for (std::size_t i = from; i < to && held < reach.run_bytes_held; ++i) {
    held += reach.run_bytes[bytes[i]] ? 1 : 0;
  }
  return held >= reach.run_bytes_held;
}

// Whether `at` starts `lower` (lower case), ignoring the case of ASCII
// letters.
bool FoldedAt(const unsigned char* at, const std::string& lower) {
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (FoldAscii(static_cast<char>(at[i])) != lower[i]) return false;
  }
  return true;
}

// Whether `at` starts `s`. Literals are a few bytes long, and most tests
// fail at the first byte: a call to memcmp costs more than the test.
bool SameAt(const unsigned char* at, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (at[i] != static_cast<unsigned char>(s[i])) return false;
  }
  return true;
}

// The first position in [at, to) of a first byte of `reach`'s literals, or
// `to`. The literals of a pattern that folds case, or their case variants,
// start with several bytes (upper and lower case): those listed are tested
// sixteen at a time.
std::size_t NextFirstByte(const unsigned char* bytes, std::size_t at, std::size_t to,
                          const MatchReach& reach) {
#if defined(__SSE2__)
  if (reach.first_bytes <= MatchReach::kFirstListed) {
    __m128i probe[MatchReach::kFirstListed];
    const std::size_t k = reach.first_bytes;
    for (std::size_t i = 0; i < k; ++i) {
      probe[i] = _mm_set1_epi8(static_cast<char>(reach.first_list[i]));
    }
    for (; at + 16 <= to; at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      __m128i eq = _mm_cmpeq_epi8(v, probe[0]);
      for (std::size_t i = 1; i < k; ++i) eq = _mm_or_si128(eq, _mm_cmpeq_epi8(v, probe[i]));
      if (const int mask = _mm_movemask_epi8(eq); mask != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
      }
    }
  }
#endif
  while (at < to && !reach.first[bytes[at]]) ++at;
  return at;
}

// The first position in text[from, to) of the byte `reach` requires (or
// the start of one of its literals, or the end of its run), or `to`.
// `size`: the text's.
std::size_t NextRequired(const unsigned char* bytes, std::size_t from, std::size_t to,
                         std::size_t size, const MatchReach& reach) {
  if (from >= to) return to;
  if (reach.run_length > 0) return NextRunEnd(bytes, from, to, reach);
  for (std::size_t at = from; at < to; ++at) {
    if (reach.first_bytes <= 1) {
      const void* hit = std::memchr(bytes + at, reach.required, to - at);
      if (hit == nullptr) return to;
      at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
    } else {
      at = NextFirstByte(bytes, at, to, reach);
      if (at >= to) return to;
    }
    if (reach.literals.empty()) return at;
    for (const std::string& l : reach.literals) {
      if (l.size() <= size - at &&
          (reach.ignore_case ? FoldedAt(bytes + at, l) : SameAt(bytes + at, l))) {
        return at;
      }
    }
  }
  return to;
}

}  // namespace

bool NextMatchWithin(const RE2& re, std::string_view text, std::size_t pos, const MatchReach& reach,
                     MatchStretch& stretch, re2::StringPiece* sub, int n) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::size_t m = reach.max_bytes;
  const re2::StringPiece whole(text.data(), size);
  // A stretch that has taken in this many bytes past its first required
  // byte becomes the rest of the text: required bytes that close together
  // leave little to skip.
  const std::size_t longest = std::max<std::size_t>(4096, 8 * m);
  while (true) {
    if (pos < stretch.hi) {
      const std::size_t lo = std::max(pos, stretch.lo);
      if (HoldsEnough(bytes, lo, stretch.hi, reach) &&
          re.Match(whole, lo, stretch.hi, RE2::UNANCHORED, sub, n)) {
        return true;
      }
      pos = stretch.hi;
    }
    // The next stretch: from the first required byte at or after `pos`
    // (a match there holds one), m - 1 bytes back and m - 1 forward, taking
    // in every required byte whose range overlaps or touches it.
    const std::size_t at = NextRequired(bytes, pos, size, size, reach);
    if (at >= size) return false;
    stretch.lo = at + 1 > m ? std::max(pos, at + 1 - m) : pos;
    std::size_t hi = at + m;  // One past the range of the last required byte taken in.
    while (hi < size) {
      if (hi - at > longest) {
        hi = size;
        break;
      }
      const std::size_t next =
          NextRequired(bytes, hi - m + 1, std::min(size, hi + m - 1), size, reach);
      if (next >= std::min(size, hi + m - 1)) break;
      hi = next + m;
    }
    stretch.hi = std::min(hi, size);
  }
}

bool NextMatchInRanges(const RE2& re, std::string_view text, std::size_t pos,
                       const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                       std::size_t& at, re2::StringPiece* sub, int n) {
  const re2::StringPiece whole(text.data(), text.size());
  for (; at < ranges.size(); ++at) {
    const auto [lo, hi] = ranges[at];
    if (pos > hi) continue;
    if (re.Match(whole, std::max(pos, lo), hi, RE2::UNANCHORED, sub, n)) return true;
  }
  return false;
}

// Whether a match of `pattern` may depend on where the text begins: a "^"
// outside a character class (multi-line or not) or "\A". Read with room to
// spare: a class is taken to end at its first "]" after the opening one.
bool MayAnchorAtStart(std::string_view pattern) {
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (!in_class && i + 1 < pattern.size() && pattern[i + 1] == 'A') return true;
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (c == '^') {
      return true;
    }
  }
  return false;
}

bool GroupIsWholeMatch(std::string_view p) {
  std::size_t i = 0;
  while (p.compare(i, 2, "(?") == 0) {
    const std::size_t close = p.find_first_not_of("imsxU-", i + 2);
    if (close == std::string_view::npos || p[close] != ')') return false;
    i = close + 1;
  }
  const std::string_view body = p.substr(i);
  const std::optional<std::vector<std::size_t>> at = Widest(body).Parts();
  if (!at) return false;
  std::size_t groups = 0;
  for (std::size_t k = 0; k + 1 < at->size(); ++k) {
    const std::string_view x = body.substr((*at)[k], (*at)[k + 1] - (*at)[k]);
    if (x == "\\b" || x == "\\B" || x == "^" || x == "$" || x == "\\A" || x == "\\z") continue;
    // A group with no repetition after it: a part is one atom and what
    // repeats it, so one that ends in its ")" is the group alone.
    if (x.size() >= 2 && x[0] == '(' && x[1] != '?' && x.back() == ')') {
      ++groups;
      continue;
    }
    return false;
  }
  return groups == 1;
}

std::optional<MatchScreen> ScreenOf(std::string_view p) {
  std::size_t i = 0;
  // Flags alone, such as "(?i)", hold for every part and go with the screen.
  while (p.compare(i, 2, "(?") == 0) {
    const std::size_t close = p.find_first_not_of("imsxU-", i + 2);
    if (close == std::string_view::npos || p[close] != ')') return std::nullopt;
    i = close + 1;
  }
  const std::string_view flags = p.substr(0, i);
  const std::string_view body = p.substr(i);
  const std::optional<std::vector<std::size_t>> at = Widest(body).Parts();
  if (!at || at->size() < 3) return std::nullopt;
  const auto part = [&](std::size_t k) { return body.substr((*at)[k], (*at)[k + 1] - (*at)[k]); };
  for (std::size_t k = 0; k + 1 < at->size(); ++k) {
    // Flags further on would hold for the parts after them only.
    const std::string_view x = part(k);
    if (x.compare(0, 2, "(?") == 0) {
      const std::size_t close = x.find_first_not_of("imsxU-", 2);
      if (close != std::string_view::npos && x[close] == ')') return std::nullopt;
    }
  }
  // The first part after the first that is made of known strings.
  for (std::size_t k = 1; k + 1 < at->size(); ++k) {
    const std::string piece = std::string(flags) + std::string(part(k));
    if (!RequiredLiterals(piece, false) && !RequiredLiterals(piece, true)) continue;
    MatchScreen screen;
    screen.pattern = std::string(flags) + std::string(body.substr((*at)[k]));
    // Strings of two bytes or more are rare enough in most texts for the
    // screen to skip most of them quickly.
    std::optional<Strings> strings = RequiredLiterals(screen.pattern, false);
    if (!strings) strings = RequiredLiterals(screen.pattern, true);
    if (!strings || strings->empty() || Shortest(*strings) < 2) return std::nullopt;
    const std::optional<std::size_t> lead =
        MaxMatchBytes(std::string(flags) + std::string(body.substr(0, (*at)[k])));
    screen.lead = lead ? *lead : kUnbounded;
    return screen;
  }
  return std::nullopt;
}

bool NextMatchScreened(const RE2& re, const ScreenedSearch& s, std::string_view text,
                       std::size_t pos, re2::StringPiece* sub, int n) {
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece at;
  // A match that begins at or after pos has the screen's match in it,
  // beginning at most `lead` bytes after its own start: none begins before
  // the first place the screen matches, less the lead.
  if (!s.screen->Match(whole, pos, text.size(), RE2::UNANCHORED, &at, 1)) return false;
  const auto q = static_cast<std::size_t>(at.data() - text.data());
  const std::size_t from = s.lead != kUnbounded && q - pos > s.lead ? q - s.lead : pos;
  return re.Match(whole, from, text.size(), RE2::UNANCHORED, sub, n);
}

}  // namespace tolvin::redact

namespace tolvin::redact {

std::optional<LazyPrefix> LazyPrefixOf(std::string_view p) {
  LazyPrefix out;
  std::size_t i = 0;
  while (p.compare(i, 2, "(?") == 0) {
    const std::size_t close = p.find_first_not_of("imsx-", i + 2);
    if (close == std::string_view::npos || p[close] != ')') return std::nullopt;
    out.flags += p.substr(i, close + 1 - i);
    i = close + 1;
  }
  const std::size_t from = i;
  if (i < p.size() && p[i] == '[') {
    const std::size_t j = ClassEnd(p, i);
    if (j == std::string_view::npos) return std::nullopt;
    i = j + 1;
  } else if (p.compare(i, 1, "\\") == 0 && i + 1 < p.size() &&
             std::string_view("wdsWDS").find(p[i + 1]) != std::string_view::npos) {
    i += 2;
  } else {
    return std::nullopt;
  }
  out.matcher = std::string(p.substr(from, i - from));
  if (p.compare(i, 2, "*?") == 0) {
    i += 2;
  } else if (p.compare(i, 3, "{0,") == 0) {
    std::size_t j = i + 3, most = 0;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9' && most < 100000) {
      most = most * 10 + static_cast<std::size_t>(p[j++] - '0');
    }
    if (j == i + 3 || p.compare(j, 2, "}?") != 0) return std::nullopt;
    out.most = most;
    i = j + 2;
  } else {
    return std::nullopt;
  }
  if (i >= p.size() || std::string_view("*+?{|)").find(p[i]) != std::string_view::npos) {
    return std::nullopt;
  }
  out.rest = out.flags + std::string(p.substr(i));
  return out;
}

namespace {

// Reads the start of a pattern for LeadingStrings: each part gives the
// strings it can match when it is made of literals (complete), or the
// strings its matches begin with (then nothing after it is read).
class Leading {
 public:
  explicit Leading(std::string_view p) : p_(p) {}

  std::optional<Strings> Run() {
    const Known all = Alternation();
    if (!ok_ || i_ != p_.size() || all.strings.empty()) return std::nullopt;
    for (const std::string& s : all.strings) {
      if (s.size() < 2) return std::nullopt;
    }
    return all.strings;
  }

 private:
  static constexpr std::size_t kMost = 64;
  struct Known {
    Strings strings{""};
    bool complete = true;
  };

  Known Alternation() {
    Known out = Concatenation();
    while (ok_ && i_ < p_.size() && p_[i_] == '|') {
      ++i_;
      const Known branch = Concatenation();
      for (const std::string& s : branch.strings) {
        if (std::find(out.strings.begin(), out.strings.end(), s) == out.strings.end()) {
          out.strings.push_back(s);
        }
      }
      out.complete = out.complete && branch.complete;
      if (out.strings.size() > kMost) ok_ = false;
    }
    return out;
  }

  // Each string of `a` followed by each of `b`; false when too many.
  static bool Append(Strings& a, const Strings& b) {
    if (a.size() * b.size() > kMost) return false;
    Strings out;
    for (const std::string& x : a) {
      for (const std::string& y : b) {
        std::string xy = x + y;
        if (std::find(out.begin(), out.end(), xy) == out.end()) out.push_back(std::move(xy));
      }
    }
    a = std::move(out);
    return true;
  }

  Known Concatenation() {
    Known out;
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      Known item = Atom();
      if (!ok_) break;
      // Its quantifier: "?" adds the empty string; at least once keeps what
      // a match begins with; zero times or more ends what is known.
      bool at_least_once = true, optional = false, more = false, quantified = true;
      if (i_ < p_.size()) {
        const char q = p_[i_];
        if (q == '?') {
          optional = true;
          ++i_;
        } else if (q == '*') {
          at_least_once = false;
          ++i_;
        } else if (q == '+') {
          more = true;
          ++i_;
        } else if (q == '{') {
          std::size_t j = i_ + 1, lo = 0;
          bool digits = false;
          while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9' && lo < 100000) {
            lo = lo * 10 + static_cast<std::size_t>(p_[j++] - '0');
            digits = true;
          }
          std::size_t hi = lo;
          if (j < p_.size() && p_[j] == ',') {
            ++j;
            hi = static_cast<std::size_t>(-1);
            if (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
              hi = 0;
              while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9' && hi < 100000) {
                hi = hi * 10 + static_cast<std::size_t>(p_[j++] - '0');
              }
            }
          }
          if (!digits || j >= p_.size() || p_[j] != '}') {
            ok_ = false;  // A literal "{": not read here.
            break;
          }
          i_ = j + 1;
          if (lo == 0) {
            at_least_once = false;
          } else if (!(lo == 1 && hi == 1)) {
            more = true;
          }
        } else {
          quantified = false;
        }
        // Lazy: another match, the same strings.
        if (quantified && i_ < p_.size() && p_[i_] == '?') ++i_;
      }
      if (!out.complete) continue;  // Read past; nothing more is known.
      if (!at_least_once) {
        out.complete = false;
        continue;
      }
      if (optional) item.strings.push_back("");
      if (!Append(out.strings, item.strings)) {
        out.complete = false;
        continue;
      }
      if (!item.complete || more) out.complete = false;
    }
    return out;
  }

  Known Atom() {
    const char c = p_[i_];
    if (c == '(') return Group();
    if (c == '[') return Class();
    if (c == '\\') return Escape();
    ++i_;
    if (c == '^' || c == '$') return Known{};
    if (c == '.') return Known{{""}, false};
    if (c == '*' || c == '+' || c == '?' || c == '{') {
      ok_ = false;
      return Known{};
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      ok_ = false;
      return Known{};
    }
    return Known{{std::string(1, LowerAscii(c))}, true};
  }

  Known Group() {
    ++i_;  // "("
    if (p_.compare(i_, 1, "?") == 0) {
      ++i_;
      if (i_ < p_.size() && (p_[i_] == 'P' || p_[i_] == '<')) {
        const std::size_t close = p_.find('>', i_);
        if (close == std::string_view::npos) {
          ok_ = false;
          return Known{};
        }
        i_ = close + 1;
      } else {
        while (i_ < p_.size() && std::string_view("imsU-").find(p_[i_]) != std::string_view::npos) {
          ++i_;
        }
        if (i_ >= p_.size()) {
          ok_ = false;
          return Known{};
        }
        if (p_[i_] == ')') {  // Flags alone: they change no string compared without case.
          ++i_;
          return Known{};
        }
        if (p_[i_] != ':') {
          ok_ = false;
          return Known{};
        }
        ++i_;
      }
    }
    Known body = Alternation();
    if (!ok_ || i_ >= p_.size() || p_[i_] != ')') {
      ok_ = false;
      return Known{};
    }
    ++i_;
    return body;
  }

  Known Class() {
    const std::size_t end = ClassEnd(p_, i_);
    if (end == std::string_view::npos) {
      ok_ = false;
      return Known{};
    }
    const std::string_view body = p_.substr(i_ + 1, end - i_ - 1);
    i_ = end + 1;
    Strings chars;
    // Plain characters only (and escaped punctuation), a few of them.
    if (body.empty() || body[0] == '^') return Known{{""}, false};
    for (std::size_t k = 0; k < body.size(); ++k) {
      char ch = body[k];
      if (ch == '\\') {
        if (k + 1 >= body.size() || IsLetter(body[k + 1]) ||
            (body[k + 1] >= '0' && body[k + 1] <= '9')) {
          return Known{{""}, false};
        }
        ch = body[++k];
      } else if (ch == '-' && k > 0 && k + 1 < body.size()) {
        return Known{{""}, false};  // A range.
      } else if (ch == '[' || static_cast<unsigned char>(ch) >= 0x80) {
        return Known{{""}, false};
      }
      const std::string s(1, LowerAscii(ch));
      if (std::find(chars.begin(), chars.end(), s) == chars.end()) chars.push_back(s);
    }
    if (chars.size() > kFewChars) return Known{{""}, false};
    return Known{chars, true};
  }

  Known Escape() {
    ++i_;  // "\"
    if (i_ >= p_.size()) {
      ok_ = false;
      return Known{};
    }
    const char c = p_[i_++];
    if (c == 'b' || c == 'B' || c == 'A') return Known{};  // Empty width.
    if (c == 'Q' || c == 'x' || c == 'p' || c == 'P' || c == 'C' || c == 'z') {
      ok_ = false;
      return Known{};
    }
    if (IsLetter(c) || (c >= '0' && c <= '9')) return Known{{""}, false};  // A class, \n, \t...
    return Known{{std::string(1, c)}, true};
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

unsigned char FoldByte(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

std::optional<std::vector<std::string>> LeadingStrings(std::string_view pattern) {
  return Leading(pattern).Run();
}

bool HoldsAsciiFoldingChar(std::string_view text) {
  return text.find("\xE2\x84\xAA") != std::string_view::npos ||
         text.find("\xC5\xBF") != std::string_view::npos;
}

LeadFinder::LeadFinder(std::vector<std::string> strings) {
  bool short_one = false;
  for (std::string& s : strings) {
    const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    const auto add = [](std::vector<unsigned char>& v, unsigned char c) {
      if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
    };
    add(firsts_, a);
    add(seconds_, b);
    if (s.size() >= 3) {
      add(thirds_, static_cast<unsigned char>(s[2]));
    } else {
      short_one = true;
    }
    const auto key = static_cast<std::uint16_t>(a << 8 | b);
    pairs_[key >> 6] |= std::uint64_t{1} << (key & 63);
    entries_.push_back({key, std::move(s)});
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& x, const Entry& y) { return x.pair < y.pair; });
  // Letters are tested with their 0x20 bit set, which leaves them in lower
  // case: a byte that is no letter would have to be tested as it is.
  const auto listed = [](const std::vector<unsigned char>& v) {
    return v.size() <= 8 &&
           std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= 'a' && c <= 'z'; });
  };
  if (short_one || !listed(thirds_)) thirds_.clear();
  if (!listed(firsts_) || !listed(seconds_)) {
    firsts_.clear();
    seconds_.clear();
    thirds_.clear();
  }
  const std::vector<unsigned char>* lists[] = {&firsts_, &seconds_, &thirds_};
  for (std::size_t k = 0; k < 3; ++k) {
    if (lists[k]->empty()) break;
    for (std::size_t j = 0; j < lists[k]->size(); ++j) {
      const unsigned char c = (*lists[k])[j];
      low_[k][c & 0x0F] |= static_cast<unsigned char>(1u << j);
      high_[k][c >> 4] |= static_cast<unsigned char>(1u << j);
    }
    listed_ = k + 1;
  }
}

bool LeadFinder::At(const unsigned char* bytes, std::size_t i, std::size_t n) const {
  const auto key = static_cast<std::uint16_t>(FoldByte(bytes[i]) << 8 | FoldByte(bytes[i + 1]));
  if (!((pairs_[key >> 6] >> (key & 63)) & 1)) return false;
  for (const Entry& entry : entries_) {
    if (entry.pair != key) continue;
    const std::string& s = entry.word;
    if (s.size() > n - i) continue;
    std::size_t k = 2;
    while (k < s.size() && FoldByte(bytes[i + k]) == static_cast<unsigned char>(s[k])) ++k;
    if (k == s.size()) return true;
  }
  return false;
}

#if defined(__x86_64__)
namespace {

// A bit per sixteen bytes from `at`, folded, set where the byte is not
// listed: looked up by its low and its high four bits in two tables of
// sixteen (pshufb), no compare per listed byte.
__attribute__((target("ssse3"), always_inline)) inline int Unlisted(const unsigned char* at,
                                                                    __m128i low, __m128i high) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i v =
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(0x20));
  const __m128i lo = _mm_shuffle_epi8(low, _mm_and_si128(v, nibble));
  const __m128i hi = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128()));
}

}  // namespace

__attribute__((target("ssse3"))) std::size_t LeadFinder::NextListed(const unsigned char* bytes,
                                                                    std::size_t i,
                                                                    std::size_t n) const {
  __m128i low[3] = {}, high[3] = {};
  for (std::size_t k = 0; k < listed_; ++k) {
    low[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low_[k].data()));
    high[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high_[k].data()));
  }
  // Sixteen positions, each with the two bytes after it: all loaded.
  for (; i + 18 <= n; i += 16) {
    int unlisted = Unlisted(bytes + i, low[0], high[0]) | Unlisted(bytes + i + 1, low[1], high[1]);
    if (listed_ == 3) unlisted |= Unlisted(bytes + i + 2, low[2], high[2]);
    auto mask = static_cast<unsigned>(~unlisted) & 0xFFFFu;
    while (mask != 0) {
      const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(mask));
      if (At(bytes, k, n)) return k;
      mask &= mask - 1;
    }
  }
  return i;
}
#else
std::size_t LeadFinder::NextListed(const unsigned char*, std::size_t i, std::size_t) const {
  return i;
}
#endif

std::size_t LeadFinder::Next(std::string_view text, std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__x86_64__)
  if (listed_ != 0 && HasSsse3()) {
    i = NextListed(bytes, i, n);
    if (i + 18 <= n) return i;  // Found before the last bytes.
  }
#endif
  for (; i + 1 < n; ++i) {
    if (At(bytes, i, n)) return i;
  }
  return n;
}

std::unique_ptr<const LeadSearch> NewLeadSearch(std::string_view pattern, const RE2* rest,
                                                const RE2::Options& options) {
  std::optional<LazyPrefix> prefix = LazyPrefixOf(pattern);
  if (!prefix || rest == nullptr) return nullptr;
  // The repeated character matches only ASCII in a text without the Kelvin
  // sign and the long s: a class without negation, escapes of classes that
  // reach beyond ASCII, or characters beyond it.
  const std::string_view matcher = prefix->matcher;
  if (matcher.compare(0, 2, "[^") == 0) return nullptr;
  for (std::size_t i = 0; i < matcher.size(); ++i) {
    const auto c = static_cast<unsigned char>(matcher[i]);
    if (c >= 0x80 || matcher.compare(i, 3, "[:^") == 0) return nullptr;
    if (c == '\\' && i + 1 < matcher.size()) {
      if (std::string_view("xpPWSDCQ").find(matcher[i + 1]) != std::string_view::npos) {
        return nullptr;
      }
      ++i;
    }
  }
  std::optional<std::vector<std::string>> strings = LeadingStrings(prefix->rest);
  if (!strings) return nullptr;
  const RE2 one(prefix->flags + "(?:" + prefix->matcher + ")", options);
  if (!one.ok()) return nullptr;
  auto s = std::make_unique<LeadSearch>(
      LeadSearch{rest, {}, prefix->most, LeadFinder(std::move(*strings))});
  for (int b = 0; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    s->repeated[static_cast<std::size_t>(b)] = RE2::FullMatch(re2::StringPiece(&c, 1), one);
  }
  return s;
}

namespace {

// NextLeadMatch with the positions to try from `next(from)`: the first at
// or after `from` that may begin one of the strings, or text.size().
template <typename Next>
bool LeadMatchFrom(const LeadSearch& s, std::string_view text, std::size_t pos, Next next,
                   std::size_t& b, std::size_t& q, std::size_t& e) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const re2::StringPiece whole(text.data(), text.size());
  for (q = next(pos); q < text.size(); q = next(q + 1)) {
    re2::StringPiece found;
    if (!s.rest->Match(whole, q, text.size(), RE2::ANCHOR_START, &found, 1)) continue;
    e = q + found.size();
    b = q;
    while (b > pos && q - b < s.most && s.repeated[bytes[b - 1]]) --b;
    return true;
  }
  return false;
}

}  // namespace

bool NextLeadMatch(const LeadSearch& s, std::string_view text, std::size_t pos, std::size_t& b,
                   std::size_t& q, std::size_t& e) {
  return LeadMatchFrom(
      s, text, pos, [&](std::size_t from) { return s.finder.Next(text, from); }, b, q, e);
}

bool NextLeadMatchAmong(const LeadSearch& s, std::string_view text, std::size_t pos,
                        const std::vector<std::size_t>& candidates, std::size_t& at, std::size_t& b,
                        std::size_t& q, std::size_t& e) {
  const auto next = [&](std::size_t from) {
    while (at < candidates.size() && candidates[at] < from) ++at;
    return at < candidates.size() ? candidates[at] : text.size();
  };
  return LeadMatchFrom(s, text, pos, next, b, q, e);
}

}  // namespace tolvin::redact
