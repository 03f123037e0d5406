// The daemon log's rotation options: the rotation keys of the `logging`
// section of the daemon's configuration, which the configuration's key table
// binds into directly.
#pragma once

#include <cstdint>

namespace tolvin::logfile {

struct Settings {
  std::int64_t max_size_mb = 0;   // "max_size_mb"; 0 or less: 100 MiB.
  std::int64_t max_backups = 0;   // "max_backups"; 0 or less: keep all.
  std::int64_t max_age_days = 0;  // "max_age_days"; 0 or less: keep regardless of age.
  bool compress = false;          // "compress".
};

}  // namespace tolvin::logfile
