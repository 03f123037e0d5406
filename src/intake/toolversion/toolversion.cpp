#include "intake/toolversion/toolversion.h"

#include <mutex>

namespace tolvin::toolversion {

void Cache::Record(std::string_view tool, std::string_view version, bool definitive) {
  std::unique_lock lock(mu_);
  auto it = versions_.find(tool);
  if (!version.empty() || definitive) {
    if (it == versions_.end()) {
      versions_.emplace(std::string(tool), std::string(version));
    } else {
      it->second = std::string(version);
    }
  } else if (it == versions_.end()) {
    versions_.emplace(std::string(tool), std::string());
  }
}

std::optional<std::string> Cache::Lookup(std::string_view tool) const {
  std::shared_lock lock(mu_);
  auto it = versions_.find(tool);
  if (it == versions_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tolvin::toolversion
