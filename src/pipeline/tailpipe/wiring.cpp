#include "pipeline/tailpipe/wiring.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/version.h"
#include "daemon/config/config.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/health/health.h"
#include "daemon/resourcebounds/resourcebounds.h"
#include "daemon/wedge/wedge.h"
#include "egress/delivery/delivery.h"
#include "intake/tailer/tailer.h"
#include "intake/transform/repo.h"
#include "log/log.h"
#include "pipeline/ingest/ingest.h"
#include "pipeline/tailpipe/registrar.h"
#include "pipeline/tailpipe/tailpipe.h"
#include "platform/confinedread/confinedread.h"
#include "platform/supervisor/supervisor.h"
#include "scrub/policy/policy.h"
#include "scrub/promptcontext/promptcontext.h"
#include "scrub/redact/redact.h"
#include "scrub/skillcontent/skillcontent.h"
#include "storage/store/store.h"
#include "tools/catalog/catalog.h"

namespace tolvin::tailpipe {
namespace {

// The repository of a skill file, as the ingest loop resolves it for hooks.
transform::EditRepo ResolveSkillRepo(std::string_view path) {
  return ingest::ResolveSkillRepo(
      path, [](std::string_view root) { return transform::ResolveHead(root); },
      [](std::string_view dir) { return transform::ResolveRepo(dir); });
}

// Everything the tailer refers to, kept alive together; the tailer last, so
// it goes first.
struct Tailing {
  std::shared_ptr<store::Store> store;
  std::shared_ptr<const catalog::Catalog> parsers;  // The catalog serves the tailer's lookups.
  std::shared_ptr<Pipe> pipe;
  health::Heartbeat beat;
  std::atomic<tailer::Tailer*> progress_to{nullptr};
  std::unique_ptr<tailer::Tailer> tailer;
};

// The skill file of an invocation, through one reader for every transcript.
SkillContentResolver SkillContentFrom(std::shared_ptr<const skillcontent::Reader> reader) {
  return [reader](const Context& ctx, std::string_view tool, std::string_view name,
                  std::string_view path, std::string_view project_dir) {
    skillcontent::SkillLookup got = reader->Resolve(ctx, tool, name, path, project_dir);
    return SkillRead{.content = std::move(got.content),
                     .path = std::move(got.path),
                     .skip_reason = std::move(got.skip_reason)};
  };
}

Result<std::shared_ptr<Tailing>> ProvideTailing(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto cfg, c.Get<config::TailerConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto store, c.Get<store::Store>());
  TOLVIN_ASSIGN_OR_RETURN(auto policy, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto device, c.Get<deviceid::Resolver>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto version, c.Get<BuildVersion>());
  TOLVIN_ASSIGN_OR_RETURN(auto run_mode, c.Get<eventpb::v1::RunMode>());
  TOLVIN_ASSIGN_OR_RETURN(auto tier, c.Get<eventpb::v1::InstallTier>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const catalog::Catalog> tools,
                          c.Optional<catalog::Catalog>());
  TOLVIN_ASSIGN_OR_RETURN(auto scrubbers, c.Optional<redactapply::ScrubberSource>());
  TOLVIN_ASSIGN_OR_RETURN(auto remote, c.Optional<delivery::RemoteRoute>());

  auto t = std::make_shared<Tailing>();
  t->store = store;
  if (!tools) {  // No catalog knows no parser.
    TOLVIN_ASSIGN_OR_RETURN(catalog::Catalog none, catalog::Catalog::New({}));
    tools = std::make_shared<const catalog::Catalog>(std::move(none));
  }
  t->parsers = tools;
  t->beat = registry->Register(
      "tailer", std::max<Clock::Duration>(3 * cfg->RescanInterval(), std::chrono::seconds(30)));

  Tailing* raw = t.get();
  t->pipe = std::make_shared<Pipe>(
      std::make_shared<StoreCheckpoints>(*store),
      scrubbers ? *scrubbers : redactapply::ScrubberSource(),
      [device] { return device->Resolve().id; }, version->text, *run_mode, *tier, Clock::Real(),
      std::vector<Pipe::Option>{Pipe::WithSkillResolver(ResolveSkillRepo),
                                Pipe::WithSkillContentResolver(
                                    SkillContentFrom(std::make_shared<const skillcontent::Reader>(
                                        confinedread::HomeDir(), skillcontent::kDefaultBudget))),
                                Pipe::WithPromptContext(promptcontext::Enrich),
                                // Bound to the tailer once it exists (below).
                                Pipe::WithProgress([raw] {
                                  if (tailer::Tailer* to = raw->progress_to.load()) {
                                    to->ReportProgress();
                                  }
                                })});

  std::function<std::string()> token =
      remote && remote->token ? remote->token : std::function<std::string()>();
  std::shared_ptr<const policy::Provider> current = policy;
  tailer::TailerDeps d;
  d.config = *cfg;
  d.parsers = t->parsers.get();
  d.sink = t->pipe.get();
  d.checkpoints = t->pipe.get();
  d.discarding = [current] { return policy::PrivacyDiscarding(current->Current().get()); };
  d.held = [token, current] { return policy::HeldForOrgPolicy(token, *current); };
  d.heartbeat = t->beat;
  d.logger = logger;
  // A session's long tool outputs leave the scrubs' buffers on the loop's
  // thread as large as the longest; they go back with the heap's free pages
  // once the transcripts have been quiet a while, as ingest's do.
  d.on_idle = [] {
    redact::ReleaseThreadBuffers();
    resourcebounds::ReleaseFreeMemory();
  };
  d.idle_after = resourcebounds::kIdleTrimAfter;
  t->tailer = std::make_unique<tailer::Tailer>(std::move(d));
  t->progress_to = t->tailer.get();
  return t;
}

Status Register(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<Tailing> tailing, c.Get<Tailing>());
  TOLVIN_ASSIGN_OR_RETURN(auto tailer, c.Get<tailer::Tailer>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  TOLVIN_ASSIGN_OR_RETURN(auto watchdog, c.Optional<wedge::Watchdog>());

  // The hooks own the tailer; the worker holds it weakly.
  auto process = std::make_shared<std::unique_ptr<supervisor::Process>>();
  *process = supervisor::NewOwnedProcess(
      "tailer", tailer,
      [](tailer::Tailer& t, const Context& ctx, supervisor::Liveness& live) {
        return t.Run(ctx, &live);
      },
      logger,
      wedge::WorkerOptions(watchdog.get(),
                           {.name = "tailer", .func = "tolvin::tailer::Tailer::Run"},
                           tailing->beat));
  c.AppendHook({.callee = "tailer::Tailer::Run",
                .caller = "tailerfx",
                .on_start = [process, tailer](const Context&) -> Status {
                  (*process)->Start();
                  return OkStatus();
                },
                .on_stop = [process](const Context& ctx) { return (*process)->Stop(ctx); }});
  return OkStatus();
}

}  // namespace

void Wire(lifecycle::Container& c) {
  c.Provide<Tailing>("tailerfx", "tailpipe::ProvideTailing", ProvideTailing);
  c.Provide<tailer::Tailer>("tailerfx", "tailpipe::ProvideTailer",
                            [](lifecycle::Container& c) -> Result<std::shared_ptr<tailer::Tailer>> {
                              TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<Tailing> t, c.Get<Tailing>());
                              return std::shared_ptr<tailer::Tailer>(t, t->tailer.get());
                            });
  c.Provide<ingest::EntryObserver>(
      "tailerfx", "tailpipe::ProvideTranscriptRegistrar",
      [](lifecycle::Container& c) -> Result<std::shared_ptr<ingest::EntryObserver>> {
        TOLVIN_ASSIGN_OR_RETURN(auto tailer, c.Get<tailer::Tailer>());
        return std::shared_ptr<ingest::EntryObserver>(
            std::make_shared<tailpipe::TranscriptRegistrar>(std::move(tailer)));
      },
      std::string(ingest::kTranscriptObserver));
  c.Invoke("tailerfx", "tailpipe::Register", Register);
}

}  // namespace tolvin::tailpipe
