// The file list of a Codex apply_patch call: which files a patch adds,
// updates, deletes or moves, read from its section headers alone (hunks are
// never looked at; the contents come from the files the hook read). Internal
// to the adapter; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/transform/records.h"

namespace tolvin::codex::internal {

namespace v1 = ::tolvin::eventpb::v1;

// One file section of a patch, paths as the patch names them.
struct PatchFile {
  std::string path = {};
  std::string previous_path = {};  // Set only by a move.
  v1::ChangeType change_type = v1::CHANGE_TYPE_UNSPECIFIED;
  std::string native = {};  // "add", "update", "delete" or "move".

  bool operator==(const PatchFile&) const = default;
};

// The sections in patch order; none unless "*** Begin Patch" occurs
// somewhere. Lines split at LF only: a CR stays on its line, so CRLF
// begin and end lines do not close a section (the path trim drops the CR).
// Section headers count only unindented; "*** Move to: " turns the open
// section, whatever its kind, into a move.
std::vector<PatchFile> SplitPatchFiles(std::string_view patch);

// The code change of a patch, paths through transform::RelativizeFromCwd
// (`root` is the stamp's worktree root, empty without one); file_ref unset,
// sections not merged. nullopt when the patch has no file section.
std::optional<v1::CodeChange> ParseApplyPatch(std::string_view patch, std::string_view cwd,
                                              std::string_view root);

}  // namespace tolvin::codex::internal
