#include "scrub/policy/wiring.h"

#include "daemon/runspace/runspace.h"
#include "scrub/policy/policy.h"
#include "scrub/policy/privacy.h"

namespace tolvin::policy {

void Wire(lifecycle::Container& c) {
  const std::string m = "policyfx";
  c.Provide<SnapshotStore>(m, "policy::Wire",
                           [](lifecycle::Container& c) -> Result<std::shared_ptr<SnapshotStore>> {
                             TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
                             return std::make_shared<SnapshotStore>(
                                 std::make_shared<runspace::StateFile>(handles->PolicyFile()));
                           });
  c.Provide<Provider>(
      m, "policy::Wire", [m](lifecycle::Container& c) -> Result<std::shared_ptr<Provider>> {
        TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
        TOLVIN_ASSIGN_OR_RETURN(auto store, c.Get<SnapshotStore>());
        auto loaded = store->Load();
        if (!loaded.ok()) {
          // Fail closed, naming the file: a policy that cannot be read could
          // hold the organisation's privacy setting.
          return Errorf("policyfx: {}: {}", handles->PolicyFile().Path().string(), loaded.status());
        }
        const std::optional<Snapshot>& persisted = *loaded;
        Snapshot merged = Merge(persisted ? &*persisted : nullptr);
        const FileMarker intent(handles->PrivacyIntentMarker());
        TOLVIN_ASSIGN_OR_RETURN(const bool user_privacy, intent.Present());
        merged.SetPrivacy(PrivacySource::kUser, user_privacy);
        auto provider = std::make_shared<Provider>(merged);
        if (!merged.hash.empty()) provider->MarkSynced(Clock::Real().WallNow());
        auto effective = std::make_shared<FileMarker>(handles->PrivacyMarker());
        c.AppendHook({.callee = "policy::ReconcilePrivacyMarker",
                      .caller = m,
                      .on_start =
                          [provider, effective](const Context&) {
                            const std::unique_lock lock = LockEffectiveMarker();
                            return ReconcilePrivacyMarker(
                                *effective, PrivacyDiscarding(provider->Current().get()));
                          },
                      .on_stop = {}});
        return provider;
      });
  c.Invoke(m, "policy::Wire", [](lifecycle::Container& c) { return c.Get<Provider>().status(); });
}

}  // namespace tolvin::policy
