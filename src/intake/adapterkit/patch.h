// The file sections of an apply_patch text, the envelope format several
// tools' agents edit files with:
//
//   *** Begin Patch
//   *** Update File: a.txt
//   *** Move to: b.txt
//   @@ ...
//   *** End Patch
//
// Only the section headers are read; hunks never are, so what a file held
// before and after comes from elsewhere (the files the hook read). How a
// named path becomes an event path is each adapter's own rule.
//
// Pure functions; any number of threads may call them at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/eventpb/eventpb.h"

namespace tolvin::adapterkit {

namespace v1 = ::tolvin::eventpb::v1;

// One file section of a patch.
struct PatchSection {
  std::string path = {};           // As the patch names it, blanks trimmed.
  std::string previous_path = {};  // Set only by a move: the path before it.
  v1::ChangeType change_type = v1::CHANGE_TYPE_UNSPECIFIED;
  std::string native = {};  // The patch's word: "add", "update", "delete" or "move".

  bool operator==(const PatchSection&) const = default;
};

// The sections of `patch` in order; none when the text holds no
// "*** Begin Patch". Lines end at line feeds and are tested untrimmed, so a
// carriage return stays on its line: a header still opens its section (the
// path is trimmed), while "*** Begin Patch\r" and "*** End Patch\r" do not
// close one early. A section opens at "*** Add File: ", "*** Update File: "
// or "*** Delete File: " and ends at the next header, at a begin or end line
// or at the end of the text; "*** Move to: " turns the open section into a
// rename and is ignored with none open. A file named by two sections gives
// two entries.
std::vector<PatchSection> PatchSections(std::string_view patch);

}  // namespace tolvin::adapterkit
