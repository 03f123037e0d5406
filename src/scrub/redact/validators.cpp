/*
 * Decides from the matched text alone whether a candidate is a plausible identifier, by
 * recomputing check digits and testing lengths, ranges and layout. The check-digit tests first
 * normalise separators or letter case where these may vary, then settle length and character set,
 * and only then do arithmetic, because digit conversion, table lookups and std::stol rely on
 * characters already vetted. Small helpers carry the shared work: LuhnValid serves cards and
 * Swedish numbers, PlausibleDayMonth the identifiers that embed a date. Calls share no changing
 * state beyond regular expressions built on first use, so validators may run in any order.
 */
#include "scrub/redact/validators.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "base/word_list.h"

namespace tolvin::redact {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Meaningful only for '0' to '9'. Callers check the character first, since the result often
// indexes a table or enters a weighted sum.
int D(char c) { return c - '0'; }

// Drops everything that is not an ASCII digit, letters included, so a caller that cares what stood
// between the digits must look at the original text.
std::string DigitsOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (IsDigit(c)) out.push_back(c);
  }
  return out;
}

// True for an empty string, so callers pair it with a length or emptiness test.
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

std::string Drop(std::string_view s, std::string_view chars) {
  std::string out;
  for (char c : s) {
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

// Reads a decimal number of at most 9 digits; -1 when not all digits.
int Number(std::string_view s) {
  // Nine digits is the limit because 999999999 fits a 32-bit int while ten digits may not. The -1
  // lies outside the ranges callers test, so malformed text fails there without a separate check.
  if (s.empty() || s.size() > 9 || !AllDigits(s)) return -1;
  int n = 0;
  for (char c : s) n = n * 10 + D(c);
  return n;
}

// One compiled expression per call site, built on first use.
#define TOLVIN_RE(pattern)                         \
  ([]() -> const RE2& {                            \
    static const RE2* compiled = new RE2(pattern); \
    return *compiled;                              \
  }())

bool DateParts(std::string_view y, std::string_view m, std::string_view d) {
  const int year = Number(y), month = Number(m), day = Number(d);
  return year >= 1900 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

bool LuhnValid(std::string_view digits) {
  if (digits.empty() || !AllDigits(digits)) return false;
  int sum = 0;
  bool dbl = false;
  // Walks from the right because doubling is counted from the check digit, which itself is not
  // doubled. For "59", 9 is added as it is, 5 doubles to 10 and becomes 1, and the sum 10 passes.
  for (std::size_t i = digits.size(); i-- > 0;) {
    int d = D(digits[i]);
    if (dbl) {
      d *= 2;
      // Subtracting 9 equals adding the two digits of the product: 16 becomes 7, as 1 + 6 does.
      if (d > 9) d -= 9;
    }
    sum += d;
    dbl = !dbl;
  }
  return sum % 10 == 0;
}

namespace {

// The issuer prefixes and lengths of the card brands in use.
bool CardBrandFits(std::string_view d) {
  const auto lead = [&](std::size_t k) { return Number(d.substr(0, k)); };
  const std::size_t n = d.size();
  switch (d[0]) {
    case '4':  // Visa.
      return n == 13 || n == 16 || n == 19;
    case '5':  // Mastercard; Maestro.
      return (lead(2) >= 51 && lead(2) <= 55 && n == 16) || (n >= 16 && n <= 19) ||
             ((lead(4) == 5018 || lead(4) == 5020 || lead(4) == 5038 || lead(4) == 5893) &&
              n >= 12);
    case '2':  // Mastercard's 2-series; Mir.
      return ((lead(4) >= 2221 && lead(4) <= 2720) || (lead(4) >= 2200 && lead(4) <= 2204)) &&
             n == 16;
    case '3':  // American Express, Diners Club, JCB.
      return ((lead(2) == 34 || lead(2) == 37) && n == 15) ||
             ((lead(2) == 36 || lead(2) == 38 || lead(2) == 30) && n >= 14 && n <= 19) ||
             (lead(4) >= 3528 && lead(4) <= 3589 && n >= 16 && n <= 19);
    case '6':  // Discover, UnionPay, Maestro, RuPay.
      return (n >= 16 && n <= 19) ||
             ((lead(4) == 6304 || lead(4) == 6759 || (lead(4) >= 6761 && lead(4) <= 6763)) &&
              n >= 12 && n <= 19);
    case '8':  // RuPay's 81 and 82.
      return (lead(2) == 81 || lead(2) == 82) && n == 16;
    case '9':  // Troy.
      return lead(4) == 9792 && n == 16;
    case '1':  // UATP.
      return n == 15;
    default:
      return false;
  }
}

}  // namespace

// Whether a card number written with separators is written as cards are:
// one separator throughout, and groups of four to six digits (4-4-4-4,
// Amex's 4-6-5) but the last, which may be three. Numbers that only run
// together ("9.7 1234567 580693" in a process listing, a Slack message's
// "1763634434.610557") are no card.
bool CardGroupsFit(std::string_view match) {
  // '\0' means no separator has been seen yet; the first one found fixes what the later ones must
  // be.
  char sep = '\0';
  std::size_t group = 0;
  for (std::size_t i = 0; i < match.size(); ++i) {
    char c = match[i];
    if (c >= '0' && c <= '9') {
      ++group;
      continue;
    }
    // A no-break space is two bytes in UTF-8 ("\xC2\xA0") and one separator.
    if (c == '\xC2' && i + 1 < match.size() && match[i + 1] == '\xA0') c = match[++i];
    if (sep != '\0' && c != sep) return false;
    sep = c;
    // A separator closes the group before it. A leading or doubled separator closes a group of
    // zero digits and fails here.
    if (group < 4 || group > 6) return false;
    group = 0;
  }
  // The last group has no separator after it, so it is judged here, with three digits allowed.
  return group >= 3 && group <= 6;
}

bool CardValid(std::string_view match) {
  const std::string d = DigitsOf(match);
  if (d.size() < 13 || d.size() > 19 || !LuhnValid(d)) return false;
  // Bare digits have no grouping to support them, so prefix and length must fit a brand. A number
  // in well-formed groups passes on the next line without the brand test.
  if (AllDigits(match)) return CardBrandFits(d);
  if (CardGroupsFit(match)) return true;
  // A brand's number of a length four does not divide, in fours with what
  // remains last ("3056 9309 0259 04", a Maestro's "5018 0492 5899 6").
  const char sep = match.size() > 4 ? match[4] : '\0';
  if ((sep != ' ' && sep != '-') || d.size() % 4 == 0 || !CardBrandFits(d)) return false;
  // Separators must stand at indexes 4, 9, 14 and so on, and nowhere else. "3056 9309 0259 04" has
  // them at 4, 9 and 14; its final group of two is what CardGroupsFit turned down.
  for (std::size_t i = 0; i < match.size(); ++i) {
    if ((i % 5 == 4) != (match[i] == sep)) return false;
  }
  return true;
}

bool LuhnDigitsValid(std::string_view match) { return LuhnValid(DigitsOf(match)); }

namespace {

// Extensions of asset, source, data and archive files that are no delegated
// top-level domain. Those that are (".zip", ".mov", ".py", ".sh", ".rs",
// ".md", ".so", ".app", ".dev") stay out: an address there is a mailbox.
constexpr WordList kFileExtensions = {
    "avif", "bmp",  "bz2", "cjs",  "css",   "dll",  "dmg",  "eot", "exe", "gif", "gz",
    "heic", "ico",  "jar", "jpeg", "jpg",   "js",   "json", "jsx", "mjs", "otf", "png",
    "sass", "scss", "svg", "tgz",  "tif",   "tiff", "toml", "ts",  "tsx", "ttf", "txt",
    "wasm", "webp", "whl", "woff", "woff2", "xz",   "yaml", "yml", "zst",
};

// Up to eight bytes of a label, packed in order into one number: compared
// as one, since every address of a text asks.
constexpr std::uint64_t PackLabel(std::string_view s) {
  std::uint64_t key = 0;
  for (char c : s) key = key << 8 | static_cast<unsigned char>(c);
  return key;
}

constexpr auto kFileExtensionKeys = [] {
  std::array<std::uint64_t, std::size(kFileExtensions)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = PackLabel(kFileExtensions[i]);
  // The binary search needs numeric order, which is not the list's alphabetical order: a two-byte
  // key such as that of "ts" is smaller than the four-byte key of "avif".
  std::sort(keys.begin(), keys.end());
  return keys;
}();

}  // namespace

bool EmailDomainValid(std::string_view match) {
  // Every address in a text is judged: no allocation, and the label's
  // length rules most out before any comparison.
  const std::size_t dot = match.rfind('.');
  if (dot == std::string_view::npos) return true;
  const std::string_view last = match.substr(dot + 1);
  // The listed extensions are two to five characters long, so other lengths cannot match. Adding a
  // longer extension means raising this limit, and PackLabel's eight bytes are the ceiling.
  if (last.size() < 2 || last.size() > 5) return true;
  std::uint64_t key = 0;
  for (char c : last) {
    // Capitals are folded to small letters because the keys are packed from small letters: "PNG"
    // and "png" give the same number.
    key = key << 8 | static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  return !std::binary_search(kFileExtensionKeys.begin(), kFileExtensionKeys.end(), key);
}

namespace {

// The countries of the IBAN registry (ISO 13616) and the length of their
// IBANs: a run of letters and digits that passes the check (one in 97 of
// them, hexadecimal hashes included) is an IBAN only in a country's length.
struct IbanCountry {
  char code[3];
  int length;
};
constexpr IbanCountry kIbanCountries[] = {
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
    {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24},
    {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18},
    {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
    {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27},
    {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20},
    {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20}, {"MR", 27},
    {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24}, {"PL", 28},
    {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24}, {"SC", 31},
    {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
    {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
};

bool IbanCountryLength(std::string_view s) {
  for (const IbanCountry& c : kIbanCountries) {
    // The code array has room for a terminating zero, so it compares as a two-character string.
    if (s.substr(0, 2) == c.code) return static_cast<int>(s.size()) == c.length;
  }
  return false;
}

}  // namespace

bool IbanValid(std::string_view match) {
  const std::string s = UpperAscii(Drop(match, "\t -_"));
  // Fixes the shape before the arithmetic: every character is now a digit or a capital, as the
  // letter conversion below assumes, and there are at least 15 of them for the substrings.
  if (!RE2::FullMatch(s, TOLVIN_RE("[A-Z]{2}\\d{2}[A-Z0-9]{11,30}"))) return false;
  if (!IbanCountryLength(s)) return false;
  // The check is defined with the country code and check digits moved to the end.
  const std::string rotated = s.substr(4) + s.substr(0, 4);
  int rem = 0;
  for (char c : rotated) {
    if (IsDigit(c)) {
      rem = (rem * 10 + D(c)) % 97;
    } else {
      const int v = c - 'A' + 10;
      // A letter stands for two decimal digits, A for 10 up to Z for 35, hence the factor 100.
      // Reducing at every step keeps the number small: remainder 96 followed by Z gives 9635,
      // which leaves 32.
      rem = (rem * 100 + v) % 97;
    }
  }
  return rem == 1;
}

bool Ipv6Valid(std::string_view match) {
  // "::" stands for a run of zero groups, so the number of written groups is no longer fixed.
  // Without it there must be exactly eight, that is seven colons.
  if (match.find("::") != std::string_view::npos) return true;
  int parts = 1;
  for (char c : match) parts += c == ':';
  return parts == 8;
}

bool PhoneIsNotCalendarDate(std::string_view match) {
  std::size_t b = 0, e = match.size();
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (b < e && blank(match[b])) ++b;
  while (e > b && blank(match[e - 1])) --e;
  const std::string_view s = match.substr(b, e - b);
  // A leading plus marks an international number, so the date patterns are not tried.
  if (!s.empty() && s[0] == '+') return true;
  std::string y, s1, m, s2, d;
  // RE2 has no backreferences, so both separators are captured and compared afterwards:
  // "2024-05-17" is a date, "2024-05.17" is not.
  if (RE2::FullMatch(s, TOLVIN_RE("(\\d{4})([.\\-\\s])(\\d{2})([.\\-\\s])(\\d{2})"), &y, &s1, &m,
                     &s2, &d) &&
      s1 == s2 && DateParts(y, m, d)) {
    return false;
  }
  // Catches a date with a time behind it, such as "2024-05-17 10", where the match runs on into
  // the hour.
  if (RE2::PartialMatch(s, TOLVIN_RE("^(\\d{4})([.\\-\\s])(\\d{2})([.\\-\\s])(\\d{2})[ T]\\d"), &y,
                        &s1, &m, &s2, &d) &&
      s1 == s2 && DateParts(y, m, d)) {
    return false;
  }
  std::string a, c;
  if (RE2::FullMatch(s, TOLVIN_RE("(\\d{2})([.\\-\\s])(\\d{2})([.\\-\\s])(\\d{4})"), &a, &s1, &c,
                     &s2, &y) &&
      s1 == s2) {
    const int year = Number(y), x = Number(a), z = Number(c);
    // Day and month may come in either order, so both must be at most 31 and one of them at most
    // 12. "17.05.2024" is a date; "17.25.2024" is not and stays a possible phone number.
    if (year >= 1900 && year <= 2100 && x >= 1 && x <= 31 && z >= 1 && z <= 31 &&
        ((x >= 1 && x <= 12) || (z >= 1 && z <= 12))) {
      return false;
    }
  }
  return true;
}

bool PhoneValid(std::string_view match) {
  // The plan first: most runs of digit groups in a text fit none, and it
  // reads no expression.
  if (!PhoneFitsAPlan(match)) return false;
  if (!PhoneIsNotCalendarDate(match)) return false;
  // Applies only to digits and dots. "21.104.33" has seven digits and is refused; nine or more
  // digits pass on to the next test.
  if (match.find('.') != std::string_view::npos &&
      match.find_first_not_of("0123456789.") == std::string_view::npos &&
      std::count_if(match.begin(), match.end(), IsDigit) < 9) {
    return false;
  }
  // Dates written with slashes, which the calendar test above does not read.
  std::string a, b, c;
  if (RE2::FullMatch(match, TOLVIN_RE("(\\d{1,4})/(\\d{1,2})/(\\d{2,4})"), &a, &b, &c)) {
    return false;
  }
  return true;
}

bool Ipv4Personal(std::string_view match) {
  // No address pads its first octet with a zero; a French phone number
  // written with dots does ("06.12.34.56.78").
  if (match.size() > 1 && match[0] == '0' && IsDigit(match[1])) return false;
  int octets[4] = {0, 0, 0, 0};
  std::size_t k = 0;
  for (char ch : match) {
    if (ch == '.') {
      // Leaves before k can index past the fourth octet.
      if (++k >= 4) return false;
    } else if (IsDigit(ch)) {
      octets[k] = octets[k] * 10 + D(ch);
    } else {
      return false;
    }
  }
  if (octets[0] == 127) return false;                      // Loopback.
  if (octets[0] == 169 && octets[1] == 254) return false;  // Link-local.
  if (octets[0] == 0 && octets[1] == 0 && octets[2] == 0 && octets[3] == 0) return false;
  return true;
}

bool Ipv6Personal(std::string_view match) {
  if (!Ipv6Valid(match)) return false;
  const std::string lower = ToLowerAscii(match);
  // The unspecified address and the loopback, however their zeros are
  // written.
  std::string digits;
  // Without colons the spellings of one address become comparable: "0:0:0:0:0:0:0:1" leaves
  // "00000001" and "::1" leaves "1". Plain "::" leaves nothing, which the next test counts as all
  // zeros.
  for (char ch : lower) {
    if (ch != ':') digits.push_back(ch);
  }
  if (digits.find_first_not_of('0') == std::string::npos) return false;
  // A lone final 1 is not enough: "1::" also leaves "1" but is another address, so the text must
  // begin with zeros as well.
  if (digits.find_first_not_of('0') == digits.size() - 1 && digits.back() == '1' &&
      (lower.starts_with("::") || lower.starts_with("0:"))) {
    return false;
  }
  // Link-local, fe80::/10.
  if (lower.size() >= 4 && lower[0] == 'f' && lower[1] == 'e' && lower[3] != ':' &&
      (lower[2] == '8' || lower[2] == '9' || lower[2] == 'a' || lower[2] == 'b')) {
    return false;
  }
  return true;
}

bool WalletValid(std::string_view match) {
  // The prefix is matched in small letters only. Other text needs at least one character that is
  // no hex digit, so an empty match fails too.
  if (match.starts_with("0x")) return true;
  return match.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos;
}

bool ItFiscalCodeValid(std::string_view match) {
  const std::string s = UpperAscii(match);
  if (!RE2::FullMatch(s, TOLVIN_RE("[A-Z]{6}\\d{2}[A-Z]\\d{2}[A-Z]\\d{3}[A-Z]"))) return false;
  // Odd-position values of 0..9 and A..Z.
  static constexpr std::array<int, 26> kOddLetter = {
      1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  static constexpr std::array<int, 10> kOddDigit = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21};
  int sum = 0;
  // Sums the first fifteen characters; the sixteenth is the check letter. The published positions
  // count from one, so index 0 is odd: an A there adds 1, but at index 1 it adds 0. A sum of 122
  // leaves 18 modulo 26, the letter S.
  for (std::size_t i = 0; i < 15; ++i) {
    const char c = s[i];
    const bool odd = i % 2 == 0;  // First, third, ... characters.
    if (IsDigit(c)) {
      sum += odd ? kOddDigit[static_cast<std::size_t>(D(c))] : D(c);
    } else {
      sum += odd ? kOddLetter[static_cast<std::size_t>(c - 'A')] : c - 'A';
    }
  }
  return s[15] == static_cast<char>('A' + sum % 26);
}

// The Verhoeff check: p permutes a digit according to its position, and d combines the result with
// the running value. The order of operands matters, as d is not symmetric.
bool AadhaarValid(std::string_view match) {
  static constexpr int d[10][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  static constexpr int p[8][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                                   {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                                   {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                                   {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
  const std::string s = DigitsOf(match);
  if (s.size() != 12 || s[0] < '2') return false;
  int c = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Reads from the right with the check digit first, and a valid number ends at 0. The short
    // number 2363 shows the steps: c goes from 0 to 3, 1, 4 and then 0.
    c = d[c][p[i % 8][D(s[s.size() - 1 - i])]];
  }
  return c == 0;
}

bool AustraliaAbnValid(std::string_view match) {
  const std::string s = DigitsOf(match);
  if (s.size() != 11) return false;
  static constexpr int w[11] = {10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
  int sum = 0;
  // The scheme takes 1 from the first digit before weighting, so the leading digit adds ten less
  // than its plain product.
  for (std::size_t i = 0; i < 11; ++i) sum += w[i] * (D(s[i]) - (i == 0 ? 1 : 0));
  return sum % 89 == 0;
}

bool AustraliaMedicareValid(std::string_view match) {
  const std::string s = DigitsOf(match);
  if (s.size() != 10 || s[0] < '2' || s[0] > '6') return false;
  static constexpr int w[8] = {1, 3, 7, 9, 1, 3, 7, 9};
  int sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum += w[i] * D(s[i]);
  // The ninth digit checks the first eight; the tenth takes no part. For 21234567 the sum is 170,
  // so the ninth must be 0.
  return D(s[8]) == sum % 10;
}

bool UkNhsValid(std::string_view match) {
  const std::string s = DigitsOf(match);
  if (s.size() != 10) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 9; ++i) sum += (10 - static_cast<int>(i)) * D(s[i]);
  const int r = sum % 11;
  // Remainder 1 would call for a check value of 10, which no single digit can hold, so such
  // numbers do not exist. For 943476591 the sum is 299, the remainder 2 and the check digit 9.
  if (r == 1) return false;
  return D(s[9]) == (r == 0 ? 0 : 11 - r);
}

bool SingaporeNricValid(std::string_view match) {
  const std::string s = UpperAscii(match);
  if (!RE2::FullMatch(s, TOLVIN_RE("[STFG]\\d{7}[A-Z]"))) return false;
  static constexpr int w[7] = {2, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (std::size_t i = 0; i < 7; ++i) sum += w[i] * D(s[i + 1]);
  // T and G shift the sum by 4 before the remainder picks a letter. The digits 1234567 sum to 106,
  // remainder 7, so S takes D; with T the sum is 110, remainder 0, and the letter is J.
  if (s[0] == 'T' || s[0] == 'G') sum += 4;
  const int r = sum % 11;
  const std::string_view table = (s[0] == 'S' || s[0] == 'T') ? "JZIHGFEDCBA" : "XWUTRQPNMLK";
  return s[8] == table[static_cast<std::size_t>(r)];
}

// A number in small letters whose two letters stand apart from a run of
// six digits and a letter ("at 781903d") is a word of a sentence and a
// short commit id: a National Insurance number is written in capitals, or
// in small letters either whole ("ab123456c") or in its pairs.
bool UkNinoValid(std::string_view match) {
  const bool lower =
      std::none_of(match.begin(), match.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  // The length is tested first, so reading match[2] stays in bounds. A second space means the
  // number is written in pairs, and it passes.
  return !(lower && match.size() == 10 && match[2] == ' ' &&
           match.find(' ', 3) == std::string_view::npos);
}

bool FiPicValid(std::string_view match) {
  std::string dd, mm, yy, sep, num, check;
  if (!RE2::FullMatch(match,
                      TOLVIN_RE("(?i)(\\d{2})(\\d{2})(\\d{2})([-+YXWVUABCDEF])(\\d{3})([0-9A-Y])"),
                      &dd, &mm, &yy, &sep, &num, &check)) {
    return false;
  }
  if (!PlausibleDayMonth(dd, mm)) return false;
  // Nine digits fit a long on every platform, and the pattern has already ensured that std::stol
  // sees digits only. The century sign is not part of the number.
  const long n = std::stol(dd + mm + yy + num);
  static constexpr std::string_view kTable = "0123456789ABCDEFHJKLMNPRSTUVWXY";
  // The table has 31 characters, one per remainder. 131052308 leaves 25, which is T.
  return Upper(check[0]) == kTable[static_cast<std::size_t>(n % 31)];
}

bool SpainNieValid(std::string_view match) {
  const std::string s = Drop(match, "- ");
  if (s.size() != 9 || !AllDigits(std::string_view(s).substr(1, 7))) return false;
  int prefix;
  switch (Upper(s[0])) {
    case 'X':
      prefix = 0;
      break;
    case 'Y':
      prefix = 1;
      break;
    case 'Z':
      prefix = 2;
      break;
    default:
      return false;
  }
  // The first letter acts as a leading digit, 0, 1 or 2, before seven more. X with 1234567 leaves
  // 19 modulo 23, the letter L; Y makes it 11234567, which leaves 10, the letter X.
  const long n = prefix * 10000000L + std::stol(s.substr(1, 7));
  static constexpr std::string_view kLetters = "TRWAGMYFPDXBNJZSQVHLCKE";
  return Upper(s[8]) == kLetters[static_cast<std::size_t>(n % 23)];
}

bool SpainDniValid(std::string_view match) {
  const std::string s = Drop(match, "- ");
  if (s.size() != 9 || !AllDigits(std::string_view(s).substr(0, 8))) return false;
  static constexpr std::string_view kLetters = "TRWAGMYFPDXBNJZSQVHLCKE";
  // The same 23 letters as for the NIE, over eight plain digits: 12345678 leaves 14, the letter Z.
  return Upper(s[8]) == kLetters[static_cast<std::size_t>(std::stol(s.substr(0, 8)) % 23)];
}

std::string FoldFullwidthDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text, i);
    if (r.len == 0) {
      // Stepping a single byte past an invalid one guarantees progress and lets decoding resume at
      // the next valid character.
      out.append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    if (r.value >= 0xFF10 && r.value <= 0xFF19) {
      // Three bytes of UTF-8 become one, so offsets in the result do not match offsets in the
      // input.
      out.push_back(static_cast<char>('0' + (r.value - 0xFF10)));
    } else {
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

bool UsSsnValid(std::string_view match) {
  // Folding must come first, because DigitsOf keeps ASCII digits only and would discard full-width
  // ones.
  const std::string s = DigitsOf(FoldFullwidthDigits(match));
  if (s.size() != 9) return false;
  const std::string_view v(s);
  const std::string_view area = v.substr(0, 3), group = v.substr(3, 2), serial = v.substr(5, 4);
  // Areas 000, 666 and 900 to 999 are not issued; nor are group 00 and serial 0000, tested next.
  if (area == "000" || area == "666" || area[0] == '9') return false;
  return group != "00" && serial != "0000";
}

bool KrRrnValid(std::string_view match) {
  const std::string s = Drop(match, "-");
  if (s.size() != 13 || !AllDigits(s)) return false;
  static constexpr int w[12] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += w[i] * D(s[i]);
  // The subtraction gives 1 to 11, and the final modulo brings 10 to 0 and 11 to 1, so the result
  // is always one digit.
  return D(s[12]) == (11 - sum % 11) % 10;
}

bool UsNpiValid(std::string_view match) {
  if (match.size() != 10 || !AllDigits(match)) return false;
  // The check is defined over the number with 80840 in front. The tenth digit is left out here and
  // compared at the end.
  const std::string s = "80840" + std::string(match.substr(0, 9));
  int sum = 0;
  bool dbl = true;  // The rightmost of the fourteen is doubled.
  for (std::size_t i = s.size(); i-- > 0;) {
    int d = D(s[i]);
    if (dbl) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    dbl = !dbl;
  }
  // For 123456789 the nine digits add 43 and the prefix 24, giving 67 and the check digit 3. The
  // outer modulo turns 10 into 0 when the sum ends in 0.
  return D(match[9]) == (10 - sum % 10) % 10;
}

bool PlPeselValid(std::string_view match) {
  if (match.size() != 11 || !AllDigits(match)) return false;
  static constexpr int w[10] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
  int sum = 0;
  for (std::size_t i = 0; i < 10; ++i) sum += w[i] * D(match[i]);
  // A weighted sum of 101 calls for 9, and one ending in 0 calls for 0.
  return D(match[10]) == (10 - sum % 10) % 10;
}

bool AustraliaTfnValid(std::string_view match) {
  const std::string s = DigitsOf(match);
  if (s.size() != 9) return false;
  static constexpr int w[9] = {1, 4, 3, 7, 5, 8, 6, 9, 10};
  int sum = 0;
  for (std::size_t i = 0; i < 9; ++i) sum += w[i] * D(s[i]);
  // The check digit carries a weight of its own, so the whole sum must divide by 11: 123456782
  // gives 253, which is 23 times 11.
  return sum % 11 == 0;
}

bool SePersonnummerValid(std::string_view match) {
  std::string s = Drop(match, "-+");
  if (s.size() == 12 && AllDigits(s)) {
    const int century = Number(std::string_view(s).substr(0, 2));
    if (century < 18 || century > 20) return false;
    // The Luhn check covers the last ten digits only, so the century has to go before it runs.
    s.erase(0, 2);
  }
  if (s.size() != 10 || !AllDigits(s)) return false;
  // Taken after the erase, since changing the string would invalidate a view made earlier. The ten
  // digits begin with year, month and day, so the day is at 4 and the month at 2.
  const std::string_view v(s);
  return PlausibleDayMonth(v.substr(4, 2), v.substr(2, 2)) && LuhnValid(s);
}

namespace {

// ICAO 9303's check digit: weights 7, 3, 1 over digits, letters (A is 10)
// and the filler "<" (0).
char MrzCheckDigit(std::string_view s) {
  static constexpr int kWeights[3] = {7, 3, 1};
  int sum = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
    sum += v * kWeights[i % 3];
  }
  // Returned as a character so that it compares directly with the text. For "520727" the sum is 35
  // + 6 + 0 + 49 + 6 + 7 = 103, giving '3'.
  return static_cast<char>('0' + sum % 10);
}

}  // namespace

bool PassportMrzValid(std::string_view match) {
  // The fixed length is what makes the offsets below valid, so it must be tested first.
  if (match.size() != 44) return false;
  const auto holds = [&](std::size_t from, std::size_t n, std::size_t check) {
    return MrzCheckDigit(match.substr(from, n)) == match[check];
  };
  // In order: document number, birth date and expiry date, each followed by its own check digit.
  if (!holds(0, 9, 9) || !holds(13, 6, 19) || !holds(21, 6, 27)) return false;
  const std::string_view personal = match.substr(28, 14);
  const bool no_personal = personal.find_first_not_of('<') == std::string_view::npos;
  // An unused personal number may carry either the filler or 0 as its check digit. The computed
  // value for all fillers is '0', so '<' needs this exception.
  if (!(no_personal && (match[42] == '<' || match[42] == '0')) && !holds(28, 14, 42)) return false;
  // Joins the checked fields with their check digits, 39 characters in all, leaving out positions
  // 10 to 12 and position 20, which the composite does not cover.
  const std::string composite = std::string(match.substr(0, 10)) +
                                std::string(match.substr(13, 7)) +
                                std::string(match.substr(21, 22));
  // The birth date is written year, month, day from position 13, so the month is at 15 and the day
  // at 17.
  return MrzCheckDigit(composite) == match[43] &&
         PlausibleDayMonth(match.substr(17, 2), match.substr(15, 2));
}

bool AbaRoutingValid(std::string_view match) {
  if (match.size() != 9 || !AllDigits(match)) return false;
  const int lead = Number(match.substr(0, 2));
  // Only these leading pairs are accepted, which thins out ordinary nine-digit numbers, one in ten
  // of which would pass the sum alone.
  if (!((lead >= 0 && lead <= 12) || (lead >= 21 && lead <= 32) || (lead >= 61 && lead <= 72) ||
        lead == 80)) {
    return false;
  }
  const auto d = [&](std::size_t i) { return D(match[i - 1]); };
  // Positions count from one, with weights 3, 7, 1 repeating. 123456780 gives 36 + 105 + 9 = 150,
  // which passes.
  const int sum = 3 * (d(1) + d(4) + d(7)) + 7 * (d(2) + d(5) + d(8)) + (d(3) + d(6) + d(9));
  return sum % 10 == 0;
}

// Day and month are judged separately, without regard to the month's length, so 31 with 02 passes.
// Text that is not a number becomes -1 and fails.
bool PlausibleDayMonth(std::string_view day, std::string_view month) {
  const int d = Number(day), m = Number(month);
  return d >= 1 && d <= 31 && m >= 1 && m <= 12;
}

}  // namespace tolvin::redact
