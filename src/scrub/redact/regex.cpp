#include "scrub/redact/regex.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace tolvin::redact {

std::size_t CharWidth(std::string_view text, std::size_t pos) {
  const Rune r = DecodeRune(text, pos);
  return r.len == 0 ? 1 : r.len;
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

// Recursive descent over RE2's syntax, computing the widest match.
class Widest {
 public:
  explicit Widest(std::string_view p) : p_(p) {}

  std::optional<std::size_t> Run() {
    const std::size_t w = Alternation();
    if (!ok_ || i_ != p_.size() || w == kUnbounded) return std::nullopt;
    return w;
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
    if (i_ < p_.size() && p_[i_] == '?') {
      ++i_;
      if (i_ < p_.size() && (p_[i_] == 'P' || p_[i_] == '<')) {
        const std::size_t close = p_.find('>', i_);
        if (close == std::string_view::npos) return Fail();
        i_ = close + 1;
      } else {
        bool on = true;
        while (i_ < p_.size() && p_[i_] != ':' && p_[i_] != ')') {
          if (p_[i_] == '-') on = false;
          if (p_[i_] == 'i') fold_ = on;
          ++i_;
        }
        if (i_ >= p_.size()) return Fail();
        // "(?i)" holds for the rest of the enclosing group.
        if (p_[i_++] == ')') return 0;
      }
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
      case 'w':
        return 1;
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
