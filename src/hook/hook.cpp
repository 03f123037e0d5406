#include "hook/hook.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "base/format.h"
#include "daemon/runspace/runspace.h"
#include "git/gitmeta/gitmeta.h"
#include "hook/selfkill.h"
#include "platform/osfs/osfs.h"
#include "tools/registry/profiles.h"

namespace tolvin::hook {
namespace {

// The room of one read from the input.
constexpr std::size_t kReadChunk = 64 << 10;

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

class Gate final : public CaptureSwitch {
 public:
  Gate(std::string privacy, std::string run_mode, std::shared_ptr<const CaptureSwitch> inner)
      : privacy_(std::move(privacy)), run_mode_(std::move(run_mode)), inner_(std::move(inner)) {}

  bool Live() const override {
    if (Exists(privacy_)) return false;
    if (!Exists(run_mode_)) return inner_ != nullptr && inner_->Live();
    return true;
  }

 private:
  const std::string privacy_;
  const std::string run_mode_;
  const std::shared_ptr<const CaptureSwitch> inner_;
};

class Heartbeat final : public CaptureSwitch {
 public:
  Heartbeat(std::string path, std::chrono::nanoseconds max_age, std::string lock,
            std::function<void()> on_down)
      : path_(std::move(path)),
        max_age_ns_(max_age.count()),
        lock_(std::move(lock)),
        on_down_(std::move(on_down)) {}

  bool Live() const override {
    if (Beating()) return true;
    // Only when the beat is stale, which a live daemon rarely lets happen:
    // the kernel's lock table is read then and only then.
    if (!lock_.empty() && osfs::FlockHeld(lock_)) return true;
    if (on_down_) on_down_();
    return false;
  }

 private:
  // Judged by the boot-time clock the daemon wrote at its beat, which no
  // wall-clock step moves; a beat of another boot is a daemon gone. A file
  // without one (a daemon of an older version) is judged by its
  // modification time, where a backward step is harmless and a forward one
  // closes the gate until the next beat.
  bool Beating() const {
    if (path_.empty()) return false;
    const osfs::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return false;
    char buf[128];
    const ssize_t n = S_ISREG(st.st_mode) ? ::pread(fd.get(), buf, sizeof buf, 0) : -1;
    if (n > 0) {
      if (std::optional<runspace::Beat> beat =
              runspace::ParseBeat(std::string_view(buf, static_cast<std::size_t>(n)))) {
        const std::string boot = runspace::BootId();
        if (!boot.empty()) {
          if (boot != beat->boot_id) return false;
          const std::int64_t age = runspace::BootNanos() - beat->boot_nanos;
          return age >= 0 && age <= max_age_ns_;
        }
      }
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return osfs::Nanos(now) - osfs::Nanos(st.st_mtim) <= max_age_ns_;
  }

  const std::string path_;
  const std::int64_t max_age_ns_;
  const std::string lock_;
  const std::function<void()> on_down_;
};

// The value of the environment variable `name`, as getenv finds it, looked
// up without copying the name to end it with a NUL: this runs on every
// firing.
const char* EnvValue(std::string_view name) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // strncmp stops at an entry's end, so the '=' is read only within it.
    if (std::strncmp(*e, name.data(), name.size()) == 0 && (*e)[name.size()] == '=') {
      return *e + name.size() + 1;
    }
  }
  return nullptr;
}

// The version the tool names in its hook's environment, when it names one
// that reads as a version: at most 64 bytes of letters, digits and ".+-_".
// The variable is the tool's, but anything in the environment is outside
// input, so nothing else is kept.
std::string ToolVersionFromEnv(const hookprofile::HookProfile* profile) {
  if (profile == nullptr || profile->version_env.empty()) return std::string();
  const char* v = EnvValue(profile->version_env);
  if (v == nullptr) return std::string();
  const std::string_view text(v);
  if (text.empty() || text.size() > 64) return std::string();
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '+' || c == '-' || c == '_';
    if (!ok) return std::string();
  }
  return std::string(text);
}

// Waits until `fd` can be read; for an input left non-blocking by the tool.
bool AwaitReadable(int fd) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  while (true) {
    const int n = ::poll(&p, 1, -1);
    if (n >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// Reads once into `buf` (at most `room` bytes), waiting out EINTR and an
// input left non-blocking: the bytes read, 0 at the end, -1 with errno set.
ssize_t ReadSome(int fd, char* buf, std::size_t room) {
  while (true) {
    const ssize_t n = ::read(fd, buf, room);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReadable(fd)) continue;
    return -1;
  }
}

// Reads `fd` to its end, or until `limit` bytes are in `out`. Returns the
// errno of a failed read, else 0. What the input holds already (mostly the
// whole payload: the tool writes it before the hook reads) goes straight into
// the string, sized to it; an empty read into a few bytes of stack then finds
// the end. Anything more goes through a heap buffer that is not zero-filled
// first, as growing the string would be: only the pages a read fills are
// touched. A first read into that buffer would put the payload, the buffer
// and the string each on pages of their own.
int ReadUpTo(int fd, std::size_t limit, std::string* out) {
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 && out->size() < limit) {
    const std::size_t at = out->size();
    const std::size_t want = std::min(static_cast<std::size_t>(waiting), limit - at);
    out->resize(at + want);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ReadSome(fd, out->data() + at + got, want - got);
      if (n <= 0) {
        const int err = n < 0 ? errno : 0;
        out->resize(at + got);
        return err;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  if (out->size() >= limit) return 0;
  char probe[256];
  const ssize_t n = ReadSome(fd, probe, std::min(sizeof probe, limit - out->size()));
  if (n <= 0) return n < 0 ? errno : 0;
  out->append(probe, static_cast<std::size_t>(n));
  std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  while (out->size() < limit) {
    const ssize_t m = ReadSome(fd, chunk.get(), std::min(kReadChunk, limit - out->size()));
    if (m < 0) return errno;
    if (m == 0) return 0;
    out->append(chunk.get(), static_cast<std::size_t>(m));
  }
  return 0;
}

// Reads and throws away the rest of `fd`, so the writer never sees a broken
// pipe; the number of bytes read. Errors end the drain.
std::int64_t Drain(int fd) {
  std::unique_ptr<char[]> scratch(new char[kReadChunk]);
  std::int64_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd, scratch.get(), kReadChunk);
    if (n > 0) {
      total += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReadable(fd)) continue;
    return total;
  }
}

}  // namespace

std::shared_ptr<const CaptureSwitch> CaptureGate(std::string privacy_marker,
                                                 std::string run_mode_marker,
                                                 std::shared_ptr<const CaptureSwitch> inner) {
  return std::make_shared<Gate>(std::move(privacy_marker), std::move(run_mode_marker),
                                std::move(inner));
}

std::shared_ptr<const CaptureSwitch> HeartbeatSwitch(std::string heartbeat,
                                                     std::chrono::nanoseconds max_age,
                                                     std::string lock,
                                                     std::function<void()> on_down) {
  return std::make_shared<Heartbeat>(std::move(heartbeat), max_age, std::move(lock),
                                     std::move(on_down));
}

std::int64_t MaxEventFor(std::string_view tool, std::string_view event) {
  return hookprofile::CarriesToolOutput(registry::FindHookProfile(tool), event)
             ? kMaxToolCompletionEvent
             : kMaxEvent;
}

bool ForeignPayload(std::string_view tool, std::string_view payload) {
  for (const hookprofile::HookProfile* p : registry::HookProfiles()) {
    if (!p->own_payload_key.empty() && p->slug != tool &&
        HasObjectKey(payload, p->own_payload_key)) {
      return true;
    }
  }
  return false;
}

ToolEvent Reidentify(std::string_view tool, std::string_view event, hookprofile::Payload& payload) {
  for (const hookprofile::HookProfile* p : registry::HookProfiles()) {
    if (p->claim.via != tool || p->claim.event == nullptr) continue;
    if (std::optional<std::string> claimed = p->claim.event(event, payload)) {
      return ToolEvent{std::string(p->slug), std::move(*claimed), true};
    }
  }
  return ToolEvent{std::string(tool), std::string(event), false};
}

ToolEvent Reidentify(std::string_view tool, std::string_view event, std::string_view payload) {
  hookprofile::Payload p(payload);
  return Reidentify(tool, event, p);
}

Status Run(std::string_view tool, std::string_view event, int input_fd,
           spool::EntryAppender& appender, std::int64_t cap, const CaptureSwitch* gate,
           std::string_view working_dir) {
  TOLVIN_HOOK_AT("hook.Run", "");
  const auto start = std::chrono::steady_clock::now();
  const auto start_wall = std::chrono::system_clock::now();
  if (gate != nullptr && !gate->Live()) return OkStatus();

  spool::Entry entry;
  entry.key = spool::NewKeyAt(start_wall);
  // Before the payload: the stamp shows the state the tool saw when it fired.
  if (!working_dir.empty()) {
    TOLVIN_HOOK_AT("hook.Run", "");
    entry.git = gitmeta::Stamp(working_dir);
  }

  TOLVIN_HOOK_AT("hook.Run", "IO wait");
  const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(cap, 0)) + 1;
  if (int err = ReadUpTo(input_fd, limit, &entry.payload); err != 0) {
    return Errorf("hook: read event payload: {}", ErrnoStatus(err));
  }
  if (entry.payload.empty()) return OkStatus();
  if (entry.payload.size() >= limit) {
    TOLVIN_HOOK_AT("hook.Run", "IO wait");
    const std::int64_t size = static_cast<std::int64_t>(entry.payload.size()) + Drain(input_fd);
    // Not captured and nothing said to the tool, but the loss is counted:
    // the marker tells the daemon.
    if (spool::Writer* writer = appender.spool_writer()) {
      writer->Mark(spool::DropMarker{
          .key = entry.key,
          .tool = std::string(tool),
          .event = std::string(event),
          .attempts = 0,
          .error = fmt::format("hook: payload of {} bytes over its cap of {} bytes", size, cap),
          .reason = std::string(spool::kReasonPayloadOverCap)});
    }
    return OkStatus();
  }
  TOLVIN_HOOK_AT("hook.Run", "");
  if (ForeignPayload(tool, entry.payload)) return OkStatus();

  hookprofile::Payload payload(entry.payload);
  ToolEvent id = Reidentify(tool, event, payload);
  if (!entry.git) entry.git = gitmeta::StampFromRoots(hookprofile::WorkspaceRoots(payload));
  entry.tool = std::move(id.tool);
  entry.event = std::move(id.event);
  if (id.reidentified) entry.via = std::string(tool);
  entry.tool_version = ToolVersionFromEnv(registry::FindHookProfile(entry.tool));

  DiskReads reads =
      ReadDisk(entry.tool, entry.event, payload, working_dir, start + kDiskTimeBudget);
  entry.disk = std::move(reads.disk);
  entry.edit_repos = std::move(reads.edit_repos);

  TOLVIN_HOOK_AT("hook.Run", "");
  entry.capture_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  return appender.Append(entry);
}

}  // namespace tolvin::hook
