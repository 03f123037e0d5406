/*
 * Runs the system install against real files in a scratch tree and checks the returned status, the
 * printed report and what is left on disk. The fixture fills the command's slots with scratch
 * versions of its users, tools and markers; a test then replaces single slots to force a failure
 * or to record what reaches them. Tests that stub the whole converge look at the steps around it,
 * the others let it run over the users' homes. A second fixture narrows the users to two and
 * covers the identity files written after the converge.
 */
#include "cli/cmd/system_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "cli/cmd/ops.h"
#include "cli/installid/installid.h"
#include "daemon/config/config.h"
#include "log/log.h"
#include "sandbox_tools.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

namespace fs = std::filesystem;
namespace im = installmode;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Ids no account uses: the scratch users' files are handed to them by root.
installid::UserAccount User(const fs::path& root, const std::string& name, std::int64_t uid) {
  // The gid differs from the uid, so swapping the two in a chown shows up: alice is 4201 with
  // group 4202.
  return {.uid = uid, .gid = uid + 1, .home = (root / "home" / name).string(), .username = name};
}

// The report rows of a command's output.
std::vector<std::string> Rows_(const std::string& out) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    // A last line without a newline ends at the end of the text; `at` then moves past it and the
    // loop stops.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    // Finding the prefix at position 0 keeps just the lines with four spaces and a mark. Titles,
    // the more deeply indented notes and the closing sentence are dropped.
    if (line.rfind("    ✓ ", 0) == 0 || line.rfind("    ✗ ", 0) == 0) rows.push_back(line);
    at = end + 1;
  }
  return rows;
}

uid_t OwnerOf(const fs::path& p) {
  struct stat st {};
  // lstat reports the owner of a link itself, not of the file it points to; the checks on a
  // planted link and its target rely on telling the two apart.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_uid;
}

// A managed machine in a scratch tree: users' homes, the configuration home
// standing for /etc/tolvin, and the tools' machine-wide files, reached
// through the slots. The privilege drop only records whom it ran for: the
// scratch users are no accounts.
class SystemInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from this function only, so a derived SetUp has to ask IsSkipped() before
    // it goes on.
    if (::geteuid() != 0) GTEST_SKIP() << "handing files to other users needs root";
    alice_ = User(tmp_.path(), "alice", 4201);
    bob_ = User(tmp_.path(), "bob", 4202);
    carol_ = User(tmp_.path(), "carol", 4203);
    for (const auto& u : {alice_, bob_, carol_}) {
      fs::create_directories(u.home);
      // Each home is its user's, as the user database's homes are.
      ASSERT_EQ(::chown(u.home.c_str(), static_cast<uid_t>(u.uid), static_cast<gid_t>(u.gid)), 0);
    }
    // Machine-wide files must be reachable by every user.
    fs::permissions(tmp_.path(), fs::perms(0755));
    test::WriteFile(system_home_ / "managed.yaml", "");

    // Managed mode builds the adapters for the system tier, any other mode for the user tier,
    // always over the same scratch root.
    ops_->default_tools = [this](const std::string& home, im::InstallMode mode) {
      return sandbox_.Build(home, mode == im::InstallMode::kManaged ? im::PlacementTier::kSystem
                                                                    : im::PlacementTier::kUser);
    };
    ops_->is_elevated = [] { return true; };
    ops_->write_system_marker = [this] { return im::WriteSystemMarker(system_home_); };
    ops_->remove_user_marker_at = [](const fs::path& home) { return im::RemoveUserMarkerAt(home); };
    // An empty name stands for the user who invoked the command, here alice. Besides her only bob
    // can be named; any other name, carol's included, gives the not-found error.
    ops_->resolve_target = [this](std::string_view name) -> Result<installid::Target> {
      if (name.empty() || name == "alice") return installid::Target{alice_, true};
      if (name == "bob") return installid::Target{bob_, true};
      return Errorf("{}: {}", installid::ErrNotFound, Quote(name));
    };
    // The list is built at each call from the members, so a test may change a user after SetUp and
    // the command sees it. Its order is the order in which the report and `dropped_for_` are
    // expected.
    ops_->enumerate_human_users =
        [this](const Context&) -> Result<std::vector<installid::UserAccount>> {
      return std::vector<installid::UserAccount>{alice_, bob_, carol_};
    };
    // The work runs in the same process, still as root. Files it creates therefore start out as
    // root's, and the ownership checks can hold only if the command hands them over.
    ops_->with_dropped_privileges = [this](uid_t uid, gid_t, const std::function<Status()>& work) {
      dropped_for_.push_back(uid);
      return work();
    };
  }

  // A user-tier install of `u`: every tool wired in the user's files and
  // the user marker.
  void InstallUserTier(const installid::UserAccount& u) {
    const fs::path home = fs::path(u.home) / ".tolvin";
    // The environment answers with this user's HOME, so the adapters write into that home, while
    // the machine-wide root stays the one shared by all users.
    test::ToolSandbox mine(sandbox_.root(), test::MapEnv({{"HOME", u.home}}));
    for (const auto& row :
         catalog::Wire(ctx_, mine.Build(home.string(), im::PlacementTier::kUser))) {
      // An ASSERT in a helper leaves the helper, not the test that called it. The marker below is
      // then not written, and the test goes on with its failure recorded.
      ASSERT_EQ(row.status, catalog::kWired) << row.tool << ": " << row.err.message();
    }
    TOLVIN_ASSERT_OK(im::WriteUserMarkerAt(home));
  }

  Status Run(SystemInstallRequest req = {}, im::InstallMode mode = im::InstallMode::kManaged) {
    // A request that still carries the built-in identity path is pointed at the scratch
    // configuration home, so the real file is neither read nor removed; a path set by the test is
    // kept. Tests that call RunSystemInstall directly bypass this and pass `managed_identity`
    // themselves where it matters.
    if (req.managed_identity == cloud::kManagedIdentityPath) {
      req.managed_identity = system_home_ / "identity.json";
    }
    // Both outputs go to the fixture's files. Tests that judge several runs separately use a
    // Captured of their own for each.
    return RunSystemInstall(ctx_, req, mode, *debug_, out_.file(), err_.file());
  }

  bool UserMarker(const installid::UserAccount& u) const {
    return fs::exists(fs::path(u.home) / ".tolvin" / "install-user");
  }
  bool SystemMarker() const { return fs::exists(system_home_ / "install-system"); }
  std::vector<fs::path> SystemFiles() const { return sandbox_.Files(); }

  // Declaration order matters here. `system_home_` and `sandbox_` are built from `tmp_`, so it
  // comes first, and `ops_` follows the members its lambdas reach through `this`, so the overrides
  // are undone before those members are destroyed.
  test::TempDir tmp_;
  fs::path system_home_ = tmp_ / "etc" / "tolvin";
  // The lookup reads the process environment, so adapters built through the slot follow whatever
  // HOME the command has set for the user it is acting for.
  test::ToolSandbox sandbox_{tmp_ / "sysroot", appinfo::ProcessEnv};
  installid::UserAccount alice_, bob_, carol_;
  // Uids in the order the drops were made. A full converge works in phases over all users, so
  // three users give 4201, 4202, 4203 four times over, not four times 4201 first.
  std::vector<uid_t> dropped_for_;
  ScopedOps ops_;
  Context ctx_ = Context::Background();
  std::shared_ptr<log::Logger> debug_ = log::Discard();
  test::Captured out_;
  test::Captured err_;
};

TEST_F(SystemInstallTest, RefusalsComeBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    bool elevated;
    im::InstallMode mode;
    const char* target;
    const char* message;
  };
  // The first case is wrong twice, neither elevated nor managed, and expects the elevation
  // message: that check comes first. Each later case passes the checks of the one before it.
  const Case cases[] = {
      {"not elevated", false, im::InstallMode::kUser, "",
       "tolvin install --system: requires elevation — re-run with sudo. --system converges this "
       "device to a centrally-managed install (tears down the user tier, wires the managed "
       "tier)."},
      {"no managed configuration", true, im::InstallMode::kUser, "",
       "tolvin install --system: no managed configuration present — deploy the managed config "
       "tree first (via your MDM). --system converges an already-managed device; it does not "
       "create the managed tier."},
      {"unknown target", true, im::InstallMode::kManaged, "mallory",
       "tolvin install --system: could not resolve the target user — installid: target user not "
       "found: \"mallory\". Invoke via sudo (so SUDO_USER/SUDO_UID are set) or pass "
       "--target-user <name>."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ops_->is_elevated = [&] { return c.elevated; };
    bool converged = false;
    // Replacing the whole converge with a flag shows that a refusal stops short of it, whatever
    // the converge itself would have done.
    ops_->system_converge = [&](const Context&, std::FILE*, const std::vector<ConvergeTarget>&,
                                const ConvergeTarget&) {
      converged = true;
      return ConvergeRows{};
    };
    const Status s = Run({.target_user = c.target}, c.mode);
    EXPECT_THAT(s, test::StatusIs(std::string(c.message)));
    EXPECT_EQ(s.ExitCode(), 1);
    EXPECT_FALSE(converged);
  }
  // Checked after the loop, this covers all the cases: none of them wrote the marker.
  EXPECT_FALSE(SystemMarker());
}

TEST_F(SystemInstallTest, TheTeardownSetIsTheInvokerFirstThenEveryOtherUserOnce) {
  const installid::UserAccount alice_again = alice_;
  // The alias has bob's uid and bob's home under a second name. It stands for the same files, so
  // it must not become a second target.
  installid::UserAccount bob_alias = bob_;
  bob_alias.username = "bob2";
  // Another account of bob's uid with a home of its own has its own files.
  installid::UserAccount bob_twin = bob_;
  bob_twin.username = "bobtwin";
  bob_twin.home = (tmp_ / "home" / "bobtwin").string();
  ops_->enumerate_human_users = [&](const Context&) -> Result<std::vector<installid::UserAccount>> {
    // Five accounts become four targets: alice is already there as the invoker, "bob2" repeats
    // bob's uid and home, and "bobtwin" stays because its home differs.
    return std::vector<installid::UserAccount>{alice_again, bob_, bob_alias, bob_twin, carol_};
  };
  std::vector<ConvergeTarget> seen;
  ops_->system_converge = [&](const Context&, std::FILE*, const std::vector<ConvergeTarget>& t,
                              const ConvergeTarget& primary) {
    seen = t;
    // The primary target, the one later steps such as seeding act for, has to be the first of the
    // set.
    EXPECT_EQ(primary.id, t.front().id);
    return ConvergeRows{};
  };
  // Targets are turned into lines of text so that a mismatch prints readable values and one
  // matcher covers name, home and both flags.
  auto view = [](const std::vector<ConvergeTarget>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) {
      out.push_back(fmt::format("{} {} reroot={} clear={}", t.id.username, t.home, t.reroot,
                                t.clear_tool_env));
    }
    return out;
  };
  const std::string root = tmp_.path().string();

  // The `home` option replaces the directory of the invoker alone; the other users keep .tolvin
  // under their own homes. Only the invoker keeps the tools' variables, since the environment is
  // that user's.
  TOLVIN_ASSERT_OK(Run({.home = "/opt/alice-tolvin"}));
  EXPECT_THAT(
      view(seen),
      ElementsAre("alice /opt/alice-tolvin reroot=true clear=false",
                  fmt::format("bob {}/home/bob/.tolvin reroot=true clear=true", root),
                  fmt::format("bobtwin {}/home/bobtwin/.tolvin reroot=true clear=true", root),
                  fmt::format("carol {}/home/carol/.tolvin reroot=true clear=true", root)));

  // A named target is converged alone, with the tools' variables cleared.
  TOLVIN_ASSERT_OK(Run({.target_user = "bob"}));
  // The enumeration still lists everyone here, so the single entry shows that naming a user
  // narrows the set.
  EXPECT_THAT(view(seen),
              ElementsAre(fmt::format("bob {}/home/bob/.tolvin reroot=true clear=true", root)));

  // Without the list of users, the invoker alone.
  ops_->enumerate_human_users = [](const Context&) -> Result<std::vector<installid::UserAccount>> {
    return Status("installid: enumerate users via getent: exit status 2");
  };
  // A failed enumeration does not fail the command; it falls back to the smaller set.
  TOLVIN_ASSERT_OK(Run());
  EXPECT_THAT(view(seen), ElementsAre(fmt::format(
                              "alice {}/home/alice/.tolvin reroot=true clear=false", root)));
}

// A --token-file is read while the device is still as it was: a file that
// cannot be read must not be met halfway through a converge.
TEST_F(SystemInstallTest, TheTokenIsReadBeforeAnythingIsTornDown) {
  // Both lambdas append to one vector, so its contents give the order of the two steps.
  std::vector<std::string> order;
  ops_->system_converge = [&](const Context&, std::FILE*, const std::vector<ConvergeTarget>&,
                              const ConvergeTarget&) {
    order.push_back("converge");
    return ConvergeRows{};
  };
  // The resolver succeeds with an empty token; only the moment of the call matters here.
  TOLVIN_ASSERT_OK(Run({.resolve_token = [&] {
    order.push_back("token");
    return Result<std::string>(std::string());
  }}));
  EXPECT_THAT(order, ElementsAre("token", "converge"));
}

// A --config-from that cannot be read, is no regular file, fails validation
// or is reached through a user's link ends the command before anything is
// touched, naming the file and the cause.
TEST_F(SystemInstallTest, AConfigFromThatCannotBeUsedChangesNothing) {
  // The document behind the link is valid and root could read it, so the link's owner is the only
  // reason left to refuse it. Following the link would let alice choose a file for root to read
  // that she cannot open herself.
  const fs::path root_only = tmp_ / "root-only";
  test::WriteFile(root_only / "config.yaml", config::DefaultsDocument(), 0600);
  fs::permissions(root_only, fs::perms(0700));
  const fs::path user_dir = fs::path(alice_.home) / "dir";
  fs::create_symlink(root_only, user_dir);
  // lchown changes the link and not the directory behind it. The expected message names this uid,
  // 4201.
  ASSERT_EQ(::lchown(user_dir.c_str(), 4201, 4202), 0);
  // The bracket is never closed, so the file can be read but does not parse; this reaches
  // validation rather than the read error.
  test::WriteFile(tmp_ / "invalid.yaml", "cloud: [not, a, mapping\n", 0600);
  bool converged = false;
  ops_->system_converge = [&](const Context&, std::FILE*, const std::vector<ConvergeTarget>&,
                              const ConvergeTarget&) {
    converged = true;
    return ConvergeRows{};
  };
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {tmp_ / "nonexistent.yaml", "read --config-from " + (tmp_ / "nonexistent.yaml").string() +
                                      ": open " + (tmp_ / "nonexistent.yaml").string() +
                                      ": no such file or directory"},
      {tmp_.path(), "read --config-from " + tmp_.path().string() + ": " + tmp_.path().string() +
                        " (mode d---------): osfs: path is not a regular file"},
      {tmp_ / "invalid.yaml", "config: validate " + (tmp_ / "invalid.yaml").string() + ": "},
      {user_dir / "config.yaml", "read --config-from " + (user_dir / "config.yaml").string() +
                                     ": " + user_dir.string() +
                                     " is a symbolic link owned by uid 4201, not by root — "
                                     "refusing to follow it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    test::Captured out;
    // Each case gets an output file of its own, so the check for empty output below speaks for
    // this run alone.
    const Status s = RunSystemInstall(ctx_, {.config_from = c.path.string()},
                                      im::InstallMode::kManaged, *debug_, out.file(), stderr);
    EXPECT_THAT(s, test::StatusIs(AllOf(HasSubstr("tolvin install --system: " + c.error),
                                        EndsWith(" — nothing was changed"))));
    EXPECT_EQ(s.ExitCode(), 1);
    // The error has to name the path the administrator gave, not a path through an open
    // descriptor.
    EXPECT_THAT(s.message(), Not(HasSubstr("/proc/self")));
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_FALSE(converged);
  // No user tier was installed in this test, so a .tolvin directory in alice's home could only
  // have come from the command.
  EXPECT_FALSE(fs::exists(fs::path(alice_.home) / ".tolvin"));
  EXPECT_FALSE(SystemMarker());
}

// A usable one is seeded as the primary user's config.yaml, as that user,
// once the device is converged; the previous file is kept beside it.
TEST_F(SystemInstallTest, AConfigFromIsSeededForThePrimaryUser) {
  // The added line makes the document differ from the plain defaults, so equality below proves a
  // copy of this file and not freshly written defaults.
  const std::string seeded = config::DefaultsDocument() + "# seeded by the administrator\n";
  // The source is 0644 while the seeded file is expected as 0600, so the mode must not be carried
  // over from the source.
  test::WriteFile(tmp_ / "fleet.yaml", seeded, 0644);
  const fs::path config = fs::path(alice_.home) / ".tolvin" / "config.yaml";
  test::WriteFile(config, "# alice's own\n", 0600);
  fs::permissions(config.parent_path(), fs::perms(0700));
  // A converge without rows has no failures, so the command goes on to the seeding.
  ops_->system_converge = [](const Context&, std::FILE*, const std::vector<ConvergeTarget>&,
                             const ConvergeTarget&) { return ConvergeRows{}; };

  TOLVIN_ASSERT_OK(Run({.target_user = "alice", .config_from = (tmp_ / "fleet.yaml").string()}));

  EXPECT_EQ(test::ReadFile(config), seeded);
  EXPECT_EQ(test::ModeOf(config), 0600u);
  EXPECT_EQ(test::ReadFile(config.string() + ".bak"), "# alice's own\n");
  EXPECT_THAT(out_.text(), HasSubstr("  config: seeded for alice from --config-from (" +
                                     config.string() + ")\n"));
  // The stubbed converge drops no privileges, so alice's uid was recorded by a step outside it.
  EXPECT_THAT(dropped_for_, ::testing::Contains(4201u));
  // Seeding is for the primary user and does not spread to the others.
  EXPECT_FALSE(fs::exists(fs::path(bob_.home) / ".tolvin" / "config.yaml"));
}

TEST_F(SystemInstallTest, ConvergesEveryUserToTheManagedTier) {
  for (const auto& u : {alice_, bob_, carol_}) InstallUserTier(u);
  // Left behind by an earlier run as root: the user could not rewrite it.
  test::WriteFile(fs::path(alice_.home) / ".tolvin" / "run" / "policy.json", "{}", 0600);
  // The link sits in a directory whose ownership is repaired, and its target is root's. The repair
  // has to give bob the link and leave the target alone, which the two owner checks near the end
  // tell apart.
  const fs::path outside = tmp_ / "outside";
  test::WriteFile(outside, "root's\n", 0600);
  fs::create_symlink(outside, fs::path(bob_.home) / ".tolvin" / "escape");
  const char* home_before = std::getenv("HOME");

  TOLVIN_ASSERT_OK(Run());

  const std::string out = out_.text();
  EXPECT_THAT(out, HasSubstr("  user-tier capture removed:\n    ✓ claude-code  unwired"));
  EXPECT_THAT(out, HasSubstr("  managed-tier capture:\n    ✓ claude-code  wired"));
  EXPECT_THAT(out, EndsWith("tolvin converged to the managed tier (user tier torn down).\n"));
  // Every row about a user's files names the user; the machine's name none.
  EXPECT_THAT(out, HasSubstr("    ✓ claude-code  unwired for alice ("));
  // Carol is neither the invoker nor named on the command line; her row shows that the teardown
  // reaches every listed user.
  EXPECT_THAT(out, HasSubstr("    ✓ cursor       unwired for carol ("));
  EXPECT_THAT(out, HasSubstr("    ✓ vscode       wired for bob ("));
  // The row ends right after the count: cursor is placed once for the machine, whereas VS Code
  // gets a row for each user.
  EXPECT_THAT(out, HasSubstr("    ✓ cursor       wired (16 events)\n"));
  EXPECT_THAT(err_.text(), IsEmpty());
  EXPECT_EQ(SystemFiles().size(), sandbox_.MachineWide());
  EXPECT_EQ(test::ReadFile(system_home_ / "install-system"), "system\n");
  for (const auto& u : {alice_, bob_, carol_}) {
    SCOPED_TRACE(u.username);
    EXPECT_FALSE(UserMarker(u));
    // The user tier is gone from the user's files; VS Code is wired there
    // for the managed tier.
    test::ToolSandbox mine(sandbox_.root(), test::MapEnv({{"HOME", u.home}}));
    // The adapters are built afresh for the user tier and asked through their own probes, so this
    // reads the state on disk and not the report.
    for (const auto& tool :
         mine.Build((fs::path(u.home) / ".tolvin").string(), im::PlacementTier::kUser)) {
      Result<bool> wired = tool->wiring_probe()->Wired(ctx_);
      TOLVIN_ASSERT_OK(wired);
      EXPECT_FALSE(*wired) << tool->slug();
    }
    test::ToolSandbox managed(sandbox_.root(), test::MapEnv({{"HOME", u.home}}));
    // The second half of the split holds the tools that stay user-scoped even in the managed tier;
    // VS Code is expected to be the only one.
    auto vscode = PartitionManagedScope(managed.Build((fs::path(u.home) / ".tolvin").string(),
                                                      im::PlacementTier::kSystem))
                      .second;
    ASSERT_EQ(vscode.size(), 1u);
    EXPECT_TRUE(*vscode[0]->wiring_probe()->Wired(ctx_));
    EXPECT_EQ(OwnerOf(fs::path(u.home) / ".tolvin"), static_cast<uid_t>(u.uid));
  }
  // The test wrote this file as root, so alice's uid here is the result of the ownership repair.
  EXPECT_EQ(OwnerOf(fs::path(alice_.home) / ".tolvin" / "run" / "policy.json"), 4201u);
  EXPECT_EQ(OwnerOf(fs::path(bob_.home) / ".tolvin" / "escape"), 4202u);
  // Uid 0 means the repair did not follow bob's link to its target.
  EXPECT_EQ(OwnerOf(outside), 0u);
  // Each user's check, unwiring, VS Code wiring and marker removal ran as the
  // user.
  EXPECT_THAT(dropped_for_,
              ElementsAre(4201, 4202, 4203, 4201, 4202, 4203, 4201, 4202, 4203, 4201, 4202, 4203));
  // The caller's environment is back.
  EXPECT_EQ(std::getenv("HOME") == nullptr, home_before == nullptr);
  // HOME may be unset where the tests run; the value is compared only if there was one.
  if (home_before != nullptr) {
    EXPECT_STREQ(std::getenv("HOME"), home_before);
  }

  // Again: nothing left to change.
  test::Captured again;
  // A separate output keeps the rows of the first run out of the check. Run() is bypassed, so the
  // scratch identity path is given by hand.
  TOLVIN_ASSERT_OK(RunSystemInstall(ctx_, {.managed_identity = system_home_ / "identity.json"},
                                    im::InstallMode::kManaged, *debug_, again.file(), stderr));
  // VS Code's files are the same for both tiers: the teardown takes its
  // hooks out and the managed wiring puts them back.
  for (const std::string& line : Rows_(again.text())) {
    if (line.find("vscode") != std::string::npos) continue;
    // The suffix with a name is optional, because machine-wide rows name nobody: both "cursor no
    // change" and "cursor no change for bob" match, with the padding taken up by the leading
    // wildcard.
    EXPECT_THAT(line, ::testing::MatchesRegex(".* no change( for (alice|bob|carol))?"));
  }
  EXPECT_THAT(again.text(), Not(HasSubstr("failed")));
}

// Bob fails the check after alice passed it: alice still converges, bob is
// skipped and keeps his user tier.
TEST_F(SystemInstallTest, AHardLinkedFileSkipsThatUserAndTheOthersConverge) {
  for (const auto& u : {alice_, bob_}) InstallUserTier(u);
  // Carol is left out, so the counts in the expected status concern just alice and bob.
  ops_->enumerate_human_users =
      [this](const Context&) -> Result<std::vector<installid::UserAccount>> {
    return std::vector<installid::UserAccount>{alice_, bob_};
  };
  const fs::path secret = tmp_ / "shadow";
  test::WriteFile(secret, "root:x\n", 0600);
  // The new name shares its inode with the root-owned file, giving a link count of 2. A chown
  // through bob's directory would hand him that file too, so the repair refuses it, and the owner
  // check on `secret` confirms nothing changed.
  fs::create_hard_link(secret, fs::path(bob_.home) / ".tolvin" / "planted");

  const Status s = Run();

  // Bob's refused repair counts as one teardown failure. Skipping him adds no wire failure, as no
  // wiring is attempted for him.
  EXPECT_THAT(
      s, test::StatusIs("tolvin install --system: convergence incomplete — 1 user-tier teardown "
                        "failure(s), 0 managed-tier wire failure(s) (see the report above). The "
                        "device is NOT cleanly managed; resolve the errors and re-run."));
  const std::string out = out_.text();
  EXPECT_THAT(out, HasSubstr("    ✗ ownership-repair failed: bob: repair ownership of "
                             "\"planted\": refusing to chown a shared inode (nlink=2) — possible "
                             "hard-link attack on a root-owned file\n"));
  EXPECT_THAT(out, HasSubstr("    ✓ cursor       unwired for alice"));
  EXPECT_THAT(out, HasSubstr("  ⚠ bob skipped: their user-tier capture stays until the error "
                             "above is resolved and the install re-run\n"));
  EXPECT_THAT(out, HasSubstr("managed-tier capture"));
  // Rows about a user's files end in the user's name, so the absence of this text shows that
  // nothing was unwired or wired for bob.
  EXPECT_THAT(out, Not(HasSubstr("for bob")));
  EXPECT_EQ(OwnerOf(secret), 0u);
  EXPECT_EQ(SystemFiles().size(), sandbox_.MachineWide());
  // A skipped user makes the command fail, yet the managed tier is in place and its marker is
  // written. Failed wiring, by contrast, leaves the marker out.
  EXPECT_TRUE(SystemMarker());
  EXPECT_FALSE(UserMarker(alice_));
  EXPECT_TRUE(UserMarker(bob_));
  // The marker alone could mislead, so the hook command itself is looked for: still in bob's
  // settings, gone from alice's.
  EXPECT_THAT(test::ReadFile(fs::path(bob_.home) / ".claude" / "settings.json"),
              HasSubstr("hooks capture"));
  EXPECT_THAT(test::ReadFile(fs::path(alice_.home) / ".claude" / "settings.json"),
              Not(HasSubstr("hooks capture")));
}

// A machine-wide file that cannot take the managed wiring, or a hook file of
// one user that cannot be read: checked before anyone is unwired.
TEST_F(SystemInstallTest, TheCheckComesBeforeAnyUnwiring) {
  struct Case {
    const char* name;
    fs::path unreadable;  // Made a directory where a hook file belongs.
    const char* status;
    // This one flag also stands for the system marker and the managed claude-code file: in both
    // cases they appear exactly when alice is unwired.
    bool alice_unwired;
  };
  // In this order: nobody is unwired by the first.
  const Case cases[] = {
      {"the machine-wide cursor file", sandbox_.root() / "etc/cursor/hooks.json",
       "0 user-tier teardown failure(s), 1 managed-tier wire failure(s)", false},
      {"bob's cursor file", fs::path(bob_.home) / ".cursor" / "hooks.json",
       "1 user-tier teardown failure(s), 0 managed-tier wire failure(s)", true},
  };
  ops_->enumerate_human_users =
      [this](const Context&) -> Result<std::vector<installid::UserAccount>> {
    return std::vector<installid::UserAccount>{alice_, bob_};
  };
  // Installed once for both cases. The second relies on the first having left both user tiers as
  // they were.
  for (const auto& u : {alice_, bob_}) InstallUserTier(u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(c.unreadable);
    // A directory with an entry in it can neither be read as a file nor be replaced by renaming a
    // file over it. The remove before it clears a regular file left by the install and does
    // nothing if there is none.
    fs::create_directories(c.unreadable / "sub");
    test::Captured out;
    const Status s = RunSystemInstall(ctx_, {.managed_identity = system_home_ / "identity.json"},
                                      im::InstallMode::kManaged, *debug_, out.file(), stderr);
    EXPECT_THAT(s, test::StatusIs(HasSubstr(c.status))) << out.text();
    EXPECT_THAT(out.text(), HasSubstr("    ✗ cursor       failed: "));
    EXPECT_EQ(UserMarker(alice_), !c.alice_unwired);
    // Bob keeps his user tier for different reasons: in the first case nobody is unwired, in the
    // second his own check fails.
    EXPECT_TRUE(UserMarker(bob_));
    EXPECT_EQ(SystemMarker(), c.alice_unwired);
    EXPECT_EQ(fs::exists(sandbox_.root() / "etc/claude-code/managed-settings.d/tolvin.json"),
              c.alice_unwired);
    // True when the hook command is no longer in alice's settings, which has to agree with her
    // marker.
    EXPECT_EQ(
        test::ReadFile(fs::path(alice_.home) / ".claude" / "settings.json").find("hooks capture") ==
            std::string::npos,
        c.alice_unwired);
    EXPECT_THAT(test::ReadFile(fs::path(bob_.home) / ".claude" / "settings.json"),
                HasSubstr("hooks capture"));
    // Clears the obstacle so that the next case fails on its own file and not on this one.
    fs::remove_all(c.unreadable);
  }
}

TEST_F(SystemInstallTest, AUserWithoutAUsableHomeIsRefused) {
  // "//" is as much the root directory as "/", so a comparison with "/" alone would not be enough.
  for (const char* home : {"", "relative/home", "/", "//"}) {
    SCOPED_TRACE(home);
    // The enumeration slot copies the member when it is called, so the changed home reaches the
    // command without a new override.
    carol_.home = home;
    bool wired = false;
    // The stub returns no rows, hence no wire failures; the flag shows that the run got as far as
    // wiring despite carol.
    ops_->wire = [&](const Context&, const Tools&) {
      wired = true;
      return Rows{};
    };
    test::Captured out;
    const Status s =
        RunSystemInstall(ctx_, {}, im::InstallMode::kManaged, *debug_, out.file(), stderr);
    EXPECT_THAT(s, test::StatusIs(HasSubstr("1 user-tier teardown failure(s)")));
    EXPECT_THAT(out.text(),
                HasSubstr(fmt::format("✗ ownership-repair failed: carol: repair ownership: home "
                                      "directory \"{}\" of \"carol\" is empty, relative or / — "
                                      "refusing",
                                      home)));
    EXPECT_TRUE(wired);  // Alice and bob converge without carol.
  }
}

TEST_F(SystemInstallTest, WiringFailuresClearTheUserMarkersButRecordNoSystemPlacement) {
  for (const auto& u : {alice_, bob_, carol_}) InstallUserTier(u);
  // Each tool handed over comes back as a failed row and no file is written. The teardown is not
  // stubbed, so it still succeeds.
  ops_->wire = [](const Context&, const Tools& tools) {
    Rows rows;
    for (const auto& t : tools) {
      rows.push_back({.tool = std::string(t->slug()),
                      .status = std::string(catalog::kFailed),
                      .result = {},
                      .err = Status("read-only file system")});
    }
    return rows;
  };
  // Each machine-wide tool once, each user-scoped one for each of the three users.
  EXPECT_THAT(
      Run(),
      test::StatusIs(HasSubstr(fmt::format("0 user-tier teardown failure(s), {} managed-tier "
                                           "wire failure(s)",
                                           sandbox_.MachineWide() + 3 * sandbox_.UserScoped()))));
  // The two markers are independent: the user markers go because the teardown worked, while the
  // system marker would claim a placement that did not happen.
  EXPECT_FALSE(SystemMarker());
  for (const auto& u : {alice_, bob_, carol_}) EXPECT_FALSE(UserMarker(u)) << u.username;
}

TEST_F(SystemInstallTest, AFailedPrivilegeSwitchIsAFailedRow) {
  // The work is never called, as when the switch to the user fails before it. Each of the three
  // users then counts as one teardown failure, reported under "privilege" and not under a tool.
  ops_->with_dropped_privileges = [](uid_t uid, gid_t, const std::function<Status()>&) {
    return Errorf("privilege: seteuid({}): operation not permitted", uid);
  };
  EXPECT_THAT(Run(), test::StatusIs(HasSubstr("3 user-tier teardown failure(s)")));
  EXPECT_THAT(out_.text(), HasSubstr("    ✗ privilege    failed: alice: privilege: "
                                     "seteuid(4201): operation not permitted\n"));
}

TEST_F(SystemInstallTest, ActingForANamedUserClearsTheToolsVariablesAndPutsThemBack) {
  std::map<std::string, std::string> planted;
  for (const char* key : kToolLocationVars) planted[key] = std::string("/planted/") + key;
  planted["TOLVIN_HOME"] = "/planted/tolvin-home";
  std::map<std::string, std::optional<std::string>> before;
  // The previous values are copied into strings before setenv replaces them, with nullopt for a
  // variable that was unset.
  for (const auto& [k, v] : planted) {
    const char* old = std::getenv(k.c_str());
    before[k] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(k.c_str(), v.c_str(), 1);
  }
  std::map<std::string, std::optional<std::string>> during;
  std::string home_during;
  // The stub runs inside the converge, while the command is acting for bob, and records what the
  // tools would see at that moment.
  ops_->deprovision = [&](const Context&, const Tools&) {
    for (const auto& [k, v] : planted) {
      const char* now = std::getenv(k.c_str());
      during[k] = now ? std::optional<std::string>(now) : std::nullopt;
    }
    home_during = std::getenv("HOME");
    return Rows{};
  };

  // EXPECT and not ASSERT: on a failure the test still has to reach the loop that restores the
  // environment.
  TOLVIN_EXPECT_OK(Run({.target_user = "bob"}));

  // This also proves that the stub ran. Without it `during` would be empty and the next loop would
  // check nothing.
  EXPECT_EQ(home_during, bob_.home);
  for (const auto& [k, v] : during) EXPECT_EQ(v, std::nullopt) << k;
  for (const auto& [k, v] : planted) {
    const char* now = std::getenv(k.c_str());
    EXPECT_STREQ(now, v.c_str()) << k;
    // The command has to bring back the planted values; this puts back what was there before the
    // test, so later tests in the same process are not affected.
    if (before[k]) {
      ::setenv(k.c_str(), before[k]->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }
}

class IdentityProvisioningTest : public SystemInstallTest {
 protected:
  void SetUp() override {
    SystemInstallTest::SetUp();
    // A skip in the base SetUp returns only from that call. Without this check the body would go
    // on after a skip.
    if (IsSkipped()) return;
    ops_->enumerate_human_users =
        [this](const Context&) -> Result<std::vector<installid::UserAccount>> {
      return std::vector<installid::UserAccount>{alice_, bob_};
    };
  }
  std::string IdentityOf(const installid::UserAccount& u) {
    const fs::path p = fs::path(u.home) / ".tolvin" / "run" / "identity.json";
    // A missing file reads as an empty string, so tests can compare with "" to say that nothing
    // was written.
    return fs::exists(p) ? test::ReadFile(p) : "";
  }
  // Base members are built before this one, so `system_home_` already has its value here.
  fs::path managed_ = system_home_ / "identity.json";
};

TEST_F(IdentityProvisioningTest, TheManagedIdentityMovesIntoEveryUsersFile) {
  // The managed file is readable by everyone at 0644, while the users' copies are expected as
  // 0600: the mode is set and not inherited.
  test::WriteFile(managed_, R"({"token":"veyl_managed","work_email":"it@example.com"})", 0644);

  TOLVIN_ASSERT_OK(Run());

  const std::string out = out_.text();
  // The match spans consecutive lines, so it also fixes the order: users in converge order, then
  // the closing sentence.
  EXPECT_THAT(out, HasSubstr("  identity: provisioned for alice (user tier, 0600)\n"
                             "  identity: provisioned for bob (user tier, 0600)\n"
                             "tolvin converged to the managed tier (user tier torn down).\n"));
  for (const auto& u : {alice_, bob_}) {
    EXPECT_THAT(IdentityOf(u), AllOf(HasSubstr("veyl_managed"), HasSubstr("it@example.com")));
    const fs::path file = fs::path(u.home) / ".tolvin" / "run" / "identity.json";
    EXPECT_EQ(test::ModeOf(file), 0600u);
  }
  // The shared file goes once its content has reached the users; the failure cases further down
  // expect it to stay.
  EXPECT_FALSE(fs::exists(managed_));
  // The report names the users provisioned and must not print the token.
  EXPECT_THAT(out, Not(HasSubstr("veyl_managed")));
}

TEST_F(IdentityProvisioningTest, TheTokenOptionWinsAndTheEmailOptionOverridesTheManagedOne) {
  test::WriteFile(managed_, R"({"token":"veyl_managed","work_email":"it@example.com"})", 0644);
  TOLVIN_ASSERT_OK(Run({.email = "dev@example.com",
                        .resolve_token = [] { return Result<std::string>("veyl_flag"); }}));
  // Neither value of the managed file survives here, yet that file is still removed after the
  // provisioning.
  EXPECT_THAT(IdentityOf(alice_), AllOf(HasSubstr("veyl_flag"), HasSubstr("dev@example.com")));
  EXPECT_FALSE(fs::exists(managed_));
}

TEST_F(IdentityProvisioningTest, NothingToProvisionWritesNothing) {
  TOLVIN_ASSERT_OK(Run());
  EXPECT_EQ(IdentityOf(alice_), "");
  // Without a managed file or a token option the step stays silent; it does not report that it had
  // nothing to do.
  EXPECT_THAT(out_.text(), Not(HasSubstr("identity:")));
}

TEST_F(IdentityProvisioningTest, AFailureAfterConvergenceKeepsTheManagedFile) {
  struct Case {
    const char* name;
    std::string managed;  // Empty: none.
    // A null function means that no token option was given, which leaves the managed file as the
    // source in the second case.
    std::function<Result<std::string>()> token;
    const char* message;
  };
  const Case cases[] = {
      {"empty token file", "",
       [] { return Result<std::string>(Status("--token-file \"/t\" is empty")); },
       "tolvin install --system: converged, but the requested per-user identity provisioning "
       "failed: --token-file \"/t\" is empty"},
      {"locked managed identity",
       R"({"token":"veyl_m","work_email":"it@example.com","locked":["token"]})", nullptr,
       "identity is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the marker left by the previous case, so that finding it below proves this run wrote
    // it. In the first case there is nothing to remove.
    fs::remove(system_home_ / "install-system");
    if (!c.managed.empty()) test::WriteFile(managed_, c.managed, 0644);
    test::Captured out;
    const Status s =
        RunSystemInstall(ctx_, {.resolve_token = c.token, .managed_identity = managed_},
                         im::InstallMode::kManaged, *debug_, out.file(), stderr);
    EXPECT_THAT(s, test::StatusIs(HasSubstr(c.message)));
    EXPECT_EQ(s.ExitCode(), 1);
    // A token error does not stop the converge: the system marker is written and the failure is
    // reported afterwards, with exit code 1.
    EXPECT_TRUE(SystemMarker()) << "the converge itself succeeded";
    // The first case never had a managed file; in the second it has to be kept, since its identity
    // reached no user.
    EXPECT_EQ(fs::exists(managed_), !c.managed.empty());
    EXPECT_EQ(IdentityOf(alice_), "");
  }
}

}  // namespace
}  // namespace tolvin::cmd
