#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scrub/redact/detectors.h"
#include "scrub/redact/named.h"
#include "scrub/redact/structure.h"

namespace tolvin::redact {
namespace {

std::string Normalise(std::string_view name) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t b = 0, e = name.size();
  while (b < e && blank(name[b])) ++b;
  while (e > b && blank(name[e - 1])) --e;
  std::string out(name.substr(b, e - b));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

Result<std::vector<std::shared_ptr<const Detector>>> PiiDetectorsFor(
    const std::vector<std::string>& enabled) {
  std::unordered_set<std::string> wanted;
  for (const std::string& name : enabled) wanted.insert(Normalise(name));
  std::vector<EntitySpec> kept;
  for (const EntitySpec& spec : DefaultEntitySpecs()) {
    if (wanted.count(Normalise(spec.entity_type))) kept.push_back(spec);
  }
  return CompileEntitySpecs(kept);
}

// The ASCII byte a character of the separators, digits and letters that
// word processors, web pages and East Asian input write in their stead
// stands for, and how many bytes it takes; 0 when `text[i]` begins none.
// No-break, narrow, thin and ideographic spaces are blanks; hyphens, dashes
// and minus signs are "-"; full-width digits, letters, "+", "@", brackets,
// "." and "/" are their ASCII forms.
char FoldedAt(std::string_view text, std::size_t i, std::size_t& size) {
  const auto b = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char b0 = b(0), b1 = b(1), b2 = b(2);
  size = 2;
  if (b0 == 0xC2 && b1 == 0xA0) return ' ';
  size = 3;
  if (b0 == 0xE2 && b1 == 0x80) {
    if (b2 <= 0x8A || b2 == 0xAF) return ' ';
    if (b2 >= 0x90 && b2 <= 0x94) return '-';
  }
  if (b0 == 0xE2 && b1 == 0x88 && b2 == 0x92) return '-';
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return ' ';
  if (b0 == 0xEF && b1 == 0xBC) {
    if (b2 >= 0x90 && b2 <= 0x99) return static_cast<char>('0' + (b2 - 0x90));
    if (b2 >= 0xA1 && b2 <= 0xBA) return static_cast<char>('A' + (b2 - 0xA1));
    switch (b2) {
      case 0x8B:
        return '+';
      case 0x8D:
        return '-';
      case 0x88:
        return '(';
      case 0x89:
        return ')';
      case 0x8E:
        return '.';
      case 0x8F:
        return '/';
      case 0xA0:
        return '@';
      default:
        break;
    }
  }
  if (b0 == 0xEF && b1 == 0xBD && b2 >= 0x81 && b2 <= 0x9A) {
    return static_cast<char>('a' + (b2 - 0x81));
  }
  return 0;
}

// The personal data written with such characters, with JSON's "\uXXXX"
// escapes or HTML's numeric references, or coloured by a terminal's
// escapes ("\x1b[1;31m+44 20 ...", which glue the number to a letter): the
// entity and named detectors search the text with them folded to ASCII (an
// escape to its character, a colour to nothing), and their findings are
// mapped back. Only findings that hold a folded character are its own; the
// others the detectors find in the text as it is.
// Whether `text` holds a lead byte of a character FoldedAt folds. Most
// texts are ASCII, so 64 bytes (eight where fewer are left) are passed over
// at once while none has its high bit set.
bool HoldsFoldLead(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
      const auto* v = reinterpret_cast<const __m128i*>(p + i);
      const __m128i any =
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                       _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
    }
#endif
    for (; i + 8 <= n; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p + i, 8);
      if (eight & 0x8080808080808080ULL) break;
    }
    const std::size_t end = std::min(n, i + 8);
    if (i >= end) return false;
    for (; i < end; ++i) {
      const auto u = static_cast<unsigned char>(p[i]);
      if (u == 0xC2 || u == 0xE2 || u == 0xE3 || u == 0xEF) return true;
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A code point of the Basic Multilingual Plane (no surrogate) in UTF-8.
std::string Utf8Of(int cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The character a JSON escape "\uXXXX" at text[i] stands for, in UTF-8
// (a surrogate, which needs its pair, stands for none): JSON printed by a
// tool inside a string ("jane\u0040example.com", Python's json.dumps of
// "jürgen") keeps its escapes in the text the detectors read.
std::string EscapedAt(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return {};
  int cp = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int v = HexValue(text[i + k]);
    if (v < 0) return {};
    cp = cp * 16 + v;
  }
  if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return Utf8Of(cp);
}

// The character an HTML numeric reference "&#64;" or "&#x40;" at text[i]
// stands for, in UTF-8, and its size in `size`; empty for none (a control
// character or a surrogate stands for none). Pages that keep an address from
// harvesters write every character of it so ("&#106;&#97;&#110;&#101;&#64;").
std::string ReferencedAt(std::string_view text, std::size_t i, std::size_t& size) {
  if (i + 3 >= text.size() || text[i] != '&' || text[i + 1] != '#') return {};
  std::size_t k = i + 2;
  const bool hex = text[k] == 'x' || text[k] == 'X';
  if (hex) ++k;
  int cp = 0;
  const std::size_t first = k;
  for (; k < text.size() && k - first < 7; ++k) {
    const int v = HexValue(text[k]);
    if (v < 0 || (!hex && v > 9)) break;
    cp = cp * (hex ? 16 : 10) + v;
  }
  if (k == first || k >= text.size() || text[k] != ';' || cp < 0x21 || cp == 0x7F ||
      (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0xFFFF) {
    return {};
  }
  size = k + 1 - i;
  return Utf8Of(cp);
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The "+" or blank a percent escape at text[i] ("%2B", "%20") stands for
// where a phone number holds it: a "+" before a digit, a blank between a
// digit (the last of `folded`) and a digit; 0 elsewhere.
char PercentFoldedAt(std::string_view text, std::size_t i, const std::string& folded) {
  if (i + 3 >= text.size() || text[i] != '%' || text[i + 1] != '2') return 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(text[i + 3])) return 0;
  if (text[i + 2] == 'B' || text[i + 2] == 'b') return '+';
  if (text[i + 2] == '0' && !folded.empty() && digit(folded.back())) return ' ';
  return 0;
}

class FoldedDetector final : public Detector, public FieldCheckedDetector {
 public:
  explicit FoldedDetector(std::vector<std::shared_ptr<const Detector>> inner)
      : inner_(std::move(inner)) {}

  std::vector<Match> Find(std::string_view text) const override {
    std::vector<Match> out;
    const bool escapes = text.find("\\u") != std::string_view::npos;
    const bool escaped_at = text.find("\\@") != std::string_view::npos;
    const bool colours = text.find("\x1b[") != std::string_view::npos;
    const bool references = text.find("&#") != std::string_view::npos;
    const bool percents = text.find("%2") != std::string_view::npos;
    if (!escapes && !escaped_at && !colours && !references && !percents && !HoldsFoldLead(text)) {
      return out;
    }
    std::string folded;
    // at[k]: where the byte folded[k] began in `text`; at[size]: its end.
    std::vector<std::size_t> at;
    // Only a folded digit, "+" or "@", a folded separator beside a digit or
    // a folded "." after an "@" (an address's domain typed in full width)
    // can make a finding: prose in brackets or between dashes is searched
    // once, as it is.
    bool changed = false;
    bool at_seen = false;
    // Where colours were taken out: the index in `folded` of the byte after
    // them, and where in `text` the first of them began.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size();) {
      std::size_t size = 1;
      if (escapes && text[i] == '\\') {
        // A JSON escape: its character, itself folded when FoldedAt folds
        // it, stands for its six bytes; escaped once more, as JSON held in
        // a JSON string writes it ("jane\\u0040example.com"), for its seven.
        const std::size_t twice = i + 1 < text.size() && text[i + 1] == '\\' ? 1 : 0;
        if (std::string c = EscapedAt(text, i + twice); !c.empty()) {
          std::size_t folded_size = 0;
          const char f = c.size() > 1 ? FoldedAt(c, 0, folded_size) : 0;
          if (f != 0) c.assign(1, f);
          for (char b : c) {
            at.push_back(i);
            folded.push_back(b);
          }
          changed = true;
          i += 6 + twice;
          continue;
        }
      }
      if (escaped_at && text[i] == '\\' && i + 2 < text.size() && text[i + 1] == '@' && i > 0 &&
          IsAsciiAlnum(text[i - 1]) && IsAsciiAlnum(text[i + 2])) {
        // An "@" escaped where it would interpolate an array: Perl's
        // double-quoted strings ("jane\@example.com").
        at.push_back(i);
        folded.push_back('@');
        at_seen = true;
        changed = true;
        i += 2;
        continue;
      }
      if (references && text[i] == '&') {
        std::size_t reference_size = 0;
        if (const std::string c = ReferencedAt(text, i, reference_size); !c.empty()) {
          for (char b : c) {
            at.push_back(i);
            folded.push_back(b);
          }
          at_seen = at_seen || c == "@";
          changed = true;
          i += reference_size;
          continue;
        }
      }
      if (percents && text[i] == '%') {
        // A URL's or a form's percent-encoded "+" before a number
        // ("To=%2B14155550134") and blank between its groups
        // ("%2B44%2020%207946%200958").
        if (const char f = PercentFoldedAt(text, i, folded); f != 0) {
          at.push_back(i);
          folded.push_back(f);
          changed = true;
          i += 3;
          continue;
        }
      }
      if (colours && text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
        // A control sequence: parameters, then its final byte.
        std::size_t e = i + 2;
        while (e < text.size() && e - i < 24 &&
               ((text[e] >= '0' && text[e] <= '9') || text[e] == ';')) {
          ++e;
        }
        if (e < text.size() && text[e] >= '@' && text[e] <= '~') {
          if (cuts.empty() || cuts.back().first != folded.size())
            cuts.emplace_back(folded.size(), i);
          changed = true;
          i = e + 1;
          continue;
        }
      }
      const char f = static_cast<unsigned char>(text[i]) >= 0xC2 ? FoldedAt(text, i, size) : 0;
      at.push_back(i);
      if (f != 0) {
        folded.push_back(f);
        changed = changed || digit(f) || f == '+' || f == '@' || (f == '.' && at_seen) ||
                  (folded.size() > 1 && digit(folded[folded.size() - 2])) ||
                  (i + size < text.size() && digit(text[i + size]));
        i += size;
      } else {
        folded.push_back(text[i]);
        ++i;
      }
      at_seen = at_seen || folded.back() == '@';
    }
    at.push_back(text.size());
    if (!changed) return out;
    for (const auto& d : inner_) {
      for (const Match& m : d->Find(folded)) {
        const std::size_t b = at[static_cast<std::size_t>(m.start)];
        std::size_t e = at[static_cast<std::size_t>(m.end)];
        // A finding beside a colour is its own too: the colour's letter,
        // glued to it in the text, hid it there. It ends before the colour.
        bool coloured = false;
        for (const auto& [index, where] : cuts) {
          if (index == static_cast<std::size_t>(m.end)) e = where;
          coloured = coloured || index == static_cast<std::size_t>(m.start) ||
                     index == static_cast<std::size_t>(m.end);
        }
        if (!coloured && e - b == static_cast<std::size_t>(m.end - m.start)) continue;
        out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), m.type});
      }
    }
    std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    return out;
  }
  // A text without a folded character is passed over at once, so the
  // value's own search costs little beside the one under its field.
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    std::vector<Match> out = Find(text);
    same = value_start > 0 && value_start <= static_cast<std::int64_t>(text.size());
    if (!same) return out;
    same = SameInValue(out, value_start,
                       [&] { return Find(text.substr(static_cast<std::size_t>(value_start))); });
    return out;
  }
  const FieldCheckedDetector* field_checked() const override { return this; }
  std::string_view Name() const override { return "foldedSeparators"; }
  std::int64_t Priority() const override { return kFoldedPriority; }
  bool Repeatable() const override { return true; }

 private:
  std::vector<std::shared_ptr<const Detector>> inner_;
};

}  // namespace

std::shared_ptr<const Detector> NewFoldedDetector(
    std::vector<std::shared_ptr<const Detector>> inner) {
  if (inner.empty()) return nullptr;
  return std::make_shared<FoldedDetector>(std::move(inner));
}

Result<std::shared_ptr<const Scrubber>> NewScrubberFromRules(
    const std::vector<std::string>& enabled_entity_types, const std::vector<CustomRule>& custom) {
  TOLVIN_ASSIGN_OR_RETURN(auto entities, PiiDetectorsFor(enabled_entity_types),
                          "redact: pii detectors");
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const Detector> secrets, NewSecretsDetector(),
                          "redact: secrets detector");
  std::vector<std::shared_ptr<const Detector>> list;
  list.push_back(std::move(secrets));
  list.push_back(NewNamedValueDetector());
  list.push_back(NewEntropyDetector(kEntropyPriority));
  list.push_back(NewPublicMaterialDetector());
  list.push_back(NewUuidGuardDetector());
  list.push_back(NewStructureDetector());
  // The secret detectors again, over the text with its wrappings taken off.
  std::vector<std::shared_ptr<const Detector>> secret_list = list;
  std::vector<std::shared_ptr<const Detector>> personal = entities;
  for (auto& d : entities) list.push_back(std::move(d));
  if (auto named = NewNamedIdentityDetector(enabled_entity_types)) {
    personal.push_back(named);
    list.push_back(std::move(named));
  }
  if (auto folded = NewFoldedDetector(std::move(personal))) list.push_back(std::move(folded));
  list.push_back(NewUnwrappedDetector(std::move(secret_list)));
  for (auto& d : CompileCustomDetectors(custom)) list.push_back(std::move(d));
  return NewScrubber(std::move(list));
}

}  // namespace tolvin::redact
