#include "hook/selfkill.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"

namespace tolvin::hook {
namespace {

namespace fs = std::filesystem;

// A bounded text buffer that a signal handler can fill: no allocation, and
// whatever does not fit is cut.
class Buf {
 public:
  Buf(char* data, std::size_t cap) : data_(data), cap_(cap) {}
  void Add(std::string_view s) {
    std::size_t n = s.size() < cap_ - len_ ? s.size() : cap_ - len_;
    std::memcpy(data_ + len_, s.data(), n);
    len_ += n;
  }
  void AddChar(char c) { Add(std::string_view(&c, 1)); }
  void AddDecimal(std::uint64_t v, int width) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) AddChar('0');
    while (n > 0) AddChar(digits[--n]);
  }
  void AddHex(std::uint64_t v, int width) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
      digits[n++] = kHex[v & 0xf];
      v >>= 4;
    } while (v != 0);
    for (int i = n; i < width; ++i) AddChar('0');
    while (n > 0) AddChar(digits[--n]);
  }
  // Text of our own (file and function names, wait reasons) as the inside of
  // a JSON string: anything that would need an escape becomes "?".
  void AddPlain(std::string_view s, std::size_t max) {
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      AddChar(c < 0x20 || c >= 0x7f || c == '"' || c == '\\' ? '?' : static_cast<char>(c));
    }
  }
  bool full() const { return len_ == cap_; }
  std::size_t len() const { return len_; }
  const char* data() const { return data_; }
  // NUL-terminates (within the capacity); false when it did not fit.
  bool Terminate() {
    if (full()) return false;
    data_[len_] = '\0';
    return true;
  }

 private:
  char* data_;
  std::size_t cap_;
  std::size_t len_ = 0;
};

// ---- The armed timer ----

struct Armed {
  SignalSafeFunc recorder = nullptr;
  void (*exit)(int) = nullptr;
  itimerval wait{};
  volatile sig_atomic_t fired = 0;
  volatile sig_atomic_t silenced = 0;
  struct sigaction previous {};
};
Armed armed;

void SettleCutMarker();
bool SettleEntry();

void OnAlarm(int) {
  if (armed.silenced) return;
  const int saved_errno = errno;
  if (armed.fired) {
    // The recorder's time ran out.
    SettleCutMarker();
    armed.exit(0);
    errno = saved_errno;
    return;
  }
  armed.fired = 1;
  // The handler runs with the signal unblocked (SA_NODEFER), so this second
  // alarm interrupts an entry's rename or a recorder that hangs.
  ::setitimer(ITIMER_REAL, &armed.wait, nullptr);
  // A firing that reached the spool needs no time-out marker: it is not lost.
  if (!SettleEntry() && armed.recorder != nullptr) armed.recorder();
  armed.exit(0);
  errno = saved_errno;
}

itimerval OneShot(std::chrono::nanoseconds d) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  itimerval t{};
  // A zero value would disarm the timer instead of firing at once.
  const auto v = us > 0 ? us : 1;
  t.it_value.tv_sec = static_cast<time_t>(v / 1000000);
  t.it_value.tv_usec = static_cast<suseconds_t>(v % 1000000);
  return t;
}

// ---- The time-out marker ----

// The marker with an empty key as the spool encodes it, split where the key
// goes: `{"key":"` KEY `"` + body + optional members + `}`.
constexpr std::string_view kMarkerHead = "{\"key\":\"";
constexpr std::size_t kBodyMax = 2048;
constexpr std::size_t kDirMax = 4096;
constexpr std::size_t kTallyMax = kDirMax + 16;
constexpr std::size_t kNoteMax = kDirMax + 64;
constexpr std::size_t kPathsMax = 2 * (4096 + 128);
// Filled on every hook run: the marker's body and the spool directory, the
// loss tally's and the uncounted note's paths, then the staged entry's target
// and temporary, one after the other in one buffer, each where the one before
// ends, so that a run dirties the one page their few hundred bytes take, not
// pages of unused room.
char run_text[kBodyMax + kDirMax + kTallyMax + kNoteMax + kPathsMax];

// Where in run_text the loss tally beside the spool (for a time-out marker
// that cannot be written) and the note of a time-out that reached neither
// the spool nor the tally (spool::NoteUncounted) begin; each empty when there
// is none. Valid while the marker is prepared.
std::size_t tally_at = 0;
std::size_t note_at = 0;
const char* TallyPath() { return run_text + tally_at; }
const char* NotePath() { return run_text + note_at; }

void WriteAll(int fd, const char* p, std::size_t n, bool* ok);

// NoteUncounted for the handler: the line without the tool's names, whose
// time is in Unix seconds.
void NoteUncountedTimeout() {
  if (NotePath()[0] == '\0') return;
  const int fd = ::open(NotePath(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < spool::kUncountedNoteMaxBytes) {
    char line_buf[256];
    Buf line(line_buf, sizeof line_buf);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    line.AddDecimal(now.tv_sec > 0 ? static_cast<std::uint64_t>(now.tv_sec) : 0, 1);
    line.AddChar(' ');
    line.Add(spool::kUncountedNoteText);
    line.Add(" (a hook that timed out)\n");
    bool ok = true;
    WriteAll(fd, line.data(), line.len(), &ok);
  }
  ::close(fd);
}

// Counts the time-out whose marker could not be written (`err`, its errno)
// in the loss tally, as the spool writer counts its own markers.
void CountTimeoutLoss(int err) {
  if (TallyPath()[0] == '\0') {
    NoteUncountedTimeout();
    return;
  }
  const spool::LossCause cause = err == ENOSPC || err == EDQUOT ? spool::LossCause::kNoSpace
                                 : err == EACCES || err == EPERM || err == EROFS
                                     ? spool::LossCause::kNotWritable
                                     : spool::LossCause::kOther;
  if (!spool::CountLossSignalSafe(TallyPath(), cause)) NoteUncountedTimeout();
}

struct Prepared {
  bool ready = false;
  // The body runs from after the key's closing quote to before the final "}".
  std::size_t body_len = 0;
  std::size_t dir_at = 0;  // Where the spool directory, NUL-terminated, begins in `text`.
  char* text() const { return run_text; }
  const char* dir() const { return text() + dir_at; }
};
Prepared prepared;

// "<19-digit unix ns>-<pid hex>-<8 hex>", as the spool names its files.
void AddKey(Buf& b) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::int64_t ns = osfs::Nanos(ts);
  if (ns < 0) ns = 0;
  b.AddDecimal(static_cast<std::uint64_t>(ns), 19);
  b.AddChar('-');
  b.AddHex(static_cast<std::uint64_t>(::getpid()), 1);
  b.AddChar('-');
  std::uint32_t rnd = 0;
  if (::getrandom(&rnd, sizeof rnd, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof rnd)) {
    // Uniqueness within the process is all the key needs.
    rnd = static_cast<std::uint32_t>(ns ^ (ns >> 32)) * 2654435761u;
  }
  b.AddHex(rnd, 8);
}

void WriteAll(int fd, const char* p, std::size_t n, bool* ok) {
  while (n > 0 && *ok) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *ok = false;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The marker being written, for the handler that cuts its writer off.
volatile sig_atomic_t marker_stage = static_cast<int>(MarkerStage::kNone);
char marker_temp[4096 + 128];
char marker_target[4096 + 128];

void StallIfAsked(MarkerStage stage) {
  if (stall_marker_at.load(std::memory_order_relaxed) != stage) return;
  for (;;) ::pause();
}

void SettleCutMarker() {
  const auto stage = static_cast<MarkerStage>(marker_stage);
  marker_stage = static_cast<int>(MarkerStage::kNone);
  if (stage == MarkerStage::kWritten && ::rename(marker_temp, marker_target) == 0) return;
  if (stage != MarkerStage::kNone) ::unlink(marker_temp);
}

void RecordTimeout() {
  if (!prepared.ready) return;
  static char key_buf[64];
  Buf key(key_buf, sizeof key_buf);
  AddKey(key);

  static char text_buf[4096];
  Buf text(text_buf, sizeof text_buf);
  text.Add(kMarkerHead);
  text.Add(std::string_view(key.data(), key.len()));
  text.AddChar('"');
  text.Add(std::string_view(prepared.text(), prepared.body_len));
  if (const Where* where = current_where.load(std::memory_order_relaxed)) {
    char at_buf[spool::kMarkerStuckAtMax];
    const std::size_t at_len = FormatWhere(*where, at_buf, sizeof at_buf);
    if (at_len > 0) {
      text.Add(",\"stuck_at\":\"");
      text.AddPlain(std::string_view(at_buf, at_len), spool::kMarkerStuckAtMax);
      text.AddChar('"');
    }
    if (where->wait != nullptr && where->wait[0] != '\0') {
      text.Add(",\"wait\":\"");
      text.AddPlain(where->wait, spool::kMarkerWaitMax);
      text.AddChar('"');
    }
  }
  text.AddChar('}');
  if (text.full()) return;

  Buf temp(marker_temp, sizeof marker_temp);
  temp.Add(prepared.dir());
  temp.AddChar('/');
  temp.Add(atomicfile::kTempPrefix);
  temp.Add(std::string_view(key.data(), key.len()));
  temp.Add(atomicfile::kTempSuffix);
  Buf target(marker_target, sizeof marker_target);
  target.Add(prepared.dir());
  target.AddChar('/');
  target.Add(std::string_view(key.data(), key.len()));
  target.Add(spool::kDropSuffix);
  if (!temp.Terminate() || !target.Terminate()) return;

  int fd = ::open(temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == ENOENT) {
    // The spool directory is gone (or was never made): made again, private,
    // as the spool writer makes it for an entry.
    if (::mkdir(prepared.dir(), 0700) == 0 || errno == EEXIST) {
      fd = ::open(temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
  }
  if (fd < 0) {
    CountTimeoutLoss(errno);
    return;
  }
  marker_stage = static_cast<int>(MarkerStage::kOpened);
  StallIfAsked(MarkerStage::kOpened);
  bool ok = true;
  WriteAll(fd, text.data(), text.len(), &ok);
  // The mode is set on the descriptor so that the umask cannot narrow it.
  ok = ok && ::fchmod(fd, 0600) == 0;
  if (ok) marker_stage = static_cast<int>(MarkerStage::kWritten);
  StallIfAsked(MarkerStage::kWritten);
  int err = 0;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.data(), target.data()) != 0) {
    ok = false;
    err = errno;
  } else if (!ok && err == 0) {
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.data());
    CountTimeoutLoss(err);
  }
  marker_stage = static_cast<int>(MarkerStage::kNone);
}

// ---- The entry's staging ----

// kStaging: the entry's temporary, named after its target, is being made
// and written.
enum class EntryStage : int { kNone, kStaging, kWritten, kCommitted };
// The entry being staged: its target and, once written, its temporary, one
// after the other, after the prepared marker's text in the run's buffer.
struct EntrySlot {
  volatile sig_atomic_t stage = static_cast<int>(EntryStage::kNone);
  std::size_t paths_at = 0;  // Where `paths` begins in the run's buffer; moved only while
                             // no entry is staged.
  std::size_t temp_at = 0;   // Where the temporary's path begins in `paths`.
  char* paths() const { return run_text + paths_at; }
};
EntrySlot entry;

void SetEntryStage(EntryStage stage) {
  entry.stage = static_cast<int>(stage);
  // The reader is a signal handler on this same thread.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

const char* EntryTarget() { return entry.paths(); }
const char* EntryTemp() { return entry.paths() + entry.temp_at; }

// Copies `path` NUL-terminated into the slot's paths at `at`; false when it
// does not fit.
bool CopyPath(const fs::path& path, std::size_t at) {
  const std::string& p = path.native();
  if (at + p.size() >= kPathsMax) return false;
  std::memcpy(entry.paths() + at, p.c_str(), p.size() + 1);
  return true;
}

// ---- The flusher ----

// How the hook ends once a flusher holds its entry; null while the hook
// flushes its own entries.
void (*detached_exit)(int status, pid_t flusher) = nullptr;

void ExitNow(int status, pid_t) { ::_exit(status); }

// Set in the flusher.
bool in_flusher = false;

// Leaves in the flusher only standard input, output and error, on /dev/null,
// and the entry's descriptor `keep`: a tool that reads the hook's output to
// its end must not wait for the flush.
void DetachDescriptors(int null_fd, int keep) {
  for (int std_fd = STDIN_FILENO; std_fd <= STDERR_FILENO; ++std_fd) ::dup2(null_fd, std_fd);
  const unsigned first = STDERR_FILENO + 1;
  const unsigned k = static_cast<unsigned>(keep);
  bool closed = (k == first || ::syscall(SYS_close_range, first, k - 1, 0) == 0) &&
                ::syscall(SYS_close_range, k + 1, ~0u, 0) == 0;
  if (closed) return;
  // A kernel without close_range: every number up to the limit.
  rlimit limit{};
  unsigned top = 1u << 16;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < top) {
    top = static_cast<unsigned>(limit.rlim_cur);
  }
  for (unsigned fd = first; fd < top; ++fd) {
    if (fd != k) ::close(static_cast<int>(fd));
  }
}

// A copy of this process, as fork makes it. The C library's fork also runs
// the handlers registered for it and resets its locks, in the parent as well,
// and every page it writes after the copy costs a fault there; the hook
// holds no lock and runs no thread, so the system call alone does (6 faults
// fewer in the process the tool waits for). Sanitizers must see the fork.
// Ends the process without writing to memory: once the flusher is made, every
// page the two processes share is copied on its first write, and the return
// address a call pushes would be one.
[[noreturn, gnu::always_inline]] inline void ExitWritingNothing(int status) {
#if defined(__x86_64__)
  asm volatile("syscall" : : "a"(SYS_exit_group), "D"(status) : "rcx", "r11", "memory");
#endif
  ::_exit(status);
}

pid_t Fork() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return ::fork();
#else
  return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
#endif
}

// Hands the entry, whole but not yet flushed, to a child that flushes it,
// renames it into place and exits, and ends the hook: the tool waits for the
// hook, and the flush is most of its time on a disk with a journal. The child
// is in a session of its own, so a tool that ends the hook's process group
// does not end it, and it keeps the rest of the capture's budget: when the
// budget ends, or a SIGTERM comes, with only the flush pending, the self-kill
// renames the entry unflushed, as in the hook. The hook runs no thread, so the
// child is a whole copy of it and goes on exactly where the hook would have:
// the flush, the rename, and on a failure the drop marker. Returns (in the
// hook) when no child could be started: the hook then flushes itself.
void StartFlusher(int entry_fd) {
  if (detached_exit == nullptr || entry_fd <= STDERR_FILENO) return;
  // A file system in memory has nothing to flush: the copy would cost more.
  struct statfs fs_info {};
  if (!detach_in_memory.load(std::memory_order_relaxed) && ::fstatfs(entry_fd, &fs_info) == 0 &&
      (fs_info.f_type == TMPFS_MAGIC || fs_info.f_type == RAMFS_MAGIC)) {
    return;
  }
  // No time-out may settle the entry between here and the child's own
  // timer: the hook's would rename it while the child flushes.
  sigset_t signals, previous;
  ::sigemptyset(&signals);
  ::sigaddset(&signals, SIGALRM);
  ::sigaddset(&signals, SIGTERM);
  if (::sigprocmask(SIG_BLOCK, &signals, &previous) != 0) return;
  itimerval left{};
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = null_fd >= 0 && ::getitimer(ITIMER_REAL, &left) == 0 &&
                            left.it_value.tv_sec + left.it_value.tv_usec > 0
                        ? Fork()
                        : -1;
  if (pid > 0) {
    if (detached_exit == ExitNow) ExitWritingNothing(0);
    detached_exit(0, pid);
    ::_exit(0);
  }
  if (pid < 0) {
    if (null_fd >= 0) ::close(null_fd);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  in_flusher = true;
  ::setsid();
  DetachDescriptors(null_fd, entry_fd);  // /dev/null's own descriptor with the rest.
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NODEFER;
  ::sigaction(SIGTERM, &action, nullptr);
  // Timers are not inherited: the child's runs to the hook's deadline.
  left.it_interval = {};
  ::setitimer(ITIMER_REAL, &left, nullptr);
  ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

void NoteEntryWritten(const fs::path& temp, int fd) {
  entry.temp_at = std::strlen(entry.paths()) + 1;
  if (CopyPath(temp, entry.temp_at)) {
    SetEntryStage(EntryStage::kWritten);
    StartFlusher(fd);
  }
  if (stall_entry_flush.load(std::memory_order_relaxed)) {
    for (;;) ::pause();
  }
}

// The entry's own key with ".unflushed" for its ".ev": written empty and not
// flushed, like the entry it counts.
void MarkUnflushed() {
  std::string_view target = EntryTarget();
  if (!target.ends_with(spool::kEntrySuffix)) return;
  target.remove_suffix(spool::kEntrySuffix.size());
  char name[4096 + 128 + 16];
  Buf b(name, sizeof name);
  b.Add(target);
  b.Add(spool::kUnflushedSuffix);
  if (!b.Terminate()) return;
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

// Removes the temporary of an entry whose time ran out while it was being
// written: the time-out marker counts the firing, and a temporary left for
// the daemon's sweep would count it a second time.
void RemoveStagingTemp() {
  const std::string_view target = EntryTarget();
  const std::size_t slash = target.rfind('/');
  if (slash == std::string_view::npos) return;
  static char temp_buf[kPathsMax + 32];
  Buf temp(temp_buf, sizeof temp_buf);
  temp.Add(target.substr(0, slash + 1));
  temp.Add(atomicfile::kTempPrefix);
  temp.Add(target.substr(slash + 1));
  temp.Add(atomicfile::kTempSuffix);
  if (temp.Terminate()) ::unlink(temp.data());
}

// Called from the handler: true when the entry is in place, by the capture's
// own rename or, when only its flush was pending, by this one.
bool SettleEntry() {
  const auto stage = static_cast<EntryStage>(entry.stage);
  if (stage == EntryStage::kCommitted) return true;
  if (stage == EntryStage::kStaging) {
    SetEntryStage(EntryStage::kNone);
    RemoveStagingTemp();
    return false;
  }
  if (stage != EntryStage::kWritten) return false;
  SetEntryStage(EntryStage::kNone);
  if (::rename(EntryTemp(), EntryTarget()) == 0) {
    MarkUnflushed();
    return true;
  }
  // Gone already: the capture's rename may have run just before this
  // signal. Anything else leaves the temporary for the daemon's sweep.
  return errno == ENOENT && ::access(EntryTarget(), F_OK) == 0;
}

}  // namespace

spool::FileOps EntryFileOps() {
  return spool::FileOps{
      .stage = [](const fs::path& target, std::string_view data, mode_t mode) -> Result<fs::path> {
        SetEntryStage(EntryStage::kNone);
        if (!CopyPath(target, 0)) {
          return atomicfile::Stage(target, data, mode);
        }
        SetEntryStage(EntryStage::kStaging);
        if (stall_entry_staging.load(std::memory_order_relaxed)) {
          for (;;) ::pause();
        }
        Result<fs::path> temp = atomicfile::StageWatched(target, data, mode, NoteEntryWritten);
        if (!temp.ok()) SetEntryStage(EntryStage::kNone);
        return temp;
      },
      .commit = [](const fs::path& temp, const fs::path& target) -> Status {
        Status s = atomicfile::Commit(temp, target);
        SetEntryStage(s.ok() ? EntryStage::kCommitted : EntryStage::kNone);
        // A flusher whose entry is in place has nothing left to do; on a
        // failure it goes on as the hook would, to the drop marker.
        if (s.ok() && in_flusher) ::_exit(0);
        return s;
      },
      .discard = {},
      .write = {},
  };
}

std::size_t FormatWhere(const Where& where, char* buf, std::size_t cap) {
  Buf b(buf, cap);
  std::string_view file = where.file != nullptr ? where.file : "";
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  if (file.empty()) return 0;
  b.Add(file);
  b.AddChar(':');
  b.AddDecimal(where.line > 0 ? static_cast<std::uint64_t>(where.line) : 0, 1);
  if (where.func != nullptr && where.func[0] != '\0') {
    b.AddChar(' ');
    b.Add(where.func);
  }
  return b.len();
}

void DetachEntryFlush(void (*exit)(int status, pid_t flusher)) {
  detached_exit = exit != nullptr ? exit : ExitNow;
}

SelfKill::SelfKill(const SelfKillOptions& options) {
  SetEntryStage(EntryStage::kNone);  // Only an entry staged from here on is this capture's.
  armed.recorder = options.recorder;
  armed.exit = options.exit != nullptr ? options.exit : ::_exit;
  armed.wait = OneShot(options.wait);
  armed.fired = 0;
  armed.silenced = 0;
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NODEFER;
  if (::sigaction(SIGALRM, &action, &armed.previous) != 0) return;
  // The signal mask survives exec: a tool that runs its hooks with SIGALRM
  // blocked would otherwise disable the self-kill.
  sigset_t alarm;
  ::sigemptyset(&alarm);
  ::sigaddset(&alarm, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  const itimerval deadline = OneShot(options.deadline);
  if (::setitimer(ITIMER_REAL, &deadline, nullptr) != 0) {
    ::sigaction(SIGALRM, &armed.previous, nullptr);
    return;
  }
  armed_ = true;
}

void SelfKill::Stop() {
  if (!armed_) return;
  armed_ = false;
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &armed.previous, nullptr);
}

void SelfKill::Silence() {
  if (!armed_) return;
  armed_ = false;
  armed.silenced = 1;
  // The reader is the signal handler on this same thread.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

SignalSafeFunc TimeoutRecorder(spool::EntryAppender& appender, std::string_view tool,
                               std::string_view event) {
  prepared.ready = false;
  entry.paths_at = 0;
  spool::Writer* writer = appender.spool_writer();
  if (writer == nullptr) return nullptr;
  // The spool's own encoder makes the marker, so its members, limits and
  // escapes are the spool's; only the key and the place are filled in later.
  Result<std::string> marker = spool::EncodeDropMarker(spool::DropMarker{
      .key = "",
      .tool = std::string(tool),
      .event = std::string(event),
      .attempts = 0,
      .error = std::string(spool::kTimeoutError),
      .reason = std::string(spool::kReasonHookTimeout),
  });
  if (!marker.ok()) return nullptr;
  std::string_view text = *marker;
  const std::string_view head = "{\"key\":\"\"";
  if (!text.starts_with(head) || !text.ends_with("}")) return nullptr;
  text.remove_prefix(head.size());
  text.remove_suffix(1);
  const std::string& dir = writer->dir().native();
  if (text.size() >= kBodyMax || dir.size() >= kDirMax) return nullptr;
  std::memcpy(prepared.text(), text.data(), text.size());
  prepared.body_len = text.size();
  prepared.dir_at = text.size();
  std::memcpy(prepared.text() + prepared.dir_at, dir.c_str(), dir.size() + 1);
  std::size_t at = prepared.dir_at + dir.size() + 1;
  // Copies `path` NUL-terminated at `at` when it fits in `room`, else an
  // empty one; returns where it begins.
  const auto place = [&at](const std::string& path, std::size_t room) {
    const std::size_t begin = at;
    const std::size_t n = path.size() < room ? path.size() : 0;
    std::memcpy(run_text + at, path.c_str(), n);
    run_text[at + n] = '\0';
    at += n + 1;
    return begin;
  };
  // The tally the daemon makes in advance; without one (no daemon has run
  // in this home yet) such a loss goes uncounted.
  tally_at = place(spool::LossTallyPath(writer->dir()).native(), kTallyMax);
  note_at = place(writer->uncounted_note().native(), kNoteMax);
  entry.paths_at = at;
  prepared.ready = true;
  return RecordTimeout;
}

}  // namespace tolvin::hook
