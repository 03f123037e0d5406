// The spool drainer's lock-holder observer: on a platform that can name the
// programs holding a file, it would add their names to the log of an entry
// dropped after lock retries ("lock_timeout", "access_denied") and keep
// statistics of its lookups for the health report. On Linux neither the
// support nor those drops exist, so the observer is inert: it looks nothing
// up, adds nothing to any log, and its statistics always say that no lookup
// has run (the health report then shows no lock-holder block).
//
// The daemon builds one and shares it between the drainer's fan-out (placed
// first) and the health report. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "platform/lockholder/lockholder.h"
#include "storage/spool/drainer.h"

namespace tolvin::spoolholder {

struct Stats {
  std::int64_t lookups = 0;               // Lookups made.
  std::vector<std::string> holders = {};  // Distinct holder names seen, sorted.
  std::string last_unavailable = {};      // Reason of the last lookup that found none.
};

class Observer final : public spool::Observer, public spool::DropAttributer {
 public:
  using LookupFn = std::function<lockholder::Answer(const std::filesystem::path&)>;
  using BusyFn = std::function<bool()>;
  // False while the organisation turns lookups off (its kill switch).
  using EnabledFn = std::function<bool()>;

  // A null `enabled` is always true; a null logger discards.
  Observer(LookupFn lookup, BusyFn busy, EnabledFn enabled, std::shared_ptr<log::Logger> logger);

  void OnDrop(const std::filesystem::path&, spool::DropReason, const Status&) override {}
  void OnTransient(const std::filesystem::path&, const Status&, int) override {}
  spool::DropAttributer* drop_attributer() override { return this; }

  // Nothing while the platform has no support: no lookup is made.
  log::Attrs DropAttrs(const std::filesystem::path& path, spool::DropReason reason) override;

  // Whether this platform can name lock holders; false on Linux.
  bool supported() const { return supported_; }

  // A copy of the statistics, and whether any lookup has run; (empty, false)
  // until then, which on Linux is always.
  std::pair<spoolholder::Stats, bool> Stats() const;

 private:
  // Kept for platforms with support; never called here.
  LookupFn lookup_;
  BusyFn busy_;
  EnabledFn enabled_;
  std::shared_ptr<log::Logger> logger_;
  const bool supported_ = lockholder::kSupported;

  mutable std::mutex mu_;
  spoolholder::Stats stats_;  // Guarded by mu_.
};

// An observer over `runner`'s Lookup and Busy. `runner` must outlive it.
std::shared_ptr<Observer> New(lockholder::Runner& runner, Observer::EnabledFn enabled,
                              std::shared_ptr<log::Logger> logger);

}  // namespace tolvin::spoolholder
