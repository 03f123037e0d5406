// The daemon an uninstall finds still running from the installed binary.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "base/strings.h"
#include "cli/installer/installer.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"

namespace tolvin::installer {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

// The program a process runs, as the kernel names it; empty when it cannot
// be read (gone, or another user's).
std::string ExeOf(pid_t pid) {
  Result<std::string> exe = osfs::Readlink(fmt::format("/proc/{}/exe", pid));
  return exe.ok() ? *exe : std::string();
}

// The process's parent and real user; nullopt when it is gone.
struct ProcFacts {
  pid_t parent = 0;
  uid_t uid = 0;
  bool zombie = false;
};

std::optional<ProcFacts> FactsOf(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  if (!status) return std::nullopt;
  ProcFacts facts;
  bool uid_seen = false;
  for (std::string line; std::getline(status, line);) {
    const std::string_view l = line;
    if (l.starts_with("State:")) {
      facts.zombie = TrimSpace(l.substr(6)).starts_with("Z");
    } else if (l.starts_with("PPid:")) {
      facts.parent = static_cast<pid_t>(std::atol(std::string(TrimSpace(l.substr(5))).c_str()));
    } else if (l.starts_with("Uid:")) {
      facts.uid = static_cast<uid_t>(std::atol(std::string(TrimSpace(l.substr(4))).c_str()));
      uid_seen = true;
    }
  }
  if (!uid_seen) return std::nullopt;
  return facts;
}

bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::optional<ProcFacts> facts = FactsOf(pid);
  return !facts || facts->zombie;
}

// Whether `exe` (as /proc names it) is the installed binary, also once it
// was deleted or replaced on disk since the process started.
bool RunsBinary(std::string exe, const std::vector<std::string>& names) {
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return !exe.empty() && std::find(names.begin(), names.end(), exe) != names.end();
}

}  // namespace

DaemonStop StopHomeDaemon(const Context& ctx, const std::string& home, const std::string& binary,
                          std::chrono::milliseconds wait) {
  DaemonStop out;
  if (home.empty() || binary.empty()) return out;
  const std::string lock = filepath::Join({home, "run", "tolvin.lock"});
  const std::vector<pid_t> holders = osfs::FlockHolders(lock);
  if (holders.empty()) return out;
  // The binary as it was named and as the kernel names it (links resolved).
  std::vector<std::string> names = {binary};
  if (std::optional<std::string> dir = filepath::RealPath(filepath::Dir(binary))) {
    names.push_back(filepath::Join(*dir, filepath::Base(binary)));
  }
  std::vector<pid_t> signalled;
  std::vector<std::string> foreign;
  for (const pid_t pid : holders) {
    const std::string exe = ExeOf(pid);
    std::optional<ProcFacts> facts = FactsOf(pid);
    if (pid == ::getpid() || !facts || facts->uid != ::getuid() || !RunsBinary(exe, names)) {
      foreign.push_back(
          fmt::format("pid {}{}", pid, exe.empty() ? std::string() : fmt::format(", {}", exe)));
      continue;
    }
    // A supervised worker: its supervisor would start it again, so the
    // supervisor is the one asked to stop, and it stops its worker.
    pid_t target = pid;
    if (facts->parent > 1 && facts->parent != ::getpid()) {
      std::optional<ProcFacts> parent = FactsOf(facts->parent);
      if (parent && parent->uid == ::getuid() && RunsBinary(ExeOf(facts->parent), names)) {
        target = facts->parent;
      }
    }
    if (::kill(target, SIGTERM) == 0) {
      signalled.push_back(target);
      if (target != pid) signalled.push_back(pid);
    }
  }
  // Stopping flushes what the daemon holds: give it the time that takes.
  const Clock::Time deadline = ctx.clock().Now() + wait;
  const auto all_gone = [&] {
    return std::all_of(signalled.begin(), signalled.end(), Gone) &&
           (foreign.empty() ? !osfs::FlockHeld(lock) : true);
  };
  while (!signalled.empty() && !all_gone()) {
    const Clock::Time now = ctx.clock().Now();
    if (now >= deadline ||
        !ctx.SleepUntil(std::min(now + std::chrono::milliseconds(50), deadline))) {
      break;
    }
  }
  std::vector<pid_t> running;
  for (const pid_t pid : signalled) {
    (Gone(pid) ? out.stopped : running).push_back(pid);
  }
  std::sort(out.stopped.begin(), out.stopped.end());
  if (!running.empty()) {
    std::string pids;
    for (const pid_t pid : running) pids += (pids.empty() ? "" : " ") + std::to_string(pid);
    out.left = fmt::format(
        "the daemon of {} (pid {}) was asked to stop but still runs — stop it with `kill {}`", home,
        pids, pids);
  } else if (!foreign.empty()) {
    std::string who;
    for (const std::string& f : foreign) who += (who.empty() ? "" : "; ") + f;
    out.left = fmt::format(
        "a tolvin daemon still runs for {} ({}) and was left running: it does not run the "
        "installed binary {} — stop it yourself (Ctrl-C where it runs, or `kill <pid>`)",
        home, who, binary);
  }
  return out;
}

}  // namespace tolvin::installer
