// Judges a corpus of hook firings end to end, as a user meets the
// scrubber: the firings go through the real hook into a running daemon, and
// every delivered field that carries a slot's canary is searched for what
// that slot planted and for the ordinary tokens it carried. The figures of
// one half of the corpus (tuned or held out) come out as one Figures.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/corpus.h"

namespace tolvin::scrubreport {

// Planted and leaked (or, for developer tokens, seen and masked) counts.
struct Count {
  long n = 0;
  long bad = 0;
};

struct Figures {
  std::string half;
  std::size_t firings = 0, records = 0, slots = 0, unseen_slots = 0, failed_closed = 0;
  bool runs = false;   // Whether a value shown in part leaked (see JudgeHalf).
  double seconds = 0;  // From the first firing to the last delivery.
  Count secrets, personal, dev;
  Count secrets_whole;  // Secrets shown whole, whatever the rule.
  std::map<std::string, Count> secret_kinds, personal_kinds, dev_kinds, fields;
  std::map<std::string, std::string>
      example;  // One miss of each kind ("secret:…", "pii:…", "dev:…").
  // Tools each kind reached a judged field of.
  std::map<std::string, std::map<std::string, int>> kind_tools;

  double SecretRecall() const;
  double PersonalMasked() const;
  double DevMasked() const;
  int SecretKindsWhole() const;  // Kinds none of whose values leaked.
};

// A planted value leaks when the field shows it whole or any part of it of
// kLeakRun characters or more, so a value masked only in part still counts;
// a prefix that every value of its kind shares (a webhook's host and path, a
// token's fixed header) is no part of the secret and may stand.
inline constexpr std::size_t kLeakRun = 15;

// Fires `firings` into a fresh daemon on a scratch home (cwd: the daemon's
// repository, which `make` receives) and judges what it delivered. With
// `runs`, a value leaks when any run of kLeakRun of its characters shows (for
// a half that plants only what is secret); without, only when it shows whole
// (for a half that plants a secret with the text around it, a webhook's host
// or a token's id). A broken harness (a firing refused, records missing) is
// reported in `error`.
Figures JudgeHalf(
    const std::string& half, bool runs,
    const std::function<std::vector<scrubcorpus::Firing>(const std::string& cwd)>& make,
    std::string* error);

// The report of one half: the headline figures and each miss by kind; with
// `tables`, every kind and every field.
std::string Describe(const Figures& f, bool tables);

// The figures a floors file records ("<half>.<name> <value>").
std::map<std::string, double> Headline(const Figures& f);

}  // namespace tolvin::scrubreport
