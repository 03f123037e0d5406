// The hook's command: `tolvin hooks capture <tool> <event>`, run by every
// wired tool for each hook event. It never fails the tool: whatever happens
// the process exits with status 0, at the latest about a second after it
// began. The program entry hands such command lines here before any other
// parsing, so the hook pays for nothing it does not use: no configuration,
// no logger, no command-line parser, no thread.
#pragma once

#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

#include "daemon/appinfo/appinfo.h"
#include "hook/hook.h"
#include "storage/spool/spool.h"

namespace tolvin::hook {

// The capture's deadline, and how long a time-out record may take after it.
// A ThreadSanitizer build (tests only, never shipped) runs several times
// slower: its hook gets ten times as long to read a large payload.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::seconds kSelfKillDeadline{10};
#else
inline constexpr std::chrono::seconds kSelfKillDeadline{1};
#endif
inline constexpr std::chrono::milliseconds kTimeoutRecordWait{100};

// What the hook process captures into and when.
struct Wiring {
  std::unique_ptr<spool::EntryAppender> appender;  // Never null.
  std::shared_ptr<const CaptureSwitch> gate;       // Never null.
};

// The spool writer of `home`'s run directory and the gate over its privacy,
// run-mode and heartbeat markers. A home the run space refuses (empty,
// relative, control characters) gives an appender that writes nothing and a
// gate that is never open. Creates no file.
Wiring HookWiring(std::string_view home);

// Run, then, when it failed, one line on `err_fd`: "tolvin hooks capture:
// dropped event: <error>". Never fails.
void RunCapture(std::string_view tool, std::string_view event, int input_fd,
                spool::EntryAppender& appender, std::int64_t cap, const CaptureSwitch* gate,
                std::string_view working_dir, int err_fd);

// True when argv is the capture command, `tolvin hooks capture ...`: the
// program entry's one test, both before static initialisers run and in main.
inline bool IsCaptureCommand(int argc, char** argv) {
  return argc >= 3 && std::strcmp(argv[1], "hooks") == 0 && std::strcmp(argv[2], "capture") == 0;
}

// The whole command for argv = {"tolvin", "hooks", "capture", [tool,
// [event]]}: a missing argument is the empty text; further ones are ignored.
// Reads the home (HookHome), arms the self-kill, captures from
// standard input. Returns 0, and the caller ends the process then: the
// self-kill's timer is left running, silenced.
int RunCaptureCommand(int argc, char** argv);

}  // namespace tolvin::hook
