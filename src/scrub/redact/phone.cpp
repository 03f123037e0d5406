// Phone numbers by the numbering plans they are written in: the grouping a
// country writes its numbers in, its trunk prefix and the lengths of its
// numbers, and for international numbers the country code and the length
// of the national number behind it. A run of digit groups that fits no plan
// (a list of numbers, a version, a date, a card in groups of four) is none.
//
// These are our own rules rather than a phone library's metadata: the
// library the field uses pulls the ICU data and its own metadata into the
// one binary every hook starts (see the README's scrubber section).
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/word_list.h"
#include "scrub/redact/validators.h"

namespace tolvin::redact {
namespace {

bool PhIsDigit(char c) { return c >= '0' && c <= '9'; }

struct Group {
  std::string digits;
  bool parenthesised = false;
};

struct Written {
  bool plus = false;  // Begins with "+".
  std::vector<Group> groups;
};

// The digit groups of `match`, split at blanks, ".", "-", "/" and the
// brackets around an area code.
Written Read(std::string_view match) {
  Written w;
  bool open = false;
  Group cur;
  const auto flush = [&] {
    if (!cur.digits.empty()) w.groups.push_back(cur);
    cur = Group();
  };
  for (std::size_t i = 0; i < match.size(); ++i) {
    const char c = match[i];
    if (PhIsDigit(c)) {
      cur.digits.push_back(c);
      cur.parenthesised = cur.parenthesised || open;
    } else if (c == '+' && w.groups.empty() && cur.digits.empty()) {
      w.plus = true;
    } else if (c == '(') {
      flush();
      open = true;
    } else if (c == ')') {
      flush();
      open = false;
    } else {
      flush();
    }
  }
  flush();
  return w;
}

std::string Joined(std::span<const Group> g, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += g[i].digits;
  return out;
}

// The length a country's national numbers have, for the codes written most
// often; other codes take the E.164 bounds alone. Mexico's mobiles are still
// written with the "1" dialled before them until 2019 ("+52 1 55 ...").
struct CountryPlan {
  InlineWord<3> code;
  std::size_t shortest, longest;
};
constexpr std::array<CountryPlan, 24> kCountries = {{
    {"1", 10, 10},  {"7", 10, 10},  {"20", 9, 10}, {"27", 9, 9},  {"30", 10, 10}, {"31", 9, 9},
    {"32", 8, 9},   {"33", 9, 9},   {"34", 9, 9},  {"39", 6, 11}, {"41", 9, 9},   {"43", 4, 13},
    {"44", 9, 10},  {"45", 8, 8},   {"46", 7, 13}, {"47", 8, 8},  {"48", 9, 9},   {"49", 5, 13},
    {"52", 10, 11}, {"55", 10, 11}, {"61", 9, 9},  {"81", 9, 10}, {"86", 9, 12},  {"91", 10, 10},
}};

// An international number: country code and national number, without the
// "+" or "00" before it.
bool InternationalValid(const std::string& d) {
  if (d.size() < 8 || d.size() > 15 || d[0] == '0') return false;
  for (const CountryPlan& c : kCountries) {
    if (d.compare(0, c.code.size(), c.code) != 0) continue;
    const std::size_t national = d.size() - c.code.size();
    if (national < c.shortest || national > c.longest) return false;
    // North American area codes begin with 2 to 9.
    if (c.code == "1" && d[1] < '2') return false;
    return true;
  }
  return true;
}

bool Sizes(std::span<const Group> g, std::size_t from, std::initializer_list<std::size_t> want) {
  if (g.size() - from != want.size()) return false;
  std::size_t i = from;
  for (std::size_t w : want) {
    if (g[i++].digits.size() != w) return false;
  }
  return true;
}

// A national number written in groups g[from..]: does a plan write it so?
bool NationalValid(std::span<const Group> g, std::size_t from) {
  if (g.size() - from < 2) return false;  // A bare run of digits is an id.
  const std::string d = Joined(g, from, g.size());
  const std::size_t n = d.size();
  const Group& first = g[from];
  // North America: (NXX) NXX-XXXX, NXX-NXX-XXXX, NXX.NXX.XXXX, with a
  // leading 1 of the trunk; Italian mobiles are written the same way.
  if (Sizes(g, from, {3, 3, 4}) && d[0] >= '2') return true;
  if (first.digits == "1" && !first.parenthesised && Sizes(g, from + 1, {3, 3, 4}) &&
      g[from + 1].digits[0] >= '2') {
    return true;
  }
  // A trunk prefix 0 (most of Europe, India, Japan, Australia, China's
  // landlines): 0 then an area code of one to five digits, 9 to 12 digits
  // in all, in groups of two or more.
  if (d[0] == '0' && n >= 9 && n <= 12 && d[1] != '0' &&
      (first.digits.size() >= 2 || g.size() - from >= 3) && first.digits.size() <= 6) {
    bool grouped = true;
    for (std::size_t i = from + 1; i < g.size() && grouped; ++i) {
      grouped = g[i].digits.size() >= 2 && g[i].digits.size() <= 8;
    }
    if (grouped) return true;
  }
  // Japan: the area code with its trunk 0, the exchange in brackets and
  // the subscriber's four digits, ten in all: 03(1234)5678, 05141(3)1350.
  if (g.size() - from == 3 && d[0] == '0' && n == 10 && !first.parenthesised &&
      g[from + 1].parenthesised && g[from + 2].digits.size() == 4 && !g[from + 2].parenthesised) {
    return true;
  }
  // Russia's trunk 8: 8 (495) 123-45-67.
  if (d[0] == '8' && n == 11 && first.digits == "8" && g.size() - from >= 3 &&
      g[from + 1].parenthesised && g[from + 1].digits.size() == 3) {
    return true;
  }
  // Russia's trunk 8 before a free or mobile code in dashes: 8-800-555-35-35.
  if (first.digits == "8" && n == 11 && Sizes(g, from, {1, 3, 3, 2, 2})) return true;
  // India's mobiles: 98765 43210.
  if (Sizes(g, from, {5, 5}) && d[0] >= '6') return true;
  // Brazil: (11) 91234-5678, 11 3456-7890: a two-digit area code without 0,
  // mobiles with nine digits beginning with 9.
  if (first.digits.size() == 2 && first.digits.find('0') == std::string::npos &&
      g.size() - from == 3 && g[from + 2].digits.size() == 4) {
    const std::string& mid = g[from + 1].digits;
    if ((mid.size() == 5 && mid[0] == '9') || (mid.size() == 4 && mid[0] >= '2' && mid[0] <= '5')) {
      return true;
    }
  }
  // China's mobiles: 138 0013 8000.
  if (Sizes(g, from, {3, 4, 4}) && d[0] == '1' && d[1] >= '3') return true;
  // Spain: 612 34 56 78, 91 123 45 67.
  if ((Sizes(g, from, {3, 2, 2, 2}) || Sizes(g, from, {2, 3, 2, 2})) && d[0] >= '6') return true;
  return false;
}

}  // namespace

bool PhoneFitsAPlan(std::string_view match) {
  // One "/" may end an area code ("+49 30/1234567"); two make a date.
  if (std::count(match.begin(), match.end(), '/') > 1) return false;
  Written w = Read(match);
  if (w.groups.empty()) return false;
  if (w.plus) {
    // "+44 (0)20 ...": the trunk 0 in brackets is not dialled from abroad.
    std::vector<Group>& g = w.groups;
    if (g.size() > 1 && g[1].parenthesised && g[1].digits == "0") g.erase(g.begin() + 1);
    // A country code written alone before the national groups, or glued.
    return InternationalValid(Joined(g, 0, g.size()));
  }
  if (w.groups[0].digits.size() >= 2 && w.groups[0].digits.compare(0, 2, "00") == 0 &&
      w.groups.size() >= 2) {
    std::vector<Group>& g = w.groups;
    g[0].digits.erase(0, 2);
    if (g[0].digits.empty()) g.erase(g.begin());
    return InternationalValid(Joined(g, 0, g.size()));
  }
  // A national number, possibly with a word's worth of digits after it
  // ("415 555 0134 25 times"): the groups from the first that fit a plan.
  const std::span<const Group> all(w.groups);
  for (std::size_t end = all.size(); end >= 2; --end) {
    if (NationalValid(all.first(end), 0)) return true;
  }
  return false;
}

}  // namespace tolvin::redact
