// A pass over a text of ASCII bytes that tells, more cheaply than a search,
// that none of a set of expressions can match it.
//
// Most text an agent sends is ASCII prose and code in which no personal
// identifier stands; the screen over the entity expressions reads every
// byte of it through RE2's automaton for all of them. What every match of
// an expression must hold is read from the expression once: a short string
// of byte classes that one of its matches' substrings fits ("+" or "00"
// before a digit, a digit, a separator and two digits, two letters before
// two digits), or, for long numbers, as many ASCII digits within the
// longest match's bytes. A text that holds none of them for any expression
// holds no match of any; the strings are found by one small automaton over
// the text's bytes. Only ASCII text is judged: a byte outside ASCII stops
// the pass (the expressions' characters beyond ASCII, and case folding to
// them, are not read).
//
// Immutable once built; thread-safe.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin::redact {

// A string of byte classes over ASCII: position k may hold any byte of
// element k.
using ClassString = std::vector<std::bitset<128>>;

// Strings of byte classes one of which every match of `pattern` (RE2 syntax,
// as compiled, with its flags) holds whole in a text of ASCII bytes, each
// of at most eight classes; none when not known. An empty list: the
// expression matches no text of ASCII bytes.
std::optional<std::vector<ClassString>> ClassStringsOf(std::string_view pattern);

class AsciiGate {
 public:
  // The gate over `patterns`; nullptr when what some pattern's matches must
  // hold is not known (or the automaton would be too large).
  static std::unique_ptr<const AsciiGate> New(const std::vector<std::string>& patterns);

  // False only when `text` is ASCII and no pattern can match it; true for
  // every text longer than kLongestText.
  static constexpr std::size_t kLongestText = std::size_t{64} << 10;
  bool MayMatch(std::string_view text) const;

 private:
  AsciiGate() = default;

  // Whether some string of the automaton lies in the text (or a byte
  // outside ASCII does).
  bool AnyString(std::string_view text) const;

  // Expressions judged by their digits: any match holds `digits` ASCII
  // digits within `bytes` bytes.
  struct DigitNeed {
    std::size_t digits = 0;
    std::size_t bytes = 0;
  };
  std::vector<DigitNeed> digit_needs_;  // By ascending digits.
  std::size_t widest_need_ = 0;         // The most bytes of any need.

  // The automaton: class of each byte; next_[state + class] is the next
  // state, premultiplied by classes_ (as are the start, 0, and found_).
  static constexpr std::uint32_t kFound = 0xFFFFFFFFu;  // While built.
  std::uint32_t found_ = 0;
  std::array<std::uint8_t, 256> class_{};
  std::size_t classes_ = 0;
  std::vector<std::uint32_t> next_;
  bool any_strings_ = false;
};

}  // namespace tolvin::redact
