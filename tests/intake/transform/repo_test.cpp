#include "intake/transform/repo.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/gitbin/gitbin.h"
#include "intake/transform/repo_internal.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::transform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(OriginURLTest, ConfigTable) {
  struct Case {
    std::string name, config;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"blanks around =", "[remote \"origin\"]\n\turl  =  https://h/o/r.git  \n",
       "https://h/o/r.git"},
      {"another remote's url ignored",
       "[remote \"upstream\"]\n url = https://up/x\n[remote \"origin\"]\n url = https://h/y\n",
       "https://h/y"},
      {"only another remote", "[remote \"upstream\"]\n url = https://up/x\n", std::nullopt},
      {"dotted header", "[remote.origin]\nurl = git@h:o/r.git\n", "git@h:o/r.git"},
      {"key in capitals not taken", "[remote \"origin\"]\nURL = https://h/x\n", std::nullopt},
      {"first url wins", "[remote \"origin\"]\nurl = https://a/1\nurl = https://b/2\n",
       "https://a/1"},
      {"quoted with a trailing comment", "[remote \"origin\"]\nurl = \"https://h/a#b\" # note\n",
       "https://h/a#b"},
      {"comment ends an unquoted value", "[remote \"origin\"]\nurl = https://h/a ; x\n",
       "https://h/a"},
      {"CRLF lines", "[remote \"origin\"]\r\nurl = https://h/a\r\n", "https://h/a"},
      {"section ends at the next header",
       "[remote \"origin\"]\nfetch = x\n[branch \"main\"]\nurl = https://no/\n", std::nullopt},
      {"header with blanks inside brackets", "[ remote \"origin\" ]\nurl = https://h/z\n",
       "https://h/z"},
      {"a line past 64 KiB ends the reading",
       "[remote \"origin\"]\n#" + std::string(70000, 'x') + "\nurl = https://h/late\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::OriginURLFromConfig(c.config), c.want);
  }
}

TEST(OriginURLTest, Unquote) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"("a b")", "a b"},
      {R"(a\tb\nc\bd\qe)", "a\tb\nc\bdqe"},
      {R"(x\)", R"(x\)"},
      {R"("#;" tail # c)", "#; tail"},
      {"v   ;c", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(internal::UnquoteConfigValue(c.in), c.want);
  }
}

TEST(RepoInfoTest, CredentialsNeverSurvive) {
  struct Case {
    std::string url;
    RepoInfo want;
  };
  const Case cases[] = {
      {"https://user:secret@example.test/org/repo.git",
       {"https://example.test/org/repo.git", "repo", "example.test/org/repo"}},
      {"https://ghp_token123@example.test/org/repo",
       {"https://example.test/org/repo", "repo", "example.test/org/repo"}},
      {"HTTP://u:p@Example.test:8080/a/b.git/",
       {"http://Example.test:8080/a/b.git/", "b.git", "Example.test/a/b.git"}},
      // Any scheme: a token may be the user name, so no user name is kept.
      {"ssh://git@host.test:22/x.git", {"ssh://host.test:22/x.git", "x", "host.test/x"}},
      {"ssh://git:pw@host.test/x/y", {"ssh://host.test/x/y", "y", "host.test/x/y"}},
      {"ssh://ghp_token123@host.test/x", {"ssh://host.test/x", "x", "host.test/x"}},
      {"git+https://ghp_token123@host.test/o/r.git",
       {"git+https://host.test/o/r.git", "r", "host.test/o/r"}},
      {"git://u:secret@host.test/o/r", {"git://host.test/o/r", "r", "host.test/o/r"}},
      // An unescaped "/", "?" or "#" in a password does not end the user
      // information; its last "@" does.
      {"https://user:sec/ret@example.test/org/repo.git",
       {"https://example.test/org/repo.git", "repo", "example.test/org/repo"}},
      {"https://user:sec?ret@example.test/org/repo.git",
       {"https://example.test/org/repo.git", "repo", "example.test/org/repo"}},
      {"https://user:sec#ret@example.test/org/repo.git",
       {"https://example.test/org/repo.git", "repo", "example.test/org/repo"}},
      {"https://user:s@c/r?e#t@example.test/org/repo",
       {"https://example.test/org/repo", "repo", "example.test/org/repo"}},
      // Query and fragment are dropped.
      {"https://example.test/org/repo.git?access_token=secret",
       {"https://example.test/org/repo.git", "repo", "example.test/org/repo"}},
      {"https://example.test/org/repo#secret",
       {"https://example.test/org/repo", "repo", "example.test/org/repo"}},
      {"https://u:p@example.test/o/r?private_token=secret#x",
       {"https://example.test/o/r", "r", "example.test/o/r"}},
      // Without a ":" in the authority, an "@" past it is the path's.
      {"https://example.test/org/tool@v2",
       {"https://example.test/org/tool@v2", "tool@v2", "example.test/org/tool@v2"}},
      // scp-like: the user name is an ssh login and stays; a password goes.
      {"git@github.com:org/repo.git",
       {"git@github.com:org/repo.git", "repo", "github.com/org/repo"}},
      {"u:pw@host:p", {"u@host:p", "p", "host/p"}},
      {"git:secret@host:org/repo.git", {"git@host:org/repo.git", "repo", "host/org/repo"}},
      {"git@host:org/tool@v2.git", {"git@host:org/tool@v2.git", "tool@v2", "host/org/tool@v2"}},
      {"git@host:tool@v2", {"git@host:tool@v2", "tool@v2", "host/tool@v2"}},
      {"host:org/repo.git", {"host:org/repo.git", "repo", "host/org/repo"}},
      {"/srv/repos/app.git", {"/srv/repos/app.git", "app", "srv/repos/app"}},
      {"file:///srv/repos/app.git", {"file:///srv/repos/app.git", "app", "srv/repos/app"}},
      {"  https://h.test/o/r.git \n", {"https://h.test/o/r.git", "r", "h.test/o/r"}},
      {"https://[::1]:8443/o/r", {"https://[::1]:8443/o/r", "r", "::1/o/r"}},
      {"https://h.test/with%20space/r",
       {"https://h.test/with%20space/r", "r", "h.test/with space/r"}},
      // Does not parse (a bad port): the authority is cut through its last "@".
      {"https://user:secret@host:port/x", {"https://host:port/x", "", ""}},
      {"https://user:sec/ret@host:port/x?q=secret", {"https://host:port/x", "", ""}},
      {"https://user:secret@/x", {"https:///x", "x", "x"}},
      // Does not parse (a control byte): an authority left empty drops the URL.
      {"https://user:secret@/x\x01", {"", "", ""}},
      {"https://h.test", {"https://h.test", "", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    RepoInfo got = internal::RepoInfoFromURL(c.url);
    EXPECT_EQ(got.url_full, c.want.url_full);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.slug, c.want.slug);
    EXPECT_THAT(got.url_full, Not(HasSubstr("secret")));
    EXPECT_THAT(got.url_full, Not(HasSubstr("token")));
  }
}

TEST(ProbeEnvironmentTest, DropsRepositoryPointersAndTurnsPromptsOff) {
  std::vector<std::string> env = internal::ProbeEnvironment(
      {"PATH=/bin", "GIT_DIR=/x", "GIT_TERMINAL_PROMPT=1", "GIT_CONFIG_COUNT=1",
       "GIT_AUTHOR_NAME=a", "GIT_DIRX=kept", "HOME=/h"});
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "GIT_AUTHOR_NAME=a", "GIT_DIRX=kept",
                                           "HOME=/h", "GIT_TERMINAL_PROMPT=0"}));
}

// Probes against repositories made here, as the running user, with a home
// and configuration of their own.
class RepoProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(tmp_.path());
    fs::create_directories(base_ / "home");
    Keep("HOME", (base_ / "home").string());
    Keep("XDG_CONFIG_HOME", (base_ / "home" / ".config").string());
    Keep("GIT_CONFIG_NOSYSTEM", "1");
  }
  void TearDown() override {
    for (auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Keep(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::string Git(const fs::path& dir, const std::string& args) {
    return test::Sh("git -c init.defaultBranch=main -c user.name=t -c user.email=t@e " + args, dir);
  }
  fs::path NewRepo(const std::string& name) {
    fs::path d = base_ / name;
    fs::create_directories(d);
    Git(d, "init -q");
    return d;
  }
  void Commit(const fs::path& repo) {
    test::WriteFile(repo / "f", "x");
    Git(repo, "add f");
    Git(repo, "commit -qm c");
  }

  test::TempDir tmp_;
  fs::path base_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  gitbin::Locator git_;
};

TEST_F(RepoProbeTest, ResolveRepoReadsTheOriginWithoutCredentials) {
  fs::path repo = NewRepo("r");
  Git(repo, "remote add origin https://user:secret@example.test/org/repo.git");
  RepoInfo info = ResolveRepo((repo / ".git").string());
  EXPECT_EQ(info, (RepoInfo{"https://example.test/org/repo.git", "repo", "example.test/org/repo"}));
  EXPECT_EQ(ResolveRepo((base_ / "missing").string()), RepoInfo{});
  EXPECT_EQ(ResolveRepo(""), RepoInfo{});
  EXPECT_EQ(ResolveRepo(repo.string()), RepoInfo{});  // No config there.
}

TEST_F(RepoProbeTest, ResolveRepoDoesNotFollowAConfigLinkOut) {
  fs::path repo = NewRepo("r");
  test::WriteFile(base_ / "elsewhere", "[remote \"origin\"]\nurl = https://leak.test/x\n");
  fs::remove(repo / ".git" / "config");
  fs::create_symlink(base_ / "elsewhere", repo / ".git" / "config");
  EXPECT_EQ(ResolveRepo((repo / ".git").string()), RepoInfo{});
}

// A kept answer never outlives its config: each rewrite (git's rename, an
// edit in place of the same size, a link put in its place) is read afresh,
// and every answer is the one ResolveRepo gives at that moment.
TEST_F(RepoProbeTest, RepoCacheAnswersAsResolveRepoDoesAfterEachChange) {
  fs::path repo = NewRepo("r");
  const std::string git_dir = (repo / ".git").string();
  const fs::path config = repo / ".git" / "config";
  RepoCache cache;
  struct Step {
    std::string name;
    std::function<void()> change;
    std::string want_url;
  };
  const Step steps[] = {
      {"no origin", [] {}, ""},
      {"origin added by git",
       [&] { Git(repo, "remote add origin https://example.test/org/one.git"); },
       "https://example.test/org/one.git"},
      {"asked again", [] {}, "https://example.test/org/one.git"},
      {"set by git", [&] { Git(repo, "remote set-url origin https://example.test/org/two.git"); },
       "https://example.test/org/two.git"},
      {"rewritten in place, same size",
       [&] {
         std::string text = test::ReadFile(config);
         text.replace(text.find("org/two"), 7, "org/six");
         std::ofstream(config, std::ios::in | std::ios::out | std::ios::binary) << text;
       },
       "https://example.test/org/six.git"},
      {"a link out in its place",
       [&] {
         test::WriteFile(base_ / "elsewhere", "[remote \"origin\"]\nurl = https://leak.test/x\n");
         fs::remove(config);
         fs::create_symlink(base_ / "elsewhere", config);
       },
       ""},
      {"gone", [&] { fs::remove(config); }, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    const RepoInfo got = cache.Resolve(git_dir);
    EXPECT_EQ(got, ResolveRepo(git_dir));
    EXPECT_EQ(got.url_full, s.want_url);
  }
  EXPECT_EQ(cache.Resolve(""), RepoInfo{});
}

// With rounds, a settled config is looked at once a round: a change within
// the round is seen from the next one on, and read afresh while it settles.
TEST_F(RepoProbeTest, RepoCacheInRoundsSeesAChangeFromTheNextRoundOn) {
  fs::path repo = NewRepo("r");
  const std::string git_dir = (repo / ".git").string();
  const fs::path config = repo / ".git" / "config";
  Git(repo, "remote add origin https://example.test/org/one.git");
  // Only an answer from a config that last changed two seconds ago is kept.
  for (;;) {
    struct stat st {};
    ASSERT_EQ(::lstat(config.c_str(), &st), 0);
    const auto changed =
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    if (std::chrono::system_clock::now().time_since_epoch() - changed > std::chrono::seconds(3)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  RepoCache cache;
  cache.NewRound();
  EXPECT_EQ(cache.Resolve(git_dir).url_full, "https://example.test/org/one.git");
  Git(repo, "remote set-url origin https://example.test/org/two.git");
  EXPECT_EQ(cache.Resolve(git_dir).url_full, "https://example.test/org/one.git");
  cache.NewRound();
  EXPECT_EQ(cache.Resolve(git_dir).url_full, "https://example.test/org/two.git");
  Git(repo, "remote set-url origin https://example.test/org/six.git");
  // Not settled: read on every call, within the round too.
  cache.NewRound();
  EXPECT_EQ(cache.Resolve(git_dir).url_full, "https://example.test/org/six.git");
  Git(repo, "remote set-url origin https://example.test/org/ten.git");
  EXPECT_EQ(cache.Resolve(git_dir).url_full, "https://example.test/org/ten.git");
}

TEST_F(RepoProbeTest, ResolveHead) {
  fs::path repo = NewRepo("r");
  EXPECT_EQ(ResolveHead(repo.string(), git_), (std::pair<std::string, std::string>{}));  // Unborn.
  Commit(repo);
  std::string sha = Git(repo, "rev-parse HEAD");
  sha.pop_back();
  EXPECT_EQ(ResolveHead(repo.string(), git_), (std::pair<std::string, std::string>{sha, "main"}));
  Git(repo, "checkout -q --detach");
  EXPECT_EQ(ResolveHead(repo.string(), git_), (std::pair<std::string, std::string>{sha, ""}));
  EXPECT_EQ(ResolveHead((base_ / "not-a-repo").string(), git_),
            (std::pair<std::string, std::string>{}));
  EXPECT_EQ(ResolveHead("", git_), (std::pair<std::string, std::string>{}));
}

TEST_F(RepoProbeTest, ResolveGitIdentity) {
  fs::path repo = NewRepo("r");
  EXPECT_EQ(ResolveGitIdentity(repo.string(), git_), GitIdentity{});
  Git(repo, "config user.email dev@example.test");
  Git(repo, "config user.name 'Dev One'");
  EXPECT_EQ(ResolveGitIdentity(repo.string(), git_), (GitIdentity{"dev@example.test", "Dev One"}));
}

TEST_F(RepoProbeTest, UnbornHeadRunsOneProbeAndEnvironmentIsScrubbed) {
  // A fake git that logs its arguments and environment and names no commit.
  fs::path bin = base_ / "bin";
  test::WriteFile(bin / "git",
                  "#!/bin/sh\necho \"$@\" >> " + (base_ / "args").string() + "\nenv > " +
                      (base_ / "env").string() + "\nexit 1\n",
                  0755);
  gitbin::Locator fake(gitbin::Locator::Options{.search_path = [bin] { return bin.string(); }});
  Keep("GIT_DIR", "/elsewhere");
  Keep("GIT_TERMINAL_PROMPT", "1");
  EXPECT_EQ(ResolveHead("/some/where", fake), (std::pair<std::string, std::string>{}));
  fake.WaitForProbes();
  std::string args = test::ReadFile(base_ / "args");
  // One version probe, one rev-parse; no symbolic-ref.
  EXPECT_THAT(args, HasSubstr("-C /some/where rev-parse --verify -q HEAD^{commit}\n"));
  EXPECT_THAT(args, Not(HasSubstr("symbolic-ref")));
  std::string env = test::ReadFile(base_ / "env");
  EXPECT_THAT(env, Not(HasSubstr("GIT_DIR=")));
  EXPECT_THAT(env, Not(HasSubstr("GIT_TERMINAL_PROMPT=1")));
}

TEST_F(RepoProbeTest, ProbeEnvironmentReachesGit) {
  fs::path bin = base_ / "bin";
  // Prints its environment as the "email".
  test::WriteFile(bin / "git",
                  "#!/bin/sh\ncase \"$*\" in *user.email*) env ;; *) echo 'git version 2.45.0' ;; "
                  "esac\n",
                  0755);
  gitbin::Locator fake(gitbin::Locator::Options{.search_path = [bin] { return bin.string(); }});
  Keep("GIT_DIR", "/elsewhere");
  Keep("GIT_TERMINAL_PROMPT", "1");
  GitIdentity id = ResolveGitIdentity("/w", fake);
  fake.WaitForProbes();
  EXPECT_THAT(id.email, HasSubstr("GIT_TERMINAL_PROMPT=0"));
  EXPECT_THAT(id.email, Not(HasSubstr("GIT_TERMINAL_PROMPT=1")));
  EXPECT_THAT(id.email, Not(HasSubstr("GIT_DIR=")));
}

TEST_F(RepoProbeTest, OutputOverTheCapGivesNothing) {
  fs::path bin = base_ / "bin";
  test::WriteFile(bin / "git",
                  "#!/bin/sh\ncase \"$*\" in *user.email*) head -c 8193 /dev/zero | tr '\\0' a ;; "
                  "*user.name*) head -c 8192 /dev/zero | tr '\\0' b ;; *) echo 'git version "
                  "2.45.0' ;; esac\n",
                  0755);
  gitbin::Locator fake(gitbin::Locator::Options{.search_path = [bin] { return bin.string(); }});
  GitIdentity id = ResolveGitIdentity("/w", fake);
  fake.WaitForProbes();
  EXPECT_EQ(id.email, "");
  EXPECT_EQ(id.author, std::string(8192, 'b'));
}

}  // namespace
}  // namespace tolvin::transform
