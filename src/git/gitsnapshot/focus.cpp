/*
 * Picks one active root among candidates, and orders live roots so that successive passes can
 * start at different ones; both functions depend only on their arguments.
 */
#include <algorithm>

#include "git/gitsnapshot/capture_internal.h"

namespace tolvin::gitsnapshot {

namespace capture_internal {
namespace {

// The index of the greatest recency among `sels` that `take` accepts; the
// earlier wins a tie. -1 when none is accepted.
template <typename Pred>
int MostRecent(const std::vector<RootSel>& sels, Pred take) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(sels.size()); ++i) {
    if (!take(sels[i])) continue;
    if (best < 0 || sels[i].recency > sels[best].recency) best = i;
  }
  return best;
}

}  // namespace

// Falls from strong evidence to weak: prev if it moved, the most recent mover, the most recent of
// prev and the roots not seen before, prev even when absent from sels, then the most recent of
// all. No candidates and no prev give an empty string.
std::string SelectActiveRoot(const std::vector<RootSel>& sels, const std::string& prev) {
  if (!prev.empty()) {
    for (const RootSel& s : sels) {
      if (s.root != prev) continue;
      if (s.Moved()) return prev;
      break;
    }
  }
  if (int i = MostRecent(sels, [](const RootSel& s) { return s.Moved(); }); i >= 0) {
    return sels[i].root;
  }
  if (int i = MostRecent(
          sels,
          [&](const RootSel& s) { return !s.prev_seen || (!prev.empty() && s.root == prev); });
      i >= 0) {
    return sels[i].root;
  }
  if (!prev.empty()) return prev;
  if (int i = MostRecent(sels, [](const RootSel&) { return true; }); i >= 0) return sels[i].root;
  return {};
}

// Sorts, then starts just after last_covered, which need not be present any more: a, c, b with "b"
// covered gives c, a, b.
std::vector<std::string> RotateForCoverage(std::vector<std::string> live,
                                           const std::string& last_covered) {
  if (live.size() < 2) return live;
  std::sort(live.begin(), live.end());
  auto start = std::upper_bound(live.begin(), live.end(), last_covered);
  if (start == live.end()) return live;
  std::rotate(live.begin(), start, live.end());
  return live;
}

}  // namespace capture_internal

}  // namespace tolvin::gitsnapshot
