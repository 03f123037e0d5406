// What the installs created in a user's home for tools the user never had:
// the hook and settings files that were not there before this program wrote
// them, and the directories made to hold them. The record lies at
// "<home>/.tolvin/hooks-created.json" (0600), so that an uninstall takes
// those away again, each file only when what is left of it holds nothing of
// the user's, each directory only when it is empty.
//
// The record is a hint, never an authority: whatever can write the user's
// files can write it, so a file it names is removed only when its content
// says it is this program's alone, and only paths below the home are taken.
// Plain functions over the file; one command uses it at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace tolvin::hooks {

// "<home>/.tolvin/hooks-created.json".
std::string CreatedRecordPath(const std::string& home);

// The directories between `file` and `home` that do not exist yet, deepest
// first: what writing `file` creates. Empty for a file outside the home.
std::vector<std::string> MissingDirs(const std::string& file, const std::string& home);

// Records that `file` and `dirs` (but the record's own folder) were
// created. Error: "hooks: record <path>:
// ..." (the file stays wired; the uninstall then leaves it).
Status NoteCreated(const std::string& home, const std::string& file,
                   const std::vector<std::string>& dirs);

// Whether the record names `file` (below the home) as created.
bool WasCreated(const std::string& home, const std::string& file);

// Takes `file` out of the record, then removes every recorded directory that
// is empty, deepest first (one that is not empty stays recorded), and the
// record itself once it names nothing. Best effort.
void ForgetCreated(const std::string& home, const std::string& file);

}  // namespace tolvin::hooks
