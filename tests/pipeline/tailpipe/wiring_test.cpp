// The tailer as the daemon assembles it, over a real store file, real
// transcripts and directory change notices: several "daemon processes" in a
// row share one store, as a restarted daemon does.
#include "pipeline/tailpipe/wiring.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/version.h"
#include "daemon/config/config.h"
#include "daemon/deviceid/deviceid.h"
#include "daemon/health/health.h"
#include "daemon/runspace/statestore.h"
#include "egress/delivery/delivery.h"
#include "intake/adapter/adapter.h"
#include "log/log.h"
#include "pipeline/ingest/ingest.h"
#include "scrub/policy/policy.h"
#include "scrub/redact/detectors.h"
#include "storage/store/store.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/intake/tailer/fakes.h"
#include "tools/catalog/catalog.h"

namespace tolvin::tailpipe {
namespace {

using ::testing::ElementsAre;
namespace v1 = ::tolvin::eventpb::v1;

void Append(const std::filesystem::path& p, std::string_view s) {
  std::ofstream(p, std::ios::app | std::ios::binary) << s;
}

// A tool whose only capability is the scripted transcript parser.
class ParsingTool final : public adapter::Tool {
 public:
  transform::Classification Classify(std::string_view) const override { return {}; }
  Result<transform::Mapping> Map(const transform::Input&, transform::v1::EventName) const override {
    return transform::Mapping{};
  }
  std::string_view slug() const override { return "tool-x"; }
  std::optional<std::string> ResolveToolVersion(const spool::Entry&) const override {
    return std::nullopt;
  }
  Result<bool> Detect(const Context&) const override { return true; }
  Status Wire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }
  Status Unwire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }
  const tailer::Parser* tail_parser() const override { return &parser_; }

 private:
  tailer::fake::ScriptParser parser_;
};

class NoDeviceFile final : public runspace::StateStore {
 public:
  Result<Created> CreateExclusive(std::string_view data) const override {
    return Created{.created = true, .content = std::string(data)};
  }
  Result<std::string> Read() const override { return std::string(); }
  Status Write(std::string_view) const override { return OkStatus(); }
};

struct Home {
  test::TempDir dir;
  std::filesystem::path transcripts = dir / "transcripts";
  std::shared_ptr<policy::Provider> policy =
      std::make_shared<policy::Provider>(std::optional<policy::Snapshot>(policy::Snapshot{}));
  std::string token;  // The device token; empty: not enrolled.
  std::int64_t rescan_seconds = 0;

  void SetPolicy(bool privacy, std::string hash = "") {
    policy::Snapshot s;
    s.hash = std::move(hash);
    s.SetPrivacy(policy::PrivacySource::kUser, privacy);
    policy->Swap(s);
  }
};

// One daemon process: its own container over the home's store file.
class Daemon {
 public:
  explicit Daemon(Home& home) : home_(home) {
    store_ = std::make_shared<store::Store>(home.dir / "store", log::Discard());
    TOLVIN_EXPECT_OK(store_->Open(Context::Background()));
    auto cfg = std::make_shared<config::TailerConfig>();
    cfg->rescan_interval_seconds = home.rescan_seconds;
    c_.Supply("test", cfg);
    c_.Supply("test", store_);
    c_.Supply("test", std::const_pointer_cast<policy::Provider>(home.policy));
    c_.Supply("test", std::make_shared<deviceid::Resolver>(std::make_shared<NoDeviceFile>(),
                                                           log::Discard(), "dev-1"));
    c_.Supply("test", registry_);
    c_.Supply("test", std::make_shared<BuildVersion>(BuildVersion{"9.9.9"}));
    c_.Supply("test", std::make_shared<v1::RunMode>(v1::RUN_MODE_FOREGROUND));
    c_.Supply("test", std::make_shared<v1::InstallTier>(v1::INSTALL_TIER_USER));
    c_.Supply("test", std::make_shared<log::Logger>(log::Level::kDebug, true, logs_));
    auto tools = catalog::Catalog::New({std::make_shared<ParsingTool>()});
    TOLVIN_EXPECT_OK(tools);
    c_.Supply("test", std::make_shared<catalog::Catalog>(std::move(*tools)));
    static const std::shared_ptr<const redact::Scrubber> scrubber =
        *redact::NewScrubberFromRules({}, {});
    c_.Supply("test", std::make_shared<redactapply::ScrubberSource>([] { return scrubber; }));
    Home* h = &home;
    c_.Supply("test", std::make_shared<delivery::RemoteRoute>(delivery::RemoteRoute{
                          .sink = nullptr, .token = [h] { return h->token; }}));
    Wire(c_);
    TOLVIN_EXPECT_OK(c_.Build());
    TOLVIN_EXPECT_OK(c_.Start(Context::Background()));
  }
  ~Daemon() {
    (void)c_.Stop(Context::Background());
    (void)store_->Close();
  }

  void Register(const std::filesystem::path& transcript, std::string session = "S") {
    TOLVIN_ASSERT_OK_AND_ASSIGN(
        auto d, c_.Get<ingest::EntryObserver>(std::string(ingest::kTranscriptObserver)));
    spool::Entry entry{.tool = "tool-x"};
    ingest::EntryView view{.entry = &entry, .working_dir = "/repo"};
    view.transcripts.push_back({.session_id = std::move(session), .path = transcript.string()});
    d->Observe(Context::Background(), view);
  }
  // Raw payloads of the stored events, in store order.
  std::vector<std::string> Lines() {
    auto r = store_->Read(Context::Background(), "test", 0, 1000);
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (auto& rec : r->records) out.push_back(rec.event.body().raw_payload());
    return out;
  }
  std::optional<store::TailCheckpoint> Stored(const std::filesystem::path& transcript) {
    auto r = store_->ReadTailCheckpoint(Context::Background(), transcript.string());
    return r.ok() ? *r : std::nullopt;
  }
  health::Component Beat() {
    for (const health::Component& comp : registry_->Assess().components) {
      if (comp.name == "tailer") return comp;
    }
    return {};
  }

 private:
  Home& home_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<health::Registry> registry_ = std::make_shared<health::Registry>();
  std::shared_ptr<log::MemoryWriter> logs_ = std::make_shared<log::MemoryWriter>();
  lifecycle::Container c_;
};

TEST(TailerWiringTest, ARestartedDaemonReEmitsNothing) {
  Home home;
  auto t = home.transcripts / "session.jsonl";
  test::WriteFile(t, "one\nsec");
  {
    Daemon d(home);
    d.Register(t);
    ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() == 1; }));
    Append(t, "ond\n");
    ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() == 2; }));
    EXPECT_THAT(d.Lines(), ElementsAre("one", "second"));
  }
  Append(t, "third\n");  // Written while the daemon is down.
  {
    Daemon d(home);  // No new registration: the stored checkpoint brings it back.
    ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_THAT(d.Lines(), ElementsAre("one", "second", "third"));
  }
  Daemon d(home);
  d.Register(t);  // Registered again after a restart: still nothing twice.
  Append(t, "fourth\n");
  ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_THAT(d.Lines(), ElementsAre("one", "second", "third", "fourth"));
}

TEST(TailerWiringTest, LinesWrittenDuringPrivacyNeverArrive) {
  Home home;
  auto t = home.transcripts / "session.jsonl";
  test::WriteFile(t, "A\n");
  Daemon d(home);
  d.Register(t);
  ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() == 1; }));
  home.SetPolicy(/*privacy=*/true);
  Append(t, "B\n");
  ASSERT_TRUE(test::WaitFor([&] {
    auto cp = d.Stored(t);
    return cp && cp->pending_skip;
  }));
  home.SetPolicy(/*privacy=*/false);
  ASSERT_TRUE(test::WaitFor([&] {
    auto cp = d.Stored(t);
    return cp && !cp->pending_skip;
  }));
  Append(t, "C\n");
  ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() == 2; }));
  EXPECT_THAT(d.Lines(), ElementsAre("A", "C"));
}

TEST(TailerWiringTest, HeldUntilTheFirstOrganisationPolicyWithAFreshHeartbeat) {
  Home home;
  home.token = "device-token";
  auto t = home.transcripts / "session.jsonl";
  test::WriteFile(t, "waited\n");
  Daemon d(home);
  d.Register(t);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(d.Lines().empty());
  EXPECT_FALSE(d.Stored(t).has_value());
  EXPECT_FALSE(d.Beat().stale);
  home.SetPolicy(/*privacy=*/false, "2026-12-01T00:00:00Z");
  ASSERT_TRUE(test::WaitFor([&] { return d.Lines().size() == 1; }));
}

TEST(TailerWiringTest, HeartbeatGoesStaleAfterThreeRescansOrThirtySeconds) {
  struct Case {
    std::int64_t rescan;
    std::chrono::seconds want;
  };
  for (const Case& c : {Case{0, std::chrono::seconds(30)}, Case{2, std::chrono::seconds(30)},
                        Case{20, std::chrono::seconds(60)}}) {
    Home home;
    home.rescan_seconds = c.rescan;
    Daemon d(home);
    EXPECT_EQ(d.Beat().stale_after, c.want) << c.rescan;
  }
}

}  // namespace
}  // namespace tolvin::tailpipe
