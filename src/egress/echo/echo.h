// The echo-local switch: while on, the delivery driver also appends every
// batch it delivers to the control plane to the local file. Its state lives
// in two places kept together: an atomic flag the route selector reads at
// every step, and the marker file run/echo-local, which survives restarts
// and which the command line writes itself while the daemon is down.
//
// Enabled is lock-free; Set calls are serialised, so concurrent requests
// apply one after the other and the flag ends as the marker ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "base/status.h"
#include "daemon/runspace/runspace.h"

namespace tolvin::echo {

// The persisted switch.
class EchoMarker {
 public:
  virtual ~EchoMarker() = default;
  virtual Result<bool> Present() const = 0;
  virtual Status Remove() const = 0;  // An absent file is no error.
  virtual Status Touch() const = 0;
};

// The run space's marker file as an EchoMarker.
class FileMarker final : public EchoMarker {
 public:
  explicit FileMarker(runspace::Marker marker) : marker_(std::move(marker)) {}
  Result<bool> Present() const override { return marker_.Present(); }
  Status Remove() const override { return marker_.Remove(); }
  Status Touch() const override { return marker_.Touch(); }

 private:
  runspace::Marker marker_;
};

class EchoToggle {
 public:
  EchoToggle(std::unique_ptr<EchoMarker> marker, bool enabled)
      : enabled_(enabled), marker_(std::move(marker)) {}

  bool Enabled() const { return enabled_.load(std::memory_order_acquire); }
  // Touches (on) or removes (off) the marker, then stores the flag. A marker
  // error is returned unchanged and the flag stays as it was.
  Status Set(bool on);
  // Stores the marker's presence as the flag; an error leaves it as it was.
  Status SyncFromMarker();

 private:
  std::mutex set_mu_;  // Serialises Set and the store step of SyncFromMarker.
  std::atomic<bool> enabled_;
  std::unique_ptr<EchoMarker> marker_;
};

// A toggle over `marker` whose flag is the marker's presence; a marker error
// fails the construction.
Result<std::shared_ptr<EchoToggle>> New(std::unique_ptr<EchoMarker> marker);
// New over the run space's "echo-local" marker.
Result<std::shared_ptr<EchoToggle>> New(const runspace::Handles& handles);

}  // namespace tolvin::echo
