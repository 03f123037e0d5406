#include "cli/installid/installid.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scratch_user.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::installid {
namespace {

using test::IsOk;
using test::StatusIs;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

// A small user database: alice (1001), bob (1002), root (0).
const std::vector<UserAccount> kUsers = {
    {.uid = 1001, .gid = 1001, .home = "/home/alice", .username = "alice"},
    {.uid = 1002, .gid = 1002, .home = "/home/bob", .username = "bob"},
    {.uid = 0, .gid = 0, .home = "/root", .username = "root"},
};

ResolveOps FakeOps(uid_t euid, std::map<std::string, std::string> env) {
  return ResolveOps{
      .euid = [euid] { return euid; },
      .env = test::MapEnv(std::move(env)),
      .lookup_id = [](std::string_view uid) -> Result<UserAccount> {
        for (const UserAccount& u : kUsers) {
          if (std::to_string(u.uid) == uid) return u;
        }
        return Status("unknown uid");
      },
      .lookup_name = [](std::string_view name) -> Result<UserAccount> {
        for (const UserAccount& u : kUsers) {
          if (u.username == name) return u;
        }
        return Status("unknown user");
      },
      .console_uid = [] { return std::optional<std::int64_t>(); },
  };
}

TEST(ResolveTest, PicksTheTargetUser) {
  struct Case {
    std::string name;
    std::string target;
    uid_t euid;
    std::map<std::string, std::string> env;
    std::string want_user;  // Empty when an error is expected.
    std::string want_error = {};
    const Status* sentinel = nullptr;
  };
  const Case cases[] = {
      {.name = "named target as root", .target = "bob", .euid = 0, .env = {}, .want_user = "bob"},
      {.name = "named target wins over sudo",
       .target = "bob",
       .euid = 0,
       .env = {{"SUDO_UID", "1001"}},
       .want_user = "bob"},
      {.name = "unknown named target",
       .target = "carol",
       .euid = 0,
       .env = {},
       .want_user = "",
       .want_error = "installid: target user not found: \"carol\"",
       .sentinel = &ErrNotFound},
      {.name = "root named while root",
       .target = "root",
       .euid = 0,
       .env = {},
       .want_user = "",
       .want_error = ErrRootTarget.message(),
       .sentinel = &ErrRootTarget},
      {.name = "root named by a non-root caller",
       .target = "root",
       .euid = 1001,
       .env = {},
       .want_user = "root"},
      {.name = "non-root caller is itself",
       .target = "",
       .euid = 1002,
       .env = {{"SUDO_UID", "1001"}},
       .want_user = "bob"},
      {.name = "non-root caller unknown",
       .target = "",
       .euid = 4242,
       .env = {},
       .want_user = "",
       .want_error = "installid: target user not found: uid 4242",
       .sentinel = &ErrNotFound},
      {.name = "sudo uid wins over sudo user",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_UID", "1001"}, {"SUDO_USER", "bob"}},
       .want_user = "alice"},
      {.name = "sudo user alone",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_USER", "bob"}},
       .want_user = "bob"},
      {.name = "empty sudo uid falls to sudo user",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_UID", ""}, {"SUDO_USER", "bob"}},
       .want_user = "bob"},
      {.name = "malformed sudo uid",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_UID", "abc"}, {"SUDO_USER", "bob"}},
       .want_user = "",
       .want_error = "installid: malformed SUDO_UID: \"abc\"",
       .sentinel = &ErrBadSudoUID},
      {.name = "sudo uid with trailing junk",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_UID", "1001x"}},
       .want_user = "",
       .want_error = "installid: malformed SUDO_UID: \"1001x\"",
       .sentinel = &ErrBadSudoUID},
      {.name = "unknown sudo uid",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_UID", "4242"}},
       .want_user = "",
       .want_error = "installid: target user not found: uid 4242",
       .sentinel = &ErrNotFound},
      {.name = "unknown sudo user",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_USER", "carol"}},
       .want_user = "",
       .want_error = "installid: target user not found: \"carol\"",
       .sentinel = &ErrNotFound},
      {.name = "sudo from a root shell",
       .target = "",
       .euid = 0,
       .env = {{"SUDO_UID", "0"}},
       .want_user = "",
       .want_error = ErrRootTarget.message(),
       .sentinel = &ErrRootTarget},
      {.name = "root without any target",
       .target = "",
       .euid = 0,
       .env = {},
       .want_user = "",
       .want_error = "installid: elevated but no target user (set SUDO_USER/SUDO_UID or pass "
                     "--target-user)",
       .sentinel = &ErrNoTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<UserAccount> got = Resolve(c.target, FakeOps(c.euid, c.env));
    if (c.want_user.empty()) {
      EXPECT_THAT(got.status(), StatusIs(c.want_error));
      if (c.sentinel != nullptr) {
        EXPECT_TRUE(got.status().Is(*c.sentinel));
      }
    } else {
      ASSERT_THAT(got.status(), IsOk());
      EXPECT_EQ(got->username, c.want_user);
    }
  }
}

TEST(ResolveTest, ConsoleUserServesWhenSudoIsSilent) {
  ResolveOps ops = FakeOps(0, {});
  ops.console_uid = [] { return std::optional<std::int64_t>(1002); };
  TOLVIN_ASSERT_OK_AND_ASSIGN(UserAccount id, Resolve("", ops));
  EXPECT_EQ(id.username, "bob");
  ops.console_uid = [] { return std::optional<std::int64_t>(0); };
  EXPECT_TRUE(Resolve("", ops).status().Is(ErrRootTarget));
}

TEST(LookupTest, FindsRealAccounts) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(UserAccount root, LookupName("root"));
  EXPECT_EQ(root.uid, 0);
  EXPECT_EQ(root.gid, 0);
  EXPECT_EQ(root.username, "root");
  TOLVIN_ASSERT_OK_AND_ASSIGN(UserAccount by_id, LookupID("0"));
  EXPECT_EQ(by_id, root);

  for (std::string_view bad : {"", "abc", "-1", "99999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(LookupID(bad).status().Is(ErrNotFound));
  }
  EXPECT_TRUE(LookupName("no-such-user-tolvin-test").status().Is(ErrNotFound));
}

TEST(LookupTest, ResolvesAScratchUserThroughSudoVariables) {
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  ResolveOps ops = SystemResolveOps();
  ops.euid = [] { return uid_t{0}; };
  ops.env = test::MapEnv({{"SUDO_UID", std::to_string(user.uid())}, {"SUDO_USER", "root"}});
  TOLVIN_ASSERT_OK_AND_ASSIGN(UserAccount id, Resolve("", ops));
  EXPECT_EQ(id.username, user.name());
  EXPECT_EQ(id.uid, user.uid());
  EXPECT_EQ(id.gid, user.gid());
  EXPECT_EQ(id.home, user.home().string());

  TOLVIN_ASSERT_OK_AND_ASSIGN(UserAccount named, Resolve(user.name(), ops));
  EXPECT_EQ(named, id);
}

TEST(ParsePasswdHumansTest, KeepsOnlyHumanAccounts) {
  const std::string passwd =
      "# a comment\n"
      "\n"
      "root:x:0:0:root:/root:/bin/bash\n"
      "svc:x:999:999::/var/lib/svc:/bin/bash\n"
      "nologin:x:1003:1003::/home/nologin:/usr/sbin/nologin\n"
      "falsy:x:1004:1004::/home/falsy:/bin/false\n"
      "noshell:x:1005:1005::/home/noshell:\n"
      "nohome:x:1006:1006:::/bin/bash\n"
      "nobody:x:65534:65534:nobody:/nonexistent:/bin/sh\n"
      "short:x:1007:1007\n"
      "badgid:x:1008:abc::/home/badgid:/bin/bash\n"
      "baduid:x:12x:1009::/home/baduid:/bin/bash\n"
      "  alice:x:1001:1001:Alice:/home/alice:/bin/bash  \n"
      "extra:x:1010:1010::/home/extra:/bin/zsh:more:fields\n"
      "shellpad:x:1011:1011::/home/shellpad: /bin/sh \n";
  std::vector<UserAccount> got = ParsePasswdHumans(passwd, kLowestHumanUid);
  EXPECT_THAT(got, ElementsAre(Field(&UserAccount::username, "alice"),
                               Field(&UserAccount::username, "extra"),
                               Field(&UserAccount::username, "shellpad")));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0],
            (UserAccount{.uid = 1001, .gid = 1001, .home = "/home/alice", .username = "alice"}));
  // An 8+-field line is read by its first seven fields.
  EXPECT_EQ(got[1].home, "/home/extra");
}

TEST(ParsePasswdHumansTest, StopsAtAnOverlongLine) {
  std::string passwd = "a:x:1001:1001::/home/a:/bin/sh\n";
  passwd += std::string(64 * 1024 + 1, 'x') + "\n";
  passwd += "b:x:1002:1002::/home/b:/bin/sh\n";
  EXPECT_THAT(ParsePasswdHumans(passwd, kLowestHumanUid),
              ElementsAre(Field(&UserAccount::username, "a")));
}

class EnumerateTest : public ::testing::Test {
 protected:
  // A passwd text whose human homes exist under the temp dir, listed out of
  // uid order, with one human whose home is missing.
  std::string Passwd() const {
    return fmt::format(
        "zed:x:1003:1003::{0}/zed:/bin/bash\n"
        "amy:x:1001:1001::{0}/amy:/bin/bash\n"
        "gone:x:1002:1002::{0}/gone:/bin/bash\n"
        "file:x:1004:1004::{0}/file:/bin/bash\n"
        "svc:x:100:100::{0}/amy:/bin/bash\n",
        dir_.path().string());
  }
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "zed");
    std::filesystem::create_directories(dir_ / "amy");
    test::WriteFile(dir_ / "file", "not a directory");
  }
  test::TempDir dir_;
};

TEST_F(EnumerateTest, ListsHumansFromGetentSortedByUid) {
  const std::string getent = (dir_ / "getent").string();
  test::WriteFile(getent,
                  fmt::format("#!/bin/sh\n[ \"$1\" = passwd ] || exit 9\ncat <<'X'\n{}X\n"
                              "echo noise >&2\n",
                              Passwd()),
                  0755);
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      std::vector<UserAccount> got,
      EnumerateHumanUsers(Context::Background(),
                          {.getent = getent, .passwd = (dir_ / "missing").string()}));
  EXPECT_THAT(
      got, ElementsAre(Field(&UserAccount::username, "amy"), Field(&UserAccount::username, "zed")));
}

TEST_F(EnumerateTest, ReadsPasswdWhenGetentIsAbsent) {
  const std::string passwd = (dir_ / "passwd").string();
  test::WriteFile(passwd, Passwd());
  EnumerateOps ops{.getent = (dir_ / "no-getent").string(), .passwd = passwd};
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<UserAccount> got,
                              EnumerateHumanUsers(Context::Background(), ops));
  EXPECT_THAT(
      got, ElementsAre(Field(&UserAccount::username, "amy"), Field(&UserAccount::username, "zed")));

  ops.passwd = (dir_ / "no-passwd").string();
  EXPECT_THAT(EnumerateHumanUsers(Context::Background(), ops).status(),
              StatusIs(HasSubstr("installid: enumerate users (getent absent and /etc/passwd "
                                 "unreadable): ")));
}

TEST_F(EnumerateTest, FailingGetentFailsWithoutFallingBack) {
  const std::string getent = (dir_ / "getent").string();
  test::WriteFile(getent, "#!/bin/sh\nexit 2\n", 0755);
  const std::string passwd = (dir_ / "passwd").string();
  test::WriteFile(passwd, Passwd());
  EXPECT_THAT(
      EnumerateHumanUsers(Context::Background(), {.getent = getent, .passwd = passwd}).status(),
      StatusIs("installid: enumerate users via getent: exit status 2"));

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_THAT(
      EnumerateHumanUsers(cancelled, {.getent = (dir_ / "no-getent").string(), .passwd = passwd})
          .status(),
      StatusIs(HasSubstr("installid: enumerate users via getent: ")));
}

TEST(EnumerateRealTest, FindsAScratchUser) {
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<UserAccount> got,
                              EnumerateHumanUsers(Context::Background()));
  bool found = false;
  for (const UserAccount& id : got) found = found || id.username == user.name();
  EXPECT_TRUE(found);
  EXPECT_TRUE(
      std::is_sorted(got.begin(), got.end(),
                     [](const UserAccount& a, const UserAccount& b) { return a.uid < b.uid; }));
}

}  // namespace
}  // namespace tolvin::installid
