// What wiring or unwiring one tool's capture hooks did: filled by the tool
// adapters, reported by the installer. A plain value.
#pragma once

#include <string>
#include <vector>

namespace tolvin::capture {

struct Result {
  std::string path = {};                  // The configuration file that was edited.
  std::vector<std::string> added = {};    // Hook entries added,
  std::vector<std::string> updated = {};  // rewritten
  std::vector<std::string> removed = {};  // or removed.
  std::string note = {};

  // True when any hook entry was added, updated or removed.
  bool Changed() const;
};

}  // namespace tolvin::capture
