#include "daemon/deviceid/deviceid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "daemon/runspace/runspace.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::deviceid {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kV4 = "3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b";

class DeviceIdTest : public ::testing::Test {
 protected:
  DeviceIdTest() { fs::create_directories(run_); }

  Resolver Make(std::string override_id = {}, RandomSource random = {}) {
    return Resolver(std::make_shared<runspace::StateFile>(file_), logger_, std::move(override_id),
                    std::move(random));
  }
  std::vector<std::string> Warnings() const { return writer_->Lines(); }

  test::TempDir home_;
  fs::path run_ = home_.path() / "run";
  fs::path file_ = run_ / "device-id";
  std::shared_ptr<log::MemoryWriter> writer_ = std::make_shared<log::MemoryWriter>();
  std::shared_ptr<log::Logger> logger_ =
      std::make_shared<log::Logger>(log::Level::kDebug, true, writer_);
};

TEST_F(DeviceIdTest, GeneratedOnceThenPersistedAcrossRuns) {
  Resolver first = Make();
  DeviceIdentity a = first.Resolve();
  EXPECT_EQ(a.source, "generated");
  EXPECT_FALSE(a.unstable);
  EXPECT_TRUE(Valid(a.id));
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_EQ(a.id.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_EQ(test::ReadFile(file_), a.id);  // No line break.
  EXPECT_EQ(test::ModeOf(file_) & 0777, 0600u);
  EXPECT_EQ(first.Resolve(), a);

  DeviceIdentity b = Make().Resolve();  // The next daemon start.
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.source, "persisted");
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(DeviceIdTest, OverrideIsUsedVerbatimAndTheFileUntouched) {
  DeviceIdentity id = Make("  abc \n").Resolve();
  EXPECT_EQ(id, (DeviceIdentity{"abc", "override", false}));
  EXPECT_FALSE(fs::exists(file_));

  test::WriteFile(file_, "hello", 0600);
  EXPECT_EQ(Make("\tnot-a-uuid").Resolve().id, "not-a-uuid");
  EXPECT_EQ(test::ReadFile(file_), "hello");
  EXPECT_EQ(Make("   ").Resolve().source, "generated");  // Blank: no override.
}

TEST_F(DeviceIdTest, PersistedFormsAreKeptAsRead) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kV4), std::string(kV4)},
      {"3F2A6C1E-8B4D-4E7A-9C21-5D6E7F809A1B", "3F2A6C1E-8B4D-4E7A-9C21-5D6E7F809A1B"},
      {"URN:uuid:3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b",
       "URN:uuid:3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b"},
      {"{3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b}", "{3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b}"},
      {"3f2a6c1e8b4d4e7a9c215d6e7f809a1b", "3f2a6c1e8b4d4e7a9c215d6e7f809a1b"},
      {std::string(kV4) + "\n", std::string(kV4)},
      {"  " + std::string(kV4) + " \r\n", std::string(kV4)},
  };
  for (const auto& [content, want] : cases) {
    SCOPED_TRACE(content);
    test::WriteFile(file_, content, 0600);
    DeviceIdentity id = Make().Resolve();
    EXPECT_EQ(id, (DeviceIdentity{want, "persisted", false}));
    EXPECT_EQ(test::ReadFile(file_), content);
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(DeviceIdTest, BlankFilesAreFilledWithoutAWarning) {
  for (std::string_view blank : {"", " \n\t "}) {
    test::WriteFile(file_, blank, 0600);
    DeviceIdentity id = Make().Resolve();
    EXPECT_EQ(id.source, "generated");
    EXPECT_EQ(test::ReadFile(file_), id.id);
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(DeviceIdTest, MalformedFilesAreReplacedWithAWarning) {
  for (std::string_view bad : {"hello",
                               "3f2a6c1e-8b4d-1e7a-9c21-5d6e7f809a1b",  // Version 1.
                               "3f2a6c1e-8b4d-4e7a-dc21-5d6e7f809a1b",  // Wrong variant.
                               "3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b-"}) {
    SCOPED_TRACE(bad);
    writer_ = std::make_shared<log::MemoryWriter>();
    logger_ = std::make_shared<log::Logger>(log::Level::kDebug, true, writer_);
    test::WriteFile(file_, bad, 0600);
    DeviceIdentity id = Make().Resolve();
    EXPECT_EQ(id.source, "generated");
    EXPECT_TRUE(Valid(id.id));
    EXPECT_EQ(test::ReadFile(file_), id.id);
    auto lines = Warnings();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"level\":\"WARN\",\"msg\":\"deviceid: regenerated device id over a "
                            "non-identity file\",\"reason\":\"malformed persisted device id\"}"),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(DeviceIdTest, UnreadablePathGivesAFreshEphemeralIdEveryRun) {
  fs::create_directories(file_);
  Resolver r = Make();
  DeviceIdentity a = r.Resolve();
  EXPECT_EQ(a.source, "ephemeral");
  EXPECT_TRUE(a.unstable);
  EXPECT_TRUE(Valid(a.id));
  EXPECT_EQ(r.Resolve(), a);  // Kept for the process.
  DeviceIdentity b = Make().Resolve();
  EXPECT_NE(b.id, a.id);
  EXPECT_TRUE(fs::is_directory(file_));
  auto lines = Warnings();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"msg\":\"deviceid: using ephemeral unstable device id (will not "
                          "survive restart)\",\"while\":\"read persisted device id\",\"error\":"
                          "\"runspace: refusing to read state"),
            std::string::npos)
      << lines[0];
}

TEST_F(DeviceIdTest, FailingRandomSourceGivesTheZeroId) {
  auto broken = [](std::span<std::uint8_t>) { return Status("deviceid: getrandom: no entropy"); };
  DeviceIdentity id = Make({}, broken).Resolve();
  EXPECT_EQ(id, (DeviceIdentity{std::string(kZeroID), "ephemeral", true}));
  EXPECT_FALSE(fs::exists(file_));
  auto lines = Warnings();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"msg\":\"deviceid: cryptographic random source unavailable"),
            std::string::npos)
      << lines[0];

  fs::create_directories(file_);  // Unreadable too: still the zero id.
  EXPECT_EQ(Make({}, broken).Resolve().id, kZeroID);
}

// A store whose every step can fail or report another writer's content.
class ScriptedStore final : public runspace::StateStore {
 public:
  Result<Created> CreateExclusive(std::string_view data) const override {
    ++creates;
    if (!create_error.ok()) return create_error;
    if (existing) return Created{.created = false, .content = *existing};
    return Created{.created = true, .content = std::string(data)};
  }
  Result<std::string> Read() const override { return content; }
  Status Write(std::string_view data) const override {
    written = std::string(data);
    return write_error;
  }
  std::string content;
  Status create_error;
  std::optional<std::string> existing;
  Status write_error;
  mutable int creates = 0;
  mutable std::string written;
};

TEST(ResolverStoreTest, PersistFailuresEndEphemeral) {
  struct Case {
    std::string name;
    std::string content;
    Status create_error;
    std::optional<std::string> existing;
    Status write_error;
    std::string want_source;
    std::string want_while;  // Empty: no ephemeral warning.
  };
  const Case cases[] = {
      {"create fails",
       "",
       Status("runspace: create temp state: x"),
       {},
       {},
       "ephemeral",
       "persist device id"},
      {"lost the race to a valid id", "", {}, std::string(kV4) + "\n", {}, "persisted", ""},
      {"lost the race to a blank file", "", {}, "", {}, "generated", ""},
      {"repair fails",
       "",
       {},
       "junk",
       Status("runspace: write state: x"),
       "ephemeral",
       "repair device id file"},
      {"regeneration write fails",
       "junk",
       {},
       {},
       Status("runspace: write state: x"),
       "ephemeral",
       "malformed persisted device id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<ScriptedStore>();
    store->content = c.content;
    store->create_error = c.create_error;
    store->existing = c.existing;
    store->write_error = c.write_error;
    auto w = std::make_shared<log::MemoryWriter>();
    Resolver r(store, std::make_shared<log::Logger>(log::Level::kDebug, true, w), "");
    DeviceIdentity id = r.Resolve();
    EXPECT_EQ(id.source, c.want_source);
    EXPECT_EQ(id.unstable, c.want_source == "ephemeral");
    if (c.want_source == "persisted") {
      EXPECT_EQ(id.id, kV4);
    }
    if (!c.want_while.empty()) {
      EXPECT_TRUE(Valid(id.id));
      EXPECT_NE(w->Contents().find("\"while\":\"" + c.want_while + "\""), std::string::npos)
          << w->Contents();
    }
  }
}

TEST_F(DeviceIdTest, ConcurrentResolutionsAgreeOnOneId) {
  Resolver shared = Make();
  std::vector<DeviceIdentity> got(8);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      // Half share one resolver, half stand for other processes on the same file.
      threads.emplace_back([&, i] { got[i] = i % 2 ? shared.Resolve() : Make().Resolve(); });
    }
  }
  std::set<std::string> ids;
  for (const DeviceIdentity& id : got) ids.insert(id.id);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(test::ReadFile(file_), *ids.begin());
}

TEST(ValidTest, Table) {
  const std::pair<std::string_view, bool> cases[] = {
      {kV4, true},
      {"3f2a6c1e-8b4d-4e7a-bc21-5d6e7f809a1b", true},  // Variant bits 10 (b).
      {"urn:UUID:3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b", true},
      {"{3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b", false},
      {"3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1g", false},
      {"3f2a6c1e8b4d-4e7a-9c21-5d6e7f809a1b0", false},
      {"3f2a6c1e-8b4d-4e7a-7c21-5d6e7f809a1b", false},  // Variant 0.
      {"3f2a6c1e-8b4d-5e7a-9c21-5d6e7f809a1b", false},  // Version 5.
      {"uuid:3f2a6c1e-8b4d-4e7a-9c21-5d6e7f809a1b", false},
      {kZeroID, false},
      {"", false},
  };
  for (auto [in, want] : cases) EXPECT_EQ(Valid(in), want) << in;
  auto id = NewV4({});
  TOLVIN_ASSERT_OK(id);
  EXPECT_TRUE(Valid(*id));
  EXPECT_NE(*NewV4({}), *id);
}

}  // namespace
}  // namespace tolvin::deviceid
