#include "pipeline/scheduler/jobs.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "intake/adapter/adapter.h"

namespace tolvin::scheduler {
namespace {

void Warn(const Logger& logger, std::string_view msg, const log::Attrs& attrs) {
  if (logger) logger->Warn(msg, attrs);
}

void Info(const Logger& logger, std::string_view msg, const log::Attrs& attrs = {}) {
  if (logger) logger->Info(msg, attrs);
}

class IdentityJob final : public Job {
 public:
  IdentityJob(IdentityReload reload, Logger logger)
      : reload_(std::move(reload)), logger_(std::move(logger)) {}
  std::string_view Name() const override { return "identity"; }
  Outcome Run(const Context& ctx) override {
    if (!reload_(ctx)) return Outcome::kSkip;
    Info(logger_, "scheduler: identity reloaded (provisioning change picked up)");
    return Outcome::kOk;
  }

 private:
  IdentityReload reload_;
  Logger logger_;
};

class ConfigJob final : public Job {
 public:
  explicit ConfigJob(ConfigJobDeps deps) : d_(std::move(deps)) {}
  std::string_view Name() const override { return "config"; }

  Outcome Run(const Context& ctx) override {
    const Clock::WallTime now = d_.clock.WallNow();
    if (!Ready(d_.throttle.get(), now)) return Outcome::kSkip;
    Mark(d_.throttle.get(), now);

    std::shared_ptr<const policy::Snapshot> current = d_.provider->Current();
    // A failed fetch or an undecodable document leaves everything as it
    // was; the health report's sync check shows the staleness.
    Result<FetchedConfig> fetched =
        d_.control_plane.fetch_config(ctx, current ? current->hash : std::string());
    if (!fetched.ok()) {
      NoteFailure(fetched.status(), now, current != nullptr && !current->hash.empty());
      return Outcome::kFail;
    }
    NoteSuccess();
    if (!fetched->changed) {
      // A client without a token answers "unchanged" without asking, so an
      // unenrolled device never records a sync.
      if (d_.control_plane.configured()) d_.provider->MarkSynced(now);
      return Outcome::kSkip;
    }
    Result<policy::Snapshot> decoded = policy::Decode(fetched->content);
    if (!decoded.ok()) {
      NoteFailure(decoded.status().Wrap("the control plane sent a policy that cannot be read"), now,
                  current != nullptr && !current->hash.empty());
      return Outcome::kFail;
    }
    const policy::Snapshot merged = policy::Merge(&*decoded);
    // The user's switch is taken from the snapshot current at publication,
    // not at the fetch: a toggle in between is kept.
    d_.provider->Update([&merged](const policy::Snapshot* now_current) {
      return std::optional<policy::Snapshot>(
          policy::WithPrivacySource(&merged, policy::PrivacySource::kUser,
                                    policy::PrivacyBy(now_current, policy::PrivacySource::kUser)));
    });
    d_.provider->MarkSynced(now);
    if (Status saved = d_.store->Save(&merged); !saved.ok()) {
      Warn(d_.logger, "scheduler: persist policy failed", {{"error", saved}});
    }
    return Outcome::kOk;
  }

 private:
  // Failures are retried at every pass; the log gets the first of a run and
  // then one a quarter of an hour, the health report every one.
  static constexpr Clock::Duration kWarnEvery = std::chrono::minutes(15);

  void NoteFailure(const Status& error, Clock::WallTime now, bool has_policy) {
    d_.provider->MarkSyncFailed(error, now);
    if (warned_at_ && now - *warned_at_ < kWarnEvery) return;
    warned_at_ = now;
    Warn(d_.logger,
         has_policy ? "scheduler: policy fetch from the control plane failed; the last policy "
                      "stays in force"
                    : "scheduler: policy fetch from the control plane failed; captures are held "
                      "in the spool until the organisation's first policy arrives, and the "
                      "oldest are evicted by age",
         {{"error", error}});
  }
  void NoteSuccess() {
    if (!warned_at_) return;
    warned_at_.reset();
    Info(d_.logger, "scheduler: policy fetch from the control plane works again");
  }

  ConfigJobDeps d_;
  std::optional<Clock::WallTime> warned_at_;  // The last failure warning of this run.
};

class PrivacyMarkerJob final : public Job {
 public:
  PrivacyMarkerJob(std::shared_ptr<const policy::Provider> provider,
                   std::shared_ptr<const policy::PrivacyMarker> marker, Logger logger)
      : provider_(std::move(provider)), marker_(std::move(marker)), logger_(std::move(logger)) {}
  std::string_view Name() const override { return "privacy-marker"; }

  Outcome Run(const Context&) override {
    const std::unique_lock lock = policy::LockEffectiveMarker();
    std::shared_ptr<const policy::Snapshot> snap = provider_->Current();
    const bool wanted = snap && snap->AnyPrivacy();
    Result<bool> present = marker_->Present();
    if (!present.ok()) {
      Warn(logger_, "scheduler: read privacy marker failed", {{"error", present.status()}});
      return Outcome::kFail;
    }
    if (*present == wanted) return Outcome::kSkip;
    if (Status s = policy::ReconcilePrivacyMarker(*marker_, wanted); !s.ok()) {
      Warn(logger_, "scheduler: reconcile privacy marker failed",
           {{"error", s}, {"discarding", wanted}});
      return Outcome::kFail;
    }
    return Outcome::kOk;
  }

 private:
  std::shared_ptr<const policy::Provider> provider_;
  std::shared_ptr<const policy::PrivacyMarker> marker_;
  Logger logger_;
};

bool SystemPlaced(const WiringJobDeps& d) { return d.system_placed && d.system_placed(); }

class ReconcileJob final : public Job {
 public:
  explicit ReconcileJob(WiringJobDeps deps) : d_(std::move(deps)) {}
  std::string_view Name() const override { return "reconcile"; }

  Outcome Run(const Context& ctx) override {
    // Managed and machine-wide wiring belongs to the installer.
    if (d_.managed || SystemPlaced(d_)) return Outcome::kSkip;
    std::shared_ptr<const policy::Snapshot> snap = d_.provider->Current();
    if (!snap || !snap->enabled_tools || snap->enabled_tools->empty()) return Outcome::kSkip;
    const std::vector<std::string>& listed = *snap->enabled_tools;
    bool failed = false;
    for (const catalog::ToolPtr& tool : d_.catalog->All()) {
      const std::string_view slug = tool->slug();
      Status err =
          Reconcile(ctx, *tool, std::find(listed.begin(), listed.end(), slug) != listed.end());
      if (!err.ok()) {
        Warn(d_.logger, "scheduler: reconcile tool failed", {{"tool", slug}, {"error", err}});
        failed = true;
      }
    }
    return failed ? Outcome::kFail : Outcome::kOk;
  }

 private:
  static Status Reconcile(const Context& ctx, const adapter::Tool& tool, bool listed) {
    adapter::CaptureOutcome ignored;
    if (!listed) return tool.Unwire(ctx, &ignored);
    TOLVIN_ASSIGN_OR_RETURN(bool detected, tool.Detect(ctx));
    if (!detected) return OkStatus();
    return tool.Wire(ctx, &ignored);
  }

  WiringJobDeps d_;
};

class DelegatedWireJob final : public Job {
 public:
  explicit DelegatedWireJob(WiringJobDeps deps) : d_(std::move(deps)) {}
  std::string_view Name() const override { return "delegated-wire"; }

  Outcome Run(const Context& ctx) override {
    if (!d_.managed && !SystemPlaced(d_)) return Outcome::kSkip;
    std::vector<catalog::ToolPtr> delegating;
    for (const catalog::ToolPtr& tool : d_.catalog->All()) {
      const adapter::ManagedUserDelegating* cap = tool->managed_user_delegating();
      if (cap && cap->DelegatesToManagedUsers()) delegating.push_back(tool);
    }
    if (delegating.empty()) return Outcome::kSkip;
    Outcome outcome = Outcome::kSkip;
    for (const catalog::ProvisionReport& report : catalog::Wire(ctx, delegating)) {
      if (!report.err.ok()) {
        Warn(d_.logger, "scheduler: delegated wire failed",
             {{"tool", report.tool}, {"error", report.err}});
        outcome = Outcome::kFail;
      } else if (report.status != catalog::kNoChange) {
        Info(d_.logger, "scheduler: wired user-delegating cell the system converge could not reach",
             {{"tool", report.tool}, {"status", report.status}});
        if (outcome != Outcome::kFail) outcome = Outcome::kOk;
      }
    }
    return outcome;
  }

 private:
  WiringJobDeps d_;
};

class HealthJob final : public Job {
 public:
  explicit HealthJob(HealthJobDeps deps) : d_(std::move(deps)) {}
  std::string_view Name() const override { return "health"; }

  Outcome Run(const Context& ctx) override {
    if (d_.enrolled && !d_.enrolled()) {
      // The first beat after enrolment then goes out at once.
      last_sent_.reset();
      return Outcome::kSkip;
    }
    const Clock::WallTime now = d_.clock.WallNow();
    const bool due = !last_sent_ || now < *last_sent_ || now - *last_sent_ >= d_.interval;
    if (!due) return Outcome::kSkip;
    // Set before sending: a failed beat waits for the next interval.
    last_sent_ = now;
    if (Status s = d_.send(ctx, d_.reporter->Compute(ctx)); !s.ok()) {
      Warn(d_.logger, "scheduler: health heartbeat failed", {{"error", s}});
      return Outcome::kFail;
    }
    return Outcome::kOk;
  }

 private:
  HealthJobDeps d_;
  std::optional<Clock::WallTime> last_sent_;
};

class CompactionJob final : public Job {
 public:
  explicit CompactionJob(CompactionJobDeps deps) : d_(std::move(deps)) {}
  std::string_view Name() const override { return "compaction"; }

  Outcome Run(const Context& ctx) override {
    const Clock::WallTime now = d_.clock.WallNow();
    if (!Ready(d_.throttle.get(), now)) return Outcome::kSkip;
    Mark(d_.throttle.get(), now);
    Result<bool> compacted = d_.compact(ctx);
    if (!compacted.ok()) {
      Warn(d_.logger, "scheduler: store compaction failed", {{"error", compacted.status()}});
      return Outcome::kFail;
    }
    if (!*compacted) return Outcome::kSkip;
    Info(d_.logger, "scheduler: store compacted (reclaimed drained-down high-water)");
    return Outcome::kOk;
  }

 private:
  CompactionJobDeps d_;
};

}  // namespace

std::shared_ptr<Job> NewIdentityJob(IdentityReload reload, Logger logger) {
  return std::make_shared<IdentityJob>(std::move(reload), std::move(logger));
}
std::shared_ptr<Job> NewConfigJob(ConfigJobDeps deps) {
  return std::make_shared<ConfigJob>(std::move(deps));
}
std::shared_ptr<Job> NewPrivacyMarkerJob(std::shared_ptr<const policy::Provider> provider,
                                         std::shared_ptr<const policy::PrivacyMarker> marker,
                                         Logger logger) {
  return std::make_shared<PrivacyMarkerJob>(std::move(provider), std::move(marker),
                                            std::move(logger));
}
std::shared_ptr<Job> NewReconcileJob(WiringJobDeps deps) {
  return std::make_shared<ReconcileJob>(std::move(deps));
}
std::shared_ptr<Job> NewDelegatedWireJob(WiringJobDeps deps) {
  return std::make_shared<DelegatedWireJob>(std::move(deps));
}
std::shared_ptr<Job> NewHealthJob(HealthJobDeps deps) {
  return std::make_shared<HealthJob>(std::move(deps));
}
std::shared_ptr<Job> NewCompactionJob(CompactionJobDeps deps) {
  return std::make_shared<CompactionJob>(std::move(deps));
}

}  // namespace tolvin::scheduler
