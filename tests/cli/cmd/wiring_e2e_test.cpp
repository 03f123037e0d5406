// The built binary's hook wiring against hostile set-ups: relative homes,
// root acting on a user's home, links planted where tool files belong, pipes
// and devices as settings files, files a tool saves while they are edited,
// dotfile links and hook files of the user's own at this program's name.
//
// Each run has a scratch HOME of its own; runs as another user use scratch
// accounts. Nothing reaches the real /etc or a real home.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/scratch_user.h"
#include "testing/testing.h"
#include "tools/registry/adapters.h"

namespace tolvin::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

bool ManagedMachine() {
  return fs::exists("/etc/tolvin/managed.yaml") || fs::exists("/etc/tolvin/install-system");
}

// Every variable that moves a tool's directory unset: the tools live under
// HOME alone.
std::map<std::string, std::string> ToolEnv(const fs::path& tolvin_home, const fs::path& home) {
  return test::ToolsUnderHomeEnv(tolvin_home, home);
}

test::RunResult RunWith(const std::map<std::string, std::string>& env,
                        std::vector<std::string> args, const fs::path& cwd) {
  test::RunOptions o;
  o.args = std::move(args);
  o.env = env;
  o.clear_env = true;
  o.cwd = cwd;
  o.timeout = std::chrono::seconds(60);
  return test::RunTolvin(o);
}

uid_t OwnerOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A tool that saves its settings file (read, change, write beside it,
// rename) each time another process opens that file, up to a number of
// times. The opener is held at its open by a permission event until the save
// is done, so every save lands after the opener chose the file it reads and
// before it can write: inside its read-to-rename window, whatever the load.
class ToolSaver {
 public:
  explicit ToolSaver(fs::path file) : file_(std::move(file)) {
    fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fan_ < 0) {
      error_ = fmt::format("fanotify_init: {}", std::strerror(errno));
      return;
    }
    if (::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        file_.parent_path().c_str()) != 0) {
      error_ = fmt::format("fanotify_mark: {}", std::strerror(errno));
      return;
    }
    loop_ = std::thread([this] { Loop(); });
  }
  ~ToolSaver() {
    stop_ = true;
    if (loop_.joinable()) loop_.join();
    if (fan_ >= 0) ::close(fan_);
  }
  ToolSaver(const ToolSaver&) = delete;
  ToolSaver& operator=(const ToolSaver&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The next `n` opens by others each get a save first; -1: every one.
  void Arm(int n) { left_ = n; }
  int saved() const { return saved_; }

 private:
  void Allow(int fd) {
    const fanotify_response r{.fd = fd, .response = FAN_ALLOW};
    (void)::write(fan_, &r, sizeof r);
    ::close(fd);
  }

  // "save<n>": n is added as the document's first member.
  void Save() {
    std::string text = test::ReadFile(file_);
    const int n = saved_ + 1;
    text.insert(text.find('{') + 1, fmt::format("\n  \"save{}\": {},", n, n));
    const fs::path temp = file_.string() + ".tool-save";
    test::WriteFile(temp, text, 0644);
    fs::rename(temp, file_);
    saved_ = n;
  }

  void Loop() {
    std::thread saving;
    std::atomic<bool> saved{false};
    int held = -1;  // The opener's event, answered once its save is done.
    alignas(fanotify_event_metadata) char buf[8192];
    while (!stop_ || held >= 0) {
      pollfd p{.fd = fan_, .events = POLLIN, .revents = 0};
      ::poll(&p, 1, 20);
      ssize_t len = ::read(fan_, buf, sizeof buf);
      for (auto* m = reinterpret_cast<fanotify_event_metadata*>(buf);
           len > 0 && FAN_EVENT_OK(m, len); m = FAN_EVENT_NEXT(m, len)) {
        if (m->fd < 0) continue;
        char path[4096];
        const ssize_t n =
            ::readlink(fmt::format("/proc/self/fd/{}", m->fd).c_str(), path, sizeof path - 1);
        const std::string opened(path, n > 0 ? static_cast<size_t>(n) : 0);
        if (m->pid == ::getpid() || opened != file_.string() || left_ == 0 || held >= 0) {
          Allow(m->fd);
          continue;
        }
        if (left_ > 0) --left_;
        held = m->fd;
        saved = false;
        saving = std::thread([&] {
          Save();
          saved = true;
        });
      }
      if (held >= 0 && saved) {
        saving.join();
        Allow(held);
        held = -1;
      }
    }
  }

  fs::path file_;
  int fan_ = -1;
  std::string error_;
  std::thread loop_;
  std::atomic<bool> stop_{false};
  std::atomic<int> left_{0};
  std::atomic<int> saved_{0};
};

class WiringE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ManagedMachine()) GTEST_SKIP() << "this machine carries a managed tolvin install";
    fs::permissions(tmp_.path(), fs::perms(0755));
    fs::create_directories(home_);
  }
  test::RunResult Tolvin(std::vector<std::string> args,
                         std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = ToolEnv(home_ / ".tolvin", home_);
    for (auto& [k, v] : extra) env[k] = std::move(v);
    std::erase_if(env, [](const auto& kv) { return kv.second.empty(); });
    return RunWith(env, std::move(args), tmp_.path());
  }

  // Where the registered tools keep their hook files under a home, relative
  // to it: what a user install writes into this fixture's empty home.
  std::vector<fs::path> UserHookFiles() {
    test::RunResult r = Tolvin({"hooks", "install"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(home_); it != fs::end(it); ++it) {
      const fs::path rel = it->path().lexically_relative(home_);
      if (rel == ".tolvin") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && rel.extension() != ".bak") out.push_back(rel);
    }
    return out;
  }

  test::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
};

// Every registered tool that has an adapter, which install wires.
std::size_t RegisteredTools() { return registry::NewTools({}).size(); }

// A relative home, HOME or tool directory would put a relative program path
// in every tool's hooks (any repository holding it would run its code): each
// command refuses it before it writes anything.
TEST_F(WiringE2ETest, RelativeHomesAndDirectoriesAreRefusedBeforeAnyWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* why;
  };
  const std::string claude_dir = (tmp_ / "claude").string();
  const Case cases[] = {
      {"--home", {"hooks", "install", "--home", ".tolvin-dev"}, {}, "the tolvin home"},
      {"HOME", {"hooks", "install"}, {{"HOME", "home"}, {"TOLVIN_HOME", ""}}, "HOME=\"home\""},
      {"HOME unset",
       {"hooks", "install"},
       {{"HOME", ""}, {"CLAUDE_CONFIG_DIR", claude_dir}},
       "HOME is not set"},
      {"tool directory", {"hooks", "install"}, {{"CURSOR_CONFIG_DIR", "cur"}}, "CURSOR_CONFIG_DIR"},
      {"uninstall", {"hooks", "uninstall", "--home", ".tolvin-dev"}, {}, "the tolvin home"},
      {"user uninstall", {"uninstall"}, {{"HOME", "home"}, {"TOLVIN_HOME", ""}}, "HOME=\"home\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunResult r = Tolvin(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_THAT(r.err, AllOf(HasSubstr(c.why), HasSubstr("refusing to wire or unwire")));
    EXPECT_EQ(r.out, "");
    for (const fs::path& p : {home_ / ".claude", tmp_ / "claude", tmp_ / "home" / "home",
                              tmp_ / ".tolvin-dev", home_ / ".tolvin"}) {
      EXPECT_FALSE(fs::exists(p)) << p;
    }
  }
}

// A home whose path is not UTF-8 cannot be named in the tools' settings,
// which are text: install and hooks install refuse it, saying why, and
// write no tool's file.
TEST_F(WiringE2ETest, AHomeThatIsNotUtf8IsRefused) {
  const fs::path home = tmp_ / "h\xFF\xFEme";
  fs::create_directories(home);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"install"}, std::vector<std::string>{"hooks", "install"}}) {
    SCOPED_TRACE(args.back());
    test::RunResult r =
        Tolvin(args, {{"HOME", home.string()}, {"TOLVIN_HOME", (home / ".tolvin").string()}});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("is not valid UTF-8"));
    EXPECT_THAT(r.out, Not(HasSubstr("wired")));
    for (const char* dir : {".claude", ".codex", ".cursor", ".copilot", ".config"}) {
      EXPECT_FALSE(fs::exists(home / dir)) << dir;
    }
  }
}

// A tool saving its settings while install and uninstall edit them: no save
// is lost, the hooks are in place after each install and gone after each
// uninstall; a file that never holds still fails that tool, its saves kept.
TEST_F(WiringE2ETest, AToolsSaveDuringTheEditIsNeverLost) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for permission events";
  const fs::path settings = home_ / ".claude/settings.json";
  test::WriteFile(settings, "{\n  \"model\": \"x\"\n}\n", 0644);
  ToolSaver saver(settings);
  if (!saver.ok()) GTEST_SKIP() << saver.error();

  auto expect_saves = [&](const std::string& text) {
    for (int i = 1; i <= saver.saved(); ++i) {
      EXPECT_THAT(text, HasSubstr(fmt::format("\"save{}\": {}", i, i))) << "save " << i << " lost";
    }
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (const char* verb : {"install", "uninstall"}) {
      SCOPED_TRACE(fmt::format("{} #{}", verb, cycle));
      const int before = saver.saved();
      saver.Arm(2);
      test::RunResult r = Tolvin({"hooks", verb});
      saver.Arm(0);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      // Each save made the program read the file again.
      EXPECT_EQ(saver.saved() - before, 2);
      const std::string text = test::ReadFile(settings);
      expect_saves(text);
      EXPECT_THAT(text, HasSubstr("\"model\": \"x\""));
      if (std::string_view(verb) == "install") {
        EXPECT_THAT(text, HasSubstr("hooks capture claude-code"));
      } else {
        EXPECT_THAT(text, Not(HasSubstr("hooks capture")));
      }
    }
  }

  saver.Arm(-1);
  test::RunResult r = Tolvin({"hooks", "install"});
  saver.Arm(0);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("✗ claude-code  failed: "));
  EXPECT_THAT(r.out, HasSubstr("kept changing while it was edited"));
  const std::string text = test::ReadFile(settings);
  expect_saves(text);
  EXPECT_THAT(text, Not(HasSubstr("hooks capture")));
}

// A pipe or a device as a settings file fails that tool's row at once; the
// other tools are wired and unwired, nothing hangs.
TEST_F(WiringE2ETest, PipesAndDevicesFailTheirToolWithoutHanging) {
  fs::create_directories(home_ / ".cursor");
  ASSERT_EQ(::mkfifo((home_ / ".cursor/hooks.json").c_str(), 0644), 0);
  fs::create_directories(home_ / ".claude");
  fs::create_symlink("/dev/zero", home_ / ".claude/settings.json");

  for (const char* verb : {"install", "status", "uninstall"}) {
    SCOPED_TRACE(verb);
    test::RunResult r = Tolvin({"hooks", verb});
    ASSERT_NE(r.exit_code, -1) << "hung: " << r.out;
    if (std::string_view(verb) == "status") continue;
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("✗ cursor       failed: "));
    EXPECT_THAT(r.out, HasSubstr("✗ claude-code  failed: "));
    EXPECT_THAT(r.out, HasSubstr("not a regular file"));
    EXPECT_THAT(r.out, HasSubstr("✓ codex"));
  }
}

// Run as root with HOME set to a user's home (sudo -E, management scripts):
// the wiring runs as that user, so links into root's files or another user's
// are refused and everything written is the user's own.
TEST_F(WiringE2ETest, RootWiresAUsersHomeOnlyAsThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  test::ScratchUser other;
  if (!other.ok()) GTEST_SKIP() << other.error();
  const fs::path home = user.home();

  // Root's own file, and another user's file in a directory everyone may write.
  const fs::path root_file = tmp_ / "root-owned.json";
  test::WriteFile(root_file, "{\"root\": true}\n", 0644);
  const fs::path shared = tmp_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms(0777));
  const fs::path others_file = shared / "hooks.json";
  test::WriteFile(others_file, "{\"version\": 1}\n", 0644);
  ASSERT_EQ(::chown(others_file.c_str(), other.uid(), other.gid()), 0);

  auto plant = [&](const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    for (fs::path p = link; p != home; p = p.parent_path()) {
      ASSERT_EQ(::lchown(p.c_str(), user.uid(), user.gid()), 0) << p;
    }
  };
  plant(home / ".copilot/hooks/tolvin.json", root_file);
  plant(home / ".cursor/hooks.json", others_file);

  std::map<std::string, std::string> env = ToolEnv(home / ".tolvin", home);
  std::erase_if(env, [](const auto& kv) { return kv.second.empty(); });
  test::RunResult r = RunWith(env, {"hooks", "install"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("✗ copilot      failed: "));
  EXPECT_THAT(r.out, HasSubstr("✗ cursor       failed: "));
  EXPECT_THAT(r.out, HasSubstr("refusing to write through symlink"));
  EXPECT_THAT(r.out, HasSubstr("✓ claude-code  wired"));
  EXPECT_EQ(test::ReadFile(root_file), "{\"root\": true}\n");
  EXPECT_EQ(test::ReadFile(others_file), "{\"version\": 1}\n");
  EXPECT_FALSE(fs::exists(root_file.string() + ".bak"));
  EXPECT_FALSE(fs::exists(others_file.string() + ".bak"));
  // What was written is the user's.
  EXPECT_EQ(OwnerOf(home / ".claude/settings.json"), user.uid());
  EXPECT_EQ(OwnerOf(home / ".claude"), user.uid());
  EXPECT_EQ(OwnerOf(home / ".tolvin/install-user"), user.uid());

  // Uninstall as root is refused before it touches anything, as install is.
  r = RunWith(env, {"uninstall"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("refusing to run as root"));
  EXPECT_THAT(test::ReadFile(home / ".claude/settings.json"), HasSubstr("hooks capture"));

  // Taking the hooks out as root never deletes through the links either.
  r = RunWith(env, {"hooks", "uninstall"}, tmp_.path());
  EXPECT_TRUE(fs::exists(root_file));
  EXPECT_TRUE(fs::exists(others_file));
  EXPECT_EQ(test::ReadFile(root_file), "{\"root\": true}\n");
  EXPECT_THAT(test::ReadFile(home / ".claude/settings.json"), Not(HasSubstr("hooks capture")));
}

// Install and uninstall that wire or unwire no tool fail, and say so.
TEST_F(WiringE2ETest, InstallThatWiresNoToolFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  const fs::path home = user.home();
  // A directory where each tool's file belongs.
  const std::vector<fs::path> files = UserHookFiles();
  ASSERT_GE(files.size(), RegisteredTools());
  for (const fs::path& rel : files) {
    fs::create_directories(home / rel);
    for (fs::path p = home / rel; p != home; p = p.parent_path()) {
      ASSERT_EQ(::chown(p.c_str(), user.uid(), user.gid()), 0);
    }
  }
  const fs::path binary = home / "tolvin";
  test::WriteFile(binary, test::ReadFile(test::TolvinBinary()), 0755);
  auto as_user = [&](const std::string& verb) {
    test::RunOptions o;
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.clear_env = true;
    o.cwd = home;
    o.timeout = std::chrono::seconds(60);
    o.args = {"-u",
              user.name(),
              "--",
              "/usr/bin/env",
              "-i",
              "HOME=" + home.string(),
              "PATH=/usr/bin:/bin",
              "TOLVIN_CLOUD_API_BASE_URL=" + std::string(test::kUnreachableURL),
              "TOLVIN_CLOUD_LOGS_URL=" + std::string(test::kUnreachableURL),
              binary.string(),
              verb};
    return test::Run("/usr/sbin/runuser", o);
  };
  test::RunResult in = as_user("install");
  EXPECT_EQ(in.exit_code, 1) << in.out << in.err;
  EXPECT_THAT(in.err, HasSubstr(fmt::format("tolvin install: no tool was wired — capture hooks "
                                            "failed for every tool ({0} of {0} tools failed: ",
                                            RegisteredTools())));
  test::RunResult out = as_user("uninstall");
  EXPECT_EQ(out.exit_code, 1) << out.out << out.err;
  EXPECT_THAT(out.err, HasSubstr("tolvin uninstall: no tool was unwired"));
}

// A settings file kept in a dotfile repository and linked into place, wired
// twice with different entries (another home): uninstall gives the user's
// bytes back exactly.
TEST_F(WiringE2ETest, LinkedSettingsGetTheirBytesBackAfterTwoInstalls) {
  const std::string original =
      "{\n\t\"permissions\": {\"allow\": [\"Bash(ls)\"]},\n\t\"model\": 1\n}\n";
  test::WriteFile(home_ / "dotfiles/claude.json", original, 0644);
  fs::create_directories(home_ / ".claude");
  fs::create_symlink(home_ / "dotfiles/claude.json", home_ / ".claude/settings.json");

  ASSERT_EQ(Tolvin({"hooks", "install"}).exit_code, 0);
  test::RunResult again = Tolvin({"hooks", "install", "--home", (tmp_ / "other").string()});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_THAT(again.out, HasSubstr("✓ claude-code  updated"));
  test::RunResult out = Tolvin({"hooks", "uninstall", "--home", (tmp_ / "other").string()});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  EXPECT_TRUE(fs::is_symlink(home_ / ".claude/settings.json"));
  EXPECT_EQ(test::ReadFile(home_ / "dotfiles/claude.json"), original);
}

// A Copilot hook file at this program's name that the user wrote is backed
// up, then given back.
TEST_F(WiringE2ETest, CopilotHookFileOfTheUsersIsKept) {
  const std::string mine =
      "{\"version\": 1, \"hooks\": {\"sessionStart\": [{\"type\": \"command\", \"bash\": "
      "\"echo mine\"}]}}\n";
  const fs::path file = home_ / ".copilot/hooks/tolvin.json";
  test::WriteFile(file, mine, 0644);
  ASSERT_EQ(Tolvin({"hooks", "install"}).exit_code, 0);
  EXPECT_THAT(test::ReadFile(file), HasSubstr("hooks capture copilot"));
  EXPECT_EQ(test::ReadFile(file.string() + ".bak"), mine);
  test::RunResult out = Tolvin({"hooks", "uninstall"});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  EXPECT_EQ(test::ReadFile(file), mine);
}

}  // namespace
}  // namespace tolvin::cmd
