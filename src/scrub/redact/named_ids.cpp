// Personal data told apart by the word that names it: a passport, a driving
// licence, national identity numbers that carry a check digit, a date of
// birth, each after a naming word in any of several languages (or a field
// named so), with the check digit validated. Also the e-mail addresses the
// ASCII expression cannot read: a quoted local part or a name or domain
// beyond ASCII.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/find_needle.h"
#include "scrub/redact/structure.h"
#include "scrub/redact/structure_internal.h"
#include "scrub/redact/triggers.h"
#include "scrub/redact/validators.h"

namespace tolvin::redact {
namespace {

bool NiDigit(char c) { return c >= '0' && c <= '9'; }
bool NiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool NiLower(char c) { return c >= 'a' && c <= 'z'; }
bool NiAlnum(char c) { return NiDigit(c) || NiUpper(c) || NiLower(c); }

// The letters and digits of `s`, separators dropped.
std::string NiCompact(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (NiAlnum(c)) out.push_back(c);
  }
  return out;
}

int NiDigitAt(const std::string& s, std::size_t i) { return s[i] - '0'; }

bool NiAllDigits(const std::string& s) { return std::all_of(s.begin(), s.end(), NiDigit); }

bool NiAllSame(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) { return c == s[0]; });
}

bool PlausibleDate(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d > kDays[m - 1]) return false;
  return y < 0 || (y >= 1900 && y <= 2030);
}

bool PassportLike(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() < 6 || c.size() > 10 || NiAllSame(c)) return false;
  // Germany's: an authority's letter of C, F, G, H, J or K, then eight of
  // the digits and the consonants that cannot be misread (no vowel, no
  // B, D, Q or S), so few may be digits.
  if (c.size() == 9 && std::string_view("CFGHJK").find(c[0]) != std::string_view::npos &&
      std::all_of(c.begin() + 1, c.end(),
                  [](char ch) {
                    return NiDigit(ch) ||
                           std::string_view("CFGHJKLMNPRTVWXYZ").find(ch) != std::string_view::npos;
                  }) &&
      (std::count_if(c.begin(), c.end(), NiDigit) >= 1 ||
       // Without a digit, the letters as drawn, not the alphabet written out
       // in its order ("CFGHJKLMN", a placeholder).
       !std::is_sorted(c.begin(), c.end()))) {
    return true;
  }
  return std::count_if(c.begin(), c.end(), NiDigit) >= 4;
}

bool DriverLicenceLike(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() == 16 && !NiAllDigits(c) && UkDrivingLicenceValid(c)) return true;
  // Washington's licences since 2018: "WDL" and nine letters or digits.
  if (c.size() == 12 && c.starts_with("WDL") && !NiAllSame(c.substr(3))) return true;
  if (c.size() < 6 || c.size() > 16 || NiAllSame(c)) return false;
  return std::count_if(c.begin(), c.end(), NiDigit) >= 5;
}

// A phone number after a word that names one: a national number of nine
// to twelve digits in two to five groups, as every national plan writes
// one (the numbering plans judge a number without a naming word). A date,
// a version or an address has fewer digits or another shape.
bool NamedPhoneLike(std::string_view s) {
  std::size_t digits = 0, groups = 0, run = 0, longest = 0;
  std::string sizes;  // Each group's size as a digit.
  bool dotted = false;
  for (char c : s) {
    if (NiDigit(c)) {
      if (run == 0) ++groups;
      ++digits;
      longest = std::max(longest, ++run);
    } else {
      if (run > 0) sizes.push_back(static_cast<char>('0' + run));
      dotted = dotted || c == '.';
      run = 0;
    }
  }
  if (run > 0) sizes.push_back(static_cast<char>('0' + run));
  // An international number the plans do not take (a country they hold no
  // length for, an area code no number is given): E.164's eight to fifteen
  // digits, in two to six groups.
  if (!s.empty() && s[0] == '+') {
    if (digits < 8 || digits > 15 || groups < 2 || groups > 6 || longest > 10) return false;
    return !NiAllSame(NiCompact(s)) && !PhoneValid(s);
  }
  if (sizes.empty() || sizes[0] < '2') return false;
  // The Nordic countries' eight digits, in their own groupings: pairs
  // (Denmark, Norway's landlines) or 3-2-3 (Norway's mobiles).
  const bool nordic = digits == 8 && (sizes == "2222" || sizes == "323");
  if ((digits < 9 && !nordic) || digits > 12 || groups < 2 || groups > 5 || longest > 8) {
    return false;
  }
  // Four dotted groups of at most three digits are an IPv4 address.
  if (dotted && groups == 4 && longest <= 3) return false;
  // A number a numbering plan takes is the plans' own finding, unless a
  // slash or dash with blanks around it ("030 / 12 34 56 78") parts its
  // groups, which the plans' expression does not read.
  const bool spaced =
      s.find(" / ") != std::string_view::npos || s.find(" - ") != std::string_view::npos;
  return !NiAllSame(NiCompact(s)) && (spaced || !PhoneValid(s));
}

// A bank account number after a word for one, as the banks of each country
// write it: seven digits in Japan, a Korean bank's groups ("110-123-456789"),
// twenty in Russia, nineteen on a Chinese card, Poland's 26 in fours. Seven
// to 26 digits in at most seven groups; a date is none.
bool NamedBankAccountLike(std::string_view s) {
  std::size_t digits = 0, groups = 0, run = 0;
  std::vector<std::size_t> sizes;
  for (char c : s) {
    if (NiDigit(c)) {
      if (run == 0) ++groups;
      ++digits;
      ++run;
    } else {
      if (run > 0) sizes.push_back(run);
      run = 0;
    }
  }
  if (run > 0) sizes.push_back(run);
  if (digits < 7 || digits > 26 || groups > 7 || NiAllSame(NiCompact(s))) return false;
  if (sizes.size() == 3 && sizes[0] == 4 && sizes[1] == 2 && sizes[2] == 2 &&
      (s.starts_with("19") || s.starts_with("20"))) {
    return false;
  }
  return true;
}

// Korea's resident registration number: the birth date YYMMDD and a digit
// of sex and century (1 to 8). Numbers given since October 2020 end in six
// random digits, without the old check digit, so the date is what is
// checked, and only after a naming word.
bool KoreaRrnDateValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 13 || !NiAllDigits(c)) return false;
  const int m = (c[2] - '0') * 10 + (c[3] - '0'), d = (c[4] - '0') * 10 + (c[5] - '0');
  return PlausibleDate(-1, m, d) && c[6] >= '1' && c[6] <= '8' && !NiAllSame(c.substr(7));
}

// Sweden's coordination number (samordningsnummer): a personnummer whose
// day is raised by 60, with the same Luhn check.
bool SwedenCoordinationNumberValid(std::string_view s) {
  std::string c = NiCompact(s);
  if (c.size() == 12) c.erase(0, 2);
  if (c.size() != 10 || !NiAllDigits(c)) return false;
  const int day = (c[4] - '0') * 10 + (c[5] - '0');
  if (day < 61 || day > 91) return false;
  const std::string real_day = std::to_string(day - 60);
  return PlausibleDayMonth(real_day, std::string_view(c).substr(2, 2)) && LuhnValid(c);
}

// The month a word names, whole or shortened to three letters or more, in
// English, German, French, Spanish, Italian, Portuguese or Dutch (ASCII
// folded); 0 for none.
int MonthOfWord(std::string_view word) {
  // Seven names a month, the months in order.
  static constexpr WordList kNames = {
      "january",   "januar",    "janvier",   "enero",      "gennaio",   "janeiro",   "januari",
      "february",  "februar",   "février",   "febrero",    "febbraio",  "fevereiro", "februari",
      "march",     "märz",      "mars",      "marzo",      "marzo",     "março",     "maart",
      "april",     "april",     "avril",     "abril",      "aprile",    "abril",     "april",
      "may",       "mai",       "mai",       "mayo",       "maggio",    "maio",      "mei",
      "june",      "juni",      "juin",      "junio",      "giugno",    "junho",     "juni",
      "july",      "juli",      "juillet",   "julio",      "luglio",    "julho",     "juli",
      "august",    "august",    "août",      "agosto",     "agosto",    "agosto",    "augustus",
      "september", "september", "septembre", "septiembre", "settembre", "setembro",  "september",
      "october",   "oktober",   "octobre",   "octubre",    "ottobre",   "outubro",   "oktober",
      "november",  "november",  "novembre",  "noviembre",  "novembre",  "novembro",  "november",
      "december",  "dezember",  "décembre",  "diciembre",  "dicembre",  "dezembro",  "december",
  };
  static_assert(std::size(kNames) == 12 * 7);
  if (word.size() < 3) return 0;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i].starts_with(word)) return static_cast<int>(i / 7) + 1;
  }
  return 0;
}

// Day, month and year of a written date: 1985-03-12, 12.03.1985,
// 03/12/1985, 03/12/85, 12 March 1985, March 12th, 1985, 12. März 1985, 12 de marzo
// de 1985, 12-Mar-1985, 1985年3月12日.
bool BirthDateValid(std::string_view s) {
  // An ISO 8601 date and time, as APIs write a date: the date is read.
  if (s.size() > 10 && s[10] == 'T' && s[4] == '-') s = s.substr(0, 10);
  std::vector<int> nums;
  std::vector<std::string> words;
  int cur = -1;
  std::string word;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ' ';
    if (NiDigit(c)) {
      cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
    } else if (cur >= 0) {
      nums.push_back(cur);
      cur = -1;
    }
    if (NiUpper(c) || NiLower(c) || static_cast<unsigned char>(c) >= 0x80) {
      word.push_back(structure::AsciiLower(c));
    } else if (!word.empty()) {
      // The date marks of Chinese and Japanese are no words.
      if (word != "年" && word != "月" && word != "日") words.push_back(word);
      word.clear();
    }
  }
  if (!words.empty()) {
    int month_of_word = 0;
    for (const std::string& w : words) {
      // An ordinal's ending or a preposition may stand beside the day.
      if (w == "st" || w == "nd" || w == "rd" || w == "th" || w == "of" || w == "de") continue;
      if (month_of_word != 0) return false;
      month_of_word = MonthOfWord(w);
      if (month_of_word == 0) return false;
    }
    if (month_of_word == 0 || nums.size() != 2) return false;
    const int y = nums[0] > 31 ? nums[0] : nums[1];
    const int d = nums[0] > 31 ? nums[1] : nums[0];
    return PlausibleDate(y, month_of_word, d);
  }
  if (nums.size() == 1 && s.size() == 8) {  // 19850312, ISO 8601's basic form.
    return PlausibleDate(nums[0] / 10000, nums[0] / 100 % 100, nums[0] % 100);
  }
  if (nums.size() != 3) return false;
  if (nums[0] > 31) return PlausibleDate(nums[0], nums[1], nums[2]);
  // Day first or month first: either reading will do. A year of two digits
  // ("03/12/85") may be any.
  const int y = nums[2] < 100 ? -1 : nums[2];
  return PlausibleDate(y, nums[1], nums[0]) || PlausibleDate(y, nums[0], nums[1]);
}

int NiNumber(const std::string& c, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) v = v * 10 + NiDigitAt(c, i);
  return v;
}

// Belgium's national register number: YYMMDD, a serial, and 97 less the
// first nine digits modulo 97 (with a 2 before them for births from 2000).
// Bis numbers add 20 or 40 to the month; 00 stands for an unknown month.
bool BelgiumNationalNumberValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 11 || !NiAllDigits(c) || NiAllSame(c)) return false;
  int month = NiNumber(c, 2, 2);
  if (month >= 40) month -= 40;
  if (month >= 20) month -= 20;
  if (month > 12 || NiNumber(c, 4, 2) > 31) return false;
  const std::uint64_t first9 = std::stoull(c.substr(0, 9));
  const int check = NiNumber(c, 9, 2);
  return check == static_cast<int>(97 - first9 % 97) ||
         check == static_cast<int>(97 - (2000000000ull + first9) % 97);
}

// Denmark's CPR number: DDMMYY and four digits. Numbers given since 2007
// need not pass the old modulus 11, so the date is what is checked.
bool DenmarkCprValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 10 || !NiAllDigits(c) || NiAllSame(c)) return false;
  return PlausibleDate(-1, NiNumber(c, 2, 2), NiNumber(c, 0, 2));
}

// Switzerland's AHV/AVS number: 756, nine digits and an EAN-13 check digit.
bool SwissAhvValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 13 || !NiAllDigits(c) || c.compare(0, 3, "756") != 0) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += NiDigitAt(c, i) * (i % 2 == 0 ? 1 : 3);
  return (10 - sum % 10) % 10 == NiDigitAt(c, 12);
}

// Austria's social insurance number: a serial of three digits, a check
// digit, and the birth date DDMMYY.
bool AustriaSvnrValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 10 || !NiAllDigits(c) || c[0] == '0') return false;
  static constexpr int kW[] = {3, 7, 9, 0, 5, 8, 4, 2, 1, 6};
  int sum = 0;
  for (std::size_t i = 0; i < 10; ++i) sum += NiDigitAt(c, i) * kW[i];
  if (sum % 11 == 10 || sum % 11 != NiDigitAt(c, 3)) return false;
  return PlausibleDate(-1, NiNumber(c, 6, 2), NiNumber(c, 4, 2));
}

// Portugal's NIF: nine digits, the first naming the kind of holder, and a
// modulus 11 check digit.
bool PortugalNifValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 9 || !NiAllDigits(c) || NiAllSame(c)) return false;
  if (std::string_view("1235689").find(c[0]) == std::string_view::npos) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum += NiDigitAt(c, i) * static_cast<int>(9 - i);
  int check = 11 - sum % 11;
  if (check >= 10) check = 0;
  return check == NiDigitAt(c, 8);
}

// Ireland's PPS number: seven digits, a check letter (modulus 23) and, on
// newer numbers, a second letter that counts in the check.
bool IrelandPpsnValid(std::string_view s) {
  std::string c = NiCompact(s);
  for (char& ch : c) ch = NiLower(ch) ? static_cast<char>(ch - 32) : ch;
  if (c.size() != 8 && c.size() != 9) return false;
  if (!NiAllDigits(c.substr(0, 7)) || !NiUpper(c[7])) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 7; ++i) sum += NiDigitAt(c, i) * static_cast<int>(8 - i);
  if (c.size() == 9) {
    if (!NiUpper(c[8])) return false;
    sum += 9 * (c[8] == 'W' ? 0 : c[8] - 'A' + 1);
  }
  const int r = sum % 23;
  return c[7] == (r == 0 ? 'W' : static_cast<char>('A' + r - 1));
}

// Romania's CNP: sex and century, YYMMDD, county, serial and a check digit
// of the weights 279146358279 (10 becomes 1).
bool RomaniaCnpValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 13 || !NiAllDigits(c) || c[0] == '0') return false;
  static constexpr int kW[] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += NiDigitAt(c, i) * kW[i];
  const int r = sum % 11;
  if ((r == 10 ? 1 : r) != NiDigitAt(c, 12)) return false;
  return PlausibleDate(-1, NiNumber(c, 3, 2), NiNumber(c, 5, 2));
}

// The Czech and Slovak birth number of ten digits: YYMMDD (women's month
// plus 50, and plus 20 when a day's numbers ran out) and four digits, the
// whole divisible by 11 (or the first nine leaving 10 and a last 0).
bool CzechBirthNumberValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 10 || !NiAllDigits(c) || NiAllSame(c)) return false;
  int month = NiNumber(c, 2, 2);
  if (month > 50) month -= 50;
  if (month > 20) month -= 20;
  if (!PlausibleDate(-1, month, NiNumber(c, 4, 2))) return false;
  const std::uint64_t first9 = std::stoull(c.substr(0, 9));
  const int r = static_cast<int>(first9 % 11);
  return (r == 10 ? 0 : r) == NiDigitAt(c, 9);
}

// Croatia's OIB: eleven digits, ISO 7064 MOD 11,10.
bool CroatiaOibValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 11 || !NiAllDigits(c) || NiAllSame(c)) return false;
  int p = 10;
  for (std::size_t i = 0; i < 10; ++i) {
    int sum = (NiDigitAt(c, i) + p) % 10;
    if (sum == 0) sum = 10;
    p = (sum * 2) % 11;
  }
  return (11 - p) % 10 == NiDigitAt(c, 10);
}

// Turkey's T.C. kimlik number: eleven digits, the first not 0, two check
// digits.
bool TurkeyKimlikValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 11 || !NiAllDigits(c) || c[0] == '0' || NiAllSame(c)) return false;
  int odd = 0, even = 0;
  for (std::size_t i = 0; i < 9; ++i) (i % 2 == 0 ? odd : even) += NiDigitAt(c, i);
  if (((odd * 7 - even) % 10 + 10) % 10 != NiDigitAt(c, 9)) return false;
  int all = 0;
  for (std::size_t i = 0; i < 10; ++i) all += NiDigitAt(c, i);
  return all % 10 == NiDigitAt(c, 10);
}

// South Africa's identity number: YYMMDD, four digits, citizenship (0 or
// 1), an 8 or 9, and Luhn's check digit.
bool SouthAfricaIdValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 13 || !NiAllDigits(c)) return false;
  if ((c[10] != '0' && c[10] != '1') || (c[11] != '8' && c[11] != '9')) return false;
  if (!PlausibleDate(-1, NiNumber(c, 2, 2), NiNumber(c, 4, 2))) return false;
  return LuhnValid(c);
}

// Chile's RUT/RUN: seven or eight digits and a modulus 11 check (K for 10).
bool ChileRutValid(std::string_view s) {
  std::string c = NiCompact(s);
  if (c.size() < 8 || c.size() > 9) return false;
  char check = c.back();
  if (check == 'k') check = 'K';
  c.pop_back();
  if (!NiAllDigits(c) || NiAllSame(c)) return false;
  int sum = 0, w = 2;
  for (auto it = c.rbegin(); it != c.rend(); ++it) {
    sum += (*it - '0') * w;
    w = w == 7 ? 2 : w + 1;
  }
  const int r = 11 - sum % 11;
  return check == (r == 11 ? '0' : r == 10 ? 'K' : static_cast<char>('0' + r));
}

}  // namespace

bool ChinaResidentIdValid(std::string_view s) {
  std::string c = NiCompact(s);
  if (c.size() != 18) return false;
  if (c[17] == 'x') c[17] = 'X';
  static constexpr int kWeights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    if (!NiDigit(c[i])) return false;
    sum += NiDigitAt(c, i) * kWeights[i];
  }
  if (c[17] != "10X98765432"[sum % 11]) return false;
  const auto number = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + NiDigitAt(c, i);
    return v;
  };
  const int y = number(6, 4), m = number(10, 2), d = number(12, 2);
  return PlausibleDate(y, m, d);
}

bool MexicoCurpValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 18) return false;
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMN&OPQRSTUVWXYZ";
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    const std::size_t v = kAlphabet.find(c[i]);
    if (v == std::string_view::npos) return false;
    sum += static_cast<int>(v) * static_cast<int>(18 - i);
  }
  const int check = (10 - sum % 10) % 10;
  return NiDigit(c[17]) && c[17] - '0' == check;
}

bool NetherlandsBsnValid(std::string_view s) {
  std::string c = NiCompact(s);
  if (c.size() == 8) c = "0" + c;
  if (c.size() != 9 || !NiAllDigits(c) || NiAllSame(c)) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum += NiDigitAt(c, i) * static_cast<int>(9 - i);
  sum -= NiDigitAt(c, 8);
  return sum % 11 == 0;
}

bool NorwayFodselsnummerValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 11 || !NiAllDigits(c) || NiAllSame(c)) return false;
  static constexpr int kW1[] = {3, 7, 6, 1, 8, 9, 4, 5, 2};
  static constexpr int kW2[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  int s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < 9; ++i) s1 += NiDigitAt(c, i) * kW1[i];
  int k1 = 11 - s1 % 11;
  if (k1 == 11) k1 = 0;
  if (k1 == 10 || k1 != NiDigitAt(c, 9)) return false;
  for (std::size_t i = 0; i < 10; ++i) s2 += NiDigitAt(c, i) * kW2[i];
  int k2 = 11 - s2 % 11;
  if (k2 == 11) k2 = 0;
  if (k2 == 10 || k2 != NiDigitAt(c, 10)) return false;
  int d = NiDigitAt(c, 0) * 10 + NiDigitAt(c, 1), m = NiDigitAt(c, 2) * 10 + NiDigitAt(c, 3);
  if (d > 40) d -= 40;  // D-number.
  if (m > 80) m -= 80;  // Test numbers.
  if (m > 40) m -= 40;  // H-number.
  return PlausibleDate(-1, m, d);
}

bool FranceNirValid(std::string_view s) {
  std::string c = NiCompact(s);
  if (c.size() != 15) return false;
  for (char& ch : c) ch = NiLower(ch) ? static_cast<char>(ch - 32) : ch;
  std::uint64_t n = 0;
  std::string body = c.substr(0, 13);
  std::int64_t corsica = 0;
  if (body[5] == 'A' || body[5] == 'B') {
    corsica = body[5] == 'A' ? 1000000 : 2000000;
    body[5] = '0';
  }
  if (!NiAllDigits(body) || !NiAllDigits(c.substr(13))) return false;
  if (std::string_view("123478").find(body[0]) == std::string_view::npos) return false;
  const int month = NiDigitAt(body, 3) * 10 + NiDigitAt(body, 4);
  if (!((month >= 1 && month <= 12) || month >= 20)) return false;
  for (char ch : body) n = n * 10 + static_cast<std::uint64_t>(ch - '0');
  n -= static_cast<std::uint64_t>(corsica);
  const int key = NiDigitAt(c, 13) * 10 + NiDigitAt(c, 14);
  return key == static_cast<int>(97 - n % 97);
}

bool BrazilCpfValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 11 || !NiAllDigits(c) || NiAllSame(c)) return false;
  for (std::size_t k = 9; k <= 10; ++k) {
    int sum = 0;
    for (std::size_t i = 0; i < k; ++i) sum += NiDigitAt(c, i) * static_cast<int>(k + 1 - i);
    const int d = (sum * 10) % 11 % 10;
    if (d != NiDigitAt(c, k)) return false;
  }
  return true;
}

bool BrazilCnpjValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 14 || !NiAllDigits(c) || NiAllSame(c)) return false;
  static constexpr int kW[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  for (std::size_t k = 12; k <= 13; ++k) {
    int sum = 0;
    for (std::size_t i = 0; i < k; ++i) sum += NiDigitAt(c, i) * kW[i + 13 - k];
    const int r = sum % 11;
    if ((r < 2 ? 0 : 11 - r) != NiDigitAt(c, k)) return false;
  }
  return true;
}

bool GermanySteuerIdValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 11 || !NiAllDigits(c) || c[0] == '0') return false;
  int counts[10] = {};
  for (std::size_t i = 0; i < 10; ++i) ++counts[NiDigitAt(c, i)];
  int repeated = 0;
  for (int n : counts) {
    if (n > 3) return false;
    if (n >= 2) ++repeated;
  }
  if (repeated != 1) return false;
  int product = 10;
  for (std::size_t i = 0; i < 10; ++i) {
    int sum = (NiDigitAt(c, i) + product) % 10;
    if (sum == 0) sum = 10;
    product = (sum * 2) % 11;
  }
  int check = 11 - product;
  if (check == 10) check = 0;
  return check == NiDigitAt(c, 10);
}

bool JapanMyNumberValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 12 || !NiAllDigits(c) || NiAllSame(c)) return false;
  int sum = 0;
  for (int n = 1; n <= 11; ++n) {
    const int p = NiDigitAt(c, static_cast<std::size_t>(11 - n));
    const int q = n <= 6 ? n + 1 : n - 5;
    sum += p * q;
  }
  const int r = sum % 11;
  const int check = r <= 1 ? 0 : 11 - r;
  return check == NiDigitAt(c, 11);
}

bool UkDrivingLicenceValid(std::string_view s) {
  const std::string c = NiCompact(s);
  if (c.size() != 16) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!NiUpper(c[i]) && c[i] != '9') return false;
  }
  if (!NiUpper(c[0])) return false;
  for (std::size_t i = 5; i < 11; ++i) {
    if (!NiDigit(c[i])) return false;
  }
  int month = NiDigitAt(c, 6) * 10 + NiDigitAt(c, 7);
  if (month > 50) month -= 50;
  const int day = NiDigitAt(c, 8) * 10 + NiDigitAt(c, 9);
  if (!PlausibleDate(-1, month, day)) return false;
  if (!(NiUpper(c[11]) || c[11] == '9') || !(NiUpper(c[12]) || c[12] == '9')) return false;
  return NiDigit(c[13]) && NiUpper(c[14]) && NiUpper(c[15]);
}

const std::vector<NamedIdentityEntry>& NamedIdentities() {
  static const auto* entries = new std::vector<NamedIdentityEntry>{
      {"passport",
       "US_PASSPORT",
       {"passport",       "reisepass",      "reisepassnummer",
        "passnummer",     "pass-nr",        "passeport",
        "pasaporte",      "passaporto",     "paspoort",
        "paspoortnummer", "passaporte",     "paszport",
        "passi",          "护照",           "護照",
        "パスポート",     "여권",           "паспорт",
        "パスポート番号", "护照号码",       "護照號碼",
        "여권번호",       "номер паспорта", "paszportu",
        "passinumero",    "passnummer",     "pasnummer",
        "pasaportu",      "pasaport",       "hộ chiếu",
        "paspor",         "旅券番号",       "旅券",
        "护照号",         "číslo pasu",     "útlevélszám",
        "útlevél",        "διαβατηρίου",    "διαβατήριο",
        "загранпаспорт",  "загранпаспорта", "travel document"},
       R"([A-Z0-9]{1,3} ?[A-Z0-9]{4,9})",
       PassportLike,
       {{"Reisepassnummer: C01X00T47", "C01X00T47"},
        {"numéro de passeport 12AB34567", "12AB34567"},
        {"Passport No: GB5512873", "GB5512873"},
        {"パスポート番号: TK1234567", "TK1234567"},
        {"\"passportNumber\": \"X43920517\"", "X43920517"},
        {"npm install passport@0.7.0 passport-jwt", ""},
        {"passport.authenticate('local', { failureRedirect: '/login' })", ""},
        {"numer paszportu: WT9937624", "WT9937624"},
        {"passinumero FN7656944", "FN7656944"},
        {"\"passport_no\": \"C4863697\"", "C4863697"},
        {"pasaport numarası U12345678", "U12345678"},
        {"passnummer is not a field of the v2 schema", ""},
        {"số hộ chiếu B1234567", "B1234567"},
        {"旅券番号：TR4471203", "TR4471203"},
        {"номер загранпаспорта 75 1234567", "75 1234567"},
        {"\"travelDocumentNumber\": \"AAB123456\"", "AAB123456"},
        {"útlevélszám: BE1234567", "BE1234567"},
        {"travel document policy v2", ""},
        {"Reisepass-Nr. CX1MN70WN", "CX1MN70WN"},
        {"passport: CFGHJKLMN", ""},
        {"\"type\": \"passport\", \"number\": \"CLZXYMRVF\"", "CLZXYMRVF"},
        {"passport: CX1BN70WN", ""}}},
      {"driver-licence",
       "US_DRIVER_LICENSE",
       {"driver's license",
        "driver license",
        "drivers license",
        "driver's licence",
        "driver licence",
        "drivers licence",
        "driving licence",
        "driving license",
        "licence number",
        "license number",
        "licence no",
        "license no",
        "dl#",
        "dl no",
        "dl number",
        "dln",
        "führerschein",
        "führerscheinnummer",
        "fuehrerschein",
        "permis de conduire",
        "licencia de conducir",
        "carteira de motorista",
        "rijbewijs",
        "rijbewijsnummer",
        "patente di guida",
        "numero patente",
        "prawo jazdy",
        "prawa jazdy",
        "körkortsnummer",
        "ajokortin numero",
        "førerkort",
        "kørekort",
        "carta de condução",
        "carnet de conducir",
        "ehliyet",
        "körkort",
        "ajokortti",
        "운전면허",
        "驾驶证",
        "驾照",
        "運転免許証",
        "運転免許証番号",
        "免許証番号",
        "numéro de permis",
        "numero permis",
        "patente",
        "cnh",
        "número da cnh",
        "водительское удостоверение"},
       R"([A-Z]\d{3}-\d{3}-\d{2}-\d{3}-\d|[A-Z]\d{3}-\d{4}-\d{4}(?:-\d{2})?|[A-Z]\d{4}-\d{5}-\d{5}|[A-Z] \d{3} \d{3} \d{3} \d{3}|[A-Z9]{5}\d{6}[A-Z9]{2}\d[A-Z]{2}|\d{3} \d{3} \d{3}|WDL[A-Z0-9]{9}|[A-Z]{1,2}\d{5,13}[A-Z]|[A-Z]{0,2}\d{5,13}|[A-Z0-9]{8,16})",
       DriverLicenceLike,
       {{"Driver's license: K945-1059-1726", "K945-1059-1726"},
        {"driving licence MORGA657054SM9IJ", "MORGA657054SM9IJ"},
        {"Führerscheinnummer B072RRE2I55", "B072RRE2I55"},
        {"license number 12345", ""},
        {"License: MIT, see LICENSE for the driver license text", ""},
        {"patente di guida n. RR0223441", "RR0223441"},
        {"\"drivers_license_number\": \"3744845771\"", "3744845771"},
        {"the rijbewijsnummer is 4308126189", "4308126189"},
        {"numer prawa jazdy: 01234/12/3456", "01234/12/3456"},
        {"driver licence 12 34 is the form", ""},
        {"DL# WDLT7RP276AN", "WDLT7RP276AN"},
        {"driver's license WDLTOOLS", ""},
        {"numero patente KS8116489W", "KS8116489W"},
        {"運転免許証番号: 841049863631", "841049863631"},
        {"{\"numero_permis\": \"808377842189\"}", "808377842189"},
        {"Ontario driver's licence A1234-56789-01234", "A1234-56789-01234"},
        {"número da CNH 22719773893", "22719773893"},
        {"patente pending since 2019", ""},
        {"Driver's License: D 123 456 789 012", "D 123 456 789 012"},
        {"DLN 123456789", "123456789"}}},
      {"phone-named",
       "PHONE_NUMBER",
       {"tel",
        "tel.",
        "tél",
        "tél.",
        "telefon",
        "telefono",
        "teléfono",
        "telefónico",
        "telefonico",
        "telefone",
        "telefoon",
        "telephone",
        "téléphone",
        "telèfon",
        "phone",
        "mobile",
        "mobil",
        "móvil",
        "movil",
        "mobiel",
        "handy",
        "cell",
        "cellulare",
        "cel",
        "cel.",
        "celular",
        "telemóvel",
        "telemovel",
        "telm",
        "portable",
        "komórka",
        "kom.",
        "tlf",
        "tfno",
        "fone",
        "whatsapp",
        "fax",
        "telefax",
        "télécopie",
        "mob",
        "rufnummer",
        "landline",
        "contact no",
        "телефон",
        "тел",
        "моб",
        "мобильный",
        "電話",
        "電話番号",
        "携帯",
        "携帯電話番号",
        "手机",
        "手机号码",
        "电话",
        "联系电话",
        "휴대폰",
        "핸드폰",
        "전화",
        "전화번호",
        "연락처",
        "फ़ोन",
        "फोन",
        "telefonnummer",
        "handynummer",
        "mobilnummer",
        "mobiltelefon",
        "telefonnr",
        "tel.-nr",
        "tel-nr",
        "festnetz",
        "phone number",
        "telephone number",
        "mobile number",
        "cell phone",
        "cellphone",
        "numéro de téléphone",
        "número de teléfono",
        "numero di telefono",
        "número de telefone",
        "numer telefonu",
        "telefonu",
        "gsm",
        "puhelin",
        "puhelinnumero",
        "telefoonnr",
        "mobiele nummer",
        "手机号",
        "手機",
        "電話號碼"},
       R"(\+?(?:\(\d{1,5}\)|\d{1,5}\)?)(?:(?:[ .\-/]| [\-/] )(?:\(\d{1,8}\)|\d{1,8}\)?)){1,5})",
       NamedPhoneLike,
       {{"móvil 612 345 678", "612 345 678"},
        {"telefone: 912 345 678", "912 345 678"},
        {"cell. 347 1234567", "347 1234567"},
        {"nr tel. 512 345 678", "512 345 678"},
        {"телефон 912 345-67-89", "912 345-67-89"},
        {"{\"telefon\": \"22 123 45 67\"}", "22 123 45 67"},
        {"Tel. 21 123 4567", "21 123 4567"},
        {"mobile 2.4.1 released", ""},
        {"tel 2024-05-11", ""},
        {"phone 192.168.100.200", ""},
        {"fax 111 111 111", ""},
        {"contacto telefónico 22 784 8119", "22 784 8119"},
        {"cel 347 225 660", "347 225 660"},
        {"Telefonnummer: 22 784 8119", "22 784 8119"},
        {"celular (11) 9 8765-4321", "9 8765-4321"},
        {"tlf. 12 34 56 78", "12 34 56 78"},
        {"mobil 912 34 567", "912 34 567"},
        {"mobil 1234 5678 is the order", ""},
        {"tel 12 34 5678", ""},
        {"cell 12 34", ""},
        {"TEL;TYPE=work,voice;VALUE=uri:tel:+1-111-555-1212", "+1-111-555-1212"},
        {"mobile +1 (123) 555-0134 (9:00-18:00)", "+1 (123) 555-0134"},
        {"phone +1 2.4.1", ""},
        {"mobile +44 7 123", ""},
        {"tel +1 11 11 11 11 11", ""},
        {"fax 1 234 567 890", ""},
        // The blanks around a slash or a dash of the older German layout.
        {"Telefon: 030 / 12 34 56 78", "030 / 12 34 56 78"},
        {"Tel. 089 - 123 456 78", "089 - 123 456 78"},
        {"tel 2024 - 05 - 11", ""},
        {"phone 12 / 34 pages", ""}},
       "phoneNumber"},
      {"kr-rrn",
       "KR_RRN",
       {"주민등록번호", "주민번호", "rrn", "jumin", "resident registration number",
        "resident registration no", "resident registration"},
       R"(\d{6}-?\d{7})",
       KoreaRrnDateValid,
       {{"주민등록번호: 860409-2129551", "860409-2129551"},
        {"resident registration no. 680210-4330869", "680210-4330869"},
        {"\"juminNo\": \"931007-1192226\"", "931007-1192226"},
        {"rrn 861341-2129551", ""},
        {"rrn 860409-9129551", ""}}},
      {"se-coordination-number",
       "SE_PERSONNUMMER",
       {"samordningsnummer", "personnummer", "personnr", "coordination number"},
       R"((?:19|20)?\d{6}[-+]?\d{4})",
       SwedenCoordinationNumberValid,
       {{"samordningsnummer 701063-2391", "701063-2391"},
        {"personnummer: \"491271-7082\"", ""},
        {"samordningsnummer 701003-2391", ""}}},
      {"cn-resident-id",
       "CN_RESIDENT_ID",
       {"身份证号码", "身份证号", "身份证", "公民身份号码", "resident id", "resident identity",
        "id card", "chinese id", "citizen id", "shenfenzheng"},
       R"(\d{17}[\dXx])",
       ChinaResidentIdValid,
       {{"身份证号码：11010519491231002X", "11010519491231002X"},
        {"resident id 11010519491231002X", "11010519491231002X"},
        {"id card 110105194912310021", ""}}},
      {"mx-curp",
       "MX_CURP",
       {"curp"},
       R"([A-Z][AEIOUX][A-Z]{2}\d{6}[HMX][A-Z]{5}[A-Z0-9]\d)",
       MexicoCurpValid,
       {{"CURP: GODE561231HDFRRN00", "GODE561231HDFRRN00"}, {"curp GODE561231HDFRRN04", ""}}},
      {"nl-bsn",
       "NL_BSN",
       {"bsn", "burgerservicenummer", "sofinummer", "citizen service number"},
       R"(\d{4}\.\d{2}\.\d{3}|\d{8,9})",
       NetherlandsBsnValid,
       {{"BSN: 111222333", "111222333"},
        {"burgerservicenummer 1112.22.333", "1112.22.333"},
        {"bsn 111222334", ""},
        {"BSN: 111 222 333", "111 222 333"},
        {"BSN: 111 222 334", ""},
        // A table's header names the column below it.
        {"naam,bsn,plaats\nJan Jansen,111222333,Utrecht", "111222333"},
        {"naam;\"BSN\";plaats\nAnna;\"111222333\";Gouda", "111222333"},
        {"naam,bsn,plaats\nJan Jansen,111222334,Utrecht\nPiet,Utrecht,111222333", ""},
        {"id,klant_bsn_nummer,naam\n7,\"111222333\",\"Vries, Jan de\"", "111222333"},
        {"id\tbsnNr\tnaam\n7\t111222333\tJan", "111222333"},
        {"id,bsn_checked,naam\n7,111222333,Jan", ""},
        {"<input type=\"text\" name=\"bsn\" value=\"111222333\">", "111222333"},
        {"<input name=\"bsn\" value=\"111222334\">", ""},
        {"INSERT INTO `klant` (`id`, `naam`, `bsn`) VALUES (7, 'Jan, de Vries', '111222333');",
         "111222333"},
        {"insert into klant (id, bsn) values (7, '111222333'), (8, NULL)", "111222333"},
        {"INSERT INTO klant (id, bsn) VALUES (7, '111222334')", ""},
        {"SELECT id, bsn FROM klant WHERE id IN (111222333)", ""},
        {"<tr><td>BSN</td><td>111222333</td></tr>", "111222333"},
        {"<dt>bsn</dt>\n<dd class=\"value\">111 222 333</dd>", "111 222 333"},
        {"| Naam | BSN NUMMER |\n|---|---|\n| Jan | 111222333 |", "111222333"},
        {"<td>BSN</td><td>111222334</td>", ""},
        {"<td>BSN</td><td><a href=\"/v/111222333\">link</a></td>", ""}}},
      {"no-fodselsnummer",
       "NO_FODSELSNUMMER",
       {"fødselsnummer", "fodselsnummer", "foedselsnummer", "fødselsnr", "fodselsnr", "fnr",
        "d-nummer"},
       R"(\d{6} ?\d{5})",
       NorwayFodselsnummerValid,
       {{"fødselsnummer: 01010101006", "01010101006"},
        {"fødselsnr. 01010101006", "01010101006"},
        {"fnr 01010101007", ""}}},
      {"fr-nir",
       "FR_NIR",
       {"nir", "numéro de sécurité sociale", "numero de securite sociale", "sécurité sociale",
        "securite sociale", "n° sécu", "sécu", "secu", "carte vitale", "insee"},
       R"([1-478] ?\d{2} ?\d{2} ?(?:\d{2}|2[AB]) ?\d{3} ?\d{3} ?\d{2})",
       FranceNirValid,
       {{"numéro de sécurité sociale : 1 85 05 78 006 084 91", "1 85 05 78 006 084 91"},
        {"NIR 185057800608491", "185057800608491"},
        {"NIR 185057800608436", ""},
        {"n° de sécu : 1 85 05 78 006 084 91", "1 85 05 78 006 084 91"},
        {"\"numero_securite_sociale\": \"185057800608491\"", "185057800608491"},
        {"secure 185057800608491", ""}}},
      {"br-cpf",
       "BR_CPF",
       {"cpf"},
       R"(\d{3}\.?\d{3}\.?\d{3}-?\d{2})",
       BrazilCpfValid,
       {{"CPF: 529.982.247-25", "529.982.247-25"},
        {"CPF 529 982 247 25", "529 982 247 25"},
        {"\"cpf\": \"52998224725\"", "52998224725"},
        {"cpf 529.982.247-26", ""},
        {"nome\tcpf\tcidade\nAna\t529.982.247-25\tRecife", "529.982.247-25"},
        {"| nome | cpf |\n|---|---|\n| Ana | 52998224725 |", "52998224725"},
        {"cpf_validator,retries\n52998224725,3", ""},
        {"nome,cpf\nAna,52998224726", ""}}},
      {"br-cnpj",
       "BR_CNPJ",
       {"cnpj"},
       R"(\d{2}\.?\d{3}\.?\d{3}/?\d{4}-?\d{2})",
       BrazilCnpjValid,
       {{"CNPJ 11.222.333/0001-81", "11.222.333/0001-81"}, {"cnpj 11.222.333/0001-82", ""}}},
      {"de-steuer-id",
       "DE_STEUER_ID",
       {"steuer-id", "steuer id", "steuerid", "steueridentifikationsnummer",
        "steuer-identifikationsnummer", "steuerliche identifikationsnummer",
        "identifikationsnummer", "idnr", "id-nr"},
       R"(\d{2} ?\d{3} ?\d{3} ?\d{3})",
       GermanySteuerIdValid,
       {{"Steuer-ID: 86095742719", "86095742719"},
        {"steuerliche Identifikationsnummer 86 095 742 719", "86 095 742 719"},
        {"Steuer-ID 86095742718", ""}}},
      {"jp-my-number",
       "JP_MY_NUMBER",
       {"マイナンバー", "個人番号", "my number", "mynumber", "individual number"},
       R"(\d{4}[ -]?\d{4}[ -]?\d{4})",
       JapanMyNumberValid,
       {{"マイナンバー: 1234 5678 9018", "1234 5678 9018"}, {"my number 123456789019", ""}}},
      {"be-national-number",
       "BE_NATIONAL_NUMBER",
       {"rijksregisternummer", "rijksregister", "registre national", "numéro national",
        "numero national", "national number", "nationaal nummer", "insz", "niss", "inss"},
       R"(\d{2}\.?\d{2}\.?\d{2}[- ]?\d{3}\.?\d{2})",
       BelgiumNationalNumberValid,
       {{"Rijksregisternummer: 85.07.30-033.28", "85.07.30-033.28"},
        {"numéro de registre national 85073003328", "85073003328"},
        {"INSZ 00.02.29-123.65", ""},
        {"national number 85.07.30-033.29", ""}}},
      {"dk-cpr",
       "DK_CPR",
       {"cpr", "cpr-nr", "cpr-nummer", "cpr nummer", "cprnr"},
       R"(\d{6}-?\d{4})",
       DenmarkCprValid,
       {{"CPR-nr.: 070761-4285", "070761-4285"},
        {"\"cpr\": \"0707614285\"", "0707614285"},
        {"cpr 451300-1234", ""},
        {"cprng seed 070761-4285", ""}}},
      {"ch-ahv",
       "CH_AHV",
       {"ahv", "avs", "ahv-nr", "ahv-nummer", "ahvn13", "avs n13", "sozialversicherungsnummer",
        "numéro avs", "numero avs", "social security number"},
       R"(756\.?\d{4}\.?\d{4}\.?\d{2})",
       SwissAhvValid,
       {{"AHV-Nr.: 756.9217.0769.85", "756.9217.0769.85"},
        {"numéro AVS 7569217076985", "7569217076985"},
        {"AHV-Nr. 756.9217.0769.86", ""}}},
      {"at-svnr",
       "AT_SVNR",
       {"svnr", "sv-nr", "sv-nummer", "sozialversicherungsnummer", "versicherungsnummer"},
       R"(\d{4} ?\d{6})",
       AustriaSvnrValid,
       {{"SVNR: 1237 010180", "1237 010180"},
        {"Sozialversicherungsnummer 1237010180", "1237010180"},
        {"svnr 1238 010180", ""}}},
      {"pt-nif",
       "PT_NIF",
       {"nif", "número de contribuinte", "numero de contribuinte", "contribuinte", "nipc"},
       R"(\d{3} ?\d{3} ?\d{3})",
       PortugalNifValid,
       {{"NIF: 123456789", "123456789"},
        {"número de contribuinte 123 456 789", "123 456 789"},
        {"NIF 123456788", ""}}},
      {"ie-ppsn",
       "IE_PPSN",
       {"ppsn", "pps number", "pps no", "personal public service number", "ppsno"},
       R"(\d{7}[A-Wa-w][A-IWa-iw]?)",
       IrelandPpsnValid,
       {{"PPS number: 1234567TW", "1234567TW"},
        {"\"ppsn\": \"1234567T\"", "1234567T"},
        {"PPSN 1234567A", ""}}},
      {"ro-cnp",
       "RO_CNP",
       {"cnp", "cod numeric personal", "codul numeric personal"},
       R"([1-9]\d{12})",
       RomaniaCnpValid,
       {{"CNP: 1800101221144", "1800101221144"},
        {"codul numeric personal 1800101221144", "1800101221144"},
        {"CNP 1800101221145", ""}}},
      {"cz-birth-number",
       "CZ_BIRTH_NUMBER",
       {"rodné číslo", "rodne cislo", "rodného čísla", "rodneho cisla", "birth number"},
       R"(\d{6}/?\d{4})",
       CzechBirthNumberValid,
       {{"rodné číslo: 736028/5163", "736028/5163"},
        {"rodne_cislo=7360285163", "7360285163"},
        {"rodné číslo 736028/5164", ""}}},
      {"hr-oib",
       "HR_OIB",
       {"oib", "osobni identifikacijski broj"},
       R"(\d{11})",
       CroatiaOibValid,
       {{"OIB: 69435151530", "69435151530"},
        {"\"oib\": \"69435151530\"", "69435151530"},
        {"OIB 69435151531", ""}}},
      {"tr-kimlik",
       "TR_TCKN",
       {"kimlik", "tckn", "tc kimlik", "t.c. kimlik", "tc no", "tckimlikno"},
       R"([1-9]\d{10})",
       TurkeyKimlikValid,
       {{"T.C. Kimlik No: 10000000146", "10000000146"},
        {"tckn=10000000146", "10000000146"},
        {"kimlik no 10000000147", ""},
        {"TC kimlik numarası: 10000000146", "10000000146"}}},
      {"za-id",
       "ZA_ID_NUMBER",
       {"sa id", "rsa id", "south african id", "id number", "identity number", "id no",
        "identiteitsnommer"},
       R"(\d{6} ?\d{4} ?\d{3})",
       SouthAfricaIdValid,
       {{"SA ID number: 8001015009087", "8001015009087"},
        {"identity number 800101 5009 087", "800101 5009 087"},
        {"id number 8001015009088", ""},
        {"id number 8001015009287", ""}}},
      {"bank-account-named",
       "US_BANK_NUMBER",
       {"口座番号",
        "口座",
        "계좌번호",
        "계좌",
        "账号",
        "帐号",
        "银行账号",
        "银行卡号",
        "账户",
        "счёт",
        "счет",
        "номер счёта",
        "номер счета",
        "расчётный счёт",
        "numer konta",
        "numer rachunku",
        "nr konta",
        "nr rachunku",
        "rachunek",
        "rachunku",
        "kontonummer",
        "kontonr",
        "bankkonto",
        "account number",
        "account no",
        "numéro de compte",
        "número de cuenta",
        "número de conta",
        "rekeningnummer",
        "tilinumero"},
       R"(\d{2,20}(?:[ -]\d{1,12}){0,6})",
       NamedBankAccountLike,
       {{"口座番号：1234567", "1234567"},
        {"普通 口座番号 0123456", "0123456"},
        {"계좌번호 110-123-456789", "110-123-456789"},
        {"账号 6222021234567890123", "6222021234567890123"},
        {"номер счета 40817810099910004312", "40817810099910004312"},
        {"numer konta 12 1020 1026 0000 0422 7020 1111", "12 1020 1026 0000 0422 7020 1111"},
        {"kontonummer 1234 56 78901", "1234 56 78901"},
        {"account number 2024-05-11 was closed", ""},
        {"口座 2024-05-11 開設", ""},
        {"счёт 123", ""},
        {"账号 1111111111", ""}},
       "bankAccount"},
      {"cl-rut",
       "CL_RUT",
       {"rut", "run", "rol único tributario", "rol unico tributario", "rol único nacional"},
       R"(\d{1,2}\.\d{3}\.\d{3}-[\dkK]|\d{7,8}-[\dkK])",
       ChileRutValid,
       {{"RUT: 12.345.678-5", "12.345.678-5"},
        {"\"rut\": \"12345678-5\"", "12345678-5"},
        {"RUT 12.345.678-6", ""},
        {"run 12345678 times", ""}}},
      {"date-of-birth",
       "DATE_OF_BIRTH",
       {"date of birth", "birth date", "birthdate", "birth_date", "dob", "d.o.b.", "born on",
        "born", "birthday", "geboren", "nacido el", "nacida el", "nato il", "nata il", "nascido em",
        "urodzony", "urodzona", "geburtsdatum", "geburtstag", "cumpleaños", "compleanno",
        "aniversário", "verjaardag", "urodziny", "geboren am", "date de naissance", "née le",
        "né le", "fecha de nacimiento", "data di nascita", "data de nascimento", "geboortedatum",
        "födelsedatum", "生年月日", "出生日期", "дата рождения", "fødselsdato", "fødselsdag",
        "syntymäaika", "data urodzenia", "doğum tarihi", "生日", "생년월일", "tanggal lahir",
        "ngày sinh", "datum narození", "data nașterii", "születési dátum", "ημερομηνία γέννησης",
        "תאריך לידה", "تاريخ الميلاد", "जन्म तिथि", "bday",
        // Abbreviations forms and registers print before the date.
        "geb.", "ur.", "nar.", "født", "född", "syntynyt", "narozen", "narozena", "fecha nac.",
        "f. nacimiento", "fecha de nac.", "data de nasc.", "data nasc.", "date de naiss."},
       R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:?\d{2})?|\d{4}[-/.]\d{1,2}[-/.]\d{1,2}|\d{1,2}[./-]\d{1,2}[./-]\d{4}|\d{1,2}/\d{1,2}/\d{2}|\d{1,2}\.\d{1,2}\.\d{2}|\d{1,2}-\d{1,2}-\d{2}|\d{1,2}(?:st|nd|rd|th|\.)?(?: of| de)? \pL{3,10}\.?,?(?: de)? \d{4}|\d{1,2}[-/]\pL{3,10}[-/]\d{4}|\pL{3,10}\.? \d{1,2}(?:st|nd|rd|th)?,? \d{4}|\d{4}年\d{1,2}月\d{1,2}日|(?:19|20)\d{6})",
       BirthDateValid,
       {{"Date of birth: 1985-03-12", "1985-03-12"},
        {"Geburtsdatum 12.03.1985", "12.03.1985"},
        {"\"dob\": \"March 12, 1985\"", "March 12, 1985"},
        {"released on 2024-03-12, build date 2024-03-12", ""},
        {"dob: 2024-13-45", ""},
        {"date_of_birth=1997-01-04", "1997-01-04"},
        {"\"dateOfBirth\": \"2003-07-26\"", "2003-07-26"},
        {"syntymäaika 06.09.1955", "06.09.1955"},
        {"doğum tarihi: 27/12/1969", "27/12/1969"},
        {"date_of_birth_format=YYYY-MM-DD", ""},
        {"Born: 12 March 1985", "12 March 1985"},
        {"date of birth: March 12th, 1985", "March 12th, 1985"},
        {"DOB 12th of March 1985", "12th of March 1985"},
        {"DOB: 1985.03.12", "1985.03.12"},
        {"DOB: 12-Mar-1985", "12-Mar-1985"},
        {"Geburtsdatum: 12. März 1985", "12. März 1985"},
        {"fecha de nacimiento: 12 de marzo de 1985", "12 de marzo de 1985"},
        {"date de naissance : 3 août 1985", "3 août 1985"},
        {"birthday: 1985-03-12", "1985-03-12"},
        {"born in 12 workers 1985 times", ""},
        {"born 12 Marsupials 1985", ""},
        {"birthday party on 2024-14-02", ""},
        {"D.O.B.: 03/12/85", "03/12/85"},
        {"dob 12.03.85", "12.03.85"},
        {"dob 2.31.0 is the release", ""},
        {"dob 31/31/85", ""},
        {"DOB: Tuesday, 12 March 1985", "12 March 1985"},
        {"DOB: 19850312", "19850312"},
        {"dob 20241399 is no date", ""},
        {"Date of birth (DD/MM/YYYY): 12/03/1985", "12/03/1985"},
        {"Geburtsdatum (TT.MM.JJJJ) 12.03.1985", "12.03.1985"},
        {"\"birthDate\": \"1985-03-12T00:00:00.000Z\"", "1985-03-12T00:00:00.000Z"},
        {"Geburtstag: 12.03.1985", "12.03.1985"},
        {"dob 2024-13-02T10:00:00Z", ""},
        // A vCard's BDAY, in its basic and extended forms.
        {"BEGIN:VCARD\nFN:Jan\nBDAY:19850312\nEND:VCARD", "19850312"},
        {"BDAY:1985-03-12", "1985-03-12"},
        {"BDAY:--0312 (no year given)", ""},
        {"Max Mustermann, geb. 12.03.1985 in Köln", "12.03.1985"},
        {"Jan Kowalski, ur. 12.03.1985 r.", "12.03.1985"},
        {"født 12.03.1985", "12.03.1985"},
        {"född 1985-03-12", "1985-03-12"},
        {"nar. 12.3.1985", "12.3.1985"},
        {"F. nacimiento: 12/03/1985", "12/03/1985"},
        {"data de nasc.: 12/03/1985", "12/03/1985"},
        {"see geb.de v2.0.1 from 12.03.2024 build", ""},
        {"ur.1985 is no date", ""},
        // A column a table's header or an INSERT's column list names.
        {"id,date_of_birth,name\n12,\"1985-03-12\",Jan", "1985-03-12"},
        {"id\tdob\tname\n12\t12.03.1985\tJan", "12.03.1985"},
        {"id,dob,name\n12,2024-13-45,Jan", ""},
        {"INSERT INTO people (id, name, dob, created_at) VALUES (12, 'Jan', '12/03/1985', NOW());",
         "12/03/1985"},
        {"INSERT INTO people (id, dob) VALUES\n(1, '1990-01-01'),\n(2, '1985-03-12');",
         "1985-03-12"},
        {"INSERT INTO builds (id, dob_check, built) VALUES (12, 'ok', '2024-03-12');", ""},
        {"INSERT INTO releases (id, name) VALUES (12, 'dob 2.31.0');", ""}}},
  };
  return *entries;
}

std::vector<std::string_view> NamedIdentityTypes() {
  std::vector<std::string_view> out;
  for (const NamedIdentityEntry& e : NamedIdentities()) {
    if (std::find(out.begin(), out.end(), e.entity_type) == out.end()) out.push_back(e.entity_type);
  }
  return out;
}

namespace {

// Words that may stand between a naming word and its number.
bool FillerWord(std::string_view w) {
  static constexpr WordList kFillers = {
      "no", "nr", "num", "number", "numéro", "numero", "número", "nummer", "is", "of", "de", "du",
      "do", "da", "del", "id", "the", "card", "code", "n", "was", "des", "la", "le", "der", "ist",
      "lautet", "es", "est", "ssn", "my", "our", "his", "her", "their", "your", "and", "nro", "nº",
      "n°", "on", "at", "a", "an", "numarası", "numarasi", "numer", "broj", "číslo", "cislo",
      "nomor", "số",
      // An HTML input's value after the name naming it (name="bsn" value="…").
      "value",
      // A form's hint of the layout a date is written in ("DD/MM/YYYY").
      "dd", "mm", "yyyy", "yy", "tt", "jj", "jjjj", "aaaa", "gg",
      // The day of the week before a date.
      "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mon", "tue",
      "wed", "thu", "fri", "sat", "sun", "montag", "dienstag", "mittwoch", "donnerstag", "freitag",
      "samstag", "sonntag", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi",
      "dimanche"};
  return std::any_of(std::begin(kFillers), std::end(kFillers),
                     [&](std::string_view f) { return EqualFoldAscii(w, f); });
}

bool Separator(std::string_view text, std::size_t i, std::size_t& size) {
  const char c = text[i];
  size = 1;
  // A backslash escapes the quotes of JSON held in a string.
  if (std::string_view(" \t\r\n:=#\"'()[]{},*->|_.;/\\").find(c) != std::string_view::npos)
    return true;
  // An HTML tag between a name and its value: a table's cells
  // ("<td>BSN</td><td>111222333</td>"), a definition list's, a label's.
  const auto letter = [](char ch) { return NiUpper(ch) || NiLower(ch); };
  if (c == '<' && i + 2 < text.size() &&
      (letter(text[i + 1]) || (text[i + 1] == '/' && letter(text[i + 2])))) {
    for (std::size_t e = i + 2; e < text.size() && e - i < 48; ++e) {
      const char t = text[e];
      if (t == '>') {
        size = e + 1 - i;
        return true;
      }
      if (!(NiAlnum(t) || t == ' ' || t == '=' || t == '"' || t == '\'' || t == '-' || t == '_' ||
            t == '/' || t == ':')) {
        return false;
      }
    }
    return false;
  }
  // Full-width colon and the numero signs.
  for (std::string_view s : {"\xEF\xBC\x9A", "\xE2\x84\x96", "\xC2\xB0", "\xC2\xBA", "\xEF\xBC\x88",
                             "\xEF\xBC\x89", "\xE3\x80\x80"}) {
    if (text.compare(i, s.size(), s) == 0) {
      size = s.size();
      return true;
    }
  }
  return false;
}

struct Compiled {
  const NamedIdentityEntry* entry;
  std::unique_ptr<RE2> shape;
  std::vector<std::string> words;  // The entry's words in every spelling (WordSpellings).
};

// A naming word of several ASCII words as field names spell it too:
// "date of birth" is also "date_of_birth", "date-of-birth" and, in camel case
// folded, "dateofbirth".
std::vector<std::string> WordSpellings(std::string_view word) {
  std::vector<std::string> out{std::string(word)};
  const bool ascii = std::all_of(word.begin(), word.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii || word.find_first_of(" -_") == std::string_view::npos) return out;
  for (std::string_view joint : {"_", "-", ""}) {
    std::string w;
    for (char c : word) {
      if (c == ' ' || c == '-' || c == '_') {
        w += joint;
      } else {
        w.push_back(c);
      }
    }
    if (w.size() >= 3 && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

// E-mail addresses the ASCII expression misses. `at` is an "@".
bool WideByteEnds(std::string_view text, std::size_t i) {
  // CJK punctuation, full-width forms and Latin-1 punctuation end a name.
  const auto b0 = static_cast<unsigned char>(text[i]);
  const unsigned char b1 = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
  return (b0 == 0xE3 && b1 == 0x80) || (b0 == 0xEF && (b1 == 0xBC || b1 == 0xBD)) || (b0 == 0xC2) ||
         (b0 == 0xE2 && b1 == 0x80);
}

std::size_t Utf8Size(unsigned char b) { return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

// Whether the character at text[i] is of a script written without blanks
// between words (kana, CJK ideographs, Hangul): prose in it runs straight
// into an ASCII address ("请发邮件到security@example.com报告"), where an
// address of its own script would hold no ASCII beside it.
bool UnspacedScriptAt(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0xE3 || b0 > 0xED || i + 2 >= text.size()) return false;
  const std::uint32_t cp = ((b0 & 0x0Fu) << 12) |
                           ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                           (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3);
}

void FindWideEmail(std::string_view text, std::size_t at, std::vector<Match>& out,
                   std::size_t& skip_to) {
  bool wide = false, quoted = false;
  std::size_t b = at;
  if (at > 0 && text[at - 1] == '"') {
    const std::size_t lo = at > 68 ? at - 68 : 0;
    const std::size_t rel =
        at >= 2 ? text.substr(lo, at - 1 - lo).rfind('"') : std::string_view::npos;
    const std::size_t open = rel == std::string_view::npos ? rel : lo + rel;
    if (open == std::string_view::npos || at - open > 66 || open + 2 >= at) return;
    if (text.substr(open, at - open).find('\n') != std::string_view::npos) return;
    // The quote must open a name: it follows a blank, "<", ":" or the start.
    if (open > 0 && std::string_view(" \t\n<:,(").find(text[open - 1]) == std::string_view::npos)
      return;
    b = open;
    quoted = true;
  } else {
    while (b > 0) {
      const auto c = static_cast<unsigned char>(text[b - 1]);
      if (NiAlnum(static_cast<char>(c)) ||
          std::string_view("._%+-").find(static_cast<char>(c)) != std::string_view::npos) {
        --b;
      } else if (c >= 0x80) {
        std::size_t s = b - 1;
        while (s > 0 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
        if (WideByteEnds(text, s)) break;
        // Unspaced prose before an ASCII local part is no part of it.
        if (b < at &&
            (NiAlnum(text[b]) || text[b] == '.' || text[b] == '_' || text[b] == '-' ||
             text[b] == '+' || text[b] == '%') &&
            UnspacedScriptAt(text, s)) {
          break;
        }
        wide = true;
        b = s;
      } else {
        break;
      }
      if (at - b > 64) return;
    }
    if (b == at || text[b] == '.') return;
  }
  // The domain: labels of letters (any script), digits and "-", apart by ".".
  std::size_t i = at + 1, last_dot = std::string_view::npos, e = at + 1;
  bool tld_ok = false;
  std::size_t label_letters = 0;
  while (i < text.size() && i - at < 256) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (WideByteEnds(text, i)) break;
      // A character cut by the end of the text (a window of a long one can
      // end inside it) ends the domain: the label never reads past the text.
      if (Utf8Size(c) > text.size() - i) break;
      // Unspaced prose right after an ASCII label ends the domain.
      if (i > at + 1 && (NiAlnum(text[i - 1]) || text[i - 1] == '-') && UnspacedScriptAt(text, i)) {
        break;
      }
      wide = true;
      ++label_letters;
      i += Utf8Size(c);
      e = i;
      continue;
    }
    if (NiUpper(static_cast<char>(c)) || NiLower(static_cast<char>(c))) {
      ++label_letters;
    } else if (NiDigit(static_cast<char>(c)) || c == '-') {
    } else if (c == '.' && i + 1 < text.size() && text[i + 1] != '.' && i > at + 1) {
      last_dot = i;
      label_letters = 0;
      ++i;
      continue;
    } else {
      break;
    }
    ++i;
    e = i;
  }
  if (last_dot == std::string_view::npos || last_dot + 1 >= e) return;
  // The top-level label: letters only, two at least.
  tld_ok = label_letters >= 2;
  for (std::size_t k = last_dot + 1; k < e; ++k) {
    if (NiDigit(text[k]) || text[k] == '-') tld_ok = false;
  }
  if (!tld_ok || !(wide || quoted)) return;
  out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), "EMAIL_ADDRESS"});
  skip_to = e;
}

// An address whose "@" a URL or a form body encodes as "%40"
// ("?email=jane.doe%40example.com"): a local part of the ASCII expression's
// bytes before it, a domain of ASCII labels after it ending in two letters
// or more. `pct` is the "%" (or the "&" of HTML's "&#64;", whose size is
// `encoded_size`).
void FindEncodedEmail(std::string_view text, std::size_t pct, std::vector<Match>& out,
                      std::size_t& skip_to, bool apostrophes = false,
                      std::size_t encoded_size = 3) {
  // `pct` is the "%" of "%40", or with `apostrophes` an "@" whose local part
  // holds an apostrophe between letters ("o'connor@example.ie"), which the
  // ASCII expression does not read.
  const std::size_t at_size = apostrophes ? 1 : encoded_size;
  std::size_t b = pct;
  bool crossed = false;
  while (b > 0 && pct - b < 64) {
    const char c = text[b - 1];
    if (NiAlnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos) {
      --b;
    } else if (apostrophes && c == '\'' && b >= 2 && NiAlnum(text[b - 2]) && NiAlnum(text[b])) {
      crossed = true;
      --b;
    } else {
      break;
    }
  }
  if (b == pct || text[b] == '.' || text[pct - 1] == '.' || (apostrophes && !crossed)) return;
  // The domain's dots may be encoded as its "@" is ("%2E", quoted-printable's
  // "=2E"); `label` is where the last label begins.
  const char escape = text[pct] == '&' ? '\0' : text[pct];
  std::size_t i = pct + at_size, label = std::string_view::npos;
  while (i < text.size() && i - pct < 256) {
    const char c = text[i];
    const bool encoded_dot = escape != '\0' && c == escape && i + 2 < text.size() &&
                             text[i + 1] == '2' && (text[i + 2] == 'E' || text[i + 2] == 'e');
    const std::size_t dot = c == '.' ? 1 : encoded_dot ? 3 : 0;
    if (dot != 0 && i > pct + at_size && i != label && text[i - 1] != '-') {
      i += dot;
      label = i;
      continue;
    }
    if (!NiAlnum(c) && c != '-') break;
    ++i;
  }
  if (label == std::string_view::npos || i - label < 2) return;
  for (std::size_t k = label; k < i; ++k) {
    if (!NiUpper(text[k]) && !NiLower(text[k])) return;
  }
  out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(i), "EMAIL_ADDRESS"});
  skip_to = i;
}

// Whether `text` shows quoted-printable encoding beside an "=40": its
// header, an encoded word ("=?utf-8?Q?"), a soft line break, or an encoded
// "=", blank or dot.
bool QuotedPrintable(std::string_view text) {
  for (std::string_view mark : {"quoted-printable", "Quoted-Printable", "?Q?", "?q?", "=3D", "=20",
                                "=2E", "=\n", "=\r\n"}) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

// The "at" or "dot" a person spells out to keep an address from harvesters,
// in brackets ("[at]", "(dot)", "{at}", "<at>", "[.]") with a blank on each side or
// none, or with `plain` as a word between blanks (" at ", " DOT "): its size
// from `i`, or 0.
std::size_t SpelledMark(std::string_view text, std::size_t i, std::string_view word,
                        bool plain = false) {
  std::size_t k = i;
  const bool blank = k < text.size() && text[k] == ' ';
  if (blank) ++k;
  if (k + word.size() + 2 > text.size()) return 0;
  const auto spelled = [&](std::size_t from) {
    for (std::size_t n = 0; n < word.size(); ++n) {
      if (structure::AsciiLower(text[from + n]) != word[n]) return false;
    }
    return true;
  };
  if (plain) {
    if (!blank || !spelled(k) || text[k + word.size()] != ' ') return 0;
    return k + word.size() + 1 - i;
  }
  const char open = text[k];
  const char close = open == '['   ? ']'
                     : open == '(' ? ')'
                     : open == '{' ? '}'
                     : open == '<' ? '>'
                                   : '\0';
  if (close == '\0' || text[k + word.size() + 1] != close || !spelled(k + 1)) return 0;
  k += word.size() + 2;
  if (blank) {
    if (k >= text.size() || text[k] != ' ') return 0;
    ++k;
  }
  return k - i;
}

// An address written "name [at] example [dot] com" (or with "(at)",
// "{at}", "<at>", a real "." between the domain's labels), or with `plain`
// words "name at example dot com" (then one "dot" at least is spelled): a
// local part of the ASCII expression's bytes, the spelled "at", and labels
// joined by dots spelled or not, the last of two letters or more. `at` is
// where the "at" begins, its blank before it included.
void FindSpelledEmail(std::string_view text, std::size_t at, std::vector<Match>& out,
                      std::size_t& skip_to, bool plain = false) {
  const std::size_t at_size = SpelledMark(text, at, "at", plain);
  if (at_size == 0 || at == 0) return;
  std::size_t b = at;
  while (b > 0 && at - b < 64) {
    const char c = text[b - 1];
    if (!NiAlnum(c) && std::string_view("._%+-").find(c) == std::string_view::npos) break;
    --b;
  }
  if (b == at || text[b] == '.' || !NiAlnum(text[at - 1])) return;
  // A local part's dots spelled too ("jane dot doe at example dot com").
  for (int parts = 0; plain && parts < 3 && b >= 6; ++parts) {
    const std::size_t mark = b - 5;
    if (SpelledMark(text, mark, "dot", true) != 5 || !NiAlnum(text[mark - 1])) break;
    std::size_t k = mark;
    while (k > 0 && mark - k < 64 && NiAlnum(text[k - 1])) --k;
    if (k > 0 && (NiAlnum(text[k - 1]) || text[k - 1] == '.' || text[k - 1] == '@')) break;
    b = k;
  }
  std::size_t i = at + at_size, e = i, labels = 0, last_letters = 0, spelled_dots = 0;
  bool last_alpha = true;
  while (i < text.size() && i - at < 256) {
    std::size_t label = i;
    bool alpha = true;
    while (label < text.size() && (NiAlnum(text[label]) || text[label] == '-')) {
      alpha = alpha && (NiUpper(text[label]) || NiLower(text[label]));
      ++label;
    }
    // A dot with no label after it ends the address at the label before.
    if (label == i) break;
    ++labels;
    last_alpha = alpha;
    last_letters = label - i;
    e = label;
    std::size_t dot = 0;
    if (label + 1 < text.size() && text[label] == '.' && NiAlnum(text[label + 1])) {
      dot = 1;
    } else {
      dot = SpelledMark(text, label, "dot", plain);
      if (dot == 0 && !plain) dot = SpelledMark(text, label, ".");
      spelled_dots += dot > 0;
    }
    if (dot == 0) break;
    i = label + dot;
  }
  if (labels < 2 || !last_alpha || last_letters < 2 || last_letters > 24) return;
  if (plain && spelled_dots == 0) return;
  out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), "EMAIL_ADDRESS"});
  skip_to = e;
}

// The top-level labels an address written with blanks around its "@" may
// end in: the generic ones mail is sent to and the countries' codes most
// written. Code puts blanks around "@" too (a matrix product "x @ self.fc",
// "a @ b.T"), and its attributes are seldom among these.
bool MailTopLevel(std::string_view label) {
  static constexpr WordList kLabels = {
      "com", "org", "net", "edu", "gov", "mil", "io", "dev", "app", "info", "biz", "email",
      "uk",  "de",  "fr",  "jp",  "br",  "es",  "it", "nl",  "be",  "ch",   "at",  "se",
      "no",  "dk",  "fi",  "pl",  "pt",  "ru",  "ua", "cz",  "ro",  "gr",   "hu",  "ie",
      "au",  "nz",  "ca",  "mx",  "ar",  "cl",  "co", "za",  "ng",  "eg",   "tr",  "sa",
      "ae",  "il",  "sg",  "my",  "th",  "vn",  "ph", "kr",  "cn",  "tw",   "hk",  "us"};
  return std::any_of(std::begin(kLabels), std::end(kLabels),
                     [&](std::string_view l) { return EqualFoldAscii(label, l); });
}

// An address with one or two blanks on either side of its "@" ("jane @
// example.com", "jane @example.com", "jane@ example.com"), as a person types
// it or a form's text joins it: a local part of the ASCII expression's bytes,
// labels joined by real dots, two at least, the last of MailTopLevel. `at`
// is the "@".
void FindBlankedEmail(std::string_view text, std::size_t at, std::vector<Match>& out,
                      std::size_t& skip_to) {
  std::size_t before = 0, after = 0;
  while (before < 2 && at > before && text[at - before - 1] == ' ') ++before;
  while (after < 2 && at + after + 1 < text.size() && text[at + after + 1] == ' ') ++after;
  if (before + after == 0 || at <= before) return;
  const std::size_t local_end = at - before;
  std::size_t b = local_end;
  while (b > 0 && local_end - b < 64) {
    const char c = text[b - 1];
    if (!NiAlnum(c) && std::string_view("._%+-").find(c) == std::string_view::npos) break;
    --b;
  }
  if (b == local_end || !NiAlnum(text[b]) || !NiAlnum(text[local_end - 1])) return;
  std::size_t i = at + 1 + after, e = i, labels = 0;
  std::string_view last;
  while (i < text.size() && i - at < 256) {
    std::size_t label = i;
    while (label < text.size() && (NiAlnum(text[label]) || text[label] == '-')) ++label;
    if (label == i) break;
    ++labels;
    last = text.substr(i, label - i);
    e = label;
    if (label + 1 >= text.size() || text[label] != '.' || !NiAlnum(text[label + 1])) break;
    i = label + 1;
  }
  if (labels < 2 || !MailTopLevel(last)) return;
  out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), "EMAIL_ADDRESS"});
  skip_to = e;
}

// The end of a run of digit groups from `i` (a letter may lead or end it)
// joined by single blanks, dashes, dots or slashes, each after a digit and
// before one; `i` when the run holds no separator, or holds a word.
std::size_t RegroupedEnd(std::string_view text, std::size_t i, std::size_t limit) {
  std::size_t e = i, separators = 0;
  while (e < limit && e - i < 32) {
    const char c = text[e];
    if (NiAlnum(c)) {
      ++e;
    } else if ((c == ' ' || c == '-' || c == '.' || c == '/') && e > i && NiDigit(text[e - 1]) &&
               e + 1 < text.size() && NiDigit(text[e + 1])) {
      ++separators;
      ++e;
    } else {
      break;
    }
  }
  if (separators == 0 || (e < text.size() && NiAlnum(text[e]))) return i;
  std::size_t letters = 0;
  for (std::size_t k = i; k < e; ++k) letters += NiUpper(text[k]) || NiLower(text[k]);
  return letters > 2 ? i : e;
}

// The marks a text must hold for the searches of an identity detector that
// read from a byte most texts are full of (a close bracket, a colon) or from
// a string of common bytes to find anything at all; each, where none, lets
// its search be skipped, as it would find nothing, and else is where its
// search may begin: no byte before it begins a find. All are told in one
// pass over the text where each search's own look would cost a pass.
struct NiMarks {
  static constexpr std::size_t kNone = std::string_view::npos;
  // The close bracket ("]", ")", "}" or ">") of "at" (any case) after a byte.
  std::size_t spelled_at = kNone;
  std::size_t scheme_colon = kNone;   // A colon after "l", "s" or "o" (any case).
  std::size_t qp_at = kNone;          // "=40".
  std::size_t wa_me = kNone;          // "wa.me".
  std::size_t whatsapp_send = kNone;  // kWhatsAppSend.
};

constexpr std::string_view kWhatsAppSend = "whatsapp.com/send?phone=";

// Sets the marks that begin at text[k], each the first of its kind: the
// text is read by ascending k.
void NiMarksAt(std::string_view text, std::size_t k, NiMarks& m) {
  const std::size_t n = text.size();
  const char c = text[k], folded = static_cast<char>(c | 0x20);
  const auto first = [](std::size_t& mark, std::size_t at) {
    if (mark == NiMarks::kNone) mark = at;
  };
  if (k + 1 < n && text[k + 1] == ':' && (folded == 'l' || folded == 's' || folded == 'o')) {
    first(m.scheme_colon, k + 1);
  }
  if (folded == 'a' && k >= 1 && k + 2 < n && (text[k + 1] | 0x20) == 't') {
    const char close = text[k + 2];
    if (close == ']' || close == ')' || close == '}' || close == '>') first(m.spelled_at, k + 2);
  }
  if (c == '=' && text.substr(k).starts_with("=40")) first(m.qp_at, k);
  if (c == 'w') {
    if (text.substr(k).starts_with("wa.me")) first(m.wa_me, k);
    if (text.substr(k).starts_with(kWhatsAppSend)) first(m.whatsapp_send, k);
  }
}

#if defined(__x86_64__)
// The bytes of a mark's start by their place in it, looked up by their four
// high and four low bits (a byte's bit j is set where both halves' entries
// hold it, so that each bit stands for a rectangle of bytes around those
// listed). A start may begin a mark where the classes of its second byte
// and of its first or third share a bit: bits 1 to 3 pair a first byte
// ("l", "o" or "s"; "="; "w") with a second (":"; "4"; "a" or "h"), bits 4
// to 6 a third (a close bracket: "]" or "}"; ")"; ">") with a second ("t",
// either case). Bit 1 of a first byte holds a few bytes beside the three
// letters ("c", "\\", "_", "|"), which NiMarksAt refuses.
struct NiMarkHalves {
  std::array<std::uint8_t, 16> low{}, high{};
  constexpr void Add(unsigned char byte, unsigned bits) {
    low[byte & 0x0F] = static_cast<std::uint8_t>(low[byte & 0x0F] | bits);
    high[byte >> 4] = static_cast<std::uint8_t>(high[byte >> 4] | bits);
  }
};
struct NiMarkClasses {
  NiMarkHalves first, second, third;
};
constexpr NiMarkClasses kNiMarkClasses = [] {
  NiMarkClasses c;
  for (const unsigned char b : {'l', 'L', 'o', 'O', 's', 'S'}) c.first.Add(b, 0x02);
  c.first.Add('=', 0x04);
  c.first.Add('w', 0x08);
  c.second.Add(':', 0x02);
  c.second.Add('4', 0x04);
  c.second.Add('a', 0x08);
  c.second.Add('h', 0x08);
  c.second.Add('t', 0x70);
  c.second.Add('T', 0x70);
  c.third.Add(']', 0x10);
  c.third.Add('}', 0x10);
  c.third.Add(')', 0x20);
  c.third.Add('>', 0x40);
  return c;
}();

// A table of sixteen entries in both halves of a vector, for a shuffle.
__attribute__((target("avx2"), always_inline)) inline __m256i NiHalvesTable(
    const std::array<std::uint8_t, 16>& t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

// NiMarksOf's blocks thirty-two bytes at a time, from text[k] on, where the
// processor has AVX2: where the blocks end.
__attribute__((target("avx2"))) std::size_t NiMarksWide(std::string_view text, std::size_t k,
                                                        NiMarks& m) {
  const std::size_t n = text.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // (No lambdas: they would not take the function's target.)
  const __m256i low0 = NiHalvesTable(kNiMarkClasses.first.low);
  const __m256i high0 = NiHalvesTable(kNiMarkClasses.first.high);
  const __m256i low1 = NiHalvesTable(kNiMarkClasses.second.low);
  const __m256i high1 = NiHalvesTable(kNiMarkClasses.second.high);
  const __m256i low2 = NiHalvesTable(kNiMarkClasses.third.low);
  const __m256i high2 = NiHalvesTable(kNiMarkClasses.third.high);
  const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  // The blocks' bits are kept for a stretch of them and read after it: a
  // call in the loop would have it load its tables again each time.
  std::uint32_t stretch[32];
  while (k + 32 + 2 <= n) {
    const std::size_t from = k;
    std::size_t blocks = 0;
    std::uint32_t any = 0;
    for (; blocks < std::size(stretch) && k + 32 + 2 <= n; ++blocks, k += 32) {
      const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
      const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 1));
      const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 2));
      const __m256i c0 = _mm256_and_si256(
          _mm256_shuffle_epi8(low0, _mm256_and_si256(a0, nibble)),
          _mm256_shuffle_epi8(high0, _mm256_and_si256(_mm256_srli_epi16(a0, 4), nibble)));
      const __m256i c1 = _mm256_and_si256(
          _mm256_shuffle_epi8(low1, _mm256_and_si256(a1, nibble)),
          _mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(a1, 4), nibble)));
      const __m256i c2 = _mm256_and_si256(
          _mm256_shuffle_epi8(low2, _mm256_and_si256(a2, nibble)),
          _mm256_shuffle_epi8(high2, _mm256_and_si256(_mm256_srli_epi16(a2, 4), nibble)));
      const __m256i pairs = _mm256_and_si256(c1, _mm256_or_si256(c0, c2));
      stretch[blocks] =
          ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(pairs, zero)));
      any |= stretch[blocks];
    }
    for (std::size_t b = 0; any != 0 && b < blocks; ++b) {
      for (std::uint32_t bits = stretch[b]; bits != 0; bits &= bits - 1) {
        NiMarksAt(text, from + 32 * b + static_cast<std::size_t>(__builtin_ctz(bits)), m);
      }
    }
  }
  return k;
}
#endif

NiMarks NiMarksOf(std::string_view text) {
  NiMarks m;
  const std::size_t n = text.size();
  std::size_t k = 0;
#if defined(__x86_64__)
  if (HasAvx2()) k = NiMarksWide(text, k, m);
#endif
#if defined(__SSE2__)
  // Sixteen starts at a time, from three loads: a start is read further
  // only where a byte or two of a mark stand (its close bracket after a "t",
  // its colon after one of three letters, "=4", "wa" or "wh"), which few
  // starts are.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i lower = _mm_set1_epi8(0x20);
  for (; k + 16 + 2 <= n; k += 16) {
    const __m128i a0 = load(k), a1 = load(k + 1), a2 = load(k + 2);
    const __m128i f0 = _mm_or_si128(a0, lower);
    // "]" and "}" differ in the bit that folds case alone.
    const __m128i close =
        _mm_or_si128(is(_mm_or_si128(a2, lower), '}'), _mm_or_si128(is(a2, ')'), is(a2, '>')));
    const __m128i spelled = _mm_and_si128(close, is(_mm_or_si128(a1, lower), 't'));
    const __m128i scheme = _mm_and_si128(
        is(a1, ':'), _mm_or_si128(_mm_or_si128(is(f0, 'l'), is(f0, 's')), is(f0, 'o')));
    const __m128i needle =
        _mm_or_si128(_mm_and_si128(is(a0, '='), is(a1, '4')),
                     _mm_and_si128(is(a0, 'w'), _mm_or_si128(is(a1, 'a'), is(a1, 'h'))));
    const __m128i any = _mm_or_si128(_mm_or_si128(spelled, scheme), needle);
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(any)); bits != 0; bits &= bits - 1) {
      NiMarksAt(text, k + static_cast<std::size_t>(__builtin_ctz(bits)), m);
    }
  }
#endif
  for (; k < n; ++k) NiMarksAt(text, k, m);
  return m;
}

class NamedIdentityDetector final : public Detector, public FieldCheckedDetector {
 public:
  NamedIdentityDetector(std::vector<const NamedIdentityEntry*> entries, bool emails, bool phones)
      : emails_(emails), phones_(phones) {
    if (emails_) dots_.Add("dot", 0);
    RE2::Options options;
    options.set_log_errors(false);
    for (const NamedIdentityEntry* e : entries) {
      const int id = static_cast<int>(compiled_.size());
      std::vector<std::string> words;
      for (std::string_view w : e->words) {
        for (std::string& v : WordSpellings(w)) {
          if (std::find(words.begin(), words.end(), v) == words.end())
            words.push_back(std::move(v));
        }
      }
      for (const std::string& w : words) index_.Add(w, id);
      compiled_.push_back(
          {e, std::make_unique<RE2>(std::string(e->shape), options), std::move(words)});
    }
  }

  std::vector<Match> Find(std::string_view text) const override { return Search(text, 0, nullptr); }
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    same = value_start > 0;
    return Search(text, static_cast<std::size_t>(value_start), &same);
  }
  const FieldCheckedDetector* field_checked() const override { return this; }
  std::string_view Name() const override { return "namedIdentity"; }
  std::int64_t Priority() const override { return kNamedIdentityPriority; }
  bool Repeatable() const override { return true; }

 private:
  // What the table headers of one text were read back to: the start of a
  // run of name bytes, and the line and delimiters before a position, are
  // the same for later positions in them, so the words of one long line (or
  // one long name) are read back once rather than once per word.
  struct HeaderMemo {
    std::size_t name_start = 0, name_to = std::string_view::npos;
    std::size_t line = 0, counted_to = std::string_view::npos;
    std::size_t counts[4] = {};  // Of kHeaderDelims in [line, counted_to).
    // Where the filler words after a name were read from, and where they
    // end: the same end from each of those places.
    std::vector<std::size_t> fillers;
    std::size_t fillers_end = 0;
  };
  static constexpr char kHeaderDelims[4] = {',', ';', '\t', '|'};

  std::vector<Match> Search(std::string_view text, std::size_t value_start, bool* same) const {
    std::vector<Match> out;
    if (!compiled_.empty()) {
      HeaderMemo headers;
      int last_id = -1;
      std::size_t last_pos = std::string_view::npos;
      index_.Scan(text, [&](int id, std::size_t pos) {
        if (same != nullptr && pos < value_start) *same = false;
        // An entry's words that begin alike ("reisepass", "reisepassnummer")
        // are found together at one position, and the entry reads its
        // longest word there: once is enough.
        if (id == last_id && pos == last_pos) return;
        last_id = id;
        last_pos = pos;
        FindAfterWord(text, pos, compiled_[static_cast<std::size_t>(id)], headers, out);
      });
    }
    const NiMarks marks = emails_ || phones_ ? NiMarksOf(text) : NiMarks{};
    // The searches from an "@" below find nothing in a text without one,
    // which most texts are: one look for it spares their own looks.
    const bool any_at = emails_ && text.find('@') != std::string_view::npos;
    // The ASCII expression reads every other address: only a text with a
    // byte beyond ASCII or a quote before an "@" is searched.
    if (any_at && (HasNonAsciiByte(text) || text.find("\"@") != std::string_view::npos)) {
      std::size_t skip_to = 0;
      for (std::size_t at = text.find('@'); at != std::string_view::npos;
           at = text.find('@', at + 1)) {
        if (at < skip_to) continue;
        const std::size_t before = out.size();
        FindWideEmail(text, at, out, skip_to);
        if (same != nullptr && out.size() > before &&
            out.back().start < static_cast<std::int64_t>(value_start)) {
          *same = false;
        }
      }
    }
    if (any_at && text.find('\'') != std::string_view::npos) {
      std::size_t skip_to = 0;
      for (std::size_t at = text.find('@'); at != std::string_view::npos;
           at = text.find('@', at + 1)) {
        if (at < skip_to) continue;
        const std::size_t before = out.size();
        FindEncodedEmail(text, at, out, skip_to, /*apostrophes=*/true);
        if (same != nullptr && out.size() > before &&
            out.back().start < static_cast<std::int64_t>(value_start)) {
          *same = false;
        }
      }
    }
    if (emails_ && marks.spelled_at != NiMarks::kNone) {
      // The closing bracket of a spelled-out "at".
      for (const char close : {']', ')', '}', '>'}) {
        std::size_t skip_to = 0;
        for (std::size_t c = text.find(close, marks.spelled_at); c != std::string_view::npos;
             c = text.find(close, c + 1)) {
          if (c < skip_to || c < 3 || (text[c - 1] | 0x20) != 't' || (text[c - 2] | 0x20) != 'a') {
            continue;
          }
          const std::size_t before = out.size();
          const std::size_t at = c - 3 > 0 && text[c - 4] == ' ' ? c - 4 : c - 3;
          FindSpelledEmail(text, at, out, skip_to);
          if (same != nullptr && out.size() > before &&
              out.back().start < static_cast<std::int64_t>(value_start)) {
            *same = false;
          }
        }
      }
    }
    // "name at example dot com": only where a "dot" is spelled as a word,
    // in lower or upper case. Every such "dot" begins a word, which the
    // shared word walk has found already: its index reads only those.
    const auto spelled_dot = [&] {
      bool found = false;
      dots_.Scan(text, [&](int, std::size_t d) {
        if (!found && d > 0 && text[d - 1] == ' ' &&
            (text.compare(d, 4, "dot ") == 0 || text.compare(d, 4, "DOT ") == 0)) {
          found = true;
        }
      });
      return found;
    };
    if (emails_ && spelled_dot()) {
      for (std::string_view mark : {" at ", " AT "}) {
        std::size_t skip_to = 0;
        for (std::size_t at = text.find(mark); at != std::string_view::npos;
             at = text.find(mark, at + 1)) {
          if (at < skip_to) continue;
          const std::size_t before = out.size();
          FindSpelledEmail(text, at, out, skip_to, /*plain=*/true);
          if (same != nullptr && out.size() > before &&
              out.back().start < static_cast<std::int64_t>(value_start)) {
            *same = false;
          }
        }
      }
    }
    // A blank beside an "@": looked for from the "@", which few texts hold,
    // not from the blanks, which every text is full of.
    const auto blank_beside_at = [&] {
      for (std::size_t at = text.find('@'); at != std::string_view::npos;
           at = text.find('@', at + 1)) {
        if ((at > 0 && text[at - 1] == ' ') || (at + 1 < text.size() && text[at + 1] == ' ')) {
          return true;
        }
      }
      return false;
    };
    if (any_at && blank_beside_at()) {
      std::size_t skip_to = 0;
      for (std::size_t at = text.find('@'); at != std::string_view::npos;
           at = text.find('@', at + 1)) {
        if (at < skip_to) continue;
        const std::size_t before = out.size();
        FindBlankedEmail(text, at, out, skip_to);
        if (same != nullptr && out.size() > before &&
            out.back().start < static_cast<std::int64_t>(value_start)) {
          *same = false;
        }
      }
    }
    // An "@" HTML writes as a character reference ("jane&#64;example.com").
    if (emails_ && text.find("&") != std::string_view::npos) {
      for (std::string_view mark : {"&#64;", "&#x40;", "&#X40;", "&#064;", "&commat;"}) {
        std::size_t skip_to = 0;
        for (std::size_t amp = text.find(mark); amp != std::string_view::npos;
             amp = text.find(mark, amp + 1)) {
          if (amp < skip_to) continue;
          const std::size_t before = out.size();
          FindEncodedEmail(text, amp, out, skip_to, /*apostrophes=*/false, mark.size());
          if (same != nullptr && out.size() > before &&
              out.back().start < static_cast<std::int64_t>(value_start)) {
            *same = false;
          }
        }
      }
    }
    if (phones_) FindPhoneLinks(text, value_start, same, marks, out);
    // Quoted-printable's "=40" (a mail's body or header as a client saved
    // it), read only in a text that shows that encoding elsewhere too: "=40"
    // alone is as often an assignment ("timeout=40s.total").
    if (emails_ && marks.qp_at != NiMarks::kNone && QuotedPrintable(text)) {
      std::size_t skip_to = 0;
      for (std::size_t eq = marks.qp_at; eq != std::string_view::npos;
           eq = FindNeedle(text, "=40", eq + 1)) {
        if (eq < skip_to) continue;
        const std::size_t before = out.size();
        FindEncodedEmail(text, eq, out, skip_to);
        if (same != nullptr && out.size() > before &&
            out.back().start < static_cast<std::int64_t>(value_start)) {
          *same = false;
        }
      }
    }
    if (emails_ && text.find("%40") != std::string_view::npos) {
      std::size_t skip_to = 0;
      for (std::size_t pct = text.find("%40"); pct != std::string_view::npos;
           pct = text.find("%40", pct + 1)) {
        if (pct < skip_to) continue;
        const std::size_t before = out.size();
        FindEncodedEmail(text, pct, out, skip_to);
        if (same != nullptr && out.size() > before &&
            out.back().start < static_cast<std::int64_t>(value_start)) {
          *same = false;
        }
      }
    }
    std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Match& a, const Match& b) {
                            return a.start == b.start && a.end == b.end;
                          }),
              out.end());
    return out;
  }

  void FindAfterWord(std::string_view text, std::size_t pos, const Compiled& c, HeaderMemo& headers,
                     std::vector<Match>& out) const {
    // The word must stand apart: no letter before it (but a camel-case
    // step) and no lower-case letter after it.
    const std::size_t word_size = [&] {
      std::size_t longest = 0;
      for (std::string_view w : c.words) {
        if (w.size() <= text.size() - pos && w.size() > longest) {
          bool eq = true;
          for (std::size_t k = 0; k < w.size() && eq; ++k)
            eq = structure::AsciiLower(text[pos + k]) == w[k];
          if (eq) longest = w.size();
        }
      }
      return longest;
    }();
    if (word_size == 0) return;
    const bool ascii_word = static_cast<unsigned char>(text[pos]) < 0x80;
    if (ascii_word && pos > 0) {
      const char p = text[pos - 1];
      if ((NiLower(p) || NiUpper(p) || NiDigit(p)) && !(NiLower(p) && NiUpper(text[pos]))) return;
    }
    std::size_t i = pos + word_size;
    if (ascii_word && i < text.size() && (NiLower(text[i]) || NiDigit(text[i]))) return;
    FindBelowHeader(text, pos, i, c, headers, out);
    FindInInsertedRows(text, pos, i, c, out);
    const std::size_t limit = std::min(text.size(), i + 96);
    for (int step = 0; step < 6 && i < limit; ++step) {
      std::size_t sz = 0;
      while (i < limit && Separator(text, i, sz)) i += sz;
      if (i >= limit) return;
      re2::StringPiece input(text.data() + i, std::min<std::size_t>(48, text.size() - i));
      re2::StringPiece m;
      if (c.shape->Match(input, 0, input.size(), RE2::ANCHOR_START, &m, 1)) {
        std::size_t e = i + m.size();
        const bool apart = e >= text.size() || !NiAlnum(text[e]);
        const std::string_view found = text.substr(i, m.size());
        if (apart && (c.entry->validate == nullptr || c.entry->validate(found))) {
          out.push_back(
              {static_cast<std::int64_t>(i), static_cast<std::int64_t>(e),
               std::string(c.entry->marker.empty() ? c.entry->entity_type : c.entry->marker)});
          return;
        }
      }
      // The number grouped otherwise than its usual layout ("4405 1401 359",
      // "1112-22-333"): its digits read whole, with the check the entry's.
      if (std::size_t e = RegroupedEnd(text, i, limit); e > i) {
        const std::string compact = NiCompact(text.substr(i, e - i));
        // (A date's and an account's shapes hold their groups already.)
        if (c.entry->validate != nullptr && c.entry->validate != BirthDateValid &&
            c.entry->validate != NamedBankAccountLike && RE2::FullMatch(compact, *c.shape) &&
            c.entry->validate(compact)) {
          out.push_back(
              {static_cast<std::int64_t>(i), static_cast<std::int64_t>(e),
               std::string(c.entry->marker.empty() ? c.entry->entity_type : c.entry->marker)});
          return;
        }
      }
      // A filler word ("number", "No.", "is") may stand before the number.
      std::size_t e = i;
      while (e < limit && (NiAlnum(text[e]) || static_cast<unsigned char>(text[e]) >= 0x80) &&
             e - i < 12) {
        ++e;
      }
      if (e == i || !FillerWord(text.substr(i, e - i))) return;
      i = e;
    }
  }

  // A naming word that is a cell of a delimited table's header ("name,bsn,
  // city", "first;last;cpf", a tab-separated or "|" table) names the cells
  // below it in its column: each row's cell there that has the entry's shape
  // and passes its check is a finding.
  void FindBelowHeader(std::string_view text, std::size_t pos, std::size_t end, const Compiled& c,
                       HeaderMemo& memo, std::vector<Match>& out) const {
    std::size_t b = pos, e = end;
    // The word may be a part of the cell's name: after the words of whose
    // it is ("customer_bsn"), before a filler ("drivers_license_number",
    // "passportNo"), not before another word ("cpf_validator").
    const auto name_byte = [](char ch) { return NiAlnum(ch) || ch == '_' || ch == '-'; };
    while (b > 0 && name_byte(text[b - 1])) {
      if (b == memo.name_to) {
        b = memo.name_start;
        break;
      }
      --b;
    }
    memo.name_start = b;
    memo.name_to = pos;
    if (std::binary_search(memo.fillers.begin(), memo.fillers.end(), e)) {
      e = memo.fillers_end;
    } else {
      memo.fillers.assign(1, e);
      for (;;) {
        std::size_t w =
            e < text.size() && (text[e] == '_' || text[e] == '-' || text[e] == ' ') ? e + 1 : e;
        if (w >= text.size() || !(NiUpper(text[w]) || (w > e && NiLower(text[w])))) break;
        // A word in capitals ("NUMMER") or one capital and small letters.
        const bool capitals = NiUpper(text[w]) && w + 1 < text.size() && NiUpper(text[w + 1]);
        std::size_t we = w + 1;
        while (we < text.size() && (capitals ? NiUpper(text[we]) : NiLower(text[we]))) ++we;
        if (!FillerWord(text.substr(w, we - w))) break;
        e = we;
        memo.fillers.push_back(e);
      }
      memo.fillers_end = e;
    }
    if (b > 0 && e < text.size() && (text[b - 1] == '"' || text[b - 1] == '\'') &&
        text[e] == text[b - 1]) {
      --b;
      ++e;
    }
    while (b > 0 && text[b - 1] == ' ') --b;
    while (e < text.size() && text[e] == ' ') ++e;
    const char before = b == 0 ? '\n' : text[b - 1];
    const char after = e >= text.size() ? '\n' : text[e];
    char delim = 0;
    for (const char d : {',', ';', '\t', '|'}) {
      if (before == d || after == d) {
        delim = d;
        break;
      }
    }
    if (delim == 0 || (before != '\n' && before != delim) ||
        (after != '\n' && after != '\r' && after != delim)) {
      return;
    }
    if (memo.counted_to == std::string_view::npos || b < memo.counted_to) {
      memo.line = b == 0 ? 0 : text.rfind('\n', b - 1) + 1;  // npos + 1 is 0.
      memo.counted_to = memo.line;
      std::fill(std::begin(memo.counts), std::end(memo.counts), 0);
    }
    for (; memo.counted_to < b; ++memo.counted_to) {
      const char ch = text[memo.counted_to];
      if (ch == '\n') {
        memo.line = memo.counted_to + 1;
        std::fill(std::begin(memo.counts), std::end(memo.counts), 0);
      }
      for (int d = 0; d < 4; ++d) memo.counts[d] += ch == kHeaderDelims[d];
    }
    const std::size_t column =
        memo.counts[std::find(std::begin(kHeaderDelims), std::end(kHeaderDelims), delim) -
                    std::begin(kHeaderDelims)];
    std::size_t row = text.find('\n', e);
    for (int rows = 0; row != std::string_view::npos && rows < 64 && row - pos < 8192; ++rows) {
      const std::size_t from = row + 1;
      row = text.find('\n', from);
      const std::size_t to = row == std::string_view::npos ? text.size() : row;
      if (to == from) break;
      std::size_t cb = from;
      for (std::size_t k = 0; k < column && cb < to; ++k) {
        const std::size_t d = text.find(delim, cb);
        cb = d == std::string_view::npos || d >= to ? to : d + 1;
      }
      if (cb >= to) continue;
      std::size_t ce = text.find(delim, cb);
      if (ce == std::string_view::npos || ce > to) ce = to;
      while (cb < ce && (text[cb] == ' ' || text[cb] == '"' || text[cb] == '\'')) ++cb;
      while (ce > cb && (text[ce - 1] == ' ' || text[ce - 1] == '"' || text[ce - 1] == '\'' ||
                         text[ce - 1] == '\r')) {
        --ce;
      }
      if (ce == cb || ce - cb > 48) continue;
      const std::string_view cell = text.substr(cb, ce - cb);
      const std::string compact = NiCompact(cell);
      const bool shaped = RE2::FullMatch(cell, *c.shape) || RE2::FullMatch(compact, *c.shape);
      if (!shaped || !ColumnCellFits(cell, compact, c)) continue;
      out.push_back(
          {static_cast<std::int64_t>(cb), static_cast<std::int64_t>(ce),
           std::string(c.entry->marker.empty() ? c.entry->entity_type : c.entry->marker)});
    }
  }

  // Whether a cell that a column's name names passes the entry's check: a
  // date only as the whole cell (a date's digits compacted are no date).
  static bool ColumnCellFits(std::string_view cell, const std::string& compact, const Compiled& c) {
    if (c.entry->validate == nullptr) return false;
    if (c.entry->validate == BirthDateValid) {
      return RE2::FullMatch(cell, *c.shape) && BirthDateValid(cell);
    }
    return c.entry->validate(RE2::FullMatch(cell, *c.shape) ? cell : compact);
  }

  // A naming word that is a column of an SQL INSERT's column list
  // ("INSERT INTO people (id, bsn, name) VALUES (1, '111222333', 'Jan'),
  // (...)") names the value at its place in each row of the VALUES that
  // follow: each that has the entry's shape and passes its check.
  void FindInInsertedRows(std::string_view text, std::size_t pos, std::size_t end,
                          const Compiled& c, std::vector<Match>& out) const {
    const auto column_byte = [](char ch) {
      return NiAlnum(ch) || ch == '_' || ch == ' ' || ch == '`' || ch == '"' || ch == '[' ||
             ch == ']' || ch == '\n' || ch == '\t' || ch == '\r';
    };
    // The column list's "(" before the word and ")" after it, holding
    // names and commas alone.
    std::size_t open = pos, column = 0;
    while (open > 0 && pos - open < 1024) {
      const char ch = text[open - 1];
      if (ch == '(') break;
      if (ch == ',') {
        ++column;
      } else if (!column_byte(ch)) {
        return;
      }
      --open;
    }
    if (open == 0 || text[open - 1] != '(') return;
    std::size_t close = end;
    while (close < text.size() && close - end < 1024 && text[close] != ')') {
      if (text[close] != ',' && !column_byte(text[close])) return;
      ++close;
    }
    if (close >= text.size()) return;
    // "INSERT [IGNORE] INTO name" before the list, "VALUES" after it.
    const std::size_t head = open - 1 >= 160 ? open - 1 - 160 : 0;
    std::string before;
    for (std::size_t k = head; k + 1 < open; ++k) before.push_back(structure::AsciiLower(text[k]));
    if (before.find("insert ") == std::string::npos || before.find(" into ") == std::string::npos) {
      return;
    }
    std::size_t v = close + 1;
    while (v < text.size() &&
           (text[v] == ' ' || text[v] == '\n' || text[v] == '\r' || text[v] == '\t')) {
      ++v;
    }
    if (v + 6 > text.size()) return;
    std::string values;
    for (std::size_t k = v; k < v + 6; ++k) values.push_back(structure::AsciiLower(text[k]));
    if (values != "values") return;
    v += 6;
    // Each row: "(" then values apart by commas outside quotes and
    // brackets, then ")"; rows apart by "," and blanks.
    for (int rows = 0; rows < 256 && v < text.size(); ++rows) {
      while (v < text.size() && (text[v] == ' ' || text[v] == '\n' || text[v] == '\r' ||
                                 text[v] == '\t' || (rows > 0 && text[v] == ','))) {
        ++v;
      }
      if (v >= text.size() || text[v] != '(') return;
      ++v;
      std::size_t index = 0, cell = v, depth = 0;
      char quote = 0;
      for (; v < text.size() && v - cell < 4096; ++v) {
        const char ch = text[v];
        if (quote != 0) {
          if (ch == quote) quote = 0;
          continue;
        }
        if (ch == '\'' || ch == '"') {
          quote = ch;
        } else if (ch == '(') {
          ++depth;
        } else if (ch == ')' && depth > 0) {
          --depth;
        } else if ((ch == ',' || ch == ')') && depth == 0) {
          if (index == column) TakeInsertedValue(text, cell, v, c, out);
          ++index;
          cell = v + 1;
          if (ch == ')') break;
        }
      }
      if (v >= text.size() || text[v] != ')') return;
      ++v;
    }
  }

  // The number of a link that dials or messages it: a "tel:", "sms:" or
  // "callto:" URI, a WhatsApp chat link ("https://wa.me/<number>",
  // "api.whatsapp.com/send?phone=<number>"). The link says it is a number,
  // so its digits count without the groups a number in prose needs.
  static void FindPhoneLinks(std::string_view text, std::size_t value_start, bool* same,
                             const NiMarks& marks, std::vector<Match>& out) {
    // The number after the link's prefix at text[b]; `least` digits: a
    // local number, or a whole international one.
    const auto take = [&](std::size_t b, std::size_t least) {
      std::size_t e = b;
      if (e < text.size() && text[e] == '+') ++e;
      std::size_t digits = 0;
      while (e < text.size() && e - b < 32) {
        const char c = text[e];
        if (NiDigit(c)) {
          ++digits;
        } else if (!(c == '-' || c == '.' || c == '(' || c == ')') || e + 1 >= text.size() ||
                   !(NiDigit(text[e + 1]) || text[e + 1] == '(')) {
          break;
        }
        ++e;
      }
      if (digits < least || digits > 15 || (e < text.size() && NiAlnum(text[e]))) return;
      if (NiAllSame(NiCompact(text.substr(b, e - b)))) return;
      if (same != nullptr && b < value_start) *same = false;
      out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), "phoneNumber"});
    };
    // A scheme's colon: few texts hold many, and each is read once.
    for (std::size_t colon = marks.scheme_colon; colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
      // Each scheme's last letter, before any comparison: most colons follow
      // another ("key: value", "12:30", "https:").
      if (colon == 0) continue;
      const char last = static_cast<char>(text[colon - 1] | 0x20);
      if (last != 'l' && last != 's' && last != 'o') continue;
      for (std::string_view scheme : {"tel", "sms", "callto"}) {
        if (colon < scheme.size() ||
            !EqualFoldAscii(text.substr(colon - scheme.size(), scheme.size()), scheme)) {
          continue;
        }
        // A word that ends in the scheme ("hotel:", "intel:") is none.
        const std::size_t at = colon - scheme.size();
        if (at > 0 && (NiAlnum(text[at - 1]) || text[at - 1] == '.')) continue;
        take(colon + 1, 7);
      }
    }
    for (std::size_t at = marks.wa_me; at != std::string_view::npos;
         at = FindNeedle(text, "wa.me", at + 1)) {
      if (at > 0 && (NiAlnum(text[at - 1]) || text[at - 1] == '.')) continue;
      std::size_t b = at + 5;
      if (text.substr(b, 2) == "\\/") ++b;  // As a JSON string writes "/".
      if (b < text.size() && text[b] == '/') take(b + 1, 8);
    }
    for (std::size_t at = marks.whatsapp_send; at != std::string_view::npos;
         at = FindNeedle(text, kWhatsAppSend, at + 1)) {
      take(at + kWhatsAppSend.size(), 8);
    }
  }

  static void TakeInsertedValue(std::string_view text, std::size_t b, std::size_t e,
                                const Compiled& c, std::vector<Match>& out) {
    while (b < e && (text[b] == ' ' || text[b] == '\n')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\n')) --e;
    if (e - b >= 2 && (text[b] == '\'' || text[b] == '"') && text[e - 1] == text[b]) {
      ++b;
      --e;
    }
    if (e == b || e - b > 48) return;
    const std::string_view cell = text.substr(b, e - b);
    const std::string compact = NiCompact(cell);
    if (!(RE2::FullMatch(cell, *c.shape) || RE2::FullMatch(compact, *c.shape)) ||
        !ColumnCellFits(cell, compact, c)) {
      return;
    }
    out.push_back({static_cast<std::int64_t>(b), static_cast<std::int64_t>(e),
                   std::string(c.entry->marker.empty() ? c.entry->entity_type : c.entry->marker)});
  }

  std::vector<Compiled> compiled_;
  TriggerIndex index_;
  TriggerIndex dots_;  // "dot" in any case, as a word's start.
  bool emails_;
  bool phones_;
};

}  // namespace

std::shared_ptr<const Detector> NewNamedIdentityDetector(
    const std::vector<std::string>& enabled_entity_types) {
  const auto enabled = [&](std::string_view type) {
    for (const std::string& t : enabled_entity_types) {
      std::string u;
      for (char c : t) {
        if (c == ' ' || c == '\t') continue;
        u.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
      }
      if (u == type) return true;
    }
    return false;
  };
  std::vector<const NamedIdentityEntry*> entries;
  for (const NamedIdentityEntry& e : NamedIdentities()) {
    if (enabled(e.entity_type)) entries.push_back(&e);
  }
  const bool emails = enabled("EMAIL_ADDRESS");
  const bool phones = enabled("PHONE_NUMBER");
  if (entries.empty() && !emails && !phones) return nullptr;
  return std::make_shared<NamedIdentityDetector>(std::move(entries), emails, phones);
}

}  // namespace tolvin::redact
