// Event composition: one spool entry, classified and mapped by its tool
// (adapter::TransformAll), becomes the events the daemon stores. Composition
// adds what is the same for every tool (tool,
// repository, user, session, processing, envelope and resource facts), the
// repository attribution of changed files, the merge of degradations, and
// one further event per extra event of the mapping.
//
// Stateless; the raw payload goes into the body unscrubbed (the caller
// scrubs before storing).
#pragma once

#include <vector>

#include "base/status.h"
#include "intake/transform/records.h"

namespace tolvin::transform {

// The events of one entry whose hook event classified as `c` and mapped to
// `mapping`: the primary event first, then one event per extra event in the
// mapping's order.
std::vector<v1::Event> Compose(const Input& input, const Classification& c, Mapping&& mapping);

// Sets the repository attribution of each file change of `tool_use` from the
// input's edited-file records, rewrites paths of files in other
// repositories relative to their own worktree root, and returns one
// REPO_ATTRIBUTION_UNKNOWN per file whose repository was unreadable, in file
// order.
std::vector<v1::Degradation> AttributeFileChanges(v1::ToolUse* tool_use, const Input& input);

// `base` when `added` is empty; otherwise each non-zero reason of both once,
// in order of first appearance, `base` first.
std::vector<v1::Degradation> MergeDegradations(const std::vector<v1::Degradation>& base,
                                               const std::vector<v1::Degradation>& added);

}  // namespace tolvin::transform
