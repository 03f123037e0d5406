#include "hook/capture.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "daemon/logloc/logloc.h"
#include "daemon/runspace/runspace.h"
#include "hook/selfkill.h"

namespace tolvin::hook {
namespace {

// The working directory; empty when it cannot be determined.
std::string WorkingDir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::string();
  return buf;
}

void WriteLine(int fd, const std::string& line) {
  // A tool that closed its end of the pipe must not turn this into a signal
  // death: the status stays 0.
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Wiring HookWiring(std::string_view home) {
  Result<runspace::HookPaths> paths = runspace::HookPathsOf(home);
  if (!paths.ok()) {
    return Wiring{std::make_unique<spool::Noop>(),
                  std::make_shared<CaptureSwitchFunc>([] { return false; })};
  }
  runspace::HookPaths& p = *paths;
  // Where a firing that reached no counter is told, as the last resort.
  std::string note = logloc::FileIn(p.home, logloc::kHookErrorsLog);
  // A firing skipped for want of a daemon is counted in the loss tally,
  // which status shows and the next daemon counts as a spool drop. It keeps
  // the paths as text: only that rare call makes path objects of them.
  auto on_down = [spool = p.spool_dir, note] {
    if (!spool::CountLoss(spool, spool::LossCause::kDaemonDown)) {
      (void)spool::NoteUncounted(note, "", "", "skipped: no daemon running");
    }
  };
  return Wiring{
      std::make_unique<spool::Writer>(std::move(p.spool_dir), EntryFileOps(), std::move(note)),
      CaptureGate(std::move(p.privacy_marker), std::move(p.run_mode_marker),
                  HeartbeatSwitch(std::move(p.heartbeat), kHeartbeatMaxAge, std::move(p.lock_file),
                                  std::move(on_down))),
  };
}

void RunCapture(std::string_view tool, std::string_view event, int input_fd,
                spool::EntryAppender& appender, std::int64_t cap, const CaptureSwitch* gate,
                std::string_view working_dir, int err_fd) {
  Status s = Run(tool, event, input_fd, appender, cap, gate, working_dir);
  if (s.ok()) return;
  // The error's text only: the payload never reaches the tool's output.
  WriteLine(err_fd, "tolvin hooks capture: dropped event: " + s.message() + "\n");
}

int RunCaptureCommand(int argc, char** argv) {
  try {
    const std::string_view tool = argc > 3 ? argv[3] : "";
    const std::string_view event = argc > 4 ? argv[4] : "";
    Wiring wiring = HookWiring(installmode::HookHome(argc > 0 ? argv[0] : "", appinfo::ProcessEnv));
    SelfKill self_kill(SelfKillOptions{
        .deadline = kSelfKillDeadline,
        .wait = kTimeoutRecordWait,
        .recorder = TimeoutRecorder(*wiring.appender, tool, event),
        .exit = nullptr,
    });
    // The tool waits for this process; the entry's flush need not hold it.
    DetachEntryFlush();
    const std::string working_dir = WorkingDir();
    RunCapture(tool, event, STDIN_FILENO, *wiring.appender, MaxEventFor(tool, event),
               wiring.gate.get(), working_dir, STDERR_FILENO);
    // The caller ends the process next.
    self_kill.Silence();
  } catch (...) {
    // Out of memory or a library's surprise: the tool must not see it.
  }
  return 0;
}

}  // namespace tolvin::hook
