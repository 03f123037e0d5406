// The scheduler's seven jobs, in the order the daemon runs them, and the
// narrow interfaces through which they reach the components they keep in
// line. The jobs are built once per daemon; each is run by the scheduler's
// one thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "log/log.h"
#include "pipeline/healthreport/report.h"
#include "pipeline/scheduler/scheduler.h"
#include "scrub/policy/policy.h"
#include "scrub/policy/privacy.h"
#include "tools/catalog/catalog.h"

namespace tolvin::scheduler {

// Re-resolves the device identity's tiers; true when the token or the work
// e-mail changed.
using IdentityReload = std::function<bool(const Context& ctx)>;

struct FetchedConfig {
  std::string hash = {};     // The document's version.
  std::string content = {};  // The whole document.
  bool changed = false;
};

// The control plane's organisation configuration.
struct ControlPlane {
  // A device token is available.
  std::function<bool()> configured;
  // Without a token: unchanged, and nothing is sent.
  std::function<Result<FetchedConfig>(const Context& ctx, std::string_view hash)> fetch_config;
};

// Sends one device-health event.
using SendHeartbeat = std::function<Status(const Context& ctx, const healthreport::Report& report)>;
// Compacts the store; whether anything was reclaimed.
using Compact = std::function<Result<bool>(const Context& ctx)>;

using Logger = std::shared_ptr<log::Logger>;
// A yes-or-no fact read at run time; what an absent (empty) one means is
// said where it is taken.
using Predicate = std::function<bool()>;

// "identity": picks up a token written by `auth set` or a provisioning
// change.
std::shared_ptr<Job> NewIdentityJob(IdentityReload reload, Logger logger);

struct ConfigJobDeps {
  ControlPlane control_plane;
  std::shared_ptr<policy::Provider> provider;
  std::shared_ptr<const policy::SnapshotStore> store;
  std::shared_ptr<Throttle> throttle;  // Null: fetch every tick.
  Clock& clock = Clock::Real();        // Must outlive the job.
  Logger logger;
};
// "config": fetches the organisation's configuration at most once per
// throttle interval, publishes a changed one over the local floor keeping
// the user's privacy switch, and persists it.
std::shared_ptr<Job> NewConfigJob(ConfigJobDeps deps);

// "privacy-marker": keeps the effective marker's presence equal to "any
// privacy source engaged".
std::shared_ptr<Job> NewPrivacyMarkerJob(std::shared_ptr<const policy::Provider> provider,
                                         std::shared_ptr<const policy::PrivacyMarker> marker,
                                         Logger logger);

struct WiringJobDeps {
  std::shared_ptr<const catalog::Catalog> catalog;
  std::shared_ptr<const policy::Provider> provider;  // Only the reconcile job reads it.
  bool managed = false;
  Predicate system_placed;  // Absent: not placed.
  Logger logger;
};
// "reconcile": on a user-tier device, wires the tools the organisation lists
// (when detected) and unwires the others.
std::shared_ptr<Job> NewReconcileJob(WiringJobDeps deps);
// "delegated-wire": on a managed or system-placed device, wires the tools
// whose hooks stay in the user's own files.
std::shared_ptr<Job> NewDelegatedWireJob(WiringJobDeps deps);

struct HealthJobDeps {
  std::shared_ptr<healthreport::Reporter> reporter;
  SendHeartbeat send;
  Predicate enrolled;  // Absent: enrolled.
  Clock::Duration interval{0};
  Clock& clock = Clock::Real();  // Must outlive the job.
  Logger logger;
};
// "health": sends the device-health event once per interval while enrolled.
std::shared_ptr<Job> NewHealthJob(HealthJobDeps deps);

struct CompactionJobDeps {
  Compact compact;
  std::shared_ptr<Throttle> throttle;  // Null: every tick.
  Clock& clock = Clock::Real();        // Must outlive the job.
  Logger logger;
};
// "compaction": gives back the store file's drained-down high-water.
std::shared_ptr<Job> NewCompactionJob(CompactionJobDeps deps);

}  // namespace tolvin::scheduler
