// The managed install end to end as root over real accounts made for the
// test: the users place their own user tier with the real binary, then the
// converge runs with the real target resolution, user listing, privilege
// drop and ownership repair. Only the machine-wide locations are moved into
// a scratch tree (the configuration home standing for /etc/tolvin and the
// tools' system files), and the user listing is narrowed to the test's
// accounts so that no other account of the machine is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cmd/install.h"
#include "cli/cmd/ops.h"
#include "cli/cmd/system_install.h"
#include "cli/installid/installid.h"
#include "log/log.h"
#include "sandbox_tools.h"
#include "testing/scratch_user.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

namespace fs = std::filesystem;
namespace im = installmode;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One entry of a tree as far as a converge may change it.
struct Entry {
  std::string type;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::string content;  // A file's bytes or a link's target.
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> Snapshot(const fs::path& root) {
  std::map<std::string, Entry> out;
  auto add = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    Entry e{.type = S_ISDIR(st.st_mode)   ? "dir"
                    : S_ISLNK(st.st_mode) ? "link"
                                          : "file",
            .uid = st.st_uid,
            .gid = st.st_gid,
            .mode = static_cast<mode_t>(st.st_mode & 07777),
            .content = {}};
    if (S_ISREG(st.st_mode)) e.content = test::ReadFile(p);
    if (S_ISLNK(st.st_mode)) e.content = fs::read_symlink(p).string();
    out.emplace(p.string(), std::move(e));
  };
  add(root);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    add(it->path());
  }
  return out;
}

// Sets environment variables for one scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::string> vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ManagedConvergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make accounts and switch to them";
    for (const test::ScratchUser* u : {&alice_, &bob_}) {
      if (!u->ok()) GTEST_SKIP() << u->error();
    }
    // Machine-wide files must be reachable by every user.
    fs::permissions(tmp_.path(), fs::perms(0755));
    test::WriteFile(system_home_ / "managed.yaml", "");
    ops_->default_tools = [this](const std::string& home, im::InstallMode mode) {
      return sandbox_.Build(home, mode == im::InstallMode::kManaged ? im::PlacementTier::kSystem
                                                                    : im::PlacementTier::kUser);
    };
    ops_->write_system_marker = [this] { return im::WriteSystemMarker(system_home_); };
    // The machine's own accounts stay out of it.
    ops_->enumerate_human_users =
        [this](const Context& ctx) -> Result<std::vector<installid::UserAccount>> {
      TOLVIN_ASSIGN_OR_RETURN(std::vector<installid::UserAccount> all,
                              installid::EnumerateHumanUsers(ctx));
      std::vector<installid::UserAccount> ours;
      for (const auto& id : all) {
        if (ours_.count(id.uid) != 0) ours.push_back(id);
      }
      return ours;
    };
  }

  // The user's own `tolvin hooks install`, run as the user.
  void PlaceUserTier(const test::ScratchUser& u) {
    const fs::path code = u.home() / ".config" / "Code" / "User";
    fs::create_directories(code);
    for (fs::path p = code; p != u.home(); p = p.parent_path()) {
      ASSERT_EQ(::chown(p.c_str(), u.uid(), u.gid()), 0);
    }
    test::RunOptions options;
    options.args = {fmt::format("--reuid={}", u.uid()),
                    fmt::format("--regid={}", u.gid()),
                    "--init-groups",
                    test::TolvinBinary().string(),
                    "hooks",
                    "install"};
    options.env = {{"HOME", u.home().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    options.clear_env = true;
    options.cwd = u.home();
    const test::RunResult r = test::Run("/usr/bin/setpriv", options);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(u.home() / ".tolvin" / "install-user")) << r.out;
  }

  Status Converge(test::Captured& out) {
    return RunSystemInstall(ctx_, {.managed_identity = system_home_ / "identity.json"},
                            im::InstallMode::kManaged, *debug_, out.file(), err_.file());
  }

  std::vector<fs::path> SystemFiles() const { return sandbox_.Files(); }

  test::ScratchUser alice_;
  test::ScratchUser bob_;
  std::set<std::int64_t> ours_ = {alice_.uid(), bob_.uid()};
  test::TempDir tmp_;
  fs::path system_home_ = tmp_ / "etc" / "tolvin";
  test::ToolSandbox sandbox_{tmp_ / "sysroot", appinfo::ProcessEnv};
  ScopedOps ops_;
  Context ctx_ = Context::Background();
  std::shared_ptr<log::Logger> debug_ = log::Discard();
  test::Captured err_;
};

TEST_F(ManagedConvergeTest, ConvergesBothUsersAndASecondRunChangesNothing) {
  PlaceUserTier(alice_);
  PlaceUserTier(bob_);
  // Left by an earlier run as root in the invoker's home.
  fs::create_directories(alice_.home() / ".tolvin" / "run");
  fs::permissions(alice_.home() / ".tolvin" / "run", fs::perms(0700));
  test::WriteFile(alice_.home() / ".tolvin" / "run" / "policy.json", "{}", 0600);
  test::WriteFile(system_home_ / "identity.json",
                  R"({"token":"veyl_fleet","work_email":"it@example.com"})", 0644);
  // As `sudo tolvin install --system` by alice.
  ScopedEnv sudo({{"SUDO_UID", std::to_string(alice_.uid())}, {"SUDO_USER", alice_.name()}});

  test::Captured out;
  TOLVIN_ASSERT_OK(Converge(out));

  const std::string text = out.text();
  EXPECT_THAT(text, HasSubstr("  user-tier capture removed:\n"));
  EXPECT_THAT(text, HasSubstr("  managed-tier capture:\n"));
  EXPECT_THAT(text, HasSubstr(fmt::format("  identity: provisioned for {} (user tier, 0600)\n"
                                          "  identity: provisioned for {} (user tier, 0600)\n",
                                          alice_.name(), bob_.name())));
  EXPECT_THAT(text, EndsWith("tolvin converged to the managed tier (user tier torn down).\n"));
  EXPECT_THAT(err_.text(), IsEmpty());
  EXPECT_EQ(test::ReadFile(system_home_ / "install-system"), "system\n");
  EXPECT_EQ(SystemFiles().size(), sandbox_.MachineWide());
  EXPECT_FALSE(fs::exists(system_home_ / "identity.json"));
  for (const test::ScratchUser* u : {&alice_, &bob_}) {
    SCOPED_TRACE(u->name());
    EXPECT_FALSE(fs::exists(u->home() / ".tolvin" / "install-user"));
    EXPECT_THAT(test::ReadFile(u->home() / ".tolvin" / "run" / "identity.json"),
                HasSubstr("veyl_fleet"));
    // The user's whole tree is the user's, and the user-tier hooks are gone.
    for (const auto& [path, e] : Snapshot(u->home())) {
      EXPECT_EQ(e.uid, u->uid()) << path;
    }
    EXPECT_THAT(test::ReadFile(u->home() / ".claude" / "settings.json"),
                ::testing::Not(HasSubstr("hooks capture")));
    EXPECT_THAT(test::ReadFile(u->home() / ".tolvin" / "vscode" / "hooks.json"),
                HasSubstr("/usr/local/bin/tolvin"));
  }

  const auto before =
      std::make_tuple(Snapshot(alice_.home()), Snapshot(bob_.home()), Snapshot(tmp_ / "etc"));
  test::Captured again;
  TOLVIN_ASSERT_OK(Converge(again));
  EXPECT_EQ(std::make_tuple(Snapshot(alice_.home()), Snapshot(bob_.home()), Snapshot(tmp_ / "etc")),
            before);
  EXPECT_THAT(again.text(), ::testing::Not(HasSubstr("failed")));
}

// Bob, after alice, fails the check: he is skipped and nothing outside his
// home changes, while alice is converged and captured at the managed tier.
TEST_F(ManagedConvergeTest, AHomeLinkedOutsideIsRefusedAndNothingOutsideChanges) {
  PlaceUserTier(alice_);
  // Bob's tolvin home points at a root-owned tree standing for /etc.
  const fs::path fake_etc = tmp_ / "fake-etc";
  test::WriteFile(fake_etc / "shadow", "root:*:1:0:::::\n", 0640);
  test::WriteFile(fake_etc / "tolvin" / "install-user", "user\n", 0600);
  fs::remove_all(bob_.home() / ".tolvin");
  fs::create_symlink(fake_etc, bob_.home() / ".tolvin");
  const auto outside = Snapshot(fake_etc);
  ScopedEnv sudo({{"SUDO_UID", std::to_string(alice_.uid())}, {"SUDO_USER", alice_.name()}});

  test::Captured out;
  const Status s = Converge(out);

  EXPECT_THAT(s, test::StatusIs(HasSubstr("convergence incomplete — 1 user-tier teardown "
                                          "failure(s), 0 managed-tier wire failure(s)")));
  EXPECT_THAT(out.text(), HasSubstr(fmt::format("    ✗ ownership-repair failed: {}: repair "
                                                "ownership of \"{}\": is a symbolic link",
                                                bob_.name(), (bob_.home() / ".tolvin").string())));
  EXPECT_THAT(out.text(), HasSubstr(fmt::format("  ⚠ {} skipped: ", bob_.name())));
  EXPECT_EQ(Snapshot(fake_etc), outside);
  // Alice is not left uncaptured because of bob.
  EXPECT_EQ(SystemFiles().size(), sandbox_.MachineWide());
  EXPECT_TRUE(fs::exists(system_home_ / "install-system"));
  EXPECT_FALSE(fs::exists(alice_.home() / ".tolvin" / "install-user"));
  EXPECT_THAT(test::ReadFile(alice_.home() / ".claude" / "settings.json"),
              ::testing::Not(HasSubstr("hooks capture")));
  EXPECT_THAT(test::ReadFile(alice_.home() / ".tolvin" / "vscode" / "hooks.json"),
              HasSubstr("/usr/local/bin/tolvin"));
}

// A second account of alice's uid with a home of its own: its user tier is
// torn down as well, and each row says whose files it is about.
TEST_F(ManagedConvergeTest, EveryHomeOfASharedUidIsTornDown) {
  test::ScratchUser twin = test::ScratchUser::SharingUidOf(alice_);
  if (!twin.ok()) GTEST_SKIP() << twin.error();
  ASSERT_EQ(twin.uid(), alice_.uid());
  PlaceUserTier(alice_);
  PlaceUserTier(twin);
  ScopedEnv sudo({{"SUDO_UID", std::to_string(alice_.uid())}, {"SUDO_USER", alice_.name()}});

  test::Captured out;
  TOLVIN_ASSERT_OK(Converge(out));

  for (const test::ScratchUser* u : {&alice_, &twin}) {
    SCOPED_TRACE(u->name());
    EXPECT_FALSE(fs::exists(u->home() / ".tolvin" / "install-user"));
    EXPECT_THAT(test::ReadFile(u->home() / ".claude" / "settings.json"),
                ::testing::Not(HasSubstr("hooks capture")));
    EXPECT_THAT(out.text(),
                HasSubstr(fmt::format("    ✓ claude-code  unwired for {} (", u->name())));
    EXPECT_THAT(out.text(), HasSubstr(fmt::format("    ✓ vscode       wired for {} (", u->name())));
  }
  EXPECT_EQ(SystemFiles().size(), sandbox_.MachineWide());
}

// A second account living in alice's home directory: whoever invokes the
// converge, or names whom it is for, alice's tolvin home (with the
// organisation's token in it) stays hers.
TEST_F(ManagedConvergeTest, AHomeSharedWithAnotherAccountIsNeverHandedToIt) {
  test::ScratchUser lodger = test::ScratchUser::SharingHomeOf(alice_);
  if (!lodger.ok()) GTEST_SKIP() << lodger.error();
  ASSERT_NE(lodger.uid(), alice_.uid());
  ours_.insert(lodger.uid());
  PlaceUserTier(alice_);
  test::WriteFile(alice_.home() / ".tolvin" / "run" / "identity.json", R"({"token":"veyl_alices"})",
                  0600);
  ASSERT_EQ(::chown((alice_.home() / ".tolvin" / "run" / "identity.json").c_str(), alice_.uid(),
                    alice_.gid()),
            0);
  auto expect_alices = [&] {
    for (const auto& [path, e] : Snapshot(alice_.home())) EXPECT_EQ(e.uid, alice_.uid()) << path;
  };

  {
    SCOPED_TRACE("invoked by the lodger");
    ScopedEnv sudo({{"SUDO_UID", std::to_string(lodger.uid())}, {"SUDO_USER", lodger.name()}});
    test::Captured out;
    TOLVIN_EXPECT_OK(Converge(out)) << out.text();
    expect_alices();
    // The home was converged once, for its owner.
    EXPECT_THAT(out.text(),
                HasSubstr(fmt::format("    ✓ claude-code  unwired for {} (", alice_.name())));
    EXPECT_THAT(out.text(), ::testing::Not(HasSubstr(fmt::format(" for {} (", lodger.name()))));
  }
  {
    SCOPED_TRACE("named as the target");
    const auto before = Snapshot(alice_.home());
    test::Captured out;
    const Status s = RunSystemInstall(
        ctx_, {.target_user = lodger.name(), .managed_identity = system_home_ / "identity.json"},
        im::InstallMode::kManaged, *debug_, out.file(), err_.file());
    EXPECT_THAT(s, test::StatusIs(HasSubstr("1 user-tier teardown failure(s)")));
    EXPECT_THAT(
        out.text(),
        HasSubstr(fmt::format("    ✗ ownership-repair failed: {}: repair ownership: home "
                              "directory \"{}\" of \"{}\" belongs to uid {} — refusing",
                              lodger.name(), alice_.home().string(), lodger.name(), alice_.uid())));
    EXPECT_EQ(Snapshot(alice_.home()), before);
  }
}

// A link of alice's above the last element of a path root is given: to a
// directory only root may read. Neither the token file nor the tolvin home
// named through it is reached, and nothing behind it changes.
class LinkedAboveTest : public ManagedConvergeTest {
 protected:
  void SetUp() override {
    ManagedConvergeTest::SetUp();
    if (IsSkipped()) return;
    test::WriteFile(root_only_ / "secret", "veyl_root_only\n", 0600);
    test::WriteFile(root_only_ / ".tolvin" / "run" / "key", "root's key\n", 0600);
    fs::permissions(root_only_, fs::perms(0700));
    ASSERT_EQ(::chown(link_.parent_path().c_str(), alice_.uid(), alice_.gid()), 0);
  }

  // The link, as alice makes it.
  void PlantLink() {
    test::RunOptions options;
    options.args = {fmt::format("--reuid={}", alice_.uid()),
                    fmt::format("--regid={}", alice_.gid()),
                    "--init-groups",
                    "/bin/ln",
                    "-s",
                    root_only_.string(),
                    link_.string()};
    options.env = {{"PATH", "/usr/bin:/bin"}};
    options.clear_env = true;
    const test::RunResult r = test::Run("/usr/bin/setpriv", options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(link_.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, alice_.uid());
  }

  std::string Refusal() const {
    return fmt::format("{} is a symbolic link owned by uid {}, not by root — refusing to follow it",
                       link_.string(), alice_.uid());
  }

  fs::path root_only_ = tmp_ / "root-only";
  fs::path link_ = alice_.home() / "dir";
};

TEST_F(LinkedAboveTest, TheTokenFileIsNotReadThroughIt) {
  PlaceUserTier(alice_);
  PlantLink();
  const auto before = Snapshot(root_only_);
  const InstallFlags flags = {.token_file = (link_ / "secret").string(), .token_file_given = true};

  test::Captured out;
  const Status s = RunSystemInstall(ctx_,
                                    {.target_user = alice_.name(),
                                     .resolve_token = [&] { return ResolveInstallToken(flags); },
                                     .managed_identity = system_home_ / "identity.json"},
                                    im::InstallMode::kManaged, *debug_, out.file(), err_.file());

  EXPECT_THAT(s, test::StatusIs(HasSubstr("the requested per-user identity provisioning failed: "
                                          "read --token-file: " +
                                          Refusal())));
  const fs::path identity = alice_.home() / ".tolvin" / "run" / "identity.json";
  if (fs::exists(identity)) {
    EXPECT_THAT(test::ReadFile(identity), ::testing::Not(HasSubstr("veyl_root_only")));
  }
  EXPECT_EQ(Snapshot(root_only_), before);
}

TEST_F(LinkedAboveTest, AHomeNamedThroughItIsNotHandedOver) {
  PlaceUserTier(alice_);
  PlantLink();
  const auto before = Snapshot(root_only_);

  test::Captured out;
  const Status s = RunSystemInstall(ctx_,
                                    {.home = (link_ / ".tolvin").string(),
                                     .target_user = alice_.name(),
                                     .managed_identity = system_home_ / "identity.json"},
                                    im::InstallMode::kManaged, *debug_, out.file(), err_.file());

  EXPECT_THAT(s, test::StatusIs(HasSubstr("1 user-tier teardown failure(s)")));
  EXPECT_THAT(out.text(),
              HasSubstr(fmt::format("    ✗ ownership-repair failed: {}: repair ownership of "
                                    "\"{}\": {}",
                                    alice_.name(), (link_ / ".tolvin").string(), Refusal())));
  EXPECT_EQ(Snapshot(root_only_), before);
}

// A home other accounts can write into: bob made its tolvin home and left
// a file in it. Whoever owns the home, the converge for alice refuses it and
// bob's files stay bob's.
TEST_F(ManagedConvergeTest, AHomeOthersCanWriteIntoIsRefusedAndNothingInItChanges) {
  struct Case {
    uid_t owner;
    mode_t mode;
  };
  const Case cases[] = {{0, 01777}, {alice_.uid(), 0777}, {alice_.uid(), 0770}};
  const fs::path tolvin = alice_.home() / ".tolvin";
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("owner {} mode {:o}", c.owner, c.mode));
    fs::remove_all(tolvin);
    ASSERT_EQ(::chown(alice_.home().c_str(), c.owner, alice_.gid()), 0);
    ASSERT_EQ(::chmod(alice_.home().c_str(), c.mode), 0);
    // Bob's own files, made as bob.
    test::RunOptions as_bob;
    as_bob.args = {fmt::format("--reuid={}", bob_.uid()),
                   fmt::format("--regid={}", bob_.gid()),
                   "--init-groups",
                   "/bin/sh",
                   "-c",
                   "mkdir -p \"$0/run\" && echo bob > \"$0/run/b-secret\"",
                   tolvin.string()};
    as_bob.env = {{"PATH", "/usr/bin:/bin"}};
    as_bob.clear_env = true;
    if (c.mode == 0770) {
      // Group-writable: bob stands for a member of alice's group.
      as_bob.args.insert(as_bob.args.begin() + 2, fmt::format("--groups={}", alice_.gid()));
      as_bob.args.erase(as_bob.args.begin() + 3);  // --init-groups
    }
    test::RunResult r = test::Run("/usr/bin/setpriv", as_bob);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    test::WriteFile(system_home_ / "identity.json", R"({"token":"veyl_fleet"})", 0644);
    const auto before = Snapshot(tolvin);

    test::Captured out;
    const Status s = RunSystemInstall(
        ctx_, {.target_user = alice_.name(), .managed_identity = system_home_ / "identity.json"},
        im::InstallMode::kManaged, *debug_, out.file(), err_.file());

    EXPECT_THAT(s, test::StatusIs(HasSubstr("1 user-tier teardown failure(s)")));
    EXPECT_THAT(out.text(), HasSubstr(fmt::format(
                                "    ✗ ownership-repair failed: {}: repair ownership: home "
                                "directory \"{}\" of \"{}\" is writable by other accounts "
                                "(mode {:04o}) — refusing",
                                alice_.name(), alice_.home().string(), alice_.name(), c.mode)));
    EXPECT_EQ(Snapshot(tolvin), before);
    EXPECT_FALSE(fs::exists(tolvin / "run" / "identity.json"));
  }
  ASSERT_EQ(::chown(alice_.home().c_str(), alice_.uid(), alice_.gid()), 0);
  ASSERT_EQ(::chmod(alice_.home().c_str(), 0700), 0);
}

// `tolvin install --system` through the real binary: its refusals come first
// and change nothing.
TEST_F(ManagedConvergeTest, TheBinaryRefusesAnUnelevatedOrUnmanagedRun) {
  if (fs::exists("/etc/tolvin/managed.yaml")) {
    GTEST_SKIP() << "this machine carries a managed tolvin configuration";
  }
  test::RunOptions as_user;
  as_user.args = {fmt::format("--reuid={}", alice_.uid()),
                  fmt::format("--regid={}", alice_.gid()),
                  "--init-groups",
                  test::TolvinBinary().string(),
                  "install",
                  "--system"};
  as_user.env = {{"HOME", alice_.home().string()}, {"PATH", "/usr/bin:/bin"}};
  as_user.clear_env = true;
  as_user.cwd = alice_.home();
  test::RunResult r = test::Run("/usr/bin/setpriv", as_user);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "tolvin install --system: requires elevation — re-run with sudo. --system converges "
            "this device to a centrally-managed install (tears down the user tier, wires the "
            "managed tier).\n");

  test::RunOptions as_root;
  as_root.args = {"install", "--system", "--target-user", alice_.name()};
  as_root.env = {{"HOME", alice_.home().string()}, {"PATH", "/usr/bin:/bin"}};
  as_root.clear_env = true;
  as_root.cwd = tmp_.path();
  r = test::RunTolvin(as_root);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "tolvin install --system: no managed configuration present — deploy the managed "
            "config tree first (via your MDM). --system converges an already-managed device; it "
            "does not create the managed tier.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(alice_.home() / ".tolvin"));
}

}  // namespace
}  // namespace tolvin::cmd
