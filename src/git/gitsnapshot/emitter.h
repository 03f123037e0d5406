// The seam through which the capture pass ships what it found: one snapshot
// diff, re-anchor range or marker at a time, with what it is about. The
// change-delta egress fills it; the pass works without one (it then only
// records compact deltas on the episodes).
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "git/gitsnapshot/diff.h"
#include "git/gitsnapshot/registry.h"
#include "git/gitsnapshot/runner.h"

namespace tolvin::gitsnapshot {

// What an emit would store does not fit without evicting records still to
// be delivered: nothing was stored, and a later pass may try again.
inline const Status ErrNoRoom =
    Status::Sentinel([] { return "gitsnapshot: emit: no room in the store"; });

// What one emit is about.
struct EmitContext {
  std::string session = {};
  Repo repo = {};
  std::string episode_id = {};
  std::string head_sha = {};  // Empty for the baseline-unresolved marker.
  std::string branch = {};
  SessionIdentity identity = {};
  // The attribution degradations of the compact delta ("reanchored_nonlinear",
  // "anchored_late", "resolved_late"), sorted.
  std::vector<std::string> degradations = {};
};

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Builds the events of `result` and stores them. True when something was
  // stored; false, OK, when `result` gave no event. An error means nothing
  // was stored; ErrNoRoom among its causes when the store had no room.
  virtual Result<bool> Emit(const Context& ctx, const SnapshotResult& result,
                            const EmitContext& about) = 0;
};

}  // namespace tolvin::gitsnapshot
