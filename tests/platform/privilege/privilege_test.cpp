#include "platform/privilege/privilege.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/scratch_user.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::privilege {
namespace {

using test::IsOk;
using test::StatusIs;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// A process whose ids and groups live in memory; each operation can be made
// to fail, and every call is recorded.
struct FakeProcess {
  Ids ids{};
  std::vector<gid_t> groups{0};
  std::vector<gid_t> user_groups{1000, 27};
  std::set<std::string> failing;  // "seteuid(1000)", "setegid(0)", "setgroups", ...
  bool lie_about_euid = false;    // seteuid "succeeds" without changing anything.
  std::vector<std::string> calls;

  Status Maybe(const std::string& call) {
    calls.push_back(call);
    return failing.count(call) != 0 ? ErrnoStatus(EPERM) : OkStatus();
  }

  Ops MakeOps() {
    return Ops{
        .get_ids = [this]() -> Result<Ids> { return ids; },
        .set_euid =
            [this](uid_t u) {
              Status s = Maybe(fmt::format("seteuid({})", u));
              if (s.ok() && !lie_about_euid) ids.euid = u;
              return s;
            },
        .set_egid =
            [this](gid_t g) {
              Status s = Maybe(fmt::format("setegid({})", g));
              if (s.ok()) ids.egid = g;
              return s;
            },
        .get_groups = [this]() -> Result<std::vector<gid_t>> { return groups; },
        .set_groups =
            [this](const std::vector<gid_t>& g) {
              Status s = Maybe(fmt::format("setgroups({})", g.size()));
              if (s.ok()) groups = g;
              return s;
            },
        .user_groups = [this](uid_t, gid_t) -> Result<std::vector<gid_t>> { return user_groups; },
    };
  }
};

TEST(WithDroppedPrivilegesTest, RunsWorkAsTheUserAndSwitchesBack) {
  FakeProcess p;
  Ops ops = p.MakeOps();
  bool ran = false;
  Status s = WithDroppedPrivileges(
      1000, 1000,
      [&] {
        ran = true;
        EXPECT_EQ(p.ids.euid, 1000u);
        EXPECT_EQ(p.ids.egid, 1000u);
        EXPECT_THAT(p.groups, UnorderedElementsAreArray(std::vector<gid_t>{27, 1000}));
        return OkStatus();
      },
      ops);
  EXPECT_THAT(s, IsOk());
  EXPECT_TRUE(ran);
  EXPECT_EQ(p.ids.euid, 0u);
  EXPECT_EQ(p.ids.egid, 0u);
  EXPECT_THAT(p.groups, ElementsAre(0u));
  // Groups, gid, uid in; uid, gid, groups out.
  EXPECT_THAT(p.calls, ElementsAre("setgroups(2)", "setegid(1000)", "seteuid(1000)", "seteuid(0)",
                                   "setegid(0)", "setgroups(1)"));
}

TEST(WithDroppedPrivilegesTest, FailuresAreReportedAndNeverRunTheWork) {
  struct Case {
    std::string name;
    std::set<std::string> failing;
    bool lie_about_euid = false;
    std::string want;
    bool work_runs = false;
    Status work_error = {};
    bool ids_back = true;  // The caller's ids are in force afterwards.
  };
  const Case cases[] = {
      {.name = "setgroups",
       .failing = {"setgroups(2)"},
       .want = "privilege: setgroups: operation not permitted"},
      {.name = "setegid",
       .failing = {"setegid(1000)"},
       .want = "privilege: setegid(1000): operation not permitted"},
      {.name = "seteuid",
       .failing = {"seteuid(1000)"},
       .want = "privilege: seteuid(1000): operation not permitted"},
      {.name = "seteuid and its roll back",
       .failing = {"seteuid(1000)", "setegid(0)"},
       .want = "privilege: seteuid(1000): operation not permitted\n"
               "privilege: roll back setegid(0): operation not permitted",
       .ids_back = false},
      {.name = "switch that does not take",
       .failing = {},
       .lie_about_euid = true,
       .want = "privilege: verify: effective uid 0 gid 1000, want uid 1000 gid 1000"},
      {.name = "work error alone",
       .failing = {},
       .want = "hooks: boom",
       .work_runs = true,
       .work_error = Status("hooks: boom")},
      {.name = "work error and failed restores",
       .failing = {"seteuid(0)", "setegid(0)"},
       .want = "hooks: boom\n"
               "privilege: restore seteuid(0): operation not permitted\n"
               "privilege: restore setegid(0): operation not permitted",
       .work_runs = true,
       .work_error = Status("hooks: boom"),
       .ids_back = false},
      {.name = "restore of groups",
       .failing = {"setgroups(1)"},
       .want = "privilege: restore setgroups: operation not permitted",
       .work_runs = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcess p;
    p.failing = c.failing;
    p.lie_about_euid = c.lie_about_euid;
    bool ran = false;
    Status s = WithDroppedPrivileges(
        1000, 1000,
        [&] {
          ran = true;
          return c.work_error;
        },
        p.MakeOps());
    EXPECT_THAT(s, StatusIs(c.want));
    EXPECT_EQ(ran, c.work_runs);
    if (!c.work_error.ok()) {
      EXPECT_TRUE(s.Is(c.work_error));
    }
    if (c.ids_back) {
      EXPECT_EQ(p.ids.euid, 0u);
      EXPECT_EQ(p.ids.egid, 0u);
    }
  }
}

TEST(WithDroppedPrivilegesTest, LeavesGroupsAloneWhenTheyAlreadyMatch) {
  FakeProcess p;
  p.ids = {.ruid = 1000, .euid = 1000, .suid = 1000, .rgid = 1000, .egid = 1000, .sgid = 1000};
  p.groups = {1000, 27};
  p.failing = {"setgroups(2)"};  // A non-root caller may not set its groups.
  EXPECT_THAT(WithDroppedPrivileges(
                  1000, 1000, [] { return OkStatus(); }, p.MakeOps()),
              IsOk());
  EXPECT_THAT(p.calls,
              ElementsAre("setegid(1000)", "seteuid(1000)", "seteuid(1000)", "setegid(1000)"));
}

TEST(WithDroppedPrivilegesTest, RestoresWhenTheWorkThrows) {
  FakeProcess p;
  EXPECT_THROW((void)WithDroppedPrivileges(
                   1000, 1000, []() -> Status { throw std::runtime_error("crash"); }, p.MakeOps()),
               std::runtime_error);
  EXPECT_EQ(p.ids.euid, 0u);
  EXPECT_EQ(p.ids.egid, 0u);
  EXPECT_THAT(p.groups, ElementsAre(0u));
}

// The real thing: root acting as a freshly made user.
class RealDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsElevated()) GTEST_SKIP() << "needs root";
    if (!user_.ok()) GTEST_SKIP() << user_.error();
  }
  test::ScratchUser user_{{"users"}};
  test::TempDir dir_;
};

TEST_F(RealDropTest, FilesMadeDuringTheWorkBelongToTheUser) {
  // The user must be able to reach a directory of its own.
  const std::filesystem::path work_dir = user_.home() / "work";
  const std::vector<gid_t> root_groups = [] {
    std::vector<gid_t> g(static_cast<std::size_t>(getgroups(0, nullptr)));
    g.resize(static_cast<std::size_t>(getgroups(static_cast<int>(g.size()), g.data())));
    return g;
  }();
  Status s = WithDroppedPrivileges(user_.uid(), user_.gid(), [&]() -> Status {
    EXPECT_EQ(geteuid(), user_.uid());
    EXPECT_EQ(getegid(), user_.gid());
    EXPECT_EQ(getuid(), 0u);  // The real id stays root: that is how it gets back.
    std::vector<gid_t> g(static_cast<std::size_t>(getgroups(0, nullptr)));
    g.resize(static_cast<std::size_t>(getgroups(static_cast<int>(g.size()), g.data())));
    EXPECT_THAT(g, UnorderedElementsAreArray(user_.all_groups()));
    if (mkdir(work_dir.c_str(), 0700) != 0) return ErrnoStatus(errno);
    int fd = open((work_dir / "identity.json").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return ErrnoStatus(errno);
    close(fd);
    // Root's private files are out of reach now.
    const std::filesystem::path root_only = dir_ / "secret";
    EXPECT_LT(open(root_only.c_str(), O_WRONLY | O_CREAT, 0600), 0);
    return OkStatus();
  });
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_EQ(getegid(), 0u);
  std::vector<gid_t> after(static_cast<std::size_t>(getgroups(0, nullptr)));
  after.resize(static_cast<std::size_t>(getgroups(static_cast<int>(after.size()), after.data())));
  EXPECT_EQ(after, root_groups);

  struct stat st;
  ASSERT_EQ(stat((work_dir / "identity.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user_.uid());
  EXPECT_EQ(st.st_gid, user_.gid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RealDropTest, ANonRootCallerCannotSwitchToAnotherUser) {
  // Act as the scratch user, then try to become root's gid from there.
  Status outer = WithDroppedPrivileges(user_.uid(), user_.gid(), [&]() -> Status {
    bool ran = false;
    Status inner = WithDroppedPrivileges(1, 1, [&] {
      ran = true;
      return OkStatus();
    });
    EXPECT_FALSE(inner.ok());
    EXPECT_FALSE(ran);
    EXPECT_EQ(geteuid(), user_.uid());
    return OkStatus();
  });
  EXPECT_THAT(outer, IsOk());
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
}  // namespace tolvin::privilege
