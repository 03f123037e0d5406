#include "scrub/redact/ascii_gate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/mathfn.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/regex.h"
#include "scrub/redact/thread_buffers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {
// Named: the module is compiled as one unit, whose unnamed namespace holds
// other files' helpers of these names.
namespace class_strings {

using Elem = std::bitset<128>;
using Strings = std::vector<ClassString>;

// The longest string kept, and the most strings a part's list holds.
constexpr std::size_t kLongest = 8;
constexpr std::size_t kMostStrings = 8;
// Longer strings of one part are not kept whole.
constexpr std::size_t kLongestFixed = 64;

// How rarely a text holds the string: the bits each class leaves out.
double Rarity(const ClassString& s) {
  double bits = 0;
  for (const Elem& e : s) bits += Log2(128.0 / static_cast<double>(e.count()));
  return bits;
}

// A list is as rare as its least rare string.
double Rarity(const Strings& list) {
  double least = 1e9;
  for (const ClassString& s : list) least = std::min(least, Rarity(s));
  return list.empty() ? 1e9 : least;
}

// The rarest piece of `s` of at most kLongest classes (every piece of a
// string a match holds is held too).
ClassString RarestPiece(const ClassString& s) {
  if (s.size() <= kLongest) return s;
  std::size_t best = 0;
  double best_bits = -1;
  for (std::size_t i = 0; i + kLongest <= s.size(); ++i) {
    const double bits = Rarity(ClassString(s.begin() + static_cast<std::ptrdiff_t>(i),
                                           s.begin() + static_cast<std::ptrdiff_t>(i + kLongest)));
    if (bits > best_bits) {
      best_bits = bits;
      best = i;
    }
  }
  return ClassString(s.begin() + static_cast<std::ptrdiff_t>(best),
                     s.begin() + static_cast<std::ptrdiff_t>(best + kLongest));
}

ClassString Head(const ClassString& s) {
  return s.size() <= kLongest
             ? s
             : ClassString(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(kLongest));
}

ClassString Tail(const ClassString& s) {
  return s.size() <= kLongest ? s : ClassString(s.end() - kLongest, s.end());
}

ClassString Joined(const ClassString& a, const ClassString& b) {
  ClassString out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// What a part of an expression is known to match in a text of ASCII bytes.
// Every list holds strings of one class or more.
struct Part {
  bool impossible = false;  // Matches nothing.
  bool may_be_empty = true;
  // Every match is as long as this, each byte in its class.
  std::optional<ClassString> fixed;
  // Every match begins (ends) with one of these; only for parts that
  // never match the empty string.
  std::optional<Strings> heads, tails;
  // Every match holds one of these.
  std::optional<Strings> held;
};

Part Impossible() {
  Part p;
  p.impossible = true;
  p.may_be_empty = false;
  return p;
}

// An assertion (\b, ^, $) or an empty group: the empty string.
Part Empty() {
  Part p;
  p.fixed = ClassString();
  return p;
}

Part OfFixed(ClassString s) {
  if (s.empty()) return Empty();
  Part p;
  p.may_be_empty = false;
  p.heads = Strings{Head(s)};
  p.tails = Strings{Tail(s)};
  p.held = Strings{RarestPiece(s)};
  if (s.size() <= kLongestFixed) p.fixed = std::move(s);
  return p;
}

Part OfClass(const Elem& e) {
  if (e.none()) return Impossible();
  return OfFixed(ClassString{e});
}

// The rarer of two lists of held strings.
void KeepRarer(std::optional<Strings>& held, std::optional<Strings> other) {
  if (!other || other->empty()) return;
  if (!held || Rarity(*other) > Rarity(*held)) held = std::move(other);
}

// Each string of `a` followed by each of `b`, at their rarest; none when
// too many.
std::optional<Strings> Junctions(const Strings& a, const Strings& b) {
  if (a.size() * b.size() > kMostStrings) return std::nullopt;
  Strings out;
  for (const ClassString& x : a) {
    for (const ClassString& y : b) out.push_back(RarestPiece(Joined(x, y)));
  }
  return out;
}

Part Concat(const Part& a, const Part& b) {
  if (a.impossible || b.impossible) return Impossible();
  if (a.fixed && a.fixed->empty()) return b;
  if (b.fixed && b.fixed->empty()) return a;
  if (a.fixed && b.fixed && a.fixed->size() + b.fixed->size() <= kLongestFixed) {
    return OfFixed(Joined(*a.fixed, *b.fixed));
  }
  Part p;
  p.may_be_empty = a.may_be_empty && b.may_be_empty;
  if (a.fixed) {
    if (b.heads) {
      Strings heads;
      for (const ClassString& h : *b.heads) heads.push_back(Head(Joined(*a.fixed, h)));
      p.heads = std::move(heads);
    } else {
      p.heads = Strings{Head(*a.fixed)};
    }
  } else if (!a.may_be_empty) {
    p.heads = a.heads;
  }
  if (b.fixed) {
    if (a.tails) {
      Strings tails;
      for (const ClassString& t : *a.tails) tails.push_back(Tail(Joined(t, *b.fixed)));
      p.tails = std::move(tails);
    } else {
      p.tails = Strings{Tail(*b.fixed)};
    }
  } else if (!b.may_be_empty) {
    p.tails = b.tails;
  }
  KeepRarer(p.held, a.held);
  KeepRarer(p.held, b.held);
  if (a.tails && b.heads) KeepRarer(p.held, Junctions(*a.tails, *b.heads));
  if (p.heads) KeepRarer(p.held, p.heads);
  if (p.tails) KeepRarer(p.held, p.tails);
  return p;
}

// The classes of strings of one length, united position by position: a
// string that fits either fits the union.
ClassString United(const ClassString& a, const ClassString& b) {
  ClassString out = a;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] |= b[i];
  return out;
}

// An order of strings, the shorter first.
bool Before(const ClassString& x, const ClassString& y) {
  if (x.size() != y.size()) return x.size() < y.size();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return x[i].to_string() < y[i].to_string();
  }
  return false;
}

// A list of strings that stand at a match's start (`at_end`: its end) made
// at most kMostStrings long by uniting them all at their shortest length.
Strings Capped(Strings list, bool at_end) {
  std::sort(list.begin(), list.end(), Before);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  if (list.size() <= kMostStrings) return list;
  const std::size_t shortest = list.front().size();
  ClassString out;
  for (const ClassString& s : list) {
    const ClassString cut =
        at_end ? ClassString(s.end() - static_cast<std::ptrdiff_t>(shortest), s.end())
               : ClassString(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(shortest));
    out = out.empty() ? cut : United(out, cut);
  }
  return Strings{out};
}

Part Alternate(const std::vector<Part>& branches) {
  std::vector<const Part*> live;
  for (const Part& b : branches) {
    if (!b.impossible) live.push_back(&b);
  }
  if (live.empty()) return Impossible();
  if (live.size() == 1) return *live[0];
  Part p;
  p.may_be_empty =
      std::any_of(live.begin(), live.end(), [](const Part* b) { return b->may_be_empty; });
  const auto all = [&](auto member) {
    return std::all_of(live.begin(), live.end(), [&](const Part* b) { return bool(b->*member); });
  };
  if (all(&Part::fixed) && std::all_of(live.begin(), live.end(), [&](const Part* b) {
        return b->fixed->size() == live[0]->fixed->size();
      })) {
    if (live[0]->fixed->empty()) return Empty();
    ClassString united = *live[0]->fixed;
    for (const Part* b : live) united = United(united, *b->fixed);
    p = OfFixed(std::move(united));
    p.heads.reset();
    p.tails.reset();
  }
  if (!p.may_be_empty && all(&Part::heads)) {
    Strings heads;
    for (const Part* b : live) heads.insert(heads.end(), b->heads->begin(), b->heads->end());
    p.heads = Capped(std::move(heads), false);
  }
  if (!p.may_be_empty && all(&Part::tails)) {
    Strings tails;
    for (const Part* b : live) tails.insert(tails.end(), b->tails->begin(), b->tails->end());
    p.tails = Capped(std::move(tails), true);
  }
  if (all(&Part::held)) {
    Strings held;
    for (const Part* b : live) held.insert(held.end(), b->held->begin(), b->held->end());
    std::sort(held.begin(), held.end(), Before);
    held.erase(std::unique(held.begin(), held.end()), held.end());
    if (held.size() <= kMostStrings) p.held = std::move(held);
  }
  if (p.heads) KeepRarer(p.held, p.heads);
  if (p.tails) KeepRarer(p.held, p.tails);
  if (p.fixed) KeepRarer(p.held, Strings{RarestPiece(*p.fixed)});
  return p;
}

// `x` repeated at least `lo` times and at most `hi` (-1: no bound).
Part Repeat(const Part& x, std::size_t lo, long hi) {
  if (hi == 0) return Empty();
  if (x.impossible) return lo == 0 ? Empty() : Impossible();
  if (x.fixed && x.fixed->empty()) return x;
  if (lo == 0) return Part{};
  if (x.fixed) {
    ClassString times;
    for (std::size_t k = 0; k < lo && times.size() <= kLongestFixed; ++k) {
      times.insert(times.end(), x.fixed->begin(), x.fixed->end());
    }
    if (hi == static_cast<long>(lo) && times.size() <= kLongestFixed) return OfFixed(times);
    Part p = OfFixed(times);
    p.fixed.reset();
    return p;
  }
  Part p = x;
  if (lo >= 2 && x.tails && x.heads) KeepRarer(p.held, Junctions(*x.tails, *x.heads));
  return p;
}

Elem Digits() {
  Elem e;
  for (int c = '0'; c <= '9'; ++c) e.set(static_cast<std::size_t>(c));
  return e;
}

Elem WordBytes() {
  Elem e = Digits();
  for (int c = 'a'; c <= 'z'; ++c) e.set(static_cast<std::size_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) e.set(static_cast<std::size_t>(c));
  e.set('_');
  return e;
}

Elem Blanks() {
  Elem e;
  for (char c : {'\t', '\n', '\f', '\r', ' '}) e.set(static_cast<std::size_t>(c));
  return e;
}

Elem Folded(Elem e) {
  for (int c = 'a'; c <= 'z'; ++c) {
    const auto lo = static_cast<std::size_t>(c), up = static_cast<std::size_t>(c - 'a' + 'A');
    if (e[lo] || e[up]) e.set(lo).set(up);
  }
  return e;
}

// Recursive descent over RE2's syntax. A part it cannot read fails the
// whole expression; a class it reads only in part is taken whole (every
// byte), which only makes what it requires less.
class Reader {
 public:
  explicit Reader(std::string_view p) : p_(p) {}

  std::optional<Part> Run() {
    Part part = Alternation();
    if (!ok_ || i_ != p_.size()) return std::nullopt;
    return part;
  }

 private:
  Part Fail() {
    ok_ = false;
    return Part{};
  }

  Part Alternation() {
    const bool fold_before = fold_;
    std::vector<Part> branches;
    branches.push_back(Concatenation());
    while (ok_ && i_ < p_.size() && p_[i_] == '|') {
      ++i_;
      branches.push_back(Concatenation());
    }
    fold_ = fold_before;  // "(?i)" holds to the end of its group.
    return Alternate(branches);
  }

  Part Concatenation() {
    Part part = Empty();
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') part = Concat(part, Repeated());
    return part;
  }

  Part Repeated() {
    Part part = Atom();
    while (ok_ && i_ < p_.size()) {
      const char c = p_[i_];
      std::size_t lo = 0;
      long hi = -1;
      if (c == '*') {
        ++i_;
      } else if (c == '+') {
        lo = 1;
        ++i_;
      } else if (c == '?') {
        hi = 1;
        ++i_;
      } else if (c == '{') {
        std::size_t j = i_ + 1;
        const auto number = [&](std::size_t& n) {
          const std::size_t from = j;
          n = 0;
          while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9' && n < 100000)
            n = n * 10 + (p_[j++] - '0');
          return j > from;
        };
        std::size_t a = 0, b = 0;
        if (!number(a)) return Fail();
        lo = a;
        hi = static_cast<long>(a);
        if (j < p_.size() && p_[j] == ',') {
          ++j;
          hi = number(b) ? static_cast<long>(b) : -1;
        }
        if (j >= p_.size() || p_[j] != '}') return Fail();
        i_ = j + 1;
      } else {
        break;
      }
      if (i_ < p_.size() && p_[i_] == '?') ++i_;  // Lazy: the same matches.
      part = Repeat(part, lo, hi);
    }
    return part;
  }

  // Reads "(?flags)" or "(?flags:"; true when a group body follows.
  bool Flags() {
    bool on = true;
    while (i_ < p_.size()) {
      const char c = p_[i_++];
      if (c == ')') return false;
      if (c == ':') return true;
      if (c == '-') {
        on = false;
      } else if (c == 'i') {
        fold_ = on;
      } else if (c != 's' && c != 'm' && c != 'U') {
        Fail();
        return false;
      }
    }
    Fail();
    return false;
  }

  Part Atom() {
    const char c = p_[i_++];
    if (c == '(') {
      const bool fold_before = fold_;
      if (i_ < p_.size() && p_[i_] == '?') {
        ++i_;
        if (i_ < p_.size() && (p_[i_] == 'P' || p_[i_] == '<')) {
          const std::size_t close = p_.find('>', i_);
          if (close == std::string_view::npos) return Fail();
          i_ = close + 1;
        } else if (!Flags()) {
          return Empty();  // "(?i)": flags for the rest of the group.
        }
      }
      Part part = Alternation();
      fold_ = fold_before;
      if (!ok_ || i_ >= p_.size() || p_[i_] != ')') return Fail();
      ++i_;
      return part;
    }
    if (c == '[') return OfClass(Class());
    if (c == '^' || c == '$') return Empty();
    if (c == '.') return OfClass(Elem().set());
    if (c == '\\') return Escape();
    if (c == ')' || c == '*' || c == '+' || c == '?' || c == '{' || c == '|') return Fail();
    return OfClass(Char(static_cast<unsigned char>(c)));
  }

  // A character of the pattern, `c` its first byte: one beyond ASCII (its
  // UTF-8 bytes skipped) is no byte of an ASCII text.
  Elem Char(unsigned char c) {
    if (c < 0x80) {
      Elem e;
      e.set(c);
      return fold_ ? Folded(e) : e;
    }
    while (i_ < p_.size() && (static_cast<unsigned char>(p_[i_]) & 0xC0) == 0x80) ++i_;
    return Elem();
  }

  // "\x{...}" or "\xHH" after the "x": the character's value, or none.
  std::optional<std::uint32_t> Hex() {
    std::uint32_t v = 0;
    const auto digit = [](char h) -> int {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      if (h >= 'A' && h <= 'F') return h - 'A' + 10;
      return -1;
    };
    if (i_ < p_.size() && p_[i_] == '{') {
      const std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos || close == i_ + 1 || close - i_ > 9) return std::nullopt;
      for (std::size_t k = i_ + 1; k < close; ++k) {
        const int d = digit(p_[k]);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
      }
      i_ = close + 1;
      return v;
    }
    if (i_ + 2 > p_.size() || digit(p_[i_]) < 0 || digit(p_[i_ + 1]) < 0) return std::nullopt;
    v = static_cast<std::uint32_t>(digit(p_[i_]) * 16 + digit(p_[i_ + 1]));
    i_ += 2;
    return v;
  }

  // The bytes an escape outside a class stands for, or an empty part.
  Part Escape() {
    if (i_ >= p_.size()) return Fail();
    const char e = p_[i_++];
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return Empty();
      default:
        break;
    }
    bool exact = true;  // Outside a class, a superset will do.
    const std::optional<Elem> set = EscapeSet(e, exact);
    if (!set) return Fail();
    return OfClass(*set);
  }

  // The ASCII bytes of a one-character escape; `exact` cleared when the set
  // is only known to hold them all.
  std::optional<Elem> EscapeSet(char e, bool& exact) {
    switch (e) {
      case 'd':
        return Digits();
      case 'D':
        return ~Digits();
      case 'w':
        return WordBytes();
      case 'W':
        return ~WordBytes();
      case 's':
        return Blanks();
      case 'S':
        return ~Blanks();
      case 'n':
        return Elem().set('\n');
      case 't':
        return Elem().set('\t');
      case 'r':
        return Elem().set('\r');
      case 'f':
        return Elem().set('\f');
      case 'v':
        return Elem().set('\v');
      case 'a':
        return Elem().set('\a');
      case 'x': {
        const std::optional<std::uint32_t> v = Hex();
        if (!v) return std::nullopt;
        if (*v >= 0x80) return Elem();
        Elem one;
        one.set(*v);
        return fold_ ? Folded(one) : one;
      }
      case 'p':
      case 'P':
        if (i_ < p_.size() && p_[i_] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return std::nullopt;
          i_ = close + 1;
        } else if (i_ < p_.size()) {
          ++i_;
        }
        exact = false;
        return Elem().set();
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(e);
    if (u >= 0x80 || (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) {
      return std::nullopt;  // Not read here ("\Q", "\C", back references...).
    }
    Elem one;
    one.set(u);
    return one;
  }

  // A class, from after its "[": its ASCII bytes, folded as the flags say.
  Elem Class() {
    bool negated = false;
    if (i_ < p_.size() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    Elem set;
    bool exact = true;
    bool first = true;
    while (ok_ && i_ < p_.size() && (p_[i_] != ']' || first)) {
      first = false;
      if (p_.compare(i_, 2, "[:") == 0) {
        const std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) {
          Fail();
          return Elem();
        }
        i_ = close + 2;
        set.set();
        exact = false;
        continue;
      }
      // One item: a character, maybe the first of a range.
      std::optional<std::uint32_t> from = Item(set, exact);
      if (!ok_) return Elem();
      if (!from) continue;  // A class escape, added already.
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        const std::optional<std::uint32_t> to = Item(set, exact);
        if (!ok_ || !to || *to < *from) {
          Fail();
          return Elem();
        }
        for (std::uint32_t c = *from; c <= *to && c < 0x80; ++c) set.set(c);
      } else if (*from < 0x80) {
        set.set(*from);
      }
    }
    if (i_ >= p_.size()) {
      Fail();
      return Elem();
    }
    ++i_;  // "]"
    if (fold_) set = Folded(set);
    if (negated) return exact ? ~set : Elem().set();
    return set;
  }

  // One character of a class as a value (a class escape such as "\d" is
  // added to `set`, and none returned).
  std::optional<std::uint32_t> Item(Elem& set, bool& exact) {
    const auto c = static_cast<unsigned char>(p_[i_++]);
    if (c >= 0x80) {
      // A character beyond ASCII: its value only matters as a range's end.
      std::uint32_t v = c & 0x3F;
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      v = c >= 0xF0 ? (c & 0x07) : c >= 0xE0 ? (c & 0x0F) : (c & 0x1F);
      while (more-- > 0 && i_ < p_.size())
        v = (v << 6) | (static_cast<unsigned char>(p_[i_++]) & 0x3F);
      return v;
    }
    if (c != '\\') return c;
    if (i_ >= p_.size()) {
      Fail();
      return std::nullopt;
    }
    const char e = p_[i_++];
    if (e == 'x') {
      const std::optional<std::uint32_t> v = Hex();
      if (!v) Fail();
      return v;
    }
    const std::optional<Elem> escaped = EscapeSet(e, exact);
    if (!escaped) {
      Fail();
      return std::nullopt;
    }
    if (escaped->count() == 1) {
      for (std::size_t b = 0; b < 128; ++b) {
        if ((*escaped)[b]) return static_cast<std::uint32_t>(b);
      }
    }
    set |= *escaped;
    return std::nullopt;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool ok_ = true;
  bool fold_ = false;
};

}  // namespace class_strings

std::optional<std::vector<ClassString>> ClassStringsOf(std::string_view pattern) {
  using class_strings::Part;
  using class_strings::Reader;
  const std::optional<Part> part = Reader(pattern).Run();
  if (!part) return std::nullopt;
  if (part->impossible) return std::vector<ClassString>();
  if (!part->held || part->held->empty()) return std::nullopt;
  return *part->held;
}

namespace class_strings {

// A byte of the text beyond ASCII: the automaton stops there.
constexpr std::size_t kBeyondAscii = 0;
// An automaton with more states than this is not built.
constexpr std::size_t kMostStates = 8192;
// Expressions that need this many digits or more are judged by their
// digits, a cheaper test than their strings.
constexpr std::size_t kManyDigits = 5;

}  // namespace class_strings

std::unique_ptr<const AsciiGate> AsciiGate::New(const std::vector<std::string>& patterns) {
  using class_strings::Elem;
  using class_strings::Strings;
  std::unique_ptr<AsciiGate> gate(new AsciiGate());
  Strings strings;
  for (const std::string& pattern : patterns) {
    const std::optional<std::size_t> digits = FewestDigitsOf(pattern);
    const std::optional<std::size_t> bytes = MaxMatchBytes(pattern);
    if (digits && bytes && *digits >= class_strings::kManyDigits && *bytes >= *digits) {
      gate->digit_needs_.push_back({*digits, *bytes});
      continue;
    }
    std::optional<Strings> held = ClassStringsOf(pattern);
    if (!held) return nullptr;
    strings.insert(strings.end(), held->begin(), held->end());
  }
  // One need for each count of digits, the one that allows the most bytes.
  std::sort(gate->digit_needs_.begin(), gate->digit_needs_.end(),
            [](const DigitNeed& a, const DigitNeed& b) {
              return a.digits != b.digits ? a.digits < b.digits : a.bytes > b.bytes;
            });
  gate->digit_needs_.erase(
      std::unique(gate->digit_needs_.begin(), gate->digit_needs_.end(),
                  [](const DigitNeed& a, const DigitNeed& b) { return a.digits == b.digits; }),
      gate->digit_needs_.end());
  for (const DigitNeed& need : gate->digit_needs_) {
    gate->widest_need_ = std::max(gate->widest_need_, need.bytes);
  }
  gate->any_strings_ = !strings.empty();
  // The strings' classes laid end to end, one bit each: a state is the set
  // of positions whose string's prefix up to there the text's last bytes
  // fit, and a byte moves each on by one where the next class holds it
  // (and every string may start anew). A string fitted to its last
  // position is found.
  std::size_t positions = 0;
  for (const ClassString& s : strings) positions += s.size();
  const std::size_t words = (positions + 63) / 64;
  std::vector<std::uint64_t> first(words, 0), last(words, 0);
  std::vector<std::vector<std::uint64_t>> holds(128, std::vector<std::uint64_t>(words, 0));
  {
    std::size_t at = 0;
    for (const ClassString& s : strings) {
      first[at / 64] |= std::uint64_t{1} << (at % 64);
      for (const Elem& e : s) {
        for (std::size_t b = 0; b < 128; ++b) {
          if (e[b]) holds[b][at / 64] |= std::uint64_t{1} << (at % 64);
        }
        ++at;
      }
      last[(at - 1) / 64] |= std::uint64_t{1} << ((at - 1) % 64);
    }
  }
  // The bytes no string tells apart share a class; class 0 is every byte
  // beyond ASCII.
  std::map<std::vector<std::uint64_t>, std::uint8_t> classes;
  std::vector<int> sample(1, -1);
  for (std::size_t b = 0; b < 128; ++b) {
    auto [it, inserted] = classes.emplace(holds[b], static_cast<std::uint8_t>(classes.size() + 1));
    if (inserted) sample.push_back(static_cast<int>(b));
    gate->class_[b] = it->second;
  }
  gate->classes_ = classes.size() + 1;
  for (std::size_t b = 128; b < 256; ++b) gate->class_[b] = class_strings::kBeyondAscii;
  // States by their bits, looked up without a copy.
  struct Hash {
    std::size_t operator()(std::string_view key) const {
      std::uint64_t h = 0;
      for (std::size_t i = 0; i + 8 <= key.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, key.data() + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
      }
      return static_cast<std::size_t>(h);
    }
  };
  std::deque<std::string> states;
  std::unordered_map<std::string_view, std::uint32_t, Hash> ids;
  states.emplace_back(words * 8, '\0');
  ids.emplace(states.back(), 0);
  std::vector<std::uint64_t> from(words), to(words);
  for (std::size_t at = 0; at < states.size(); ++at) {
    // Gates of digit needs alone have no strings, and states of no words.
    if (words != 0) std::memcpy(from.data(), states[at].data(), words * 8);
    for (std::size_t c = 0; c < gate->classes_; ++c) {
      std::uint32_t next = kFound;
      if (c != class_strings::kBeyondAscii) {
        const std::vector<std::uint64_t>& hold = holds[static_cast<std::size_t>(sample[c])];
        std::uint64_t carry = 0, found = 0;
        for (std::size_t w = 0; w < words; ++w) {
          to[w] = ((from[w] << 1) | carry | first[w]) & hold[w];
          carry = from[w] >> 63;
          found |= to[w] & last[w];
        }
        if (found == 0) {
          const std::string_view key(reinterpret_cast<const char*>(to.data()), words * 8);
          auto it = ids.find(key);
          if (it == ids.end()) {
            if (states.size() >= class_strings::kMostStates) return nullptr;
            states.emplace_back(key);
            it = ids.emplace(states.back(), static_cast<std::uint32_t>(states.size() - 1)).first;
          }
          next = it->second;
        }
      }
      gate->next_.push_back(next);
    }
  }
  // The found state comes last and is never left.
  const auto found = static_cast<std::uint32_t>(states.size());
  gate->next_.insert(gate->next_.end(), gate->classes_, found);
  for (std::uint32_t& n : gate->next_) {
    n = (n == kFound ? found : n) * static_cast<std::uint32_t>(gate->classes_);
  }
  gate->found_ = found * static_cast<std::uint32_t>(gate->classes_);
  return gate;
}

bool AsciiGate::AnyString(std::string_view text) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::uint32_t* next = next_.data();
  const std::uint8_t* cls = class_.data();
  std::uint32_t s = 0;
  std::size_t i = 0;
  // The found state is never left: it is looked for once a block.
  for (; i + 8 <= n; i += 8) {
    const unsigned char* b = p + i;
    s = next[s + cls[b[0]]];
    s = next[s + cls[b[1]]];
    s = next[s + cls[b[2]]];
    s = next[s + cls[b[3]]];
    s = next[s + cls[b[4]]];
    s = next[s + cls[b[5]]];
    s = next[s + cls[b[6]]];
    s = next[s + cls[b[7]]];
    if (s == found_) return true;
  }
  for (; i < n; ++i) s = next[s + cls[p[i]]];
  return s == found_;
}

namespace class_strings {

// Writes the positions of the ASCII digits of `text` to `at` (room for
// text.size()), by position; how many.
std::size_t DigitPositions(std::string_view text, std::uint32_t* at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Signed compares: bytes from 0x80 on are negative and in no range.
  const __m128i below = _mm_set1_epi8('0' - 1), above = _mm_set1_epi8('9' + 1);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto digits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above))));
    while (digits != 0) {
      at[count++] = static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctz(digits)));
      digits &= digits - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i] - '0') < 10) at[count++] = static_cast<std::uint32_t>(i);
  }
  return count;
}

// The fewest bytes any `digits` of the digits at at[0, count) span, less
// one, or a number under `enough` as soon as one is found; UINT32_MAX when
// there are fewer digits.
std::uint32_t LeastSpan(const std::uint32_t* at, std::size_t count, std::size_t digits,
                        std::uint32_t enough) {
  std::uint32_t least = UINT32_MAX;
  std::size_t k = 0;
#if defined(__SSE2__)
  // Four spans a step while none is under `enough` (most texts hold no
  // such run of digits, so every span is read); the step that holds one
  // is read again below, one span at a time. The compares are signed:
  // positions and `enough` under 2^31 only.
  if (digits >= 1 && enough <= INT32_MAX && count > 0 && at[count - 1] <= INT32_MAX &&
      count >= digits + 3) {
    __m128i low = _mm_set1_epi32(INT32_MAX);
    const __m128i bound = _mm_set1_epi32(static_cast<std::int32_t>(enough));
    bool stepped = false;
    for (; k + digits + 3 <= count; k += 4) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k + digits - 1));
      const __m128i span = _mm_sub_epi32(b, a);
      if (_mm_movemask_epi8(_mm_cmplt_epi32(span, bound)) != 0) break;
      const __m128i wider = _mm_cmpgt_epi32(low, span);
      low = _mm_or_si128(_mm_and_si128(wider, span), _mm_andnot_si128(wider, low));
      stepped = true;
    }
    if (stepped) {
      alignas(16) std::int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), low);
      for (const std::int32_t l : lanes) least = std::min(least, static_cast<std::uint32_t>(l));
    }
  }
#endif
  for (; k + digits <= count; ++k) {
    least = std::min(least, at[k + digits - 1] - at[k]);
    if (least < enough) break;
  }
  return least;
}

}  // namespace class_strings

bool AsciiGate::MayMatch(std::string_view text) const {
  // A long text is let through: its screen reads it in pieces, and the
  // digits' positions would take four bytes a byte.
  if (text.size() > kLongestText) return true;
  // The strings first: in code, logs and encoded data one stands early,
  // and the digits need not be listed. Bytes beyond ASCII stop the
  // automaton, so a text holding one is never ruled out, however few
  // strings there are.
  if (any_strings_) {
    if (AnyString(text)) return true;
  } else if (std::any_of(text.begin(), text.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  if (digit_needs_.empty() || text.size() < digit_needs_.front().digits) return false;
  thread_local ThreadKept<std::vector<std::uint32_t>> kept;
  if (kept.size() < text.size()) kept.resize(text.size());
  const std::uint32_t* at = kept.data();
  const std::size_t count = class_strings::DigitPositions(text, kept.data());
  // By ascending digits: once that many digits span more bytes than any
  // need allows, more digits do too.
  for (const DigitNeed& need : digit_needs_) {
    const std::uint32_t span =
        class_strings::LeastSpan(at, count, need.digits, static_cast<std::uint32_t>(need.bytes));
    if (span < need.bytes) return true;
    if (span >= widest_need_) break;
  }
  return false;
}

}  // namespace tolvin::redact
