// `tolvin install` and `tolvin uninstall` end to end, as a real unprivileged
// user made for the test (the installer refuses root): what install places,
// that uninstall leaves every settings file of the user exactly as it was,
// and that an install killed between any two steps is completed by the next
// install or undone by the next uninstall.
//
// systemd does not run here: TOLVIN_SYSTEMCTL names a script that records
// its calls, starts the installed daemon on "restart" and stops it on
// "disable".
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "cli/cmd/install.h"
#include "cli/cmd/ops.h"
#include "platform/osfs/osfs.h"
#include "testing/scratch_user.h"
#include "testing/testing.h"

namespace tolvin::cmd {
namespace {

using ::testing::ContainerEq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
namespace fs = std::filesystem;

using SettingsSnapshot = std::map<std::string, std::string>;

// The user's settings as they stood before any install: the tools' own
// files with content of the user's, formatted their way.
const std::pair<const char*, const char*> kSettings[] = {
    {".claude/settings.json",
     "{\n  \"permissions\": {\"allow\": [\"Bash(ls)\"]},\n  \"hooks\": {\n    \"PreToolUse\": "
     "[{\"matcher\": \"Bash\", \"hooks\": [{\"type\": \"command\", \"command\": "
     "\"my-own-hook\"}]}]\n  }\n}\n"},
    {".codex/config.toml", "model = \"o3\"  # mine\n\n[tui]\nnotifications = true\n"},
    {".cursor/hooks.json", "{\n\t\"version\": 1,\n\t\"hooks\": {}\n}\n"},
    {".copilot/config.json", "{ \"theme\": \"dark\" }\n"},
    {".config/Code/User/settings.json", "// my editor\n{\n    \"editor.fontSize\": 13,\n}\n"},
};

// Directories of the test's own that are no settings of the user.
bool Ignored(const fs::path& rel) {
  const std::string top = rel.begin()->string();
  return top == ".tolvin" || top == ".e2e";
}

// Every regular file and link below `home` but the program home and the
// test's own directory: path → content (a link: "-> target").
SettingsSnapshot Settings(const fs::path& home) {
  SettingsSnapshot out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), home);
    if (Ignored(rel)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      out[rel.string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel.string()] = test::ReadFile(it->path());
    }
  }
  return out;
}

// The fake systemctl: logs "<args>" a line; on "restart" starts the
// installed daemon and keeps its pid, on "disable" stops it. When the file
// "kill-at" holds the verb of this call, it first kills its caller (the
// install) with SIGKILL, once.
std::string FakeSystemctl(const fs::path& dir, const fs::path& home) {
  return "#!/bin/sh\n"
         "d='" +
         dir.string() +
         "'\n"
         "echo \"$*\" >> \"$d/systemctl.log\"\n"
         "verb=$2\n"
         "if [ -f \"$d/kill-at\" ] && [ \"$(cat \"$d/kill-at\")\" = \"$verb\" ]; then\n"
         "  rm -f \"$d/kill-at\"; kill -9 $PPID; exit 1\n"
         "fi\n"
         "case $verb in\n"
         "  restart)\n"
         "    [ -f \"$d/daemon.pid\" ] && kill $(cat \"$d/daemon.pid\") 2>/dev/null\n"
         "    '" +
         (home / ".tolvin/bin/tolvin").string() +
         "' daemon </dev/null >>\"$d/daemon.out\" 2>&1 &\n"
         "    echo $! > \"$d/daemon.pid\" ;;\n"
         "  disable)\n"
         "    [ -f \"$d/daemon.pid\" ] && kill $(cat \"$d/daemon.pid\") 2>/dev/null\n"
         "    rm -f \"$d/daemon.pid\" ;;\n"
         "esac\n"
         "exit 0\n";
}

// One user for one test: a scratch account when root (the installer refuses
// root), else a scratch HOME of the caller.
class InstallUser {
 public:
  // `with_settings` false: an account that never had any of the tools.
  explicit InstallUser(bool with_settings = true) {
    if (::geteuid() == 0) {
      user_ = std::make_unique<test::ScratchUser>();
      if (!user_->ok()) {
        error_ = user_->error();
        return;
      }
      home_ = user_->home();
    } else {
      home_ = scratch_ / "home";
      fs::create_directories(home_);
    }
    own_ = home_ / ".e2e";
    Write(own_ / "systemctl", FakeSystemctl(own_, home_), 0755);
    // The build folder may be private to root (a scratch folder from mktemp): the user runs
    // its own copy of the built binary.
    binary_ = user_ ? own_ / "tolvin" : test::TolvinBinary();
    if (user_) Write(binary_, test::ReadFile(test::TolvinBinary()), 0755);
    if (with_settings) {
      for (const auto& [rel, content] : kSettings) Write(home_ / rel, content, 0644);
    }
    ok_ = true;
  }
  ~InstallUser() {
    // A daemon left running (a failed test) would keep the account busy.
    std::error_code ec;
    for (const char* name : {"daemon.pid", "started.pid"}) {
      if (fs::exists(own_ / name, ec)) {
        const pid_t pid = std::stoi(test::ReadFile(own_ / name));
        ::kill(pid, SIGKILL);
      }
    }
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const fs::path& home() const { return home_; }
  const fs::path& own() const { return own_; }
  uid_t uid() const { return user_ ? user_->uid() : ::geteuid(); }
  gid_t gid() const { return user_ ? user_->gid() : ::getegid(); }

  // Writes a file as the user would have it, parents included.
  void Write(const fs::path& path, std::string_view content, mode_t mode) const {
    test::WriteFile(path, content, mode);
    if (!user_) return;
    for (fs::path p = path; p != home_ && p.has_parent_path(); p = p.parent_path()) {
      EXPECT_EQ(::chown(p.c_str(), user_->uid(), user_->gid()), 0) << p;
    }
  }

  // The environment `tolvin` runs with: nothing of the test's own.
  std::map<std::string, std::string> Env() const {
    return {{"HOME", home_.string()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"TOLVIN_SYSTEMCTL", (own_ / "systemctl").string()},
            {"TOLVIN_CLOUD_API_BASE_URL", test::kUnreachableURL},
            {"TOLVIN_CLOUD_LOGS_URL", test::kUnreachableURL}};
  }

  // Runs the built binary with `args` as the user, `extra` over Env().
  test::RunResult Tolvin(std::vector<std::string> args,
                         const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> env = Env();
    for (const auto& [k, v] : extra) env[k] = v;
    test::RunOptions o;
    o.clear_env = true;
    o.cwd = home_;
    o.timeout = std::chrono::seconds(60);
    if (!user_) {
      o.env = env;
      o.args = std::move(args);
      return test::RunTolvin(o);
    }
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.args = {"-u", user_->name(), "--", "/usr/bin/env", "-i"};
    for (const auto& [k, v] : env) o.args.push_back(k + "=" + v);
    o.args.push_back(binary_.string());
    o.args.insert(o.args.end(), args.begin(), args.end());
    return test::Run("/usr/sbin/runuser", o);
  }

  // Runs `command` with /bin/sh as the user, the way a tool runs a hook.
  test::RunResult Shell(const std::string& command, std::string stdin_data) const {
    test::RunOptions o;
    o.clear_env = true;
    o.cwd = home_;
    o.stdin_data = std::move(stdin_data);
    if (!user_) {
      o.env = Env();
      o.args = {"-c", command};
      return test::Run("/bin/sh", o);
    }
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.args = {"-u", user_->name(), "--", "/usr/bin/env", "-i"};
    for (const auto& [k, v] : Env()) o.args.push_back(k + "=" + v);
    o.args.insert(o.args.end(), {"/bin/sh", "-c", command});
    return test::Run("/usr/sbin/runuser", o);
  }

  std::string SystemctlLog() const {
    std::error_code ec;
    return fs::exists(own_ / "systemctl.log", ec) ? test::ReadFile(own_ / "systemctl.log") : "";
  }

 private:
  test::TempDir scratch_;
  std::unique_ptr<test::ScratchUser> user_;
  std::string error_;
  bool ok_ = false;
  fs::path home_;
  fs::path own_;
  fs::path binary_;
};

#define SKIP_WITHOUT(user) \
  if (!(user).ok()) GTEST_SKIP() << (user).error()

// What a complete install leaves: the binary, the link, config, marker, the
// unit when `service`, and every tool wired (a second install changes no
// hook).
void ExpectInstalled(const InstallUser& u, bool service, const SettingsSnapshot& before) {
  const fs::path tolvin_home = u.home() / ".tolvin";
  const fs::path bin = tolvin_home / "bin/tolvin";
  ASSERT_TRUE(fs::exists(bin));
  EXPECT_EQ(fs::file_size(bin), fs::file_size(test::TolvinBinary()));
  EXPECT_EQ(test::ReadFile(bin), test::ReadFile(test::TolvinBinary()));
  EXPECT_EQ(fs::read_symlink(u.home() / ".local/bin/tolvin"), bin);
  EXPECT_EQ(test::ModeOf(tolvin_home / "config.yaml"), 0600u);
  EXPECT_EQ(test::ReadFile(tolvin_home / "install-user"), "user\n");
  const fs::path unit = u.home() / ".config/systemd/user/tolvin.service";
  EXPECT_EQ(fs::exists(unit), service);
  const SettingsSnapshot now = Settings(u.home());
  for (const auto& [rel, content] : kSettings) {
    if (std::string_view(rel).starts_with(".copilot")) continue;  // Wired beside it.
    EXPECT_NE(now.at(rel), content) << rel << " was not wired";
  }
  EXPECT_NE(now, before);
}

// Every file of `before` is back byte for byte; files the run added are
// only the kit's backups ("<file>.bak") and hook files this program created
// that now hold no hook of its own.
void ExpectSettingsRestored(const fs::path& home, const SettingsSnapshot& before) {
  const SettingsSnapshot after = Settings(home);
  for (const auto& [rel, content] : before) {
    auto it = after.find(rel);
    ASSERT_NE(it, after.end()) << rel << " was removed";
    EXPECT_EQ(it->second, content) << rel << " differs";
  }
  for (const auto& [rel, content] : after) {
    if (before.contains(rel) || rel.ends_with(".bak")) continue;
    EXPECT_THAT(content, Not(HasSubstr("hooks capture"))) << rel << " left behind";
  }
}

TEST(InstallE2ETest, InstallPlacesEverythingAndUninstallRestoresSettings) {
  InstallUser u;
  SKIP_WITHOUT(u);
  const SettingsSnapshot before = Settings(u.home());

  test::RunResult in = u.Tolvin({"install", "--service"});
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_THAT(in.out, HasSubstr("tolvin installed:\n"));
  EXPECT_THAT(in.out, HasSubstr("  service: tolvin\n"));
  EXPECT_THAT(in.out, HasSubstr("  config:  scaffolded ("));
  EXPECT_THAT(in.out, HasSubstr("  capture hooks:\n"));
  EXPECT_THAT(in.out, Not(HasSubstr("✗")));
  EXPECT_THAT(in.out, HasSubstr("  status:  capture live ✓\n"));
  ExpectInstalled(u, /*service=*/true, before);
  EXPECT_EQ(u.SystemctlLog(),
            "--user daemon-reload\n--user enable tolvin.service\n--user restart tolvin.service\n");
  const fs::path unit = u.home() / ".config/systemd/user/tolvin.service";
  if (fs::exists("/usr/bin/systemd-analyze")) {
    test::RunOptions o;
    o.args = {"verify", unit.string()};
    test::RunResult v = test::Run("/usr/bin/systemd-analyze", o);
    EXPECT_EQ(v.exit_code, 0) << v.out << v.err;
  }
  const std::string trail = test::ReadFile(u.home() / ".tolvin/logs/install.log");
  EXPECT_THAT(trail, HasSubstr("\"msg\":\"install ok\""));

  // A second install finds everything in place.
  test::RunResult again = u.Tolvin({"install", "--service"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_THAT(again.out, HasSubstr("  config:  preserved ("));
  EXPECT_THAT(again.out, Not(HasSubstr(" wired")));
  EXPECT_THAT(again.out, Not(HasSubstr(" updated")));

  test::RunResult out = u.Tolvin({"uninstall"});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  EXPECT_THAT(out.out, HasSubstr("tolvin uninstalled (service tolvin):\n"));
  EXPECT_THAT(out.out, HasSubstr("  removed " + (u.home() / ".local/bin/tolvin").string() + "\n"));
  EXPECT_THAT(out.out, HasSubstr("  capture hooks removed:\n"));
  ExpectSettingsRestored(u.home(), before);
  EXPECT_FALSE(fs::exists(u.home() / ".tolvin/bin/tolvin"));
  EXPECT_FALSE(fs::exists(u.home() / ".tolvin/install-user"));
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_TRUE(fs::exists(u.home() / ".tolvin/config.yaml"));
  EXPECT_FALSE(fs::exists(u.own() / "daemon.pid"));
  EXPECT_THAT(test::ReadFile(u.home() / ".tolvin/logs/install.log"),
              HasSubstr("\"msg\":\"uninstall ok\""));
}

// The files of a spool directory; none when it does not exist.
// The entries a home's spool holds. A hook whose deadline came during its
// flush (a slow machine) leaves a marker beside its entry; the entry is
// what says where the firing went.
std::vector<std::string> SpoolEntries(const fs::path& home) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / "run" / "spool", ec)) {
    if (e.path().extension() == ".ev") out.push_back(e.path().filename().string());
  }
  return out;
}

// A hook command line of the Codex hooks file, by its event.
std::string CodexCommand(const fs::path& hooks_file, std::string_view event) {
  const std::string text = test::ReadFile(hooks_file);
  const std::string tail = fmt::format(" hooks capture codex {}\"", event);
  const std::size_t end = text.find(tail);
  if (end == std::string::npos) return "";
  const std::size_t begin = text.rfind('"', end - 1) + 1;
  return text.substr(begin, end + tail.size() - 1 - begin);
}

TEST(InstallE2ETest, HooksOfACustomHomeSpoolIntoThatHome) {
  InstallUser u;
  SKIP_WITHOUT(u);
  const fs::path custom = u.home() / "custom";
  test::RunResult in = u.Tolvin({"install", "--home", custom.string()});
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;

  const std::string command = CodexCommand(u.home() / ".codex/hooks.json", "SessionStart");
  ASSERT_EQ(command, (custom / "bin/tolvin").string() + " hooks capture codex SessionStart");
  // Both homes would take the entry: live, with a spool.
  for (const fs::path& home : {custom, u.home() / ".tolvin"}) {
    u.Write(home / "run/spool/.keep", "", 0600);
    fs::remove(home / "run/spool/.keep");
    u.Write(home / "run/heartbeat", "", 0600);
  }

  test::RunResult hook =
      u.Shell(command, R"({"session_id":"s-1","hook_event_name":"SessionStart"})");
  ASSERT_EQ(hook.exit_code, 0) << hook.out << hook.err;
  EXPECT_EQ(hook.err, "");
  EXPECT_THAT(SpoolEntries(custom), SizeIs(1));
  EXPECT_THAT(SpoolEntries(u.home() / ".tolvin"), IsEmpty());

  // An explicit TOLVIN_HOME still wins.
  hook = u.Shell("TOLVIN_HOME='" + (u.home() / ".tolvin").string() + "' " + command,
                 R"({"session_id":"s-2","hook_event_name":"SessionStart"})");
  ASSERT_EQ(hook.exit_code, 0) << hook.out << hook.err;
  EXPECT_THAT(SpoolEntries(custom), SizeIs(1));
  EXPECT_THAT(SpoolEntries(u.home() / ".tolvin"), SizeIs(1));
}

// The user's own switch that keeps every Codex hook off fails the install
// as it fails `hooks install`, naming the line; --force switches it on.
TEST(InstallE2ETest, HooksTheUserSwitchedOffFailTheInstallUnlessForced) {
  InstallUser u;
  SKIP_WITHOUT(u);
  const fs::path config = u.home() / ".codex/config.toml";
  u.Write(config, "model = \"m\"\n[features]\nhooks = false\n", 0644);

  test::RunResult in = u.Tolvin({"install"});
  EXPECT_EQ(in.exit_code, 1) << in.out << in.err;
  EXPECT_THAT(in.out, HasSubstr("switched off by the user: hooks = false under [features] in " +
                                config.string() + ":3"));
  EXPECT_THAT(in.err, HasSubstr("capture hooks failed for some tools"));

  in = u.Tolvin({"install", "--force"});
  EXPECT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_THAT(test::ReadFile(config), HasSubstr("\nhooks = true"));
}

TEST(InstallE2ETest, RefusedAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  test::RunOptions o;
  o.env = test::IsolatedEnv(dir / "tolvin", {{"HOME", dir.path().string()}});
  o.args = {"install"};
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("tolvin install: installer: refusing to run as root"));
  EXPECT_FALSE(fs::exists(dir / ".local/bin/tolvin"));
  EXPECT_THAT(test::ReadFile(dir / "tolvin/logs/install.log"),
              HasSubstr("\"msg\":\"install failed\""));

  // Uninstall as root: refused as install is, before anything is touched:
  // the hooks of that HOME stay with the binary and link they run, and the
  // run is recorded.
  const std::string wired = "{\"version\":1,\"hooks\":{\"stop\":[{\"command\":\"" +
                            (dir / "tolvin/bin/tolvin").string() +
                            " hooks capture cursor stop\"}]}}";
  test::WriteFile(dir / ".cursor/hooks.json", wired, 0644);
  test::WriteFile(dir / "tolvin/bin/tolvin", "binary", 0755);
  o.args = {"uninstall"};
  r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("tolvin uninstall: installer: refusing to run as root"));
  EXPECT_THAT(r.out, Not(HasSubstr("capture hooks removed")));
  EXPECT_EQ(test::ReadFile(dir / ".cursor/hooks.json"), wired);
  EXPECT_FALSE(fs::exists(dir / ".cursor/hooks.json.bak"));
  EXPECT_TRUE(fs::exists(dir / "tolvin/bin/tolvin"));
  EXPECT_THAT(test::ReadFile(dir / "tolvin/logs/install.log"),
              HasSubstr("\"msg\":\"uninstall failed\""));
}

// Every path below `home` but the test's own directory, directories too.
std::set<std::string> Entries(const fs::path& home) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), home);
    if (rel.begin()->string() == ".e2e") {
      it.disable_recursion_pending();
      continue;
    }
    out.insert(rel.string());
  }
  return out;
}

// A first run that cannot work where it was pointed says why and what to do
// in a sentence of its own: no record of a layer, no JSON, nothing created.
TEST(InstallE2ETest, AHomeThatCannotBeMadeIsToldPlainly) {
  InstallUser u(/*with_settings=*/false);
  SKIP_WITHOUT(u);
  const std::set<std::string> before = Entries(u.home());

  test::RunResult r = u.Tolvin({"install"}, {{"HOME", "/nonexistent"}});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err,
            "tolvin: this install is not recorded in /nonexistent/.tolvin/logs/install.log: "
            "/nonexistent does not exist\n"
            "tolvin install: cannot create the tolvin home /nonexistent/.tolvin: HOME is "
            "/nonexistent, which does not exist; set HOME to your home directory, or pass --home "
            "with a directory you can write\n");
  EXPECT_FALSE(fs::exists("/nonexistent"));

  // The daemon under a directory the user cannot write: the cause on
  // standard error, before any part starts (and rolls back).
  const fs::path locked = u.home() / "locked";
  u.Write(locked / "keep", "", 0600);
  ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
  r = u.Tolvin({"daemon", "--home", (locked / "tolvin").string()});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "tolvin: daemon: cannot create the tolvin home " + (locked / "tolvin").string() +
                       ": " + locked.string() +
                       " is not writable for this user; pass --home with a directory you can "
                       "write, or make " +
                       locked.string() + " writable\n");
  EXPECT_THAT(r.out, Not(HasSubstr("rollback")));
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  fs::remove_all(locked);

  // Uninstall on an account that never had tolvin leaves no trace.
  r = u.Tolvin({"uninstall"});
  EXPECT_THAT(r.err, Not(HasSubstr("{")));
  EXPECT_EQ(Entries(u.home()), before);

  // A key nothing reads in the config an install keeps: told, not refused.
  const fs::path config = u.home() / ".tolvin" / "config.yaml";
  u.Write(config, "loging:\n  level: debug\n", 0600);
  ASSERT_EQ(::chmod(config.parent_path().c_str(), 0700), 0);
  r = u.Tolvin({"install"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("  ⚠ config: " + config.string() +
                               ":1: unknown key \"loging\" (did you mean \"logging\"?)\n"));
}

// An account that had none of the tools: what the install created for them
// (settings and hook files, their folders) goes with the uninstall, and
// nothing of the install is left under the home but its own.
TEST(InstallE2ETest, UninstallRemovesWhatTheInstallCreatedForToolsTheUserNeverHad) {
  InstallUser u(/*with_settings=*/false);
  SKIP_WITHOUT(u);
  const SettingsSnapshot before = Settings(u.home());  // The account's own dotfiles.
  test::RunResult in = u.Tolvin({"install"});
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_TRUE(fs::exists(u.home() / ".claude/settings.json"));
  EXPECT_TRUE(fs::exists(u.home() / ".config/Code/User/settings.json"));
  // A second install (another home's binary) rewires each file once more.
  test::RunResult again = u.Tolvin({"install", "--home", (u.home() / ".tolvin2").string()});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;

  test::RunResult out = u.Tolvin({"uninstall", "--home", (u.home() / ".tolvin2").string()});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  for (const char* dir : {".claude", ".codex", ".cursor", ".copilot", ".config"}) {
    EXPECT_FALSE(fs::exists(u.home() / dir)) << dir << " left behind";
  }
  std::map<std::string, std::string> left = Settings(u.home());
  std::erase_if(left, [](const auto& kv) { return kv.first.starts_with(".tolvin2/"); });
  EXPECT_EQ(left, before);
}

// Uninstall without the --home the install used finds that home from the
// PATH link the install made, and removes its binary and the link.
TEST(InstallE2ETest, UninstallFindsTheInstalledHomeFromThePathLink) {
  InstallUser u;
  SKIP_WITHOUT(u);
  const fs::path custom = u.home() / "custom";
  test::RunResult in = u.Tolvin({"install", "--home", custom.string()});
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  ASSERT_EQ(fs::read_symlink(u.home() / ".local/bin/tolvin"), custom / "bin/tolvin");

  test::RunResult out = u.Tolvin({"uninstall"});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  EXPECT_THAT(out.out, HasSubstr("runs the binary of the home " + custom.string()));
  EXPECT_THAT(out.out, HasSubstr("  removed " + (custom / "bin/tolvin").string() + "\n"));
  EXPECT_THAT(out.out, HasSubstr("kept your config and captured data under ~/custom\n"));
  EXPECT_THAT(out.out, Not(HasSubstr("~/.tolvin")));
  EXPECT_FALSE(fs::exists(custom / "bin/tolvin"));
  EXPECT_FALSE(fs::is_symlink(u.home() / ".local/bin/tolvin"));
}

// Whether any process holds the instance lock of `home`.
bool DaemonRuns(const fs::path& home) { return osfs::FlockHeld(home / "run/tolvin.lock"); }

// A daemon the user started from the installed binary (in the foreground or
// supervised) is stopped by the uninstall, which says so: no process is
// left running a deleted program.
TEST(InstallE2ETest, UninstallStopsADaemonRunningFromTheInstalledBinary) {
  for (const bool supervised : {false, true}) {
    SCOPED_TRACE(supervised ? "supervised" : "foreground");
    InstallUser u;
    SKIP_WITHOUT(u);
    test::RunResult in = u.Tolvin({"install"});
    ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
    const fs::path home = u.home() / ".tolvin";
    const std::string start = "'" + (home / "bin/tolvin").string() + "' daemon" +
                              (supervised ? " --supervise" : "") +
                              " </dev/null >/dev/null 2>&1 & echo $!";
    test::RunResult started = u.Shell(start, "");
    ASSERT_EQ(started.exit_code, 0) << started.err;
    const pid_t pid = std::stoi(started.out);
    // Kept for the clean-up alone: not where the fake systemctl looks, so
    // that only the uninstall itself can stop this daemon.
    u.Write(u.own() / "started.pid", std::to_string(pid), 0644);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!DaemonRuns(home) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(DaemonRuns(home));

    test::RunResult out = u.Tolvin({"uninstall"});
    ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
    EXPECT_THAT(out.out, HasSubstr("  stopped the daemon (pid " + std::to_string(pid) + ")\n"));
    EXPECT_FALSE(DaemonRuns(home));
    EXPECT_FALSE(fs::exists(home / "bin/tolvin"));
    // The process started is gone (or a zombie its parent has not reaped).
    const std::string stat = fs::exists(fmt::format("/proc/{}/stat", pid))
                                 ? test::ReadFile(fmt::format("/proc/{}/stat", pid))
                                 : "";
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
    (void)::waitpid(pid, nullptr, WNOHANG);  // This test adopted it: reap it.
    fs::remove(u.own() / "started.pid");
  }
}

// How an interrupted install is finished: by installing again (then
// uninstalling), or by uninstalling right away.
enum class Recovery { kInstall, kUninstall };

void RecoverAndCheck(const InstallUser& u, const SettingsSnapshot& before, Recovery how,
                     bool service, const std::string& step) {
  SCOPED_TRACE(step + (how == Recovery::kInstall ? " then install" : " then uninstall"));
  if (how == Recovery::kInstall) {
    std::vector<std::string> args = {"install"};
    if (service) args.push_back("--service");
    test::RunResult in = u.Tolvin(args);
    ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
    ExpectInstalled(u, service, before);
  }
  test::RunResult out = u.Tolvin({"uninstall"});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  ExpectSettingsRestored(u.home(), before);
  EXPECT_FALSE(fs::exists(u.home() / ".tolvin/bin/tolvin"));
  EXPECT_FALSE(fs::exists(u.home() / ".local/bin/tolvin"));
  EXPECT_FALSE(fs::exists(u.home() / ".tolvin/install-user"));
  EXPECT_FALSE(fs::exists(u.home() / ".config/systemd/user/tolvin.service"));
}

// The service steps: the fake systemctl kills the installing process at one
// of its calls.
TEST(InstallE2ETest, InstallKilledDuringServiceStepsIsCompleted) {
  for (const char* verb : {"daemon-reload", "enable", "restart"}) {
    for (Recovery how : {Recovery::kInstall, Recovery::kUninstall}) {
      InstallUser u;
      SKIP_WITHOUT(u);
      const SettingsSnapshot before = Settings(u.home());
      u.Write(u.own() / "kill-at", verb, 0644);
      test::RunResult killed = u.Tolvin({"install", "--service"});
      ASSERT_NE(killed.exit_code, 0) << verb << killed.out << killed.err;
      ASSERT_FALSE(fs::exists(u.own() / "kill-at")) << verb;
      RecoverAndCheck(u, before, how, /*service=*/true, verb);
    }
  }
}

// The command's own steps: a child process, switched to the user for good,
// runs the install with its slots wrapped so that it kills itself right
// after the step named.
void InstallKilledAfter(const InstallUser& u, const std::string& step) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const gid_t gid = u.gid();
    if (::geteuid() == 0 && (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                             ::setresuid(u.uid(), u.uid(), u.uid()) != 0)) {
      ::_exit(90);
    }
    ::clearenv();
    for (const auto& [k, v] : u.Env()) ::setenv(k.c_str(), v.c_str(), 1);
    if (::chdir(u.home().c_str()) != 0) ::_exit(91);
    auto die_after = [&](std::string_view name) {
      if (name == step) ::raise(SIGKILL);
    };
    Ops& ops = Slots();
    const Ops real = ops;
    ops.install = [&](const Context& ctx, const std::string& home, const std::string& from,
                      bool service, installer::InstallReport* report) {
      Status s = real.install(ctx, home, from, service, report);
      die_after("placed");
      return s;
    };
    ops.wire = [&](const Context& ctx, const Tools& tools) {
      Rows rows;
      for (size_t i = 0; i < tools.size(); ++i) {
        Rows one = real.wire(ctx, {tools[i]});
        rows.insert(rows.end(), one.begin(), one.end());
        die_after("wired-" + std::to_string(i + 1));
      }
      return rows;
    };
    ops.write_user_marker_at = [&](const fs::path& home) {
      Status s = real.write_user_marker_at(home);
      die_after("marker");
      return s;
    };
    ops.record_install_trail = [&](std::string_view event, const std::string& home,
                                   const Rows& rows, const Status& err,
                                   const installer::InstallReport& report, std::FILE* fallback) {
      real.record_install_trail(event, home, rows, err, report, fallback);
      die_after("trail");
    };
    (void)RunInstall(Context::Background(), InstallFlags{.email = "dev@example.com"});
    ::_exit(92);  // The step was never reached.
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << step << ": child status " << status;
}

TEST(InstallE2ETest, InstallKilledBetweenStepsIsCompleted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (const std::string step :
       {"placed", "wired-1", "wired-2", "wired-3", "wired-4", "marker", "trail"}) {
    for (Recovery how : {Recovery::kInstall, Recovery::kUninstall}) {
      InstallUser u;
      SKIP_WITHOUT(u);
      const SettingsSnapshot before = Settings(u.home());
      InstallKilledAfter(u, step);
      RecoverAndCheck(u, before, how, /*service=*/false, step);
    }
  }
}

}  // namespace
}  // namespace tolvin::cmd
