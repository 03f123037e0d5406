#include "pipeline/scheduler/jobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "daemon/runspace/statestore.h"
#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::scheduler {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kOrgDocument[] =
    R"({"updatedAt":"2026-03-01T12:00:00Z","onDeviceScrubbingSettings":{"customPatterns":[{"name":"ticket","pattern":"TCK-[0-9]+"}]}})";

struct Logs {
  std::shared_ptr<log::MemoryWriter> out = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger =
      std::make_shared<log::Logger>(log::Level::kDebug, true, out);
  std::string Text() const { return out->Contents(); }
};

// ---- config ----

class FakeControlPlane final {
 public:
  bool Configured() const { return configured; }
  Result<FetchedConfig> FetchConfig(const Context&, std::string_view hash) {
    asked.emplace_back(hash);
    return reply;
  }
  bool configured = true;
  Result<FetchedConfig> reply = FetchedConfig{};
  std::vector<std::string> asked;
};

class MemoryFile final : public runspace::StateStore {
 public:
  Result<std::string> Read() const override { return content; }
  Status Write(std::string_view data) const override {
    if (!write_error.ok()) return write_error;
    content = std::string(data);
    return OkStatus();
  }
  // The policy store never creates; here for the interface, empty content as absent.
  Result<Created> CreateExclusive(std::string_view data) const override {
    if (!content.empty()) return Created{.created = false, .content = content};
    content = std::string(data);
    return Created{.created = true, .content = content};
  }
  mutable std::string content;
  Status write_error;
};

class ConfigJobTest : public ::testing::Test {
 protected:
  std::shared_ptr<scheduler::Job> NewJob(std::shared_ptr<Throttle> throttle = nullptr) {
    return NewConfigJob(
        {.control_plane = {.configured = [cp = cp_] { return cp->Configured(); },
                           .fetch_config =
                               [cp = cp_](const Context& ctx, std::string_view hash) {
                                 return cp->FetchConfig(ctx, hash);
                               }},
         .provider = provider_,
         .store = std::make_shared<policy::SnapshotStore>(file_),
         .throttle = std::move(throttle),
         .clock = clock_,
         .logger = logs_.logger});
  }
  Context ctx_ = Context::Background();
  test::FakeClock clock_;
  Logs logs_;
  std::shared_ptr<FakeControlPlane> cp_ = std::make_shared<FakeControlPlane>();
  std::shared_ptr<MemoryFile> file_ = std::make_shared<MemoryFile>();
  std::shared_ptr<policy::Provider> provider_ =
      std::make_shared<policy::Provider>(policy::Merge(nullptr));
};

TEST_F(ConfigJobTest, AChangedDocumentIsPublishedKeepingTheUserSwitchAndPersisted) {
  provider_->Swap(
      policy::WithPrivacySource(provider_->Current().get(), policy::PrivacySource::kUser, true));
  cp_->reply =
      FetchedConfig{.hash = "2026-03-01T12:00:00Z", .content = kOrgDocument, .changed = true};
  EXPECT_EQ(NewJob()->Run(ctx_), Outcome::kOk);

  auto now = provider_->Current();
  EXPECT_EQ(now->hash, "2026-03-01T12:00:00Z");
  EXPECT_TRUE(now->Privacy(policy::PrivacySource::kUser)) << "the user's switch survives";
  ASSERT_TRUE(now->redaction.custom_patterns.has_value());
  EXPECT_EQ(now->redaction.custom_patterns->size(), 1u);
  EXPECT_EQ(now->redaction.enabled_entity_types, policy::FloorEntityTypes()) << "merged";
  EXPECT_EQ(provider_->LastSyncAt(), clock_.WallNow());
  EXPECT_THAT(file_->content, HasSubstr("2026-03-01T12:00:00Z"));
  EXPECT_THAT(cp_->asked, ElementsAre(""));
}

TEST_F(ConfigJobTest, ASaveFailureStillPublishes) {
  file_->write_error = Status("disk full");
  cp_->reply =
      FetchedConfig{.hash = "2026-03-01T12:00:00Z", .content = kOrgDocument, .changed = true};
  EXPECT_EQ(NewJob()->Run(ctx_), Outcome::kOk);
  EXPECT_EQ(provider_->Current()->hash, "2026-03-01T12:00:00Z");
  EXPECT_THAT(logs_.Text(),
              HasSubstr(R"("msg":"scheduler: persist policy failed","error":"disk full")"));
}

TEST_F(ConfigJobTest, FailuresKeepThePolicyAndTheSyncTime) {
  struct Case {
    const char* name;
    Result<FetchedConfig> reply;
  };
  const Case cases[] = {
      {"fetch error", Status("cloud: config fetch: boom")},
      {"undecodable", FetchedConfig{.hash = "h2", .content = "not json", .changed = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cp_->reply = c.reply;
    EXPECT_EQ(NewJob()->Run(ctx_), Outcome::kFail);
    EXPECT_EQ(provider_->Current()->hash, "");
    EXPECT_FALSE(provider_->LastSyncAt().has_value());
    EXPECT_EQ(file_->content, "");
    ASSERT_TRUE(provider_->LastSyncFailure().has_value());
    EXPECT_THAT(provider_->LastSyncFailure()->error,
                HasSubstr(c.name == std::string("fetch error") ? "cloud: config fetch: boom"
                                                               : "cannot be read"));
  }
  // Without a policy yet, the warning says that captures are held.
  EXPECT_THAT(logs_.Text(),
              HasSubstr(R"("level":"WARN","msg":"scheduler: policy fetch from the control plane )"
                        R"(failed; captures are held in the spool until the organisation's )"
                        R"(first policy arrives, and the oldest are evicted by age",)"
                        R"("error":"cloud: config fetch: boom"})"));
}

// Every failure is recorded for the health report; the log gets the first of
// a run and then one each quarter of an hour, and a success ends the run.
TEST_F(ConfigJobTest, FailedFetchesAreRecordedAndWarnedAboutSparingly) {
  cp_->reply = Status("cloud: config fetch: connection refused");
  auto job = NewJob();
  const Clock::WallTime first = clock_.WallNow();
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(job->Run(ctx_), Outcome::kFail);
    clock_.Advance(60s);
  }
  auto warnings = [&] {
    std::string text = logs_.Text();
    size_t n = 0;
    for (size_t at = text.find("policy fetch from the control plane failed");
         at != std::string::npos;
         at = text.find("policy fetch from the control plane failed", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(warnings(), 1u);
  ASSERT_TRUE(provider_->LastSyncFailure().has_value());
  EXPECT_EQ(provider_->LastSyncFailure()->since, first);
  EXPECT_EQ(provider_->LastSyncFailure()->error, "cloud: config fetch: connection refused");
  clock_.Advance(60s);
  EXPECT_EQ(job->Run(ctx_), Outcome::kFail);
  EXPECT_EQ(warnings(), 2u) << "fifteen minutes after the first";

  cp_->reply = FetchedConfig{.changed = false};
  EXPECT_EQ(job->Run(ctx_), Outcome::kSkip);
  EXPECT_FALSE(provider_->LastSyncFailure().has_value());
  EXPECT_THAT(logs_.Text(),
              HasSubstr(R"("msg":"scheduler: policy fetch from the control plane works again")"));
}

TEST_F(ConfigJobTest, UnchangedMarksASyncOnlyWithAToken) {
  cp_->reply = FetchedConfig{.changed = false};
  cp_->configured = false;
  EXPECT_EQ(NewJob()->Run(ctx_), Outcome::kSkip);
  EXPECT_FALSE(provider_->LastSyncAt().has_value());
  cp_->configured = true;
  EXPECT_EQ(NewJob()->Run(ctx_), Outcome::kSkip);
  EXPECT_EQ(provider_->LastSyncAt(), clock_.WallNow());
}

TEST_F(ConfigJobTest, TheThrottleIsMarkedBeforeTheFetch) {
  cp_->reply = Status("cloud: config fetch: down");
  auto job = NewJob(std::make_shared<Throttle>(300s));
  EXPECT_EQ(job->Run(ctx_), Outcome::kFail);
  clock_.Advance(299s);
  EXPECT_EQ(job->Run(ctx_), Outcome::kSkip) << "a failed attempt waits a whole interval";
  clock_.Advance(1s);
  EXPECT_EQ(job->Run(ctx_), Outcome::kFail);
  EXPECT_EQ(cp_->asked.size(), 2u);
}

// ---- privacy marker ----

class FakeMarker final : public policy::PrivacyMarker {
 public:
  Result<bool> Present() const override {
    if (!read_error.ok()) return read_error;
    return present;
  }
  Status Remove() const override {
    if (!write_error.ok()) return write_error;
    present = false;
    return OkStatus();
  }
  Status Touch() const override {
    if (!write_error.ok()) return write_error;
    present = true;
    return OkStatus();
  }
  mutable bool present = false;
  Status read_error, write_error;
};

TEST(PrivacyMarkerJobTest, KeepsTheMarkerEqualToAnyPrivacySource) {
  struct Case {
    const char* name;
    bool org_privacy;
    bool present;
    Status read_error, write_error;
    Outcome want;
    bool present_after;
    const char* log;
  };
  const Case cases[] = {
      {"matches, engaged", true, true, {}, {}, Outcome::kSkip, true, ""},
      {"matches, off", false, false, {}, {}, Outcome::kSkip, false, ""},
      {"created", true, false, {}, {}, Outcome::kOk, true, ""},
      {"removed", false, true, {}, {}, Outcome::kOk, false, ""},
      {"unreadable",
       true,
       false,
       Status("eacces"),
       {},
       Outcome::kFail,
       false,
       R"("msg":"scheduler: read privacy marker failed","error":"eacces")"},
      {"unwritable",
       true,
       false,
       {},
       Status("erofs"),
       Outcome::kFail,
       false,
       R"("msg":"scheduler: reconcile privacy marker failed","error":"erofs","discarding":true)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    policy::Snapshot s = policy::Merge(nullptr);
    s.SetPrivacy(policy::PrivacySource::kOrganization, c.org_privacy);
    auto marker = std::make_shared<FakeMarker>();
    marker->present = c.present;
    marker->read_error = c.read_error;
    marker->write_error = c.write_error;
    Logs logs;
    auto job = NewPrivacyMarkerJob(std::make_shared<policy::Provider>(s), marker, logs.logger);
    EXPECT_EQ(job->Run(Context::Background()), c.want);
    EXPECT_EQ(marker->present, c.present_after);
    if (*c.log) {
      EXPECT_THAT(logs.Text(), HasSubstr(c.log));
    }
  }
}

// A marker whose first presence read stops until the test lets it go on, or
// a moment has passed: the job is then between the snapshot it read and the
// marker's change.
class StoppingMarker final : public policy::PrivacyMarker {
 public:
  Result<bool> Present() const override {
    std::unique_lock lock(mu_);
    if (!stopped_) {
      stopped_ = true;
      cv_.notify_all();
      cv_.wait_for(lock, 100ms, [&] { return go_on_; });
    }
    return present_;
  }
  Status Remove() const override { return Set(false); }
  Status Touch() const override { return Set(true); }

  void WaitStopped() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stopped_; });
  }
  void GoOn() {
    std::lock_guard lock(mu_);
    go_on_ = true;
    cv_.notify_all();
  }
  bool present() const {
    std::lock_guard lock(mu_);
    return present_;
  }
  explicit StoppingMarker(bool present) : present_(present) {}

 private:
  Status Set(bool on) const {
    std::lock_guard lock(mu_);
    present_ = on;
    return OkStatus();
  }
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable bool stopped_ = false;
  bool go_on_ = false;
  mutable bool present_;
};

TEST(PrivacyMarkerJobTest, TheSwitchTurnedWhileTheJobRunsHasTheLastWord) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "turned on" : "turned off");
    policy::Snapshot s = policy::Merge(nullptr);
    s.SetPrivacy(policy::PrivacySource::kUser, !on);
    auto provider = std::make_shared<policy::Provider>(s);
    auto intent = std::make_shared<FakeMarker>();
    intent->present = !on;
    auto effective = std::make_shared<StoppingMarker>(!on);
    policy::PrivacyToggle toggle(*provider, intent, effective);
    Logs logs;
    auto job = NewPrivacyMarkerJob(provider, effective, logs.logger);

    std::thread job_run([&] { job->Run(Context::Background()); });
    effective->WaitStopped();
    std::thread flip([&] {
      TOLVIN_EXPECT_OK(toggle.Set(on));
      effective->GoOn();
    });
    job_run.join();
    flip.join();
    EXPECT_EQ(effective->present(), on);
    EXPECT_EQ(toggle.Engaged(), on);
  }
}

// ---- reconcile and delegated wiring ----

struct Journal {
  std::vector<std::string> calls;
};

class WiringTool final : public adapter::Tool, public adapter::ManagedUserDelegating {
 public:
  WiringTool(std::string slug, Journal& journal) : slug_(std::move(slug)), journal_(journal) {}

  transform::Classification Classify(std::string_view) const override { return {}; }
  Result<transform::Mapping> Map(const transform::Input&, transform::v1::EventName) const override {
    return transform::Mapping{};
  }
  std::string_view slug() const override { return slug_; }
  std::optional<std::string> ResolveToolVersion(const spool::Entry&) const override {
    return std::nullopt;
  }
  Result<bool> Detect(const Context&) const override {
    journal_.calls.push_back("detect " + slug_);
    return detect;
  }
  Status Wire(const Context&, adapter::CaptureOutcome* r) const override {
    journal_.calls.push_back("wire " + slug_);
    if (wire_changes) r->added = {"hook"};
    return wire_err;
  }
  Status Unwire(const Context&, adapter::CaptureOutcome*) const override {
    journal_.calls.push_back("unwire " + slug_);
    return unwire_err;
  }
  const adapter::ManagedUserDelegating* managed_user_delegating() const override {
    return delegation ? this : nullptr;
  }
  bool DelegatesToManagedUsers() const override { return *delegation; }

  Result<bool> detect = true;
  bool wire_changes = false;
  Status wire_err, unwire_err;
  std::optional<bool> delegation;  // nullopt: no such capability.

 private:
  std::string slug_;
  Journal& journal_;
};

class WiringJobsTest : public ::testing::Test {
 protected:
  WiringJobsTest() {
    for (const char* slug : {"claude-code", "codex", "cursor", "vscode"}) {
      tools_.push_back(std::make_shared<WiringTool>(slug, journal_));
    }
  }
  WiringJobDeps Deps(std::optional<std::vector<std::string>> enabled, bool managed = false,
                     bool system_placed = false) {
    policy::Snapshot s = policy::Merge(nullptr);
    s.enabled_tools = std::move(enabled);
    auto catalog = catalog::Catalog::New({tools_.begin(), tools_.end()});
    EXPECT_TRUE(catalog.ok());
    return {.catalog = std::make_shared<const catalog::Catalog>(std::move(*catalog)),
            .provider = std::make_shared<policy::Provider>(s),
            .managed = managed,
            .system_placed = [system_placed] { return system_placed; },
            .logger = logs_.logger};
  }
  WiringTool& Tool(std::size_t i) { return *tools_[i]; }

  Journal journal_;
  Logs logs_;
  std::vector<std::shared_ptr<WiringTool>> tools_;
  Context ctx_ = Context::Background();
};

TEST_F(WiringJobsTest, ReconcileWiresListedDetectedToolsAndUnwiresTheRest) {
  Tool(2).detect = false;  // cursor is listed but not installed.
  auto job = NewReconcileJob(Deps(std::vector<std::string>{"codex", "cursor"}));
  for (int tick = 0; tick < 2; ++tick) {
    journal_.calls.clear();
    EXPECT_EQ(job->Run(ctx_), Outcome::kOk) << "also when nothing changed";
    EXPECT_THAT(journal_.calls, ElementsAre("unwire claude-code", "detect codex", "wire codex",
                                            "detect cursor", "unwire vscode"));
  }
}

TEST_F(WiringJobsTest, ReconcileTouchesNothingWithoutAListOrOnAManagedDevice) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> enabled;
    bool managed, system_placed;
  };
  const Case cases[] = {{"no list", std::nullopt, false, false},
                        {"empty list", std::vector<std::string>{}, false, false},
                        {"managed", std::vector<std::string>{"codex"}, true, false},
                        {"system placed", std::vector<std::string>{"codex"}, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NewReconcileJob(Deps(c.enabled, c.managed, c.system_placed))->Run(ctx_),
              Outcome::kSkip);
    EXPECT_THAT(journal_.calls, IsEmpty());
  }
}

TEST_F(WiringJobsTest, ReconcileGoesOnPastAFailingTool) {
  Tool(0).unwire_err = Status("claude: settings unreadable");
  Tool(1).detect = Status("codex: probe failed");
  auto job = NewReconcileJob(Deps(std::vector<std::string>{"codex", "vscode"}));
  EXPECT_EQ(job->Run(ctx_), Outcome::kFail);
  EXPECT_THAT(journal_.calls, ElementsAre("unwire claude-code", "detect codex", "unwire cursor",
                                          "detect vscode", "wire vscode"));
  const std::string log = logs_.Text();
  EXPECT_THAT(
      log,
      HasSubstr(
          R"("msg":"scheduler: reconcile tool failed","tool":"claude-code","error":"claude: settings unreadable")"));
  EXPECT_THAT(log, HasSubstr(R"("tool":"codex","error":"codex: probe failed")"));
}

TEST_F(WiringJobsTest, DelegatedWireReachesOnlyDelegatingToolsOnManagedDevices) {
  Tool(1).delegation = false;
  Tool(3).delegation = true;
  // A user-tier device leaves it to reconcile.
  EXPECT_EQ(NewDelegatedWireJob(Deps(std::nullopt))->Run(ctx_), Outcome::kSkip);
  EXPECT_THAT(journal_.calls, IsEmpty());

  for (const bool managed : {true, false}) {
    SCOPED_TRACE(managed ? "managed" : "system placed");
    auto job = NewDelegatedWireJob(Deps(std::nullopt, managed, !managed));
    journal_.calls.clear();
    EXPECT_EQ(job->Run(ctx_), Outcome::kSkip) << "every report says no change";
    EXPECT_THAT(journal_.calls, ElementsAre("wire vscode"));
  }

  Tool(3).wire_changes = true;
  EXPECT_EQ(NewDelegatedWireJob(Deps(std::nullopt, true))->Run(ctx_), Outcome::kOk);
  EXPECT_THAT(
      logs_.Text(),
      HasSubstr(
          R"("msg":"scheduler: wired user-delegating cell the system converge could not reach","tool":"vscode","status":"wired")"));

  Tool(3).wire_err = Status("vscode: settings locked");
  EXPECT_EQ(NewDelegatedWireJob(Deps(std::nullopt, true))->Run(ctx_), Outcome::kFail);
  EXPECT_THAT(
      logs_.Text(),
      HasSubstr(
          R"("msg":"scheduler: delegated wire failed","tool":"vscode","error":"vscode: settings locked")"));
}

TEST_F(WiringJobsTest, DelegatedWireSkipsWithoutDelegatingTools) {
  EXPECT_EQ(NewDelegatedWireJob(Deps(std::nullopt, true))->Run(ctx_), Outcome::kSkip);
  EXPECT_THAT(journal_.calls, IsEmpty());
}

// ---- health ----

class FakeReporter final : public healthreport::Reporter {
 public:
  healthreport::Report Compute(const Context&) override {
    ++reports;
    return {};
  }
  int reports = 0;
};

class FakeHeartbeater final {
 public:
  Status Send(const Context&, const healthreport::Report&) {
    ++sends;
    return err;
  }
  int sends = 0;
  Status err;
};

TEST(HealthJobTest, BeatsOncePerIntervalWhileEnrolled) {
  test::FakeClock clock;
  Logs logs;
  auto reporter = std::make_shared<FakeReporter>();
  auto beats = std::make_shared<FakeHeartbeater>();
  bool enrolled = true;
  auto job =
      NewHealthJob({.reporter = reporter,
                    .send = [beats](const Context& ctx,
                                    const healthreport::Report& r) { return beats->Send(ctx, r); },
                    .enrolled = [&enrolled] { return enrolled; },
                    .interval = 300s,
                    .clock = clock,
                    .logger = logs.logger});
  const Context ctx = Context::Background();
  EXPECT_EQ(job->Run(ctx), Outcome::kOk) << "the first tick beats at once";
  clock.Advance(299s);
  EXPECT_EQ(job->Run(ctx), Outcome::kSkip);
  clock.Advance(1s);
  EXPECT_EQ(job->Run(ctx), Outcome::kOk);
  EXPECT_EQ(beats->sends, 2);

  // A failed send counts as sent: the next try is a whole interval later.
  beats->err = Status("heartbeat: delivery retry");
  clock.Advance(300s);
  EXPECT_EQ(job->Run(ctx), Outcome::kFail);
  EXPECT_THAT(
      logs.Text(),
      HasSubstr(
          R"("msg":"scheduler: health heartbeat failed","error":"heartbeat: delivery retry")"));
  clock.Advance(60s);
  EXPECT_EQ(job->Run(ctx), Outcome::kSkip);
  EXPECT_EQ(beats->sends, 3);

  // Unenrolled: nothing; enrolling again beats at once.
  beats->err = OkStatus();
  enrolled = false;
  EXPECT_EQ(job->Run(ctx), Outcome::kSkip);
  EXPECT_EQ(beats->sends, 3);
  enrolled = true;
  EXPECT_EQ(job->Run(ctx), Outcome::kOk);
  EXPECT_EQ(beats->sends, 4);
  EXPECT_EQ(reporter->reports, 4);

  // A clock set back makes it due.
  clock.SetWall(clock.WallNow() - 1h);
  EXPECT_EQ(job->Run(ctx), Outcome::kOk);
}

// ---- identity and compaction ----

class FakeIdentity final {
 public:
  bool Reload(const Context&) { return changed; }
  bool changed = false;
};

TEST(IdentityJobTest, OkOnlyWhenTheIdentityChanged) {
  Logs logs;
  auto identity = std::make_shared<FakeIdentity>();
  auto job =
      NewIdentityJob([identity](const Context& ctx) { return identity->Reload(ctx); }, logs.logger);
  EXPECT_EQ(job->Run(Context::Background()), Outcome::kSkip);
  EXPECT_THAT(logs.Text(), IsEmpty());
  identity->changed = true;
  EXPECT_EQ(job->Run(Context::Background()), Outcome::kOk);
  EXPECT_THAT(
      logs.Text(),
      HasSubstr(R"j("msg":"scheduler: identity reloaded (provisioning change picked up)")j"));
}

class FakeCompactor final {
 public:
  Result<bool> Compact(const Context&) {
    ++calls;
    return reply;
  }
  Result<bool> reply = false;
  int calls = 0;
};

TEST(CompactionJobTest, OutcomeFollowsTheStoreAndTheThrottle) {
  test::FakeClock clock;
  Logs logs;
  auto store = std::make_shared<FakeCompactor>();
  auto job =
      NewCompactionJob({.compact = [store](const Context& ctx) { return store->Compact(ctx); },
                        .throttle = std::make_shared<Throttle>(3600s),
                        .clock = clock,
                        .logger = logs.logger});
  const Context ctx = Context::Background();
  struct Step {
    Result<bool> reply;
    Outcome want;
    const char* log;
  };
  const Step steps[] = {
      {false, Outcome::kSkip, ""},
      {true, Outcome::kOk,
       R"j("msg":"scheduler: store compacted (reclaimed drained-down high-water)")j"},
      {Status("store: compact: locked"), Outcome::kFail,
       R"("msg":"scheduler: store compaction failed","error":"store: compact: locked")"},
  };
  for (const Step& s : steps) {
    store->reply = s.reply;
    EXPECT_EQ(job->Run(ctx), s.want);
    if (*s.log) {
      EXPECT_THAT(logs.Text(), HasSubstr(s.log));
    }
    EXPECT_EQ(job->Run(ctx), Outcome::kSkip) << "throttled until the interval passes";
    clock.Advance(3600s);
  }
  EXPECT_EQ(store->calls, 3);
}

}  // namespace
}  // namespace tolvin::scheduler
