// Check digits of the personal numbers the corpus writes, computed here from
// the formats' published rules rather than taken from the scrubber's own
// validators, so that a fault in one is not hidden by the other.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvin::scrubcorpus {

// The digit that makes Luhn's sum of `body` and it 0 (cards, SIN, IMEI).
inline int LuhnDigit(const std::string& body) {
  int sum = 0;
  bool dbl = true;
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    int d = *it - '0';
    if (dbl) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
    dbl = !dbl;
  }
  return (10 - sum % 10) % 10;
}

inline std::string WithLuhn(const std::string& body) {
  return body + static_cast<char>('0' + LuhnDigit(body));
}

// Verhoeff's check digit (Aadhaar).
inline char VerhoeffDigit(const std::string& body) {
  static constexpr int d[10][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  static constexpr int p[8][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                                   {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                                   {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                                   {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
  static constexpr int inv[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};
  int c = 0;
  int i = 0;
  for (auto it = body.rbegin(); it != body.rend(); ++it, ++i) c = d[c][p[(i + 1) % 8][*it - '0']];
  return static_cast<char>('0' + inv[c]);
}

// An IBAN of `country` for the basic bank account number `bban` (ISO 13616's
// mod 97 over the number moved behind the country and "00").
inline std::string IbanOf(std::string_view country, const std::string& bban) {
  const std::string moved = bban + std::string(country) + "00";
  int mod = 0;
  for (char ch : moved) {
    mod =
        ch >= 'A' && ch <= 'Z' ? (mod * 100 + (ch - 'A' + 10)) % 97 : (mod * 10 + (ch - '0')) % 97;
  }
  const int check = 98 - mod;
  return std::string(country) + (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

// The digits of `s` in groups of four apart by a blank, as cards and IBANs
// are printed.
inline std::string InFours(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += s[i];
  }
  return out;
}

// The sum of the leading digits of `s` times `weights`, in order.
inline int WeightedSum(const std::string& s, std::initializer_list<int> weights) {
  int sum = 0;
  std::size_t i = 0;
  for (int w : weights) sum += (s[i++] - '0') * w;
  return sum;
}

}  // namespace tolvin::scrubcorpus
