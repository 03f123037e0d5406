// The Registry remembers, for each AI session seen working in git
// repositories, the worktree roots it touched and who the session is. Ingest
// records into it as hook entries arrive; the capture pass reads it to know
// what to snapshot and trims it when sessions end or worktrees vanish. It
// holds at most `cap` sessions and forgets the least recently recorded one
// beyond that. Nothing is persisted.
//
// Thread-safe: one readers-writer lock guards everything; readers get
// copies, and the registry never calls out while holding its lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/gitsnapshot/runner.h"

namespace tolvin::gitsnapshot {

inline constexpr std::size_t kRegistryCap = 256;

// Who a session is; empty fields are absent.
struct SessionIdentity {
  std::string tool_name = {};
  std::string tool_version = {};
  std::string git_email = {};
  std::string git_author = {};

  bool Empty() const;
  // Each non-empty field of `other` replaces ours.
  void Merge(const SessionIdentity& other);
  bool operator==(const SessionIdentity&) const = default;
};

// Where a worktree's directories lead, links followed: the device and
// inode of its root, its git directory and its common directory; zeros for
// one that could not be looked at.
struct WorktreeLocation {
  std::array<std::pair<std::uint64_t, std::uint64_t>, 3> dirs = {};
  bool operator==(const WorktreeLocation&) const = default;
  // Some directory that both could look at leads elsewhere now.
  bool MovedFrom(const WorktreeLocation& before) const;
};
WorktreeLocation LocationOf(const Repo& repo);

class Registry {
 public:
  explicit Registry(std::size_t cap = kRegistryCap) : cap_(cap) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Records `repos` of `session` at `at_unix_nano`. The first recording of
  // a root wins, with where its directories lead then; repositories without a worktree root are
  // skipped, and a list with none left (or an empty session id) changes nothing. Makes the session
  // the most recently recorded one.
  void RecordAt(std::string_view session, std::int64_t at_unix_nano,
                const std::vector<Repo>& repos);
  // RecordAt with no time: the session's last recording time stays.
  void Record(std::string_view session, const std::vector<Repo>& repos) {
    RecordAt(session, 0, repos);
  }
  // Merges the non-empty fields of `identity` into a session that has
  // recorded repositories; for an unknown session it is dropped. Does not
  // count as a recording.
  void RecordIdentity(std::string_view session, const SessionIdentity& identity);

  // All fields empty for an unknown session.
  SessionIdentity Identity(std::string_view session) const;
  // In no particular order; empty for an unknown session.
  std::vector<Repo> Repos(std::string_view session) const;
  // In no particular order.
  std::vector<std::string> SessionIds() const;
  std::size_t Sessions() const;

  void EvictSession(std::string_view session);
  // Removes `session` unless it was recorded after `at_unix_nano`; true
  // when it is gone (also when it never was there). False for an empty id.
  bool EvictSessionIfNotRecordedAfter(std::string_view session, std::int64_t at_unix_nano);
  // Removes one root of `session`, and the session with its last root.
  void ForgetRepo(std::string_view session, std::string_view worktree_root);
  // Where the root's directories led when it was first recorded; nullopt
  // for a root the session has not recorded.
  std::optional<WorktreeLocation> Location(std::string_view session,
                                           std::string_view worktree_root) const;

 private:
  struct Entry {
    std::unordered_map<std::string, Repo> repos;
    std::unordered_map<std::string, WorktreeLocation> locations;  // By root, as repos.
    SessionIdentity identity;
    std::uint64_t last_tick = 0;
    std::int64_t last_record_nano = 0;
  };
  void EvictLocked();

  const std::size_t cap_;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Entry> sessions_;  // Guarded by mu_.
  std::uint64_t tick_ = 0;                           // Guarded by mu_.
};

}  // namespace tolvin::gitsnapshot
