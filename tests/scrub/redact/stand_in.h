// Small stand-in detectors for the scrubber's tests: one RE2 pattern, one
// type, one priority, and the scope the test asks for.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scrub/redact/redact.h"
#include "scrub/redact/regex.h"

namespace tolvin::redact::test {

enum class Scope { kWhole, kView, kValue };

class PatternDetector final : public Detector,
                              public ViewScopedDetector,
                              public ValueScopedDetector {
 public:
  // Rules of (pattern, type), run in order, all with one priority.
  PatternDetector(std::string name, std::int64_t priority,
                  const std::vector<std::pair<std::string, std::string>>& rules,
                  Scope scope = Scope::kWhole)
      : name_(std::move(name)), priority_(priority), scope_(scope) {
    for (const auto& [pattern, type] : rules) {
      rules_.push_back({std::make_unique<RE2>(pattern), type});
    }
  }

  // Findings are group 1 when it took part, else the whole match.
  std::vector<Match> Find(std::string_view text) const override {
    if (on_find) on_find();
    std::vector<Match> out;
    for (const auto& rule : rules_) {
      ForEachMatch(*rule.re, text, 1, -1, [&](const std::vector<Span>& g) {
        const Span& s = g.size() > 1 && g[1].participated() ? g[1] : g[0];
        out.push_back({s.begin, s.end, rule.type});
        return true;
      });
    }
    return out;
  }
  std::vector<Match> FindInView(std::string_view text, std::int64_t value_start) const override {
    seen_value_start = value_start;
    return Find(text);
  }
  std::string_view Name() const override { return name_; }
  std::int64_t Priority() const override { return priority_; }
  const ViewScopedDetector* view_scoped() const override {
    return scope_ == Scope::kView ? this : nullptr;
  }
  const ValueScopedDetector* value_scoped() const override {
    return scope_ == Scope::kValue ? this : nullptr;
  }
  bool Repeatable() const override { return repeatable; }
  bool KeepsOnly() const override { return keeps_only; }

  std::function<void()> on_find;               // Runs at every Find.
  bool repeatable = false;                     // What Repeatable answers.
  bool keeps_only = false;                     // What KeepsOnly answers.
  mutable std::int64_t seen_value_start = -1;  // Last FindInView's value start.

 private:
  std::string name_;
  struct Rule {
    std::unique_ptr<RE2> re;
    std::string type;
  };
  std::int64_t priority_;
  Scope scope_;
  std::vector<Rule> rules_;
};

inline std::shared_ptr<PatternDetector> Pattern(std::string name, std::int64_t priority,
                                                std::string pattern, std::string type,
                                                Scope scope = Scope::kWhole) {
  return std::make_shared<PatternDetector>(
      std::move(name), priority,
      std::vector<std::pair<std::string, std::string>>{{std::move(pattern), std::move(type)}},
      scope);
}

inline std::shared_ptr<PatternDetector> Rules(
    std::string name, std::int64_t priority,
    const std::vector<std::pair<std::string, std::string>>& rules) {
  return std::make_shared<PatternDetector>(std::move(name), priority, rules);
}

}  // namespace tolvin::redact::test
