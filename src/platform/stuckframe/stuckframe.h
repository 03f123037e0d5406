// Stuck-frame capture: when something hangs, record where. The process keeps
// a small registry of its long-running tasks; each task names itself, marks
// the functions it enters (TOLVIN_STUCK_FRAME) and, through the blocking
// helpers (base/wait_reason.h), what it waits on. AllStacks renders that
// registry as a text dump of every task's stack; Capture finds the task that
// runs a named function in the dump and describes it as one short Frame.
//
// The dump, one block per task, blocks separated by an empty line:
//
//   task 7 "ingest" [sleep, 5 minutes]:
//   tolvin/internal/process.Run(...)
//   	/src/process/process.cpp:42
//   tolvin/internal/platform/supervisor.runOnce(...)
//   	/src/platform/supervisor/supervisor.cpp:120
//
// Frames are innermost first; the program's own functions carry the package
// root "tolvin" and "/". Task 1 is the process's main task.
//
// Thread-safe: registration, frames and dumps may happen on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tolvin::stuckframe {

// The prefix that marks the program's own functions in a dump.
inline constexpr std::string_view kPackageRoot = "tolvin";

// Where a stuck task is. Both fields are empty when the task was not found.
struct Frame {
  // "<source path>:<line> <package>.<function>" of the task's innermost own
  // frame, e.g. "internal/hook/capture.cc:88 hook.Run"; empty when the task
  // has no frame of the program's own code.
  std::string at;
  // The task's wait reason cut at its first comma ("sleep"); empty when its
  // header states none.
  std::string wait;
};

// Finds the first task in `dump` running `func` (relative to the package
// root, e.g. "internal/hook.Run") and describes it; failing that, when
// `fallback_main` is set, the main task; failing that, an empty Frame.
// Never fails: malformed parts leave fields empty.
Frame Parse(std::string_view dump, std::string_view func, bool fallback_main);

// A location's path as recorded: backslashes become "/"; from the last
// "/internal/" on when there is one ("internal/hook/capture.cc:88"), else the
// base name ("run.cc:7").
std::string SourcePath(std::string_view location);

// Renders the dump of all registered tasks into `buf` (at most `cap` bytes,
// cut there) and returns the number of bytes written.
std::size_t AllStacks(char* buf, std::size_t cap);

// Dumps all tasks (a 64 KiB buffer, doubled while the dump fills it, up to
// 8 MiB; tasks beyond the cut are not seen) and parses the dump.
Frame Capture(std::string_view func, bool fallback_main);

// Registers the calling thread as a task for the object's life: the dump
// then shows it, and the thread's ScopedWaits name its wait. A thread that is
// already a task stays the task it is (nested ScopedTasks do nothing).
class ScopedTask {
 public:
  enum class Kind { kWorker, kMain };
  explicit ScopedTask(std::string name, Kind kind = Kind::kWorker);
  ~ScopedTask();
  ScopedTask(const ScopedTask&) = delete;
  ScopedTask& operator=(const ScopedTask&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;  // Null when nested.
};

// Marks entry into `func` (package path and function relative to the package
// root, e.g. "internal/process.Run") at `file`:`line` on the calling task's
// stack for the object's life. Does nothing on a thread that is not a task.
// `func` and `file` must have static storage.
class ScopedFrame {
 public:
  ScopedFrame(const char* func, const char* file, int line);
  ~ScopedFrame();
  ScopedFrame(const ScopedFrame&) = delete;
  ScopedFrame& operator=(const ScopedFrame&) = delete;

 private:
  ScopedTask::State* task_;
};

}  // namespace tolvin::stuckframe

#define TOLVIN_STUCK_FRAME_CAT2(a, b) a##b
#define TOLVIN_STUCK_FRAME_CAT(a, b) TOLVIN_STUCK_FRAME_CAT2(a, b)
// Marks the enclosing function as `func` (e.g. "internal/process.Run") on the
// calling task's stack, so Capture(func, ...) finds the task.
#define TOLVIN_STUCK_FRAME(func)                                                           \
  ::tolvin::stuckframe::ScopedFrame TOLVIN_STUCK_FRAME_CAT(tolvin_stuck_frame_, __LINE__)( \
      func, __FILE__, __LINE__)
