#include "egress/cloud/identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cloud {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Utf16LE(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Readers on other threads while the identity is swapped: each reader gets a
// pair that was swapped in whole, never an older one after a newer one.
TEST(ProviderTest, ReadersSeeWholeIdentitiesInSwapOrder) {
  Provider p;
  constexpr int kReaders = 3;
  constexpr int kSwaps = 4000;
  std::vector<long> last(kReaders, -1);
  std::atomic<int> faults = 0;
  test::ReadWhileWriting(
      kReaders,
      [&](int r) {
        const std::shared_ptr<const Enrollment> e = p.Current();
        if (e == nullptr) {
          faults.fetch_add(1);
          return;
        }
        if (!e->Enrolled()) return;
        const long n = std::stol(e->token);
        if (n < last[r] || e->work_email != e->token + "@example.com") faults.fetch_add(1);
        last[r] = n;
      },
      [&] {
        for (int i = 0; i < kSwaps; ++i) {
          p.Swap(Enrollment{.token = std::to_string(i),
                            .work_email = std::to_string(i) + "@example.com"});
        }
      });
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(p.Current()->token, std::to_string(kSwaps - 1));
}

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(etc_);
    chmod(etc_.c_str(), 0755);
  }
  Tiers Make(EnvTier env = {}) {
    return Tiers{.env = env,
                 .managed = std::make_shared<ManagedFile>(managed_path_),
                 .user = std::make_shared<UserFile>(user_path_)};
  }
  void Managed(std::string_view content, mode_t mode = 0644) {
    test::WriteFile(managed_path_, content, mode);
  }
  void User(std::string_view content) { test::WriteFile(user_path_, content, 0600); }

  test::TempDir dir_;
  std::filesystem::path etc_ = dir_ / "etc";
  std::filesystem::path managed_path_ = etc_ / "identity.json";
  std::filesystem::path user_path_ = dir_ / "run" / "identity.json";
};

TEST_F(IdentityTest, ResolutionTable) {
  ASSERT_EQ(geteuid(), 0u) << "root-owned managed fixtures need root";
  struct Case {
    std::string name;
    std::optional<std::string> managed;
    std::optional<std::string> user;
    EnvTier env;
    Enrollment want;
    std::string token_source, email_source;
    ManagedIdentityGuard guard = {};
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, "unset", "unset"},
      {"user only",
       {},
       R"({"token":"u","work_email":"u@x.io","extra":1})",
       {},
       {"u", "u@x.io"},
       "user",
       "user"},
      {"env beats unlocked managed",
       R"({"token":"m"})",
       R"({"token":"u"})",
       {.token = "e"},
       {"e", ""},
       "env",
       "unset",
       {.present = true}},
      {"managed beats user",
       R"({"token":"m"})",
       R"({"token":"u"})",
       {},
       {"m", ""},
       "managed",
       "unset",
       {.present = true}},
      {"locked managed token beats env",
       R"({"token":"m","locked":["token"]})",
       {},
       {.token = "e"},
       {"m", ""},
       "managed",
       "unset",
       {.present = true, .token_locked = true}},
      {"locked empty token: none at all",
       R"({"token":"","locked":["token"]})",
       R"({"token":"u"})",
       {.token = "e"},
       {"", ""},
       "unset",
       "unset",
       {.present = true, .token_locked = true}},
      {"user e-mail beats managed",
       R"({"work_email":"m@x.io"})",
       R"({"work_email":"u@x.io"})",
       {},
       {"", "u@x.io"},
       "unset",
       "user",
       {.present = true}},
      {"configured e-mail beats user",
       R"({"work_email":"m@x.io"})",
       R"({"work_email":"u@x.io"})",
       {.work_email = "c@x.io"},
       {"", "c@x.io"},
       "unset",
       "env",
       {.present = true}},
      {"invalid configured e-mail skipped",
       {},
       R"({"work_email":"u@x.io"})",
       {.work_email = "Dev <c@x.io>"},
       {"", "u@x.io"},
       "unset",
       "user"},
      {"no dot after at skipped", {}, {}, {.work_email = "c@localhost"}, {}, "unset", "unset"},
      {"space inside skipped",
       R"({"work_email":"m@x.io"})",
       {},
       {.work_email = "c d@x.io"},
       {"", "m@x.io"},
       "unset",
       "managed",
       {.present = true}},
      {"locked e-mail: only managed",
       R"({"work_email":"m@x.io","locked":["work_email"]})",
       R"({"work_email":"u@x.io"})",
       {.work_email = "c@x.io"},
       {"", "m@x.io"},
       "unset",
       "managed",
       {.present = true, .email_locked = true}},
      {"locked invalid e-mail: unset",
       R"({"work_email":"bad","locked":["work_email"]})",
       R"({"work_email":"u@x.io"})",
       {},
       {"", ""},
       "unset",
       "unset",
       {.present = true, .email_locked = true}},
      {"UTF-16 user file",
       {},
       Utf16LE(R"({"token":"u16","work_email":"w@x.io"})"),
       {},
       {"u16", "w@x.io"},
       "user",
       "user"},
      {"BOM managed file",
       "\xEF\xBB\xBF{\"token\":\"m\"}",
       {},
       {},
       {"m", ""},
       "managed",
       "unset",
       {.present = true}},
      {"broken user file ignored", {}, "{not json", {.token = "e"}, {"e", ""}, "env", "unset"},
      {"user file not an object", {}, R"(["u"])", {}, {}, "unset", "unset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(managed_path_);
    std::filesystem::remove(user_path_);
    if (c.managed) Managed(*c.managed);
    if (c.user) User(*c.user);
    Resolved r = Resolve(Make(c.env));
    EXPECT_EQ(r.identity, c.want);
    EXPECT_EQ(r.view.enrolled, !c.want.token.empty());
    EXPECT_EQ(r.view.token_source, c.token_source);
    EXPECT_EQ(r.view.email_source, c.email_source);
    EXPECT_EQ(r.view.work_email, c.want.work_email);
    EXPECT_EQ(r.view.managed, c.guard);
  }
}

TEST_F(IdentityTest, BrokenManagedFileFailsClosed) {
  ASSERT_EQ(geteuid(), 0u);
  struct Case {
    std::string name;
    std::string content;
    mode_t mode = 0644;
    bool chown_nobody = false;
  };
  const Case cases[] = {
      {"empty", ""},  // No bytes: absent, not broken (checked below).
      {"blank", " \n\t"},
      {"extra member", R"({"token":"m","extra":1})"},
      {"trailing text", R"({"token":"m"} x)"},
      {"two objects", R"({"token":"m"}{})"},
      {"bad lock", R"({"token":"m","locked":["everything"]})"},
      {"not an object", R"(["m"])"},
      {"group-writable", R"({"token":"m"})", 0664},
      {"not root-owned", R"({"token":"m"})", 0644, true},
  };
  User(R"({"token":"u","work_email":"u@x.io"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Managed(c.content, c.mode);
    if (c.chown_nobody) {
      ASSERT_EQ(chown(managed_path_.c_str(), 65534, 65534), 0);
    }
    Resolved r = Resolve(Make({.token = "e", .work_email = "c@x.io"}));
    if (c.content.empty()) {
      // No bytes read as an absent managed file.
      EXPECT_EQ(r.identity.token, "e");
      continue;
    }
    EXPECT_EQ(r.identity, Enrollment{});
    EXPECT_EQ(r.view.managed, (ManagedIdentityGuard{.present = true, .fail_closed = true}));
    EXPECT_EQ(r.view.token_source, "unset");
    EXPECT_EQ(r.view.email_source, "unset");
    EXPECT_EQ(InspectManagedIdentity(Make().managed.get()),
              (ManagedIdentityGuard{.present = true, .fail_closed = true}));
  }
}

TEST_F(IdentityTest, LoadThenReloadOnlyOnChange) {
  Service s(Make({.work_email = "c@x.io"}));
  EXPECT_EQ(s.Token(), "");
  Enrollment first = s.Load(Context::Background());
  EXPECT_EQ(first, (Enrollment{"", "c@x.io"}));
  EXPECT_FALSE(s.Reload(Context::Background()));
  User(R"({"token":"u"})");
  EXPECT_TRUE(s.Reload(Context::Background()));
  EXPECT_EQ(s.Token(), "u");
  EXPECT_EQ(s.WorkEmail(), "c@x.io");
  EXPECT_FALSE(s.Reload(Context::Background()));
  EXPECT_TRUE(s.ResolveView().enrolled);
}

// A per-user file that cannot be read or decoded is passed over as before,
// but the view says which file and why (never what it holds), and the file
// is left as it is.
TEST_F(IdentityTest, AnUnreadableUserFileIsNamedNotHidden) {
  struct Case {
    std::string name;
    std::string content;  // Empty: a directory stands in its place.
    EnvTier env;
    std::string want;
  };
  const Case cases[] = {
      {"not json",
       "{\"token\":\"u-s3cr3t",
       {},
       user_path_.string() + ": not a JSON object of token and work_email"},
      {"not an object",
       R"(["u-s3cr3t"])",
       {},
       user_path_.string() + ": not a JSON object of token and work_email"},
      {"a directory", "", {}, "runspace: refusing to read state " + user_path_.string()},
      {"env still enrols",
       "{nope",
       {.token = "e"},
       user_path_.string() + ": not a JSON object of token and work_email"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(user_path_);
    if (c.content.empty()) {
      std::filesystem::create_directories(user_path_);
    } else {
      User(c.content);
    }
    Resolved r = Resolve(Make(c.env));
    EXPECT_THAT(r.view.user_unreadable, HasSubstr(c.want));
    EXPECT_THAT(r.view.user_unreadable, Not(HasSubstr("s3cr3t")));
    EXPECT_EQ(r.view.enrolled, !c.env.token.empty());
    EXPECT_EQ(r.identity.token, c.env.token);
    if (!c.content.empty()) {
      EXPECT_EQ(test::ReadFile(user_path_), c.content);
    }
  }
  // Readable, absent or blank: nothing to say.
  for (std::string_view content : {R"({"token":"u"})", " \n"}) {
    User(content);
    EXPECT_EQ(Resolve(Make()).view.user_unreadable, "");
  }
  std::filesystem::remove(user_path_);
  EXPECT_EQ(Resolve(Make()).view.user_unreadable, "");
}

// The daemon's service logs the cause once, not at every reload, and once
// more when the file is readable again.
TEST_F(IdentityTest, TheServiceLogsAnUnreadableFileOncePerCause) {
  auto out = std::make_shared<log::MemoryWriter>();
  auto logger = std::make_shared<log::Logger>(log::Level::kInfo, true, out);
  User("{broken");
  Service s(Make(), logger);
  EXPECT_EQ(s.Load(Context::Background()), Enrollment{});
  EXPECT_FALSE(s.Reload(Context::Background()));
  EXPECT_FALSE(s.Reload(Context::Background()));
  std::vector<std::string> lines = out->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0],
              HasSubstr("\"msg\":\"cloud: identity file unreadable, its token and work email are "
                        "ignored\",\"error\":\"" +
                        user_path_.string() +
                        ": not a JSON object of token and work_email\","
                        "\"enrolled\":false"));
  User(R"({"token":"u"})");
  EXPECT_TRUE(s.Reload(Context::Background()));
  EXPECT_FALSE(s.Reload(Context::Background()));
  lines = out->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("cloud: identity file readable again"));
}

TEST_F(IdentityTest, WritesMergeAndKeepLocks) {
  UserFile user(user_path_);
  std::filesystem::create_directories(user_path_.parent_path());
  TOLVIN_ASSERT_OK(WriteIdentity(user, "T", "a@b.co", false));
  EXPECT_EQ(test::ReadFile(user_path_),
            "{\n  \"token\": \"T\",\n  \"work_email\": \"a@b.co\"\n}\n");
  EXPECT_EQ(test::ModeOf(user_path_), 0600u);
  TOLVIN_ASSERT_OK(WriteIdentity(user, "", "new@b.co", false));
  EXPECT_EQ(test::ReadFile(user_path_),
            "{\n  \"token\": \"T\",\n  \"work_email\": \"new@b.co\"\n}\n");

  Managed(R"({"token":"m","work_email":"m@x.io","locked":["token"]})");
  TOLVIN_ASSERT_OK(SetManagedProvisioning(managed_path_, "", "n@x.io"));
  EXPECT_EQ(test::ReadFile(managed_path_),
            "{\n  \"token\": \"m\",\n  \"work_email\": \"n@x.io\",\n  \"locked\": [\n    "
            "\"token\"\n  ]\n}\n");
  EXPECT_EQ(test::ModeOf(managed_path_), 0644u);

  Managed("  \n");
  EXPECT_THAT(SetManagedProvisioning(managed_path_, "t", ""),
              test::StatusIs(HasSubstr("cloud: set managed identity: existing file has malformed "
                                       "lock metadata — refusing to overwrite")));
  EXPECT_THAT(SetManagedProvisioning("", "t", ""),
              test::StatusIs("cloud: set managed identity: no managed identity location on this "
                             "platform"));

  struct Case {
    std::string token, email, error;
  };
  const Case cases[] = {
      {"", "", "cloud: set identity: nothing to set (provide a token and/or a work email)"},
      {"\xEF\xBB\xBFT", "",
       "cloud: set identity: token contains a non-ASCII/control byte at offset 0"},
      {"T", "a@b.co\r",
       "cloud: set identity: work email contains a non-ASCII/control byte at offset 6"},
      {"T", "not-an-email", "cloud: set identity: invalid work email \"not-an-email\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_THAT(WriteIdentity(user, c.token, c.email, false), test::StatusIs(HasSubstr(c.error)));
  }
}

TEST_F(IdentityTest, ManagedMigrationAndRemoval) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(ManagedValues none, ReadManagedIdentity(managed_path_));
  EXPECT_EQ(none.token, "");
  Managed(R"({"token":"m","work_email":"m@x.io"})");
  TOLVIN_ASSERT_OK_AND_ASSIGN(ManagedValues v, ReadManagedIdentity(managed_path_));
  EXPECT_EQ(v.token, "m");
  EXPECT_EQ(v.work_email, "m@x.io");
  Managed(R"({"token":"m","locked":["token","work_email"]})");
  EXPECT_THAT(ReadManagedIdentity(managed_path_),
              test::StatusIs(HasSubstr("identity is locked ([token work_email]) — refusing")));
  Managed(" ");
  EXPECT_THAT(ReadManagedIdentity(managed_path_),
              test::StatusIs(HasSubstr("present but empty (torn write)")));
  Managed(R"({"token":"m","x":1})");
  EXPECT_THAT(ReadManagedIdentity(managed_path_),
              test::StatusIs(HasSubstr("malformed managed identity or lock policy")));
  TOLVIN_EXPECT_OK(RemoveManagedIdentity(managed_path_));
  EXPECT_FALSE(std::filesystem::exists(managed_path_));
  TOLVIN_EXPECT_OK(RemoveManagedIdentity(managed_path_));
  TOLVIN_EXPECT_OK(RemoveManagedIdentity(""));
}

TEST(DecodeHonoringBOMTest, Forms) {
  EXPECT_EQ(DecodeHonoringBOM("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(DecodeHonoringBOM(Utf16LE("ab")), "ab");
  EXPECT_EQ(DecodeHonoringBOM(std::string("\xFE\xFF\x00h\x00\xE9", 6)), "h\xC3\xA9");
  // A surrogate pair, an unpaired surrogate, an odd last byte.
  EXPECT_EQ(DecodeHonoringBOM(std::string("\xFF\xFE\x3D\xD8\x00\xDE\x00\xD8x\x00z", 11)),
            "\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  EXPECT_EQ(DecodeHonoringBOM("plain"), "plain");
}

}  // namespace
}  // namespace tolvin::cloud
