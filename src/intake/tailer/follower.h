// A Follower follows one transcript for the tailer loop: it settles where
// reading starts, notices a replaced or shortened file, reads new complete
// lines, hands them with the rolling context to the tool's parser, keys the
// emissions and commits them with the new checkpoint in one step. It pauses
// while privacy mode is in force and resumes at the then end of the file (at
// the start of the next line when it ends inside one), so no byte written
// meanwhile is ever read, not even for a fingerprint.
//
// Not thread-safe: touched only by the tailer loop's task.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "intake/tailer/parser.h"
#include "intake/tailer/types.h"
#include "log/log.h"

namespace tolvin::tailer {

// What every follower of one loop shares. All members must outlive the
// followers; `discarding` and `commit` must be set.
struct FollowerEnv {
  std::int64_t line_cap = 2097152;
  std::int64_t wake_cap = 8388608;
  Clock::Duration lookback = std::chrono::hours(168);
  std::function<bool()> discarding = {};
  Clock& clock = Clock::Real();
  std::function<Status(const Context& ctx, const std::string& path, std::vector<Emission> emissions,
                       const Checkpoint& checkpoint)>
      commit = {};
  std::shared_ptr<log::Logger> logger = log::Discard();
};

class Follower {
 public:
  // `parser` and `env` must outlive the follower.
  Follower(std::string path, std::string tool, const Parser& parser, const FollowerEnv& env);

  // Takes over a stored checkpoint: started, and in privacy when it marks a
  // pending skip.
  void Restore(const Checkpoint& cp);
  // A registration for this path: a new session id brings its origin root
  // along; otherwise only a new, non-empty origin root is taken. Kept in
  // memory until the next commit.
  void Apply(const std::string& session_id, const std::string& origin_worktree_root);

  // One poll: stat, privacy, first sight, identity check, read and commit.
  // Read failures are accounted, not returned; a failed commit is returned.
  Status Poll(const Context& ctx);
  // Ends an idle follower through the parser's finalizer: true when it may
  // go. On a failed final commit it must stay (false and the error).
  Result<bool> Finalize(const Context& ctx);

  const std::string& path() const { return path_; }
  const std::string& tool() const { return tool_; }
  const Checkpoint& checkpoint() const { return cp_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& origin_worktree_root() const { return origin_; }
  bool started() const { return started_; }
  // Whether the last poll left nothing to do until the file changes: read
  // to its last complete line and committed, or still waiting for it to
  // appear; not while privacy mode holds it or after a failure.
  bool quiet() const { return quiet_; }
  bool in_privacy() const { return was_discarding_; }
  std::int64_t last_activity() const { return last_activity_; }
  void set_last_activity(std::int64_t unix_nano) { last_activity_ = unix_nano; }

 private:
  std::int64_t Now() const;
  const std::string& ReadPath() const { return resolved_.empty() ? path_ : resolved_; }
  Status Commit(const Context& ctx, std::vector<Emission> emissions, Checkpoint cp);
  void NoteRead(const Status& s);
  // Reads the file's head; `head` takes its fingerprint.
  Status Establish(const Context& ctx, std::int64_t size, std::int64_t mtime,
                   std::optional<std::string>& head);
  // `head`: the fingerprint of the file's head read a moment ago, if any.
  bool ResolveIdentity(std::int64_t size, const std::optional<std::string>* head = nullptr);
  Status ConsumeWake(const Context& ctx);
  Status EnterPrivacy(const Context& ctx);
  Status SkipToEOF(const Context& ctx, std::int64_t size);
  std::string FallbackKey(std::int64_t offset) const;

  std::string path_;
  std::string resolved_;  // The read path when it differs from path_.
  std::int64_t fail_since_ = 0;
  bool fail_logged_ = false;
  bool wait_logged_ = false;  // The wait for a transcript to appear was logged.
  std::string tool_;
  const Parser& parser_;
  const FollowerEnv& env_;
  Checkpoint cp_;
  std::string session_id_;
  std::string origin_;
  bool started_ = false;
  std::int64_t last_activity_ = 0;
  bool was_discarding_ = false;
  bool quiet_ = false;
};

}  // namespace tolvin::tailer
