// StateStore: what a component needs of one small file of state in the run
// directory (the device id, the wedge record, the policy snapshot). The run
// space's StateFile is the real one; tests hand in stores kept in memory or
// that fail on cue.
// Implementations are safe to use from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::runspace {

class StateStore {
 public:
  virtual ~StateStore() = default;

  // The content; empty when the file does not exist.
  virtual Result<std::string> Read() const = 0;
  // Replaces the content atomically, mode 0600.
  virtual Status Write(std::string_view data) const = 0;

  struct Created {
    bool created = false;  // This call wrote the file.
    std::string content;   // What the file holds: `data`, or the first writer's bytes.
  };
  // Writes `data` only when the file does not exist yet; of several callers,
  // exactly one creates it and the others get its bytes.
  virtual Result<Created> CreateExclusive(std::string_view data) const = 0;
};

}  // namespace tolvin::runspace
