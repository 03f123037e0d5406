// Custom patterns: an organisation's own expressions, screened before use
// because they run over every text leaf of every event.
#include <re2/re2.h>

#include "scrub/redact/detectors.h"
#include "scrub/redact/regex.h"

namespace tolvin::redact {
namespace {

// Read against the pattern as configured, before named groups are rewritten, so the added "P"
// bytes do not count.
constexpr std::size_t kMaxPatternBytes = 512;
constexpr int kMaxQuantifiers = 50;
constexpr long kMaxMatches = 1000;
// Memory bound of one compiled custom pattern (RE2's default is 8 MiB).
constexpr std::int64_t kCustomPatternMaxMem = 8 << 20;

// A "{" at `open` that has a lower bound and no upper bound ("{2,}").
bool OpenEndedBrace(std::string_view p, std::size_t open) {
  const std::size_t close = p.find('}', open);
  if (close == std::string_view::npos) return false;
  const std::size_t comma = p.find(',', open);
  // The comma must touch the closing brace: "{2,}" passes, while "{2,5}" and "{2}" are bounded and
  // do not.
  return comma != std::string_view::npos && comma < close && comma + 1 == close;
}

bool StartsUnbounded(std::string_view p, std::size_t i) {
  if (i >= p.size()) return false;
  return p[i] == '*' || p[i] == '+' || (p[i] == '{' && OpenEndedBrace(p, i));
}

// Go accepts named groups written "(?<name>"; RE2 of this build knows only
// "(?P<name>". Look-behind forms "(?<=" and "(?<!" are left for RE2 to refuse.
std::string RewriteNamedGroups(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  for (std::size_t i = 0; i < p.size(); ++i) {
    // An escaped pair is copied whole, so the "(" of "\(?<a" never opens a group here. A lone
    // backslash at the end falls through to the plain copy, and RE2 refuses it.
    if (p[i] == '\\' && i + 1 < p.size()) {
      out.push_back(p[i]);
      out.push_back(p[++i]);
      continue;
    }
    if (p.compare(i, 3, "(?<") == 0 && i + 3 < p.size()) {
      const char c = p[i + 3];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        out.append("(?P<");
        // With "(?<id>" at 0, i becomes 2 and the loop's own step moves it to 3, the "i" of the
        // name.
        i += 2;
        continue;
      }
    }
    out.push_back(p[i]);
  }
  return out;
}

// Matches carry the bare rule name as their type, while Name() adds the "custom:" prefix. Nothing
// changes after construction, and value_scoped() hands out a pointer that lives only as long as
// the detector.
class CustomDetector final : public Detector, public ValueScopedDetector {
 public:
  CustomDetector(std::string name, std::int64_t priority, std::unique_ptr<RE2> re)
      : type_(std::move(name)), name_("custom:" + type_), priority_(priority), re_(std::move(re)) {}

  std::vector<Match> Find(std::string_view value) const override {
    std::vector<Match> out;
    if (value.empty()) return out;
    long seen = 0;
    ForEachMatch(*re_, value, 0, kMaxMatches + 1, [&](const std::vector<Span>& g) {
      ++seen;
      // Empty matches, which a pattern like "\b" gives, are not reported but still count towards
      // the limit.
      if (g[0].end > g[0].begin) out.push_back({g[0].begin, g[0].end, type_});
      return true;
    });
    // Exactly 1,000 matches are reported one by one; the 1,001st discards them all for a single
    // match over the whole value.
    if (seen > kMaxMatches) {
      return {{0, static_cast<std::int64_t>(value.size()), std::string(kOverflowType)}};
    }
    return out;
  }
  std::string_view Name() const override { return name_; }
  std::int64_t Priority() const override { return priority_; }
  bool Repeatable() const override { return true; }
  const ValueScopedDetector* value_scoped() const override { return this; }

 private:
  // type_ must stay declared before name_, which is built from it once the constructor's argument
  // has been moved away.
  std::string type_, name_;
  std::int64_t priority_;
  std::unique_ptr<RE2> re_;
};

}  // namespace

// Keeps one flag per open group: whether it holds an unbounded quantifier. In "(a+)+" the inner
// "+" sets the flag, and the "+" after ")" makes it nested.
bool HasNestedUnboundedQuantifier(std::string_view p) {
  std::vector<bool> stack;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      stack.push_back(false);
    } else if (c == '*' || c == '+') {
      if (!stack.empty()) stack.back() = true;
    } else if (c == '{') {
      if (OpenEndedBrace(p, i) && !stack.empty()) stack.back() = true;
    } else if (c == ')') {
      if (stack.empty()) continue;
      const bool set = stack.back();
      stack.pop_back();
      if (set && StartsUnbounded(p, i + 1)) return true;
      // The flag passes outwards, so "((a+)b)*" is caught at the outer group.
      if (set && !stack.empty()) stack.back() = true;
    }
  }
  return false;
}

bool ValidateCustomPattern(std::string_view p) {
  if (p.empty() || p.size() > kMaxPatternBytes) return false;
  int quantifiers = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      ++i;
      continue;
    }
    // Counts characters, not operators: "(?:a+)?" counts three, its group opener included.
    if (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{') ++quantifiers;
  }
  if (quantifiers > kMaxQuantifiers) return false;
  return !HasNestedUnboundedQuantifier(p);
}

std::vector<std::shared_ptr<const Detector>> CompileCustomDetectors(
    const std::vector<CustomRule>& rules) {
  std::vector<std::shared_ptr<const Detector>> out;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kCustomPatternMaxMem);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const CustomRule& rule = rules[i];
    if (rule.name.empty() || !ValidateCustomPattern(rule.pattern)) continue;
    auto re = std::make_unique<RE2>(RewriteNamedGroups(rule.pattern), options);
    if (!re->ok()) continue;
    // A pattern that matches the empty text, such as "a*", would match at every position.
    if (RE2::PartialMatch("", *re)) continue;
    out.push_back(std::make_shared<CustomDetector>(
        rule.name, kCustomBasePriority - static_cast<std::int64_t>(i), std::move(re)));
  }
  return out;
}

}  // namespace tolvin::redact
