// What a registered tool's own test folder, tests/tools/<folder>/, says of
// it, read by the tests that iterate the registry: those tests name no tool,
// so a new tool gets them with its folder and its registry line.
//   capabilities.txt  the optional capabilities its adapter offers, one
//                     accessor name a line (see the file of any tool).
//   fixtures/         one payload per hook event, <Event>[-<case>].json.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolvin::test {

// tests/tools/<folder>/ in the source tree.
inline std::filesystem::path ToolTestDir(std::string_view folder) {
  return std::filesystem::path(TOLVIN_SOURCE_DIR) / "tests/tools" / folder;
}

// The capability names of tests/tools/<folder>/capabilities.txt, blank
// lines and "#" comments left out; nullopt when the file is missing.
inline std::optional<std::set<std::string>> ExpectedCapabilities(std::string_view folder) {
  std::ifstream in(ToolTestDir(folder) / "capabilities.txt");
  if (!in) return std::nullopt;
  std::set<std::string> out;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    out.insert(line);
  }
  return out;
}

}  // namespace tolvin::test
