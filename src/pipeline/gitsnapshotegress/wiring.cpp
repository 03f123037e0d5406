/*
 * Registers a factory for the Emitter and a start-up step that passes it to the Capturer. The
 * factory fetches its dependencies in turn and returns the first error, so no Emitter is built
 * from a partial set.
 */
#include "pipeline/gitsnapshotegress/wiring.h"

#include "base/version.h"
#include "daemon/deviceid/deviceid.h"
#include "git/gitsnapshot/capturer.h"
#include "pipeline/gitsnapshotegress/gitsnapshotegress.h"
#include "scrub/redactapply/redactapply.h"
#include "storage/eventpb/eventpb.h"
#include "storage/store/store.h"

namespace tolvin::gitsnapshotegress {
namespace {

constexpr char kModule[] = "gitsnapshotegressfx";

Result<std::shared_ptr<Emitter>> ProvideEmitter(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto store, c.Get<store::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto device, c.Get<deviceid::Resolver>());
  TOLVIN_ASSIGN_OR_RETURN(auto version, c.Get<BuildVersion>());
  TOLVIN_ASSIGN_OR_RETURN(auto run_mode, c.Get<v1::RunMode>());
  TOLVIN_ASSIGN_OR_RETURN(auto tier, c.Get<v1::InstallTier>());
  TOLVIN_ASSIGN_OR_RETURN(auto scrubbers, c.Get<redactapply::ScrubberSource>());
  // The redacting layer wraps the store layer, so a batch is scrubbed before it is appended;
  // handing the store appender straight to the Emitter would skip the scrub.
  auto appender = std::make_shared<RedactingAppender>(
      std::make_shared<StoreSnapshotAppender>(store), *scrubbers);
  // The lambda shares ownership of the resolver, which therefore lives as long as the stamp that
  // calls it.
  ResourceStamp id{.device_id = [device] { return device->Resolve().id; },
                   .service_version = version->text,
                   .run_mode = *run_mode,
                   .install_tier = *tier};
  return std::make_shared<Emitter>(std::move(appender), std::move(id));
}

// Hands the emitter to the Capturer before its first pass.
Status AttachEmitter(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto capturer, c.Optional<gitsnapshot::Capturer>());
  // Without a Capturer this succeeds and does not ask for an Emitter.
  if (!capturer) return OkStatus();
  TOLVIN_ASSIGN_OR_RETURN(auto emitter, c.Get<Emitter>());
  capturer->WithEmitter(std::move(emitter));
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) {
  c.Provide<Emitter>(kModule, "gitsnapshotegress::New", ProvideEmitter);
  c.Invoke(kModule, "gitsnapshotegressfx.attachEmitter", AttachEmitter);
}

}  // namespace tolvin::gitsnapshotegress
