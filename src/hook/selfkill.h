// The hook's self-kill: tools wait for their hooks, so a capture that has not
// finished by its deadline (a payload that never ends, a hung disk) must not
// hold the tool up. A one-shot timer signal fires at the deadline; its
// handler leaves a time-out drop marker in the spool, so the daemon counts
// the lost firing, and ends the process with status 0 whatever the capture
// is doing. No thread is started.
//
// The handler runs inside a signal, possibly while the capture holds the
// allocator's lock, so everything it does is async-signal-safe: the marker's
// text is prepared before the timer is armed, and where the capture stands is
// read from a slot the capture updates as it goes (TOLVIN_HOOK_AT) instead of
// from the stuck-frame registry, which allocates and locks.
//
// One SelfKill may be armed per process at a time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string_view>

namespace tolvin::spool {
class EntryAppender;
struct FileOps;
}  // namespace tolvin::spool

namespace tolvin::hook {

// A place in the capture, as the time-out marker reports it.
struct Where {
  const char* file;  // __FILE__
  int line;
  const char* func;  // "hook.Run"
  const char* wait;  // What the capture waits on there ("IO wait"), or "".
};

// The capture's current place; null before the first mark.
inline std::atomic<const Where*> current_where{nullptr};

inline void MarkWhere(const Where* where) {
  current_where.store(where, std::memory_order_relaxed);
  // The reader is a signal handler on this same thread.
  std::atomic_signal_fence(std::memory_order_release);
}

// "<file>:<line> <func>" of `where`, the file as its base name; written into
// `buf` (cut at `cap` bytes) without allocating. Returns the length.
std::size_t FormatWhere(const Where& where, char* buf, std::size_t cap);

// A function a signal handler may call: async-signal-safe calls only.
using SignalSafeFunc = void (*)();

struct SelfKillOptions {
  std::chrono::nanoseconds deadline = std::chrono::seconds(1);
  // How long the recorder may take before the exit comes anyway.
  std::chrono::nanoseconds wait = std::chrono::milliseconds(100);
  SignalSafeFunc recorder = nullptr;  // Null: exit without a record.
  void (*exit)(int) = nullptr;        // Null: _exit.
};

// Arms the timer on construction; Stop (or destruction) disarms it and
// restores the signal's former handling, Silence makes it harmless.
class SelfKill {
 public:
  explicit SelfKill(const SelfKillOptions& options);
  ~SelfKill() { Stop(); }
  SelfKill(const SelfKill&) = delete;
  SelfKill& operator=(const SelfKill&) = delete;

  // Idempotent.
  void Stop();
  // For a process about to end: the timer is left to run and a firing from
  // now on does nothing, without the two system calls that disarm it. The
  // handler stays installed, so a process that goes on calls Stop instead.
  void Silence();

 private:
  bool armed_ = false;
};

// Prepares the time-out marker of a firing of `tool` and `event` for the
// spool that `appender` writes to, and returns the function that writes it:
// "<fresh key>.drop" with "attempts" 0, "reason" "hook_timeout", the current
// place as "stuck_at" and its wait. Null when the appender has no spool
// Writer (EntryAppender::spool_writer). The marker is written like every
// spool file (a sealed temporary, mode 0600, renamed into place); failures
// are ignored. Replaces any earlier preparation.
SignalSafeFunc TimeoutRecorder(spool::EntryAppender& appender, std::string_view tool,
                               std::string_view event);

// Where the time-out recorder stands with its marker; when its own wait runs
// out, a marker whose bytes are all written is renamed into place unsynced
// (the loss is still counted) and any other temporary is removed, so a slow
// disk never leaves a half-made file behind.
enum class MarkerStage : int { kNone, kOpened, kWritten };

// Tests stand a stalled disk in for the recorder at this stage (kNone: no stall).
inline std::atomic<MarkerStage> stall_marker_at{MarkerStage::kNone};

// The file operations of the hook's spool Writer. They watch the entry's
// staging, so that a time-out which comes while the entry's bytes are all
// written and only its flush is pending renames it into place unflushed
// (it is lost only if the machine loses power in the next moments) and
// leaves "<key>.unflushed" beside it for the daemon to count, instead of
// the time-out marker; a time-out after the entry's rename leaves no marker
// either. A time-out while the entry's bytes are being written removes its
// temporary, so that only the time-out marker counts the firing. A time-out
// at any other point is recorded as before.
spool::FileOps EntryFileOps();

// From now on, once an entry's bytes are all written while the self-kill is
// armed, the flush and the rename go to a child process and this one ends by
// `exit` (null: _exit), told the child's id, with status 0; `exit` must not
// return. The child has a session of its own, only standard input, output
// and error (on /dev/null) and the entry's descriptor, and the rest of the
// self-kill's budget, which a SIGTERM also ends at once; when no child can
// be started, or the entry lies in memory (tmpfs), where a flush costs
// nothing, the entry is flushed here as before.
void DetachEntryFlush(void (*exit)(int status, pid_t flusher) = nullptr);

// Tests start the flusher in memory too, wherever their files lie.
inline std::atomic<bool> detach_in_memory{false};

// Tests stand a flush that never ends in for the entry's (false: no stall).
inline std::atomic<bool> stall_entry_flush{false};
// Tests stand a write that never ends in for the entry's, once its
// temporary is due (false: no stall).
inline std::atomic<bool> stall_entry_staging{false};

}  // namespace tolvin::hook

#define TOLVIN_HOOK_AT_CAT2(a, b) a##b
#define TOLVIN_HOOK_AT_CAT(a, b) TOLVIN_HOOK_AT_CAT2(a, b)
// Records that the capture reached this line of `func` and waits on `wait`
// ("" when it does not block here).
#define TOLVIN_HOOK_AT(func, wait)                                               \
  do {                                                                           \
    static constexpr ::tolvin::hook::Where TOLVIN_HOOK_AT_CAT(where_, __LINE__){ \
        __FILE__, __LINE__, func, wait};                                         \
    ::tolvin::hook::MarkWhere(&TOLVIN_HOOK_AT_CAT(where_, __LINE__));            \
  } while (0)
