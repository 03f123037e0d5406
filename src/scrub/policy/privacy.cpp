#include "scrub/policy/privacy.h"

namespace tolvin::policy {
namespace {

// Constant-initialised, with nothing to destroy: no work at start or exit.
constinit std::mutex effective_marker_mu;

}  // namespace

std::unique_lock<std::mutex> LockEffectiveMarker() { return std::unique_lock(effective_marker_mu); }

Status ReconcilePrivacyMarker(const PrivacyMarker& marker, bool wanted) {
  TOLVIN_ASSIGN_OR_RETURN(const bool present, marker.Present());
  if (present == wanted) return OkStatus();
  return wanted ? marker.Touch() : marker.Remove();
}

tolvin::Status PrivacyToggle::PublishUserBit(bool on) {
  provider_.Update([on](const Snapshot* s) -> std::optional<Snapshot> {
    return WithPrivacySource(s, PrivacySource::kUser, on);
  });
  const std::unique_lock lock = LockEffectiveMarker();
  return ReconcilePrivacyMarker(*effective_, Engaged());
}

tolvin::Status PrivacyToggle::Set(bool on) {
  std::lock_guard lock(set_mu_);
  TOLVIN_RETURN_IF_ERROR(on ? intent_->Touch() : intent_->Remove());
  return PublishUserBit(on);
}

tolvin::Status PrivacyToggle::SyncFromMarker() {
  std::lock_guard lock(set_mu_);
  TOLVIN_ASSIGN_OR_RETURN(const bool present, intent_->Present());
  return PublishUserBit(present);
}

bool PrivacyToggle::Engaged() const { return PrivacyDiscarding(provider_.Current().get()); }

PrivacyStatus PrivacyToggle::Status() const {
  const std::shared_ptr<const Snapshot> s = provider_.Current();
  return {PrivacyDiscarding(s.get()), PrivacyBy(s.get(), PrivacySource::kUser),
          PrivacyBy(s.get(), PrivacySource::kOrganization)};
}

}  // namespace tolvin::policy
