// What wiring or unwiring one tool's capture hooks did: filled by the tool
// adapters, reported by the installer. A plain value.
#pragma once

#include <string>
#include <vector>

namespace tolvin::capture {

struct Result {
  std::string Path = {};                  // The configuration file that was edited.
  std::vector<std::string> Added = {};    // Hook entries added,
  std::vector<std::string> Updated = {};  // rewritten
  std::vector<std::string> Removed = {};  // or removed.
  std::string Note = {};

  // True when any hook entry was added, updated or removed.
  bool Changed() const;
};

}  // namespace tolvin::capture
