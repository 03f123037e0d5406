/*
 * Keeps an in-memory map from session id to the worktree roots it touched, its identity and where
 * each root's directories led at first sight. Recording creates or refreshes an entry and may push
 * out the session with the oldest tick; the other writers change or remove entries that already
 * exist. A session stays in the map only while it has at least one root, which RecordAt and
 * ForgetRepo maintain together. Writers take mu_ exclusively and readers share it.
 */
#include "git/gitsnapshot/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace tolvin::gitsnapshot {

bool SessionIdentity::Empty() const {
  return tool_name.empty() && tool_version.empty() && git_email.empty() && git_author.empty();
}

void SessionIdentity::Merge(const SessionIdentity& other) {
  // A new identity field has to be added to this list and to Empty, or it would be dropped on
  // merging.
  for (auto field : {&SessionIdentity::tool_name, &SessionIdentity::tool_version,
                     &SessionIdentity::git_email, &SessionIdentity::git_author}) {
    if (!(other.*field).empty()) this->*field = other.*field;
  }
}

// Compares slot by slot, so both sides must fill `dirs` in the order LocationOf uses. Zeros mean
// unknown and are skipped: a directory that has vanished is not a move, while {8, 100} turning
// into {8, 200} is.
bool WorktreeLocation::MovedFrom(const WorktreeLocation& before) const {
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const auto& now = dirs[i];
    const auto& then = before.dirs[i];
    if (now != std::pair<std::uint64_t, std::uint64_t>{} &&
        then != std::pair<std::uint64_t, std::uint64_t>{} && now != then) {
      return true;
    }
  }
  return false;
}

WorktreeLocation LocationOf(const Repo& repo) {
  WorktreeLocation out;
  const std::string* paths[] = {&repo.worktree_root, &repo.git_dir, &repo.common_dir};
  for (std::size_t i = 0; i < out.dirs.size(); ++i) {
    struct stat st {};
    // stat follows links, so a link pointed elsewhere shows up as a new inode. A failure leaves
    // the slot at zeros.
    if (!paths[i]->empty() && ::stat(paths[i]->c_str(), &st) == 0) {
      out.dirs[i] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
  }
  return out;
}

void Registry::RecordAt(std::string_view session, std::int64_t at_unix_nano,
                        const std::vector<Repo>& repos) {
  if (session.empty()) return;
  bool any_root = std::any_of(repos.begin(), repos.end(),
                              [](const Repo& r) { return !r.worktree_root.empty(); });
  // Leaving before the map is touched keeps a session without roots from being created.
  if (!any_root) return;
  // Looked at outside the lock; kept only for a root recorded first now.
  std::vector<WorktreeLocation> where;
  where.reserve(repos.size());
  // Repositories without a root get a slot too, so that where[i] matches repos[i] below.
  for (const Repo& repo : repos) where.push_back(LocationOf(repo));
  std::unique_lock lock(mu_);
  Entry& entry = sessions_[std::string(session)];
  // Recency is a counter, not a time, so eviction order does not depend on the callers' clocks.
  entry.last_tick = ++tick_;
  // The maximum keeps late or untimed recordings from moving the time back: 500 followed by 0
  // stays 500.
  entry.last_record_nano = std::max(entry.last_record_nano, at_unix_nano);
  for (std::size_t i = 0; i < repos.size(); ++i) {
    const Repo& repo = repos[i];
    if (repo.worktree_root.empty()) continue;
    // A root keeps the directories it was first seen with, and where they
    // led then.
    if (entry.repos.try_emplace(repo.worktree_root, repo).second) {
      entry.locations[repo.worktree_root] = where[i];
    }
  }
  EvictLocked();
}

// Needs mu_ held exclusively. The session just recorded has the highest tick, so it is the last to
// be chosen.
void Registry::EvictLocked() {
  while (sessions_.size() > cap_) {
    auto victim = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.last_tick < victim->second.last_tick) victim = it;
    }
    sessions_.erase(victim);
  }
}

void Registry::RecordIdentity(std::string_view session, const SessionIdentity& identity) {
  if (session.empty() || identity.Empty()) return;
  std::unique_lock lock(mu_);
  // Looked up with find, as operator[] would create a session that has no roots.
  auto it = sessions_.find(std::string(session));
  if (it == sessions_.end()) return;
  it->second.identity.Merge(identity);
}

SessionIdentity Registry::Identity(std::string_view session) const {
  std::shared_lock lock(mu_);
  auto it = sessions_.find(std::string(session));
  return it == sessions_.end() ? SessionIdentity{} : it->second.identity;
}

std::vector<Repo> Registry::Repos(std::string_view session) const {
  std::shared_lock lock(mu_);
  std::vector<Repo> out;
  auto it = sessions_.find(std::string(session));
  if (it == sessions_.end()) return out;
  out.reserve(it->second.repos.size());
  for (const auto& [root, repo] : it->second.repos) out.push_back(repo);
  return out;
}

std::vector<std::string> Registry::SessionIds() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> out;
  out.reserve(sessions_.size());
  for (const auto& [id, entry] : sessions_) out.push_back(id);
  return out;
}

std::size_t Registry::Sessions() const {
  std::shared_lock lock(mu_);
  return sessions_.size();
}

void Registry::EvictSession(std::string_view session) {
  if (session.empty()) return;
  std::unique_lock lock(mu_);
  sessions_.erase(std::string(session));
}

bool Registry::EvictSessionIfNotRecordedAfter(std::string_view session, std::int64_t at_unix_nano) {
  if (session.empty()) return false;
  std::unique_lock lock(mu_);
  auto it = sessions_.find(std::string(session));
  if (it != sessions_.end()) {
    // A recording at exactly the given time does not protect the session: with a last recording at
    // 500, 499 keeps it and 500 removes it.
    if (at_unix_nano < it->second.last_record_nano) return false;
    sessions_.erase(it);
  }
  return true;
}

void Registry::ForgetRepo(std::string_view session, std::string_view worktree_root) {
  if (session.empty() || worktree_root.empty()) return;
  std::unique_lock lock(mu_);
  auto it = sessions_.find(std::string(session));
  if (it == sessions_.end()) return;
  // Both maps are keyed by root and must lose it together; if the root is recorded again, its
  // location is then taken afresh.
  it->second.repos.erase(std::string(worktree_root));
  it->second.locations.erase(std::string(worktree_root));
  // The session's identity and last recording time go with its last root.
  if (it->second.repos.empty()) sessions_.erase(it);
}

std::optional<WorktreeLocation> Registry::Location(std::string_view session,
                                                   std::string_view worktree_root) const {
  std::shared_lock lock(mu_);
  auto it = sessions_.find(std::string(session));
  if (it == sessions_.end()) return std::nullopt;
  auto at = it->second.locations.find(std::string(worktree_root));
  if (at == it->second.locations.end()) return std::nullopt;
  return at->second;
}

}  // namespace tolvin::gitsnapshot
