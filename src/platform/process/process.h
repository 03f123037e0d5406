// Child processes without a shell: a program, an argument vector and an
// environment chosen by the caller, so nothing from outside can change what
// runs. Standard input is /dev/null; standard output is captured, optionally
// up to a cap; standard error is /dev/null unless the caller keeps a head of
// it for its messages. A run is bound to a Context: when the
// context ends the child is killed with SIGKILL, and its output pipe is then
// waited on at most `wait_delay` (a grandchild may still hold it) before it is
// closed.
//
// Also the executable lookup on the search path. Thread-safe: every call
// works on its own descriptors; children are reaped by pid, never by
// wait(-1).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"

namespace tolvin::process {

// The error of a run whose output passed Command::stdout_limit.
inline const Status ErrOutputOverCap = Status::Sentinel([] { return "process: output over cap"; });

// A ready-to-run process description. Nothing runs until Run.
struct Command {
  // The file executed: an absolute or relative path holding a "/". No
  // search-path lookup happens here, and a bare name is never run from the
  // working directory.
  std::string program = {};
  // Arguments after the program name (argv[1..]).
  std::vector<std::string> args = {};
  // The child's whole environment ("NAME=value" entries); nullopt inherits
  // this process's environment.
  std::optional<std::vector<std::string>> env = {};
  // Working directory of the child; empty keeps this process's.
  std::string dir = {};
  // Cancellation and deadline of the run.
  Context ctx = Context::Background();
  // After the context ends and the child was killed: how long to keep
  // reading its output before giving up on the pipe.
  Clock::Duration wait_delay = std::chrono::seconds(5);
  // Standard output past this many bytes fails the run with
  // `over_cap_error` (ErrOutputOverCap when OK); the child's further writes
  // fail with EPIPE.
  std::size_t stdout_limit = std::numeric_limits<std::size_t>::max();
  Status over_cap_error = {};
  // When above 0, standard error is read and its first `stderr_keep` bytes
  // are kept in Exit::err; the rest is read and dropped, never an error.
  std::size_t stderr_keep = 0;
  // Standard error goes into the standard output pipe, interleaved as the
  // child writes (Exit::out holds both; stdout_limit counts both);
  // stderr_keep is then ignored.
  bool stderr_to_stdout = false;
  // Called with the child's pid right after it started, before any wait
  // (to lower its priority, say). Must not block.
  std::function<void(pid_t)> on_start = {};
  // The child is killed (SIGKILL) when the thread that started it ends,
  // the whole process's death included: set it for children that must not
  // outlive this process. Only the child itself: what it starts does not
  // inherit it.
  bool die_with_parent = false;
  // The child leads a process group of its own, and a run ended for its
  // context kills the whole group: what the child started (a filter a
  // repository configured, say) ends with it.
  bool own_process_group = false;
};

// How a child ended.
struct Exit {
  int code = -1;         // Exit status; -1 when a signal ended it.
  int signal = 0;        // The terminating signal, 0 when it exited.
  std::string out = {};  // Standard output as captured.
  std::string err = {};  // The head of standard error kept (Command::stderr_keep).

  bool success() const { return code == 0; }
  // OK for a zero exit; else "exit status N" or "signal: killed" (errors,
  // not sentinels: the caller wraps them in its own words).
  Status status() const;
};

// Starts the command and waits for it. Errors: "process: start <program>:
// <cause>" (the cause carrying the errno; ENOENT for a program without
// "/") when it cannot start; the
// context's error (ErrCanceled / ErrDeadlineExceeded, wrapped as "process:
// <program>: ...") when it was killed for the context; the over-cap error.
// A child that ran and ended on its own is not an error: see Exit.
Result<Exit> Run(const Command& command);

// Makes this process the reaper of its orphaned descendants: what a child
// started and left behind comes back to this process instead of init, for
// ReapAdopted. Error: "process: become subreaper: <cause>".
Status BecomeChildSubreaper();

// In a subreaper (else it does nothing): kills (SIGKILL) every child of
// this process that no Run waits for (the orphans it adopted) and reaps
// those that have ended, never waiting for one that has not: a later call
// reaps it. Returns how many were reaped.
int ReapAdopted();

// This process's environment as "NAME=value" entries, in order.
std::vector<std::string> Environ();

// Finds an executable named `name`: a name holding "/" is checked as is;
// otherwise each directory of `search_path` (":"-separated; an empty entry,
// and so an empty `search_path`, names none: never the working directory)
// is tried in order and the first regular executable file wins, joined as
// "<dir>/<name>" (so it is relative when the directory is). Error:
// `exec: "<name>": executable file not found in $PATH`.
Result<std::string> LookPath(std::string_view name, std::string_view search_path);

}  // namespace tolvin::process
