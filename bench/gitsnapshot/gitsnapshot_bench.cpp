// The cost of one worktree snapshot beside the cost of `git status` on the
// same tree: a repository of --files files (10,000 by default) with 10 of
// them changed, each measured --runs times in the same run, interleaved,
// after one unmeasured round of each.
//
//   gitsnapshot_bench [--files N] [--runs N] [--dir PATH] [--git PATH]
//                     [--status-priority lowest|normal]
//                     [--untracked N] [--keep on|off] [--status-untracked normal|all]
//                     [--changed N] [--pass capture|snapshot]
//
// --changed N changes N tracked files (10 by default). --pass capture
// measures what a capture pass pays for a tree that has not changed since
// the last one (Capture, no diff), as --untracked does.
// --untracked N adds N untracked files the repository does not ignore (a
// node_modules tree) beside the changed ones; the snapshot side then
// measures what a capture pass pays for an unchanged tree that ships
// nothing: the tree written (Capture) and the pass ended, no diff. --keep
// off measures the snapshotter without its kept index (every pass stages
// from a copy of the user's index into a new pass directory).
// --status-untracked all runs `git status -uall`, which, as a snapshot
// must, looks at every untracked file instead of stopping at the first of
// each untracked directory.
//
// Both sides are measured the same way: git started without a shell
// (process::Run, as the snapshotter starts it), wall time, and CPU time
// (user + system) of the git processes plus the calling thread's own. By
// default `git status` runs at the snapshot's priority (nice 19, idle I/O
// class); "normal" runs it as a user would, which on a loaded machine
// makes the wall ratio a measure of the load. --git runs another git
// executable on both sides (a wrapper that sets GIT_TRACE2_PERF, say: the
// snapshotter passes no GIT_ variable of its own environment through).
//
// Prints the medians of each side and the snapshot's multiples of git
// status.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "git/gitbin/gitbin.h"
#include "git/gitsnapshot/runner.h"
#include "git/gitsnapshot/snapshotter.h"
#include "platform/process/process.h"

namespace {

namespace fs = std::filesystem;
namespace gs = tolvin::gitsnapshot;
using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ToSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return ToSeconds(u.ru_utime) + ToSeconds(u.ru_stime);
}

struct Sample {
  double wall = 0;
  double cpu = 0;   // The git processes' and the calling thread's.
  double self = 0;  // The bench process's own (the snapshotter's threads).
};

template <typename F>
bool Measure(F&& f, std::vector<Sample>& out) {
  const Steady::time_point t0 = Steady::now();
  const double children0 = CpuSeconds(RUSAGE_CHILDREN);
  // The whole process: the snapshotter removes pass directories on a
  // thread of its own.
  const double self0 = CpuSeconds(RUSAGE_SELF);
  if (!f()) return false;
  const double self = CpuSeconds(RUSAGE_SELF) - self0;
  out.push_back(
      {Seconds(Steady::now() - t0).count(), CpuSeconds(RUSAGE_CHILDREN) - children0 + self, self});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 10000;
  int runs = 9;
  fs::path dir;
  std::string git_path;
  bool status_lowest = true;
  int untracked = 0;
  bool keep = true;
  bool status_all = false;
  int changed = 10;
  bool capture_only = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") files = std::atoi(argv[i + 1]);
    if (a == "--runs") runs = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
    if (a == "--git") git_path = argv[i + 1];
    if (a == "--status-priority") status_lowest = std::string(argv[i + 1]) != "normal";
    if (a == "--untracked") untracked = std::atoi(argv[i + 1]);
    if (a == "--keep") keep = std::string(argv[i + 1]) != "off";
    if (a == "--status-untracked") status_all = std::string(argv[i + 1]) == "all";
    if (a == "--changed") changed = std::atoi(argv[i + 1]);
    if (a == "--pass") capture_only = std::string(argv[i + 1]) == "capture";
  }
  if (untracked > 0) capture_only = true;
  if (runs < 1) runs = 1;
  if (dir.empty()) {
    char templ[] = "/tmp/gitsnapshot-bench-XXXXXX";
    if (::mkdtemp(templ) == nullptr) return 1;
    dir = templ;
  }
  const fs::path repo = dir / "repo";
  const fs::path home = dir / "home";
  fs::create_directories(home);
  for (int i = 0; i < files; ++i) {
    fs::path p = repo / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt");
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "file " << i << "\nline two\nline three\n";
  }
  const std::string git =
      "cd " + repo.string() + " && HOME=" + home.string() +
      " GIT_CONFIG_NOSYSTEM=1 git -c gc.auto=0 -c user.name=b -c user.email=b@example.com ";
  if (Sh(git + "init -q . && " + git + "add -A && " + git + "commit -qm base") != 0) return 1;
  for (int i = 0; i < changed; ++i) {
    fs::path p = repo / ("d" + std::to_string(i * 7)) / ("f" + std::to_string(i * 700) + ".txt");
    std::ofstream(p, std::ios::app) << "changed\n";
  }
  for (int i = 0; i < untracked; ++i) {
    fs::path p =
        repo / "node_modules" / ("p" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".js");
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "module.exports = " << i << ";\n";
  }
  char head[64] = {};
  FILE* f = ::popen((git + "rev-parse HEAD").c_str(), "r");
  if (f == nullptr || std::fgets(head, sizeof head, f) == nullptr) return 1;
  ::pclose(f);

  tolvin::gitbin::Locator locator;
  if (!git_path.empty()) locator.Configure(git_path, nullptr);
  const std::vector<std::string> environ = {"PATH=/usr/bin:/bin", "HOME=" + home.string()};
  gs::GitBudget budget;
  gs::Snapshotter s({.run_dir = (dir / "run").string(),
                     .git_budget = &budget,
                     .locator = &locator,
                     .environ = environ,
                     .keep_index = keep});
  const gs::Repo r{.worktree_root = repo.string(),
                   .git_dir = (repo / ".git").string(),
                   .common_dir = (repo / ".git").string()};

  auto status = [&] {
    tolvin::process::Command cmd =
        locator.Command(tolvin::Context::Background(),
                        status_all ? std::vector<std::string>{"status", "--porcelain", "-uall"}
                                   : std::vector<std::string>{"status", "--porcelain"});
    cmd.dir = repo.string();
    cmd.env = environ;
    cmd.env->push_back("GIT_CONFIG_NOSYSTEM=1");
    if (status_lowest) cmd.on_start = gs::DeprioritizeStartedGitProcess;
    auto res = tolvin::process::Run(cmd);
    if (!res.ok() || !res->success()) {
      std::fprintf(stderr, "git status failed\n");
      return false;
    }
    return true;
  };
  auto snapshot = [&] {
    if (capture_only) {
      auto h = s.Capture(tolvin::Context::Background(), r, std::string(head, 40));
      if (!h.ok()) {
        std::fprintf(stderr, "capture failed: %s\n", h.status().message().c_str());
        return false;
      }
      (*h)->Close();
      return true;
    }
    auto res = s.Snapshot(tolvin::Context::Background(), r, std::string(head, 40));
    if (!res.ok() || res->files.size() != static_cast<std::size_t>(changed)) {
      std::fprintf(stderr, "snapshot failed: %s\n", res.status().message().c_str());
      return false;
    }
    return true;
  };

  std::vector<Sample> status_s, snap_s, warm_up;
  if (!Measure(status, warm_up) || !Measure(snapshot, warm_up)) return 1;
  for (int i = 0; i < runs; ++i) {
    if (!Measure(status, status_s) || !Measure(snapshot, snap_s)) return 1;
  }
  auto med = [](const std::vector<Sample>& v, double Sample::*m) {
    std::vector<double> x;
    for (const Sample& s : v) x.push_back(s.*m);
    return Median(x) * 1e3;
  };
  const double st_wall = med(status_s, &Sample::wall);
  const double sn_wall = med(snap_s, &Sample::wall);
  const double st_cpu = med(status_s, &Sample::cpu);
  const double sn_cpu = med(snap_s, &Sample::cpu);
  std::printf("files %d, changed %d, untracked %d, runs %d, git status at %s priority, %s\n", files,
              changed, untracked, runs, status_lowest ? "the snapshot's (lowest)" : "normal",
              capture_only ? (keep ? "capture pass, kept index" : "capture pass, nothing kept")
                           : "snapshot");
  std::printf("             wall ms   cpu ms\n");
  std::printf("git status: %8.1f %8.1f\n", st_wall, st_cpu);
  std::printf("snapshot:   %8.1f %8.1f\n", sn_wall, sn_cpu);
  std::printf("ratio:      %7.2fx %7.2fx\n", sn_wall / st_wall, sn_cpu / st_cpu);
  std::printf("snapshotter's own threads: %.1f ms cpu\n", med(snap_s, &Sample::self));
  fs::remove_all(dir);
  return 0;
}
