#include "scrub/policy/policy.h"

#include <atomic>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::policy {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DecodeTest, DocumentsWithAndWithoutEachSection) {
  struct Case {
    std::string_view name;
    std::string doc;
    std::string hash;
    bool org_privacy = false;
    bool git_snapshot = false;
    bool kill_switch = false;
    std::optional<std::vector<CustomPattern>> patterns = std::nullopt;
  };
  const Case cases[] = {
      {.name = "empty object", .doc = "{}", .hash = ""},
      {.name = "everything",
       .doc = R"({"updatedAt":"v7","privacy":{"capture":"disabled"},
                  "onDeviceScrubbingSettings":{"customPatterns":[
                    {"name":"ticket","pattern":"TCK-[0-9]{6}"},{"name":"ticket","pattern":"TCK-[0-9]{6}"}]},
                  "featureFlags":{"gitSnapshotCapture":"enabled","lockHolderLookupKillSwitch":"on"},
                  "unknown":{"x":[1,2]}})",
       .hash = "v7",
       .org_privacy = true,
       .git_snapshot = true,
       .patterns =
           std::vector<CustomPattern>{{"ticket", "TCK-[0-9]{6}"}, {"ticket", "TCK-[0-9]{6}"}}},
      {.name = "flag value in capitals",
       .doc = R"({"featureFlags":{"lockHolderLookupKillSwitch":"ENABLED"}})",
       .hash = "",
       .kill_switch = true},
      {.name = "flag name is exact",
       .doc = R"({"featureFlags":{"GitSnapshotCapture":"enabled","other":"enabled"}})",
       .hash = ""},
      {.name = "Disabled engages organisation privacy",
       .doc = R"({"updatedAt":"a","privacy":{"capture":"Disabled"}})",
       .hash = "a",
       .org_privacy = true},
      {.name = "long s folds to s",
       .doc = "{\"privacy\":{\"capture\":\"di\xC5\xBF"
              "abled\"}}",
       .hash = "",
       .org_privacy = true},
      {.name = "other capture word", .doc = R"({"privacy":{"capture":"enabled"}})", .hash = ""},
      {.name = "empty capture", .doc = R"({"privacy":{"capture":""}})", .hash = ""},
      {.name = "member names match without regard to case",
       .doc = R"({"UPDATEDAT":"x","Privacy":{"Capture":"disabled"}})",
       .hash = "x",
       .org_privacy = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Snapshot s, Decode(c.doc));
    EXPECT_EQ(s.hash, c.hash);
    EXPECT_EQ(PrivacyBy(&s, PrivacySource::kOrganization), c.org_privacy);
    EXPECT_FALSE(PrivacyBy(&s, PrivacySource::kUser));
    EXPECT_EQ(FeatureEnabled(&s, FeatureFlag::kGitSnapshotCapture), c.git_snapshot);
    EXPECT_EQ(FeatureEnabled(&s, FeatureFlag::kLockHolderLookupKillSwitch), c.kill_switch);
    EXPECT_EQ(s.redaction.custom_patterns, c.patterns);
    EXPECT_EQ(s.enabled_tools, std::nullopt);
    EXPECT_EQ(s.sinks, std::nullopt);
    EXPECT_EQ(s.redaction.enabled_entity_types, std::nullopt);
    EXPECT_EQ(s.redaction.patterns, std::nullopt);
  }
}

TEST(DecodeTest, WrongTypesAnywhereFailTheDocument) {
  for (std::string_view doc :
       {R"({"featureFlags":{"gitSnapshotCapture":true}})", R"({"updatedAt":5})",
        R"({"privacy":"disabled"})", R"({"onDeviceScrubbingSettings":{"customPatterns":{}}})",
        "not json", "[]"}) {
    SCOPED_TRACE(doc);
    EXPECT_THAT(Decode(doc).status(), test::StatusIs(HasSubstr("policy: decode org config: ")));
  }
}

TEST(DecodeTest, HashIsUpdatedAtVerbatim) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(Snapshot a, Decode(R"({"updatedAt":"2026-12-01T10:00:00Z"})"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Snapshot b, Decode(R"({"updatedAt":"2026-12-01T10:00:00Z",
                                                    "featureFlags":{}})"));
  TOLVIN_ASSERT_OK_AND_ASSIGN(Snapshot c, Decode(R"({"updatedAt":"2026-12-01T10:00:01Z"})"));
  EXPECT_EQ(a.hash, "2026-12-01T10:00:00Z");
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_NE(a.hash, c.hash);
}

TEST(MergeTest, LaysTheSnapshotOverTheFloor) {
  const Snapshot floor = Merge(nullptr);
  EXPECT_EQ(floor.hash, "");
  EXPECT_FALSE(PrivacyDiscarding(&floor));
  ASSERT_TRUE(floor.redaction.enabled_entity_types);
  EXPECT_EQ(floor.redaction.enabled_entity_types->size(), 57u);
  EXPECT_EQ(floor.redaction.enabled_entity_types->front(), "EMAIL_ADDRESS");
  EXPECT_EQ(floor.redaction.enabled_entity_types->back(), "MEDICAL_LICENSE");
  EXPECT_EQ(floor.redaction.custom_patterns, std::nullopt);
  EXPECT_EQ(floor.redaction.patterns, std::nullopt);

  Snapshot given;
  given.hash = "h";
  given.enabled_tools = std::vector<std::string>{"codex"};
  given.redaction.enabled_entity_types = std::vector<std::string>{"URL"};
  given.redaction.custom_patterns = std::vector<CustomPattern>{{"a", "x"}, {"a", "x"}, {"a", "y"}};
  given.redaction.patterns = std::vector<std::string>{};
  given.SetPrivacy(PrivacySource::kOrganization, true);
  given.SetFeature(FeatureFlag::kGitSnapshotCapture, true);
  const Snapshot m = Merge(&given);
  EXPECT_EQ(m.redaction.enabled_entity_types, FloorEntityTypes());
  EXPECT_EQ(m.redaction.custom_patterns, (std::vector<CustomPattern>{{"a", "x"}, {"a", "y"}}));
  EXPECT_EQ(m.redaction.patterns, std::nullopt);
  EXPECT_EQ(m.hash, "h");
  EXPECT_EQ(Tools(&m), std::vector<std::string>{"codex"});
  EXPECT_TRUE(PrivacyBy(&m, PrivacySource::kOrganization));
  EXPECT_TRUE(FeatureEnabled(&m, FeatureFlag::kGitSnapshotCapture));
  // The given snapshot is not changed.
  EXPECT_EQ(given.redaction.custom_patterns->size(), 3u);
}

TEST(HeldForOrgPolicyTest, HoldsOnlyWithATokenAndNoOrganisationPolicy) {
  Snapshot org;
  org.hash = "h";
  struct Case {
    const char* name;
    std::function<std::string()> token;
    std::optional<Snapshot> published;
    bool held;
  } cases[] = {
      {"no token source", {}, std::nullopt, false},
      {"empty token", [] { return std::string(); }, std::nullopt, false},
      {"token, nothing published", [] { return std::string("t"); }, std::nullopt, true},
      {"token, local snapshot only", [] { return std::string("t"); }, Snapshot{}, true},
      {"token, organisation policy", [] { return std::string("t"); }, org, false},
  };
  for (const Case& c : cases) {
    Provider provider(c.published);
    EXPECT_EQ(HeldForOrgPolicy(c.token, provider), c.held) << c.name;
  }
}

TEST(QueriesTest, AcceptAnAbsentSnapshot) {
  EXPECT_FALSE(FeatureEnabled(nullptr, FeatureFlag::kGitSnapshotCapture));
  EXPECT_FALSE(HasOrgPolicy(nullptr));
  EXPECT_FALSE(PrivacyBy(nullptr, PrivacySource::kUser));
  EXPECT_FALSE(PrivacyDiscarding(nullptr));
  EXPECT_TRUE(PrivacyReasons(nullptr).empty());
  EXPECT_FALSE(ToolEnabled(nullptr, "codex"));
  EXPECT_TRUE(Tools(nullptr).empty());

  Snapshot s = WithPrivacySource(nullptr, PrivacySource::kOrganization, true);
  s = WithPrivacySource(&s, PrivacySource::kUser, true);
  EXPECT_THAT(PrivacyReasons(&s), ElementsAre(PrivacySource::kUser, PrivacySource::kOrganization));
  s = WithPrivacySource(&s, PrivacySource::kUser, false);
  EXPECT_THAT(PrivacyReasons(&s), ElementsAre(PrivacySource::kOrganization));
  s.enabled_tools = std::vector<std::string>{"claude-code"};
  EXPECT_TRUE(ToolEnabled(&s, "claude-code"));
  EXPECT_FALSE(ToolEnabled(&s, "Claude-code"));
  EXPECT_EQ(String(PrivacySource::kUser), "user");
  EXPECT_EQ(String(PrivacySource::kOrganization), "organization");
  EXPECT_EQ(String(static_cast<PrivacySource>(9)), "unknown");
}

TEST(ProviderTest, PublishesCopiesAndSerialisesUpdates) {
  Provider p(std::nullopt);
  EXPECT_EQ(p.Current(), nullptr);
  EXPECT_EQ(p.LastSyncAt(), std::nullopt);
  p.Update([](const Snapshot* s) -> std::optional<Snapshot> {
    EXPECT_EQ(s, nullptr);
    return WithPrivacySource(s, PrivacySource::kUser, true);
  });
  auto first = p.Current();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Privacy(PrivacySource::kUser));
  p.Update([](const Snapshot* s) -> std::optional<Snapshot> {
    return WithPrivacySource(s, PrivacySource::kUser, false);
  });
  // A reader's snapshot stays as it was.
  EXPECT_TRUE(first->Privacy(PrivacySource::kUser));
  EXPECT_FALSE(p.Current()->Privacy(PrivacySource::kUser));
  p.Swap(std::nullopt);
  EXPECT_EQ(p.Current(), nullptr);

  const auto t = FromUnixNanos(1767225600123456789);
  p.MarkSynced(t);
  EXPECT_EQ(p.LastSyncAt(), t);
}

// Readers on other threads while Update and Swap publish: every snapshot a
// reader gets is one that was published whole, and no reader ever gets an
// older one after a newer one.
TEST(ProviderTest, ReadersSeeWholeSnapshotsInPublishingOrder) {
  Provider p(std::nullopt);
  constexpr int kReaders = 3;
  constexpr int kPublishes = 4000;
  std::vector<long> last(kReaders, -1);
  std::atomic<int> faults = 0;
  test::ReadWhileWriting(
      kReaders,
      [&](int r) {
        const std::shared_ptr<const Snapshot> s = p.Current();
        if (s == nullptr) return;
        const long n = std::stol(s->hash);
        if (n < last[r] || s->Privacy(PrivacySource::kUser) != (n % 2 == 1) ||
            s->sinks != std::vector<std::string>{s->hash}) {
          faults.fetch_add(1);
        }
        last[r] = n;
      },
      [&] {
        for (int i = 0; i < kPublishes; ++i) {
          Snapshot next;
          next.hash = std::to_string(i);
          next.sinks = std::vector<std::string>{next.hash};
          next.SetPrivacy(PrivacySource::kUser, i % 2 == 1);
          if (i % 3 == 0) {
            p.Swap(next);
          } else {
            p.Update([&](const Snapshot*) { return std::optional<Snapshot>(next); });
          }
        }
      });
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(p.Current()->hash, std::to_string(kPublishes - 1));
}

class StoreTest : public ::testing::Test {
 protected:
  SnapshotStore MakeStore() const {
    return SnapshotStore(std::make_shared<runspace::StateFile>(path()));
  }
  std::filesystem::path path() const { return dir_.path() / "policy.json"; }
  test::TempDir dir_;
};

TEST_F(StoreTest, MissingOrEmptyFileLoadsAsNoSnapshot) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto none, MakeStore().Load());
  EXPECT_EQ(none, std::nullopt);
  test::WriteFile(path(), "", 0600);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto empty, MakeStore().Load());
  EXPECT_EQ(empty, std::nullopt);
  TOLVIN_EXPECT_OK(MakeStore().Save(nullptr));
  EXPECT_EQ(test::ReadFile(path()), "");
}

TEST_F(StoreTest, SavedFormAfterAFetch) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      Snapshot decoded,
      Decode(R"({"updatedAt":"v1","featureFlags":{"gitSnapshotCapture":"Enabled"}})"));
  Snapshot merged = Merge(&decoded);
  merged.SetPrivacy(PrivacySource::kUser, true);  // Never written.
  TOLVIN_ASSERT_OK(MakeStore().Save(&merged));
  std::string floor;
  for (const std::string& t : FloorEntityTypes())
    floor += (floor.empty() ? "\"" : ",\"") + t + "\"";
  EXPECT_EQ(test::ReadFile(path()),
            R"({"Hash":"v1","PrivacyOrg":false,"Features":["gitSnapshotCapture"],)"
            R"("EnabledTools":null,"Sinks":null,"Redaction":{"EnabledEntityTypes":[)" +
                floor + R"(],"CustomPatterns":null,"Patterns":null}})");
  EXPECT_EQ(test::ModeOf(path()), 0600u);
}

TEST_F(StoreTest, SurvivesARestartWithoutTheUserBit) {
  Snapshot s;
  s.hash = "v2";
  s.enabled_tools = std::vector<std::string>{"codex", "cursor"};
  s.sinks = std::vector<std::string>{};
  s.redaction.enabled_entity_types = std::vector<std::string>{"EMAIL_ADDRESS"};
  s.redaction.custom_patterns = std::vector<CustomPattern>{{"t", "T[0-9]+"}};
  s.redaction.patterns = std::vector<std::string>{"p"};
  s.SetPrivacy(PrivacySource::kOrganization, true);
  s.SetPrivacy(PrivacySource::kUser, true);
  s.SetFeature(FeatureFlag::kGitSnapshotCapture, true);
  s.SetFeature(FeatureFlag::kLockHolderLookupKillSwitch, true);
  TOLVIN_ASSERT_OK(MakeStore().Save(&s));
  EXPECT_THAT(test::ReadFile(path()),
              HasSubstr(R"("Features":["gitSnapshotCapture","lockHolderLookupKillSwitch"])"));
  EXPECT_THAT(test::ReadFile(path()), HasSubstr(R"("Sinks":[])"));

  // A new store over the same file, as after a restart.
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto loaded, MakeStore().Load());
  ASSERT_TRUE(loaded);
  Snapshot want = s;
  want.SetPrivacy(PrivacySource::kUser, false);
  EXPECT_EQ(*loaded, want);
}

TEST_F(StoreTest, UnknownFeaturesAreIgnoredAndDroppedOnSave) {
  test::WriteFile(path(), R"({"hash":"h","Features":["gitSnapshotCapture","futureThing"]})", 0600);
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto loaded, MakeStore().Load());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->hash, "h");
  EXPECT_TRUE(FeatureEnabled(&*loaded, FeatureFlag::kGitSnapshotCapture));
  TOLVIN_ASSERT_OK(MakeStore().Save(&*loaded));
  EXPECT_THAT(test::ReadFile(path()), HasSubstr(R"("Features":["gitSnapshotCapture"])"));
}

TEST_F(StoreTest, MalformedAndUnreadableFiles) {
  test::WriteFile(path(), R"({"Hash":"h","PrivacyOrg":"yes"})", 0600);
  EXPECT_THAT(MakeStore().Load().status(),
              test::StatusIs(HasSubstr("policy: load persisted snapshot: ")));
  std::filesystem::remove(path());
  std::filesystem::create_directory(path());
  EXPECT_THAT(MakeStore().Load().status(), test::StatusIs(HasSubstr("runspace: ")));
}

}  // namespace
}  // namespace tolvin::policy
