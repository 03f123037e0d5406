// The last known version of each tool. The ingest loop records what each
// spool entry reveals; the health report reads it. Thread-safe: Record takes
// the lock exclusively, Lookup shared.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace tolvin::toolversion {

class Cache {
 public:
  // A non-empty `version` always replaces the entry. An empty one clears a
  // known version only when `definitive` (the entry could have revealed it);
  // otherwise it only marks a tool never seen before as known without a
  // version.
  void Record(std::string_view tool, std::string_view version, bool definitive);

  // The recorded version ("" for known without one), or nullopt when nothing
  // was recorded for `tool`.
  std::optional<std::string> Lookup(std::string_view tool) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::string, std::less<>> versions_;  // Guarded by mu_.
};

}  // namespace tolvin::toolversion
