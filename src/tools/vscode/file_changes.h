// What VS Code's editing tools change: the files of an apply_patch, a
// create_file and the replace-style tools, and where the file contents the
// hook read for a call go in the event. Internal to the adapter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/transform/paths.h"
#include "intake/transform/records.h"

namespace tolvin::vscode::internal {

namespace v1 = ::tolvin::eventpb::v1;

struct PatchOp {
  std::string path = {};
  v1::ChangeType type = v1::CHANGE_TYPE_UNSPECIFIED;  // CREATE, MODIFY, DELETE or RENAME.
  std::string previous_path = {};                     // RENAME only.
  bool operator==(const PatchOp&) const = default;
};

// The file operations of the apply_patch input's "input" text, in patch
// order. "*** Move to: " turns the update just before it into a rename and
// is ignored anywhere else. Paths are trimmed, kept when empty and never
// de-duplicated. Empty when the input does not decode.
std::vector<PatchOp> ParseApplyPatchTargets(std::string_view tool_input);

struct ReplaceTarget {
  std::string path = {};
  // MODIFY, or UNSPECIFIED for a possible creation (a present, empty
  // "oldString").
  v1::ChangeType type = v1::CHANGE_TYPE_MODIFY;
  bool operator==(const ReplaceTarget&) const = default;
};

// The files a replace-style call edits, in order of first appearance; a file
// any of whose edits may create it is a possible creation.
std::vector<ReplaceTarget> ReplaceTargets(std::string_view tool_name, std::string_view tool_input);

// The file changes of a completed call, paths relative to `root`.
std::vector<v1::FileChange> FileChanges(std::string_view root, std::string_view tool_name,
                                        std::string_view tool_input);

// Places the file contents the hook read for the call as before images
// (after images at completion), anchoring each to its file change; skipped
// reads become degradations, except the missing file of a creation that has
// not happened yet.
void PlaceDiskReads(const spool::Entry& entry, v1::EventName name, std::string_view tool_name,
                    std::string_view tool_input, v1::ToolUse& tool_use, v1::ToolUseContent& content,
                    transform::FileRefTable& refs, std::vector<v1::Degradation>& degradations);

}  // namespace tolvin::vscode::internal
