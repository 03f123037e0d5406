// Interim: the installer's report until the installer module lands.
#pragma once

#include <string>
#include <vector>

namespace tolvin::installer {

struct InstallReport {
  std::string home = {};
  std::string binary = {};
  std::string link = {};
  bool on_path = false;
  std::string config = {};
  bool service = false;
  std::string service_label = {};
  std::vector<std::string> removed = {};
};

}  // namespace tolvin::installer
