#include "scrub/policy/wiring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "daemon/runspace/runspace.h"
#include "scrub/policy/policy.h"
#include "scrub/policy/privacy.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::policy {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PolicyWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run());
    fs::permissions(dir_.path(), fs::perms::owner_all);
    fs::permissions(run(), fs::perms::owner_all);
  }
  fs::path run() const { return dir_.path() / "run"; }
  bool Exists(std::string_view name) const { return fs::exists(run() / name); }

  // Builds and starts a container holding the run space's handles and the
  // policy wiring, as the daemon does.
  Status Start(lifecycle::Container& c) {
    TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(dir_.path().string()));
    c.Supply<runspace::Handles>("test", std::shared_ptr<runspace::Handles>(layout));
    Wire(c);
    TOLVIN_RETURN_IF_ERROR(c.Build());
    return c.Start(Context::Background());
  }
  PrivacyStatus StatusOf(lifecycle::Container& c) {
    auto provider = c.Get<Provider>();
    TOLVIN_EXPECT_OK(provider);
    const auto s = (*provider)->Current();
    return {PrivacyDiscarding(s.get()), PrivacyBy(s.get(), PrivacySource::kUser),
            PrivacyBy(s.get(), PrivacySource::kOrganization)};
  }

  test::TempDir dir_;
};

TEST_F(PolicyWiringTest, FirstStartWithIntentAndNoPolicyFile) {
  test::WriteFile(run() / "privacy", "", 0600);
  lifecycle::Container c;
  TOLVIN_ASSERT_OK(Start(c));
  EXPECT_TRUE(Exists("privacy-effective"));
  EXPECT_EQ(StatusOf(c), (PrivacyStatus{true, true, false}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto provider, c.Get<Provider>());
  EXPECT_EQ(provider->Current()->redaction.enabled_entity_types, FloorEntityTypes());
  EXPECT_EQ(provider->Current()->hash, "");
  EXPECT_EQ(provider->LastSyncAt(), std::nullopt);
  TOLVIN_EXPECT_OK(c.Stop(Context::Background()));
}

TEST_F(PolicyWiringTest, OrganisationPrivacyFromThePersistedPolicy) {
  test::WriteFile(run() / "policy.json", R"({"Hash":"v3","PrivacyOrg":true})", 0600);
  const auto before = std::chrono::system_clock::now();
  lifecycle::Container c;
  TOLVIN_ASSERT_OK(Start(c));
  EXPECT_TRUE(Exists("privacy-effective"));
  EXPECT_FALSE(Exists("privacy"));
  EXPECT_EQ(StatusOf(c), (PrivacyStatus{true, false, true}));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto provider, c.Get<Provider>());
  ASSERT_TRUE(provider->LastSyncAt());
  EXPECT_GE(*provider->LastSyncAt(), before - 1s);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto store, c.Get<SnapshotStore>());
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto loaded, store->Load());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->hash, "v3");
}

TEST_F(PolicyWiringTest, StaleEffectiveMarkerIsRemovedAtStart) {
  test::WriteFile(run() / "privacy-effective", "", 0600);
  lifecycle::Container c;
  TOLVIN_ASSERT_OK(Start(c));
  EXPECT_FALSE(Exists("privacy-effective"));
  EXPECT_EQ(StatusOf(c), PrivacyStatus{});
}

TEST_F(PolicyWiringTest, MalformedPolicyFileFailsConstructionNamingTheFile) {
  test::WriteFile(run() / "policy.json", "{not json", 0600);
  lifecycle::Container c;
  const Status s = Start(c);
  EXPECT_THAT(s, test::StatusIs(HasSubstr("policyfx: " + (run() / "policy.json").string() +
                                          ": policy: load persisted snapshot: ")));
  EXPECT_FALSE(Exists("privacy-effective"));
}

// The real daemon: an organisation that disables capture keeps the hook's
// gate closed from the daemon's start on.
TEST(PolicyDaemonTest, DaemonAlignsTheEffectiveMarkerAtStart) {
  test::TempDir home;
  const fs::path run = home.path() / "run";
  fs::create_directories(run);
  fs::permissions(home.path(), fs::perms::owner_all);
  fs::permissions(run, fs::perms::owner_all);
  test::WriteFile(run / "policy.json", R"({"Hash":"v1","PrivacyOrg":true})", 0600);
  test::RunOptions o = test::DaemonOptions(home.path());
  o.cwd.clear();
  test::Child daemon(test::TolvinBinary(), o);
  // The run space's start hook beats first; the policy's follows it.
  EXPECT_TRUE(test::WaitFor([&] { return fs::exists(run / "privacy-effective"); }, 20000ms))
      << daemon.Err();
  daemon.Signal(SIGTERM);
  const test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace tolvin::policy
