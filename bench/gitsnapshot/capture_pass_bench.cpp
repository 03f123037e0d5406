// The time of one capture pass over --repos repositories (50 by default),
// each of --files files (1,000 by default) with 10 of them changed and one
// AI session working in it, beside the pass's 240 s deadline; the pass
// runs under the daemon's budget of two git processes.
//
//   capture_pass_bench [--repos N] [--files N] [--dir PATH]
//
// Prints the pass time, its share of the deadline and the pass counters;
// exits 1 when the pass did not finish within the deadline.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/strings.h"
#include "git/gitsnapshot/capturer.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;
namespace gs = tolvin::gitsnapshot;

constexpr auto kDeadline = std::chrono::seconds(240);

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string Out(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return std::string(tolvin::TrimSpace(out));
}

// Ships nothing; the pass still diffs every tree it decides to ship.
class NullEmitter final : public gs::Emitter {
 public:
  tolvin::Result<bool> Emit(const tolvin::Context&, const gs::SnapshotResult&,
                            const gs::EmitContext&) override {
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int repos = 50;
  int files = 1000;
  fs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--repos") repos = std::atoi(argv[i + 1]);
    if (a == "--files") files = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
  }
  if (dir.empty()) {
    char templ[] = "/tmp/capture-pass-bench-XXXXXX";
    if (::mkdtemp(templ) == nullptr) return 1;
    dir = templ;
  }
  const fs::path home = dir / "home";
  const fs::path model = dir / "model";
  fs::create_directories(home);
  for (int i = 0; i < files; ++i) {
    fs::path p = model / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt");
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "file " << i << "\nline two\nline three\n";
  }
  const std::string git = "HOME=" + home.string() +
                          " GIT_CONFIG_NOSYSTEM=1 git -c user.name=b -c user.email=b@example.com ";
  if (Sh("cd " + model.string() + " && " + git + "init -q -b main . && " + git + "add -A && " +
         git + "commit -qm base") != 0) {
    return 1;
  }
  const std::string head = Out("cd " + model.string() + " && " + git + "rev-parse HEAD");

  tolvin::gitsnapshot::GitBudget budget;
  auto snapshotter = std::make_shared<gs::Snapshotter>(gs::Snapshotter::Options{
      .run_dir = (dir / "run").string(),
      .git_budget = &budget,
      .environ = {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "TMPDIR=" + dir.string()}});
  auto registry = std::make_shared<gs::Registry>();
  auto tracker = std::make_shared<gs::EpisodeTracker>(gs::EpisodeTracker::Options{});
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (int r = 0; r < repos; ++r) {
    const fs::path root = dir / ("r" + std::to_string(r));
    fs::copy(model, root, fs::copy_options::recursive);
    for (int f = 0; f < 10; ++f) {
      std::ofstream(root / "d0" / ("f" + std::to_string(f) + ".txt"), std::ios::app) << "edit\n";
    }
    const gs::Repo repo{.worktree_root = root.string(),
                        .git_dir = (root / ".git").string(),
                        .common_dir = (root / ".git").string()};
    const std::string session = "s" + std::to_string(r);
    registry->RecordAt(session, now_ns, {repo});
    tracker->Observe(tolvin::Context::Background(), session, {repo}, {{repo.worktree_root, head}},
                     {{repo.worktree_root, "main"}}, now_ns);
  }
  fs::create_directories(dir / "run");

  gs::Capturer capturer(tracker, snapshotter, registry, gs::RunMode::kService, nullptr);
  capturer.WithEmitter(std::make_shared<NullEmitter>());
  const Steady::time_point t0 = Steady::now();
  tolvin::Status s = capturer.Capture(tolvin::Context::Background().WithTimeout(kDeadline));
  const double took = Seconds(Steady::now() - t0).count();
  const gs::Stats st = capturer.GetStats();
  std::printf("repos %d, files %d each: pass %.2f s (%.1f%% of the %lld s deadline)\n", repos,
              files, took, 100 * took / Seconds(kDeadline).count(),
              static_cast<long long>(kDeadline.count()));
  std::printf("snapshots %lld, deltas %lld, failures %lld, truncated %lld%s%s\n",
              static_cast<long long>(st.snapshots_taken),
              static_cast<long long>(st.deltas_produced), static_cast<long long>(st.failures),
              static_cast<long long>(st.passes_truncated),
              s.ok() ? "" : ", error: ", s.ok() ? "" : s.message().c_str());
  return s.ok() ? 0 : 1;
}
