// The hook's side of the spool: stage-and-commit of entries, drop and
// timeout markers, and the sweep of temporaries that interrupted hooks left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"
#include "storage/spool/spool_internal.h"

namespace tolvin::spool {
namespace {

constexpr mode_t kFileMode = 0600;

constexpr std::string_view kStagePrefix = "spool: stage entry: ";
constexpr std::string_view kAppendPrefix = "spool: append entry (";

struct DropMarkerJson {
  std::string key;
  std::string tool;
  std::string event;
  std::int64_t attempts = 0;
  std::string error;
  std::string reason;
  std::string stuck_at;
  std::string wait;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("key", &DropMarkerJson::key),
                        json::Field("tool", &DropMarkerJson::tool),
                        json::Field("event", &DropMarkerJson::event),
                        json::Field("attempts", &DropMarkerJson::attempts),
                        json::Field("error", &DropMarkerJson::error),
                        json::Field("reason", &DropMarkerJson::reason, json::kOmitEmpty),
                        json::Field("stuck_at", &DropMarkerJson::stuck_at, json::kOmitEmpty),
                        json::Field("wait", &DropMarkerJson::wait, json::kOmitEmpty));
  }
};

}  // namespace

namespace internal {

std::string_view CutUTF8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  // Step back over at most three continuation bytes to the start of the
  // sequence the cut would split; invalid text is left to the JSON writer's
  // replacement.
  for (int i = 0; i < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++i) --n;
  if ((static_cast<unsigned char>(s[n]) & 0xC0) != 0xC0) n = max;  // Not a lead byte.
  return s.substr(0, n);
}

}  // namespace internal

// ---- AppendError ----

Status AppendError::ToStatus() const {
  std::string text =
      attempts == 0 ? fmt::format("{}{}", kStagePrefix, err.message())
                    : fmt::format("{}{} attempts): {}", kAppendPrefix, attempts, err.message());
  // The error itself rides along, so its attempt count is never read back
  // out of the text.
  return Status::WithCauses(std::move(text), {err}).WithDetail(*this);
}

std::optional<AppendError> AppendError::Find(const Status& s) {
  if (const AppendError* found = s.Detail<AppendError>()) return *found;
  return std::nullopt;
}

// ---- Drop markers ----

Result<std::string> EncodeDropMarker(const DropMarker& m) {
  using internal::CutUTF8;
  DropMarkerJson j{.key = m.key,
                   .tool = std::string(CutUTF8(m.tool, kMarkerToolMax)),
                   .event = std::string(CutUTF8(m.event, kMarkerEventMax)),
                   .attempts = m.attempts,
                   .error = std::string(CutUTF8(m.error, kMarkerErrorMax)),
                   .reason = m.reason,
                   .stuck_at = std::string(CutUTF8(m.stuck_at, kMarkerStuckAtMax)),
                   .wait = std::string(CutUTF8(m.wait, kMarkerWaitMax))};
  return json::Encode(j);
}

Result<DropMarker> DecodeDropMarker(std::string_view bytes) {
  DropMarkerJson j;
  TOLVIN_RETURN_IF_ERROR(json::Decode(bytes, &j).Wrap("spool: decode drop marker"));
  return DropMarker{.key = std::move(j.key),
                    .tool = std::move(j.tool),
                    .event = std::move(j.event),
                    .attempts = j.attempts,
                    .error = std::move(j.error),
                    .reason = std::move(j.reason),
                    .stuck_at = std::move(j.stuck_at),
                    .wait = std::move(j.wait)};
}

// ---- Writer ----

Writer::Writer(fs::path dir, FileOps ops, fs::path uncounted_note)
    : dir_(std::move(dir)), ops_(std::move(ops)), uncounted_note_(std::move(uncounted_note)) {
  if (!ops_.stage) ops_.stage = atomicfile::Stage;
  if (!ops_.commit) ops_.commit = atomicfile::Commit;
  if (!ops_.discard) ops_.discard = atomicfile::Discard;
  if (!ops_.write) ops_.write = atomicfile::Write;
}

Status Writer::Append(const Entry& entry) {
  const std::string key = entry.key.empty() ? NewKey() : entry.key;
  Status err = AppendKeyed(entry, key);
  if (err.ok()) return err;

  const std::optional<AppendError> append_error = AppendError::Find(err);
  const LossCause cause = LossCauseOf(err);
  Result<std::string> marker = EncodeDropMarker(DropMarker{
      .key = key,
      .tool = entry.tool,
      .event = entry.event,
      .attempts = append_error ? append_error->attempts : 1,
      .error = err.message(),
      .reason = std::string(cause == LossCause::kNoSpace       ? kReasonHookNoSpace
                            : cause == LossCause::kNotWritable ? kReasonSpoolUnwritable
                                                               : std::string_view()),
  });
  const Status marked = marker.ok() ? WriteMarker(key, *marker) : marker.status();
  if (!marked.ok() && !CountLoss(dir_, cause) && !uncounted_note_.empty()) {
    (void)NoteUncounted(uncounted_note_, entry.tool, entry.event, err.message());
  }
  return err;
}

Status Writer::AppendKeyed(const Entry& entry, const std::string& key) const {
  TOLVIN_ASSIGN_OR_RETURN(std::string bytes, internal::EncodeWithKey(entry, key));

  // As `dir_ / name` spells it, built as text: a path object parses the
  // components of each step into a list on the heap, on every firing.
  std::string target_text = dir_.native();
  if (!target_text.empty() && target_text.back() != '/') target_text += '/';
  target_text += key;
  target_text += kEntrySuffix;
  const fs::path target(std::move(target_text));
  Result<fs::path> temp = ops_.stage(target, bytes, kFileMode);
  if (!temp.ok() && temp.status().Is(ENOENT)) {
    // The first firing after the spool directory was removed recreates it;
    // an existing one is used as it is.
    if (Status s = osfs::EnsurePrivateDir(dir_); !s.ok()) {
      return Errorf("spool: ensure dir {}: {}", dir_.string(), s);
    }
    temp = ops_.stage(target, bytes, kFileMode);
  }
  if (!temp.ok()) return AppendError{.attempts = 0, .err = temp.status()}.ToStatus();

  // One rename, tried once: the hook has no time to wait for a retry.
  if (Status s = ops_.commit(*temp, target); !s.ok()) {
    ops_.discard(*temp);
    return AppendError{.attempts = 1, .err = s}.ToStatus();
  }
  return OkStatus();
}

void Writer::Mark(DropMarker marker) const {
  if (marker.key.empty()) marker.key = NewKey();
  Result<std::string> json = EncodeDropMarker(marker);
  if (!json.ok()) return;
  const fs::path target = dir_ / (marker.key + std::string(kDropSuffix));
  Status s = ops_.write(target, *json, kFileMode);
  // Like an entry, the first marker after the spool directory was removed
  // recreates it. A marker that still cannot be written is lost.
  if (!s.ok() && s.Is(ENOENT) && osfs::EnsurePrivateDir(dir_).ok()) {
    s = ops_.write(target, *json, kFileMode);
  }
  if (!s.ok() && !CountLoss(dir_, LossCauseOf(s)) && !uncounted_note_.empty()) {
    (void)NoteUncounted(uncounted_note_, marker.tool, marker.event, s.message());
  }
}

Status Writer::WriteMarker(const std::string& key, std::string_view json) const {
  // The caller's error stands whatever this gives.
  return ops_.write(dir_ / (key + std::string(kDropSuffix)), json, kFileMode);
}

// ---- Temporary files ----

Result<int> SweepTemp(const fs::path& dir, Clock::Duration age) {
  return SweepTempAt(dir, age, std::chrono::system_clock::now());
}

namespace {

// Calls `stale(dfd, name)` for each entry of `dir` that is no directory,
// is named like a temporary and was last changed at least `age` before
// `now`. A missing `dir` holds none. Error: "spool: read dir <dir>: ...".
template <typename Fn>
Status ForEachStaleTemp(const fs::path& dir, Clock::Duration age, Clock::WallTime now, Fn stale) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return OkStatus();
    return Errorf("spool: read dir {}: {}", dir.string(), osfs::PathError("open", dir, errno));
  }
  const std::int64_t cutoff =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch() - age).count();
  const int dfd = ::dirfd(d);
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      const int e = errno;
      ::closedir(d);
      if (e != 0) {
        return Errorf("spool: read dir {}: {}", dir.string(),
                      osfs::PathError("readdirent", dir, e));
      }
      return OkStatus();
    }
    const std::string_view name = ent->d_name;
    if (!name.ends_with(atomicfile::kTempSuffix)) continue;
    struct stat st {};
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    if (osfs::Nanos(st.st_mtim) > cutoff) continue;
    stale(dfd, ent->d_name);
  }
}

}  // namespace

Result<std::vector<std::string>> StaleTempsAt(const fs::path& dir, Clock::Duration age,
                                              Clock::WallTime now) {
  std::vector<std::string> stale;
  TOLVIN_RETURN_IF_ERROR(ForEachStaleTemp(
      dir, age, now, [&stale](int, const char* name) { stale.emplace_back(name); }));
  std::sort(stale.begin(), stale.end());
  return stale;
}

Result<int> SweepTempAt(const fs::path& dir, Clock::Duration age, Clock::WallTime now) {
  int removed = 0;
  TOLVIN_RETURN_IF_ERROR(ForEachStaleTemp(dir, age, now, [&removed](int dfd, const char* name) {
    if (::unlinkat(dfd, name, 0) == 0) ++removed;
  }));
  return removed;
}

}  // namespace tolvin::spool
