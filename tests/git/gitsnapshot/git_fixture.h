// A git repository made by a test, driven with the real git executable
// under a private HOME and no system configuration.
#pragma once

#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "base/strings.h"
#include "git/gitsnapshot/runner.h"
#include "testing/testing.h"

namespace tolvin::gitsnapshot::test_git {

namespace fs = std::filesystem;

class Workdir {
 public:
  // A new repository on branch "main" at `dir`; `home` holds the user's
  // (empty) configuration.
  Workdir(fs::path dir, fs::path home, bool init = true)
      : dir_(std::move(dir)), home_(std::move(home)) {
    fs::create_directories(dir_);
    fs::create_directories(home_);
    if (init) Git("init -q -b main .");
  }

  const fs::path& dir() const { return dir_; }

  std::string GitCmd() const {
    return "HOME=" + home_.string() +
           " GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@example.com "
           "-c advice.detachedHead=false ";
  }
  std::string Git(const std::string& args) const { return tolvin::test::Sh(GitCmd() + args, dir_); }
  std::string GitLine(const std::string& args) const { return std::string(TrimSpace(Git(args))); }

  // Commits a change to `file`; returns the new commit. `date` (git's
  // "@<unix> +0000" form) sets both dates when given.
  std::string Commit(const std::string& file, const std::string& text,
                     const std::string& date = {}) {
    tolvin::test::WriteFile(dir_ / file, text);
    std::string env = date.empty()
                          ? std::string()
                          : "GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date + "' ";
    tolvin::test::Sh(env + GitCmd() + "add -A && " + env + GitCmd() + "commit -qm '" + file + "'",
                     dir_);
    return Head();
  }
  std::string Head() const { return GitLine("rev-parse HEAD"); }
  // The short branch name; empty when detached.
  std::string Branch() const {
    return std::string(
        TrimSpace(tolvin::test::Sh(GitCmd() + "symbolic-ref -q --short HEAD || true", dir_)));
  }

  Repo TheRepo() const {
    std::string git_dir = GitLine("rev-parse --absolute-git-dir");
    std::string common =
        fs::canonical(fs::path(dir_) / GitLine("rev-parse --git-common-dir")).string();
    return Repo{.worktree_root = dir_.string(), .git_dir = git_dir, .common_dir = common};
  }

 private:
  fs::path dir_;
  fs::path home_;
};

// Matches an OK Result whose value matches `m`; prints the error otherwise.
MATCHER_P(Holds, m, "is OK and holds a value that matches") {
  if (!arg.ok()) {
    *result_listener << "whose status is " << arg.status().message();
    return false;
  }
  return ::testing::ExplainMatchResult(m, *arg, result_listener);
}

}  // namespace tolvin::gitsnapshot::test_git
