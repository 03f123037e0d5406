#include "intake/tailer/follower.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/format.h"
#include "intake/tailer/reader.h"
#include "platform/osfs/osfs.h"

namespace tolvin::tailer {
namespace {

constexpr std::int64_t kReadFailureGraceNanos = std::int64_t{60} * 1000000000;
// A transcript named before the tool wrote its first line is read in full
// once it appears; only a wait this long is worth an error.
constexpr std::int64_t kAppearanceWaitNanos = std::int64_t{15} * 60 * 1000000000;

}  // namespace

Follower::Follower(std::string path, std::string tool, const Parser& parser, const FollowerEnv& env)
    : path_(std::move(path)), tool_(std::move(tool)), parser_(parser), env_(env) {
  last_activity_ = Now();
}

std::int64_t Follower::Now() const { return UnixNanos(env_.clock.WallNow()); }

void Follower::Restore(const Checkpoint& cp) {
  cp_ = cp;
  session_id_ = cp.session_id;
  origin_ = cp.origin_worktree_root;
  started_ = true;
  was_discarding_ = cp.pending_skip;
}

void Follower::Apply(const std::string& session_id, const std::string& origin_worktree_root) {
  if (!session_id.empty() && session_id != session_id_) {
    session_id_ = session_id;
    origin_ = origin_worktree_root;
  } else if (!origin_worktree_root.empty() && origin_worktree_root != origin_) {
    origin_ = origin_worktree_root;
  }
}

Status Follower::Commit(const Context& ctx, std::vector<Emission> emissions, Checkpoint cp) {
  cp.tool = tool_;
  cp.session_id = session_id_;
  cp.origin_worktree_root = origin_;
  TOLVIN_RETURN_IF_ERROR(env_.commit(ctx, path_, std::move(emissions), cp));
  cp_ = std::move(cp);
  return OkStatus();
}

void Follower::NoteRead(const Status& s) {
  if (s.ok()) {
    fail_since_ = 0;
    return;
  }
  std::int64_t now = Now();
  if (fail_since_ == 0) fail_since_ = now;
  const std::int64_t waited = now - fail_since_;
  if (!started_ && s.Is(ENOENT) && waited < kAppearanceWaitNanos) {
    if (waited >= kReadFailureGraceNanos && !wait_logged_) {
      env_.logger->Info(
          "tailer: waiting for a followed transcript to appear; it is read in full once it does",
          {{"tool", tool_}, {"path", path_}});
      wait_logged_ = true;
    }
    return;
  }
  if (waited >= kReadFailureGraceNanos && !fail_logged_) {
    env_.logger->Error(
        "tailer: cannot read a followed transcript; data derived from it is not being collected",
        {{"tool", tool_}, {"path", path_}, {"read_path", ReadPath()}, {"error", s}});
    fail_logged_ = true;
  }
}

Status Follower::Poll(const Context& ctx) {
  quiet_ = false;
  struct stat st {};
  if (::stat(ReadPath().c_str(), &st) != 0) {
    const int err = errno;
    // The read path is the registered one: transcripts are never relocated here.
    NoteRead(Errorf("tailer: stat {}: {}", ReadPath(), ErrnoStatus(err)));
    if (env_.discarding()) (void)EnterPrivacy(ctx);  // A failed mark is retried next poll.
    // A transcript named before it was written: its creation is a change.
    quiet_ = err == ENOENT && !started_ && !was_discarding_;
    return OkStatus();
  }
  const std::int64_t size = st.st_size;
  if (env_.discarding()) return EnterPrivacy(ctx);
  if (was_discarding_) return SkipToEOF(ctx, size);
  // A follower's first sight reads the file's head once, for both its
  // identity and the check that it is still that file.
  std::optional<std::string> head;
  bool established = false;
  if (!started_) {
    std::int64_t mtime =
        std::int64_t{st.st_mtim.tv_sec} * 1000000000 + std::int64_t{st.st_mtim.tv_nsec};
    if (!Establish(ctx, size, mtime, head).ok()) return OkStatus();  // Tried again next poll.
    established = true;
  }
  if (!ResolveIdentity(size, established && cp_.identity_anchor == 0 ? &head : nullptr)) {
    return OkStatus();
  }
  if (cp_.offset < size) {
    const std::int64_t before = cp_.offset;
    TOLVIN_RETURN_IF_ERROR(ConsumeWake(ctx));
    // Read up to its end, or nothing to read but an unfinished line; a read
    // cut at the wake cap goes on at the next poll.
    quiet_ = fail_since_ == 0 && !was_discarding_ && (cp_.offset >= size || cp_.offset == before);
    return OkStatus();
  }
  quiet_ = fail_since_ == 0;
  return OkStatus();
}

Status Follower::Establish(const Context& ctx, std::int64_t size, std::int64_t mtime,
                           std::optional<std::string>& head) {
  Result<std::optional<std::string>> fp = FingerprintAt(ReadPath(), 0);
  NoteRead(fp.status());
  if (!fp.ok()) return fp.status();
  head = *fp;
  if (fp->has_value()) cp_.identity = **fp;
  cp_.tool = tool_;
  std::int64_t now = Now();
  std::int64_t horizon =
      std::chrono::duration_cast<std::chrono::nanoseconds>(env_.lookback).count();
  if (mtime < now - horizon) {
    // Too old to replay: only what is written from now on counts.
    Result<bool> ends = EndsWithNewline(ReadPath(), size);
    Checkpoint cp;
    cp.offset = size;
    cp.identity = cp_.identity;
    cp.last_seen = now;
    cp.discarding_line = !ends.ok() || !*ends;
    TOLVIN_RETURN_IF_ERROR(Commit(ctx, {}, std::move(cp)));
    started_ = true;
    last_activity_ = now;
    return OkStatus();
  }
  cp_.offset = 0;
  started_ = true;
  return OkStatus();
}

bool Follower::ResolveIdentity(std::int64_t size, const std::optional<std::string>* head) {
  Result<std::optional<std::string>> fp = head != nullptr
                                              ? Result<std::optional<std::string>>(*head)
                                              : FingerprintAt(ReadPath(), cp_.identity_anchor);
  NoteRead(fp.status());
  if (!fp.ok()) return false;
  if (fp->has_value() && !cp_.identity.empty() && **fp != cp_.identity) {
    // Another file now stands at the path: start it over with new keys.
    Result<std::optional<std::string>> first = FingerprintAt(ReadPath(), 0);
    NoteRead(first.status());
    if (!first.ok()) return false;
    Checkpoint fresh;
    fresh.identity = first->value_or("");
    fresh.tool = tool_;
    fresh.session_id = session_id_;
    fresh.origin_worktree_root = origin_;
    cp_ = std::move(fresh);
  } else if (size < cp_.offset) {
    cp_.offset = 0;
    cp_.identity.clear();
    cp_.rolling_context.clear();
    cp_.identity_anchor = 0;
    cp_.discarding_line = false;
  } else if (fp->has_value() && cp_.identity.empty()) {
    cp_.identity = **fp;
  }
  return true;
}

std::string Follower::FallbackKey(std::int64_t offset) const {
  const std::string& base = session_id_.empty() ? cp_.identity : session_id_;
  if (!cp_.identity.empty() && cp_.identity != base) {
    return fmt::format("{}:{}:{}", base, cp_.identity, offset);
  }
  return fmt::format("{}:{}", base, offset);
}

Status Follower::ConsumeWake(const Context& ctx) {
  LineRead read =
      ReadFrom(ReadPath(), cp_.offset, env_.line_cap, env_.wake_cap, cp_.discarding_line);
  NoteRead(read.status);
  if (!read.status.ok() || read.consumed == 0) return OkStatus();
  std::int64_t now = Now();
  last_activity_ = now;

  RollingContext context = cp_.rolling_context;
  std::vector<Emission> batch;
  std::int64_t line_offset = cp_.offset;
  for (CompleteLine& line : read.lines) {
    if (line.oversized) {
      env_.logger->Warn("tailer: skipping oversized line", {{"path", path_}});
    } else {
      Result<ParseResult> parsed = parser_.Parse(line.bytes, context);
      if (!parsed.ok()) {
        env_.logger->Warn("tailer: skipping unparseable line",
                          {{"path", path_}, {"error", parsed.status()}});
      } else {
        int keyless = 0;
        for (const Emission& e : parsed->emissions) keyless += e.ingest_key.empty() ? 1 : 0;
        int index = 0;
        for (Emission& e : parsed->emissions) {
          if (e.ingest_key.empty()) {
            e.ingest_key = FallbackKey(line_offset);
            if (keyless > 1) e.ingest_key += fmt::format(":{}", index);
            ++index;
          }
          batch.push_back(std::move(e));
        }
        context = std::move(parsed->context);
      }
    }
    line_offset += line.consumed;
  }

  // Privacy that began while the lines were read wins: they are dropped.
  if (env_.discarding()) return EnterPrivacy(ctx);

  Checkpoint cp = cp_;
  cp.offset = cp_.offset + read.consumed;
  cp.rolling_context = std::move(context);
  cp.last_seen = now;
  cp.pending_skip = false;
  cp.discarding_line = read.discarding;
  return Commit(ctx, std::move(batch), std::move(cp));
}

Status Follower::EnterPrivacy(const Context& ctx) {
  was_discarding_ = true;
  if (cp_.pending_skip) return OkStatus();
  Checkpoint cp = cp_;
  cp.pending_skip = true;
  cp.last_seen = Now();
  return Commit(ctx, {}, std::move(cp));
}

Status Follower::SkipToEOF(const Context& ctx, std::int64_t size) {
  std::int64_t now = Now();
  Checkpoint cp;
  cp.offset = size;
  cp.identity_anchor = size;
  cp.last_seen = now;
  // The file may end inside a line still being written: its rest, up to its
  // line feed, belongs to the time of privacy too, and read from its middle
  // it would not parse. Only whether the last byte is a line feed is looked
  // at, nothing of it is kept.
  bool mid_line = false;
  if (size != cp_.offset && size > 0) {
    Result<bool> ends = EndsWithNewline(ReadPath(), size);
    mid_line = !ends.ok() || !*ends;
  }
  cp.discarding_line = size == cp_.offset ? cp_.discarding_line : mid_line;
  const Reseeder* reseeder = parser_.reseeder();
  if (reseeder != nullptr && !session_id_.empty()) {
    cp.rolling_context = reseeder->Reseed(session_id_);
  }
  TOLVIN_RETURN_IF_ERROR(Commit(ctx, {}, std::move(cp)));
  started_ = true;
  was_discarding_ = false;
  last_activity_ = now;
  return OkStatus();
}

Result<bool> Follower::Finalize(const Context& ctx) {
  const Finalizer* finalizer = parser_.finalizer();
  if (finalizer == nullptr) return true;
  RollingContext context = cp_.rolling_context;
  std::vector<Emission> emissions = finalizer->Finalize(context);
  if (emissions.empty()) return true;
  int keyless = 0;
  for (const Emission& e : emissions) keyless += e.ingest_key.empty() ? 1 : 0;
  int index = 0;
  for (Emission& e : emissions) {
    if (!e.ingest_key.empty()) continue;
    e.ingest_key = FallbackKey(cp_.offset) + ":final";
    if (keyless > 1) e.ingest_key += fmt::format(":{}", index);
    ++index;
  }
  Checkpoint cp = cp_;
  cp.rolling_context.clear();
  cp.last_seen = Now();
  TOLVIN_RETURN_IF_ERROR(Commit(ctx, std::move(emissions), std::move(cp)));
  return true;
}

}  // namespace tolvin::tailer
