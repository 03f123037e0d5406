#include "pipeline/gitrecorder/recorder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <utility>

namespace tolvin::gitrecorder {

// The git-snapshot side this observer feeds.
using gitsnapshot::EpisodeTracker;
using gitsnapshot::FirstNotOwned;
using gitsnapshot::HeadAnswer;
using gitsnapshot::HeadSignal;
using gitsnapshot::HeadState;
using gitsnapshot::RefResolver;
using gitsnapshot::Registry;
using gitsnapshot::Repo;
using gitsnapshot::RepoGate;

namespace {

// The placeholder branch a hook records when HEAD names no usable branch.
constexpr char kInvalidBranch[] = ".invalid";

Repo RepoOf(const gitmeta::GitStamp& s) {
  return {.worktree_root = s.worktree_root, .git_dir = s.git_dir, .common_dir = s.common_dir};
}

std::string Lookup(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

HeadSignal IngestRecorder::Signal(const Context& ctx, const gitmeta::GitStamp& ref,
                                  const std::string& commit, const std::string& branch,
                                  std::int64_t at_unix_nano) const {
  HeadSignal s;
  s.state = !ref.commit_sha.empty()                      ? HeadState::kKnown
            : ref.commit_state == gitmeta::kCommitUnborn ? HeadState::kUnborn
                                                         : HeadState::kUnresolved;
  s.sha = commit;
  s.branch = branch;
  if (branch == kInvalidBranch || ref.branch_state == gitmeta::kBranchUnknown) {
    s.branch_unknown = true;
    s.branch.clear();
  }
  if (!resolver_) return s;
  const Repo repo = RepoOf(ref);
  if (s.state == HeadState::kUnresolved) {
    HeadAnswer a = resolver_->Resolve(ctx, repo, s.branch, at_unix_nano);
    s.sha = std::move(a.sha);
    s.state = a.state;
  }
  if (s.branch_unknown && !s.sha.empty() && s.state != HeadState::kUnresolved) {
    std::string b = resolver_->ResolveBranch(ctx, repo, at_unix_nano, s.sha);
    if (!b.empty()) {
      s.branch = std::move(b);
      s.branch_unknown = false;
    } else {
      s.scope_branch = resolver_->CurrentBranch(ctx, repo, at_unix_nano);
    }
  }
  return s;
}

IngestRecorder::IngestRecorder(std::shared_ptr<Registry> registry,
                               std::shared_ptr<EpisodeTracker> tracker,
                               std::shared_ptr<RefResolver> resolver, EvictFn evict,
                               Options options)
    : registry_(std::move(registry)),
      tracker_(std::move(tracker)),
      resolver_(std::move(resolver)),
      evict_(std::move(evict)),
      options_(std::move(options)) {
  if (options_.queue_cap == 0) options_.queue_cap = kObservationQueueCap;
  if (!options_.gate) options_.gate = std::make_shared<RepoGate>(RepoGate::Options{});
}

IngestRecorder::~IngestRecorder() {
  thread_.request_stop();
  changed_.notify_all();
}

void IngestRecorder::Observe(const Context& ctx, const ingest::EntryView& view) {
  (void)ctx;  // Nothing here waits.
  // The loop leaves `repos` empty while capture is off; the session's end
  // is gated the same way.
  if (!view.git_snapshots || !view.session) return;
  const std::string& session = *view.session;
  const ingest::EntryRepos& er = view.repos;
  Job job{.session = session, .at = view.unix_nano, .ended = evict_ && view.SessionEnded()};
  if (!er.refs.empty()) {
    // The registry only remembers: the capture pass finds the session's
    // worktrees whatever becomes of the queued HEAD facts. A repository
    // this user does not own waits for the git side, which may read the
    // user's safe.directory with git before it is recorded at all.
    std::vector<Repo> repos;
    repos.reserve(er.refs.size());
    bool strangers = false;
    for (const gitmeta::GitStamp& r : er.refs) {
      Repo repo = RepoOf(r);
      if (FirstNotOwned(repo, options_.gate->uid())) {
        strangers = true;
      } else {
        repos.push_back(std::move(repo));
      }
    }
    if (registry_ && !repos.empty()) registry_->RecordAt(session, view.unix_nano, repos);
    if (tracker_ || strangers) {
      job.refs = er.refs;
      job.commit_by_root = er.commit_by_root;
      job.branch_by_root = er.branch_by_root;
      job.strangers = strangers;
    }
  }
  if (job.refs.empty() && !job.ended) return;
  std::int64_t dropped = 0;
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= options_.queue_cap) {
      dropped = dropped_.fetch_add(1) + 1;
      // A session's end still goes, after its queued HEAD facts, unless even
      // that would let the queue grow without bound.
      job.refs.clear();
      if (job.ended && queue_.size() >= 2 * options_.queue_cap) {
        if (evict_) evict_(job.session, job.at);
        job.ended = false;
      }
    }
    if (!job.refs.empty() || job.ended) {
      queue_.push_back(std::move(job));
      ++queued_;
      // Started by the first entry that brings work: a daemon without git
      // snapshots keeps no idle thread for it.
      if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { Loop(std::move(stop)); });
      }
    }
  }
  changed_.notify_all();
  if (dropped > 0 && options_.dropped) options_.dropped(dropped);
}

void IngestRecorder::Work(const Context& ctx, const Job& job) {
  // Another user's repository is never recorded or probed, so nothing runs
  // git in it; one the user's safe.directory lists joins the registry here.
  std::vector<const gitmeta::GitStamp*> admitted;
  std::vector<Repo> repos;
  admitted.reserve(job.refs.size());
  repos.reserve(job.refs.size());
  std::vector<Repo> listed;
  for (const gitmeta::GitStamp& r : job.refs) {
    Repo repo = RepoOf(r);
    const bool stranger = job.strangers && FirstNotOwned(repo, options_.gate->uid()).has_value();
    if (stranger && !options_.gate->Admit(repo).ok()) continue;
    if (stranger) listed.push_back(repo);
    admitted.push_back(&r);
    repos.push_back(std::move(repo));
  }
  if (registry_ && !listed.empty()) registry_->RecordAt(job.session, job.at, listed);
  if (tracker_ && !admitted.empty()) {
    std::map<std::string, HeadSignal, std::less<>> signals;
    for (const gitmeta::GitStamp* ref : admitted) {
      const gitmeta::GitStamp& r = *ref;
      if (signals.count(r.worktree_root)) continue;
      signals.emplace(r.worktree_root, Signal(ctx, r, Lookup(job.commit_by_root, r.worktree_root),
                                              Lookup(job.branch_by_root, r.worktree_root), job.at));
    }
    tracker_->ObserveSignals(ctx, job.session, repos, signals, job.at);
  }
  if (evict_ && job.ended) evict_(job.session, job.at);
}

void IngestRecorder::Loop(std::stop_token stop) {
  // The git side's own priority: its probes and its bookkeeping yield to
  // everything else the user runs, ingest among them.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  const Context ctx = Context::FromStopToken(stop);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Work(ctx, job);
    {
      std::lock_guard lock(mu_);
      ++worked_;
    }
    changed_.notify_all();
  }
}

bool IngestRecorder::WaitIdle(const Context& ctx) const {
  std::unique_lock lock(mu_);
  const std::uint64_t target = queued_;
  // The context's cancellation wakes the wait; its deadline is looked at
  // each time the queue moves, and at least every 50 ms.
  while (worked_ < target) {
    if (ctx.Done()) return false;
    changed_.wait_for(lock, ctx.token(), std::chrono::milliseconds(50),
                      [&] { return worked_ >= target; });
  }
  return true;
}

void IngestRecorder::ObserveIdentity(const ingest::EntryView& view,
                                     const ingest::SessionIdentity& identity) {
  if (!registry_ || !view.git_snapshots || !view.session) return;
  registry_->RecordIdentity(*view.session, {.tool_name = identity.tool_name,
                                            .tool_version = identity.tool_version,
                                            .git_email = identity.git_email,
                                            .git_author = identity.git_author});
}

}  // namespace tolvin::gitrecorder
