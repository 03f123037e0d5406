#include "git/gitsnapshot/snapshotter.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/format.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "git/gitsnapshot/indexfile.h"
#include "git/gitsnapshot/repofile.h"
#include "platform/osfs/osfs.h"

namespace tolvin::gitsnapshot {
namespace {

namespace fs = std::filesystem;

// Directories of one pass; anything else in the state directory is not
// the reaper's.
constexpr std::string_view kSnapPrefix = "snap-";
constexpr std::string_view kFlushPrefix = "flush-";
constexpr std::string_view kKeepPrefix = "keep-";

bool HasReapPrefix(std::string_view name) {
  return name.starts_with(kSnapPrefix) || name.starts_with(kFlushPrefix) ||
         name.starts_with(kKeepPrefix);
}

// A pass directory can hold a blob for every file of a large tree: its
// removal is snapshot work, done on a thread of its own at the snapshot's
// own priority (nice 19, idle I/O), the caller waiting without spinning.
void RemoveTreeLowPriority(const fs::path& dir, std::error_code& ec) {
  std::thread remover([&] {
    DeprioritizeStartedGitProcess(static_cast<pid_t>(::gettid()));
    fs::remove_all(dir, ec);
  });
  remover.join();
}

void RemoveAllQuietly(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  RemoveTreeLowPriority(dir, ec);  // A leftover is removed by the next reap.
}

// The bytes of the regular files below `dir`.
std::int64_t TreeBytes(const std::string& dir) {
  std::int64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (it->is_regular_file(fec)) {
      const std::uintmax_t n = it->file_size(fec);
      if (!fec) total += static_cast<std::int64_t>(n);
    }
  }
  return total;
}

// Writes `body` to a new file `path`, created 0600.
Status WritePrivateFile(const std::string& path, std::string_view body) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Errorf("gitsnapshot: create {}: {}", path, ErrnoStatus(errno));
  return WriteAndClose(fd, path, body);
}

struct IndexBits {
  std::set<std::string> all;
  std::set<std::string> skip_worktree;
  std::set<std::string> assume_unchanged;
};

IndexBits ParseIndexBits(std::string_view out) {
  IndexBits bits;
  while (!out.empty() && out.back() == '\0') out.remove_suffix(1);
  std::size_t start = 0;
  while (start <= out.size() && !out.empty()) {
    std::size_t end = out.find('\0', start);
    std::string_view rec =
        out.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (rec.size() > 2) {
      char tag = rec[0];
      std::string path(rec.substr(2));
      bits.all.insert(path);
      if (tag == 'S' || tag == 's') bits.skip_worktree.insert(path);
      if (tag >= 'a' && tag <= 'z') bits.assume_unchanged.insert(path);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return bits;
}

// git takes zlib's state (some hundreds of KiB) afresh for every object it
// writes and frees it after; glibc then hands the top of the heap back to
// the kernel, and the next object faults the same pages in again. With a
// tree per changed directory and a blob per changed file, that churn of
// page tables came to half of write-tree's time on a virtual machine. A
// snapshot's git processes live for one command, so keeping what they
// freed costs little and changes nothing git computes. A GLIBC_TUNABLES of
// the daemon's own environment is someone's deliberate choice and stays.
constexpr std::string_view kAllocatorTunables =
    "GLIBC_TUNABLES=glibc.malloc.trim_threshold=16777216:glibc.malloc.top_pad=1048576";

std::vector<std::string> WithAllocatorTunables(std::vector<std::string> env) {
  for (const std::string& e : env) {
    if (std::string_view(e).starts_with("GLIBC_TUNABLES=")) return env;
  }
  env.emplace_back(kAllocatorTunables);
  return env;
}

std::vector<std::string> WithIndexFile(std::vector<std::string> env, const std::string& index) {
  for (std::string& e : env) {
    if (std::string_view(e).starts_with("GIT_INDEX_FILE=")) e = "GIT_INDEX_FILE=" + index;
  }
  return env;
}

std::vector<std::string> WithGitDir(std::vector<std::string> env, const std::string& git_dir) {
  for (std::string& e : env) {
    if (std::string_view(e).starts_with("GIT_DIR=")) e = "GIT_DIR=" + git_dir;
  }
  return env;
}

// Whether `git_dir` holds any shared index: only then may its index be split.
bool HoldsSharedIndexes(const std::string& git_dir) {
  Result<std::vector<osfs::DirEntry>> entries = osfs::ListDir(git_dir);
  if (!entries.ok()) return true;  // Unknown: the index itself is looked at.
  return std::any_of(entries->begin(), entries->end(), [](const osfs::DirEntry& e) {
    return std::string_view(e.name).starts_with("sharedindex.");
  });
}

// Rename detection compares every added file with every deleted one: its
// cost grows with the square of the files. Past git's own default limit
// (whatever the repository configured) renames show as adds and deletes.
constexpr const char* kRenameLimitArg = "-l1000";

std::vector<std::string> DiffArgs(const std::string& base, const std::string& target) {
  return {"diff-tree",
          "-r",
          "-p",
          "-U3",
          "-M",
          kRenameLimitArg,
          "--no-color",
          "--no-ext-diff",
          "--no-textconv",
          "--diff-algorithm=histogram",
          "--end-of-options",
          base,
          target};
}

std::vector<std::string> NameStatusArgs(const std::string& base, const std::string& target) {
  return {"diff-tree",        "-r", "--name-status", "-M", kRenameLimitArg, "--no-color",
          "--end-of-options", base, target};
}

std::optional<long long> ParseCount(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The NUL-separated paths of `out`.
std::vector<std::string> SplitPaths(std::string_view out) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\0', start);
    if (end == std::string_view::npos) end = out.size();
    if (end > start) paths.emplace_back(out.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// The object ids a pack's index (version 2) lists, for `hash_len`-byte
// ids; nullopt when the file is not such an index.
std::optional<std::vector<std::string>> PackObjects(const std::string& idx, std::size_t hash_len) {
  Result<std::string> data = ReadRepoFile(idx, kMaxIndexBytes);
  if (!data.ok()) return std::nullopt;
  const std::string& d = *data;
  constexpr std::size_t kHeader = 8 + 256 * 4;
  if (d.size() < kHeader || d.compare(0, 4, "\377tOc") != 0 || d[7] != 2) return std::nullopt;
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(d[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(d[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(d[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(d[at + 3])};
  };
  const std::size_t n = be32(8 + 255 * 4);
  if (d.size() < kHeader + n * hash_len) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string oid;
    for (std::size_t k = 0; k < hash_len; ++k) {
      const auto c = static_cast<unsigned char>(d[kHeader + i * hash_len + k]);
      oid += kHex[c >> 4];
      oid += kHex[c & 15];
    }
    out.push_back(std::move(oid));
  }
  return out;
}

// Removes the packs of `objects` (git writes one for each file past its
// big-file threshold) that hold nothing `needed` accepts.
void RemoveUnneededPacks(const std::string& objects, std::size_t hash_len,
                         const std::function<bool(const std::string&)>& needed) {
  const std::string dir = objects + "/pack";
  Result<std::vector<osfs::DirEntry>> files = osfs::ListDir(dir);
  if (!files.ok()) return;
  for (const osfs::DirEntry& f : *files) {
    if (f.is_dir || !f.name.starts_with("pack-") || !f.name.ends_with(".idx")) continue;
    const std::string base = f.name.substr(0, f.name.size() - 4);
    std::optional<std::vector<std::string>> oids = PackObjects(dir + "/" + f.name, hash_len);
    if (!oids || std::any_of(oids->begin(), oids->end(), needed)) continue;
    for (const osfs::DirEntry& g : *files) {
      if (g.name.starts_with(base + ".")) ::unlink((dir + "/" + g.name).c_str());
    }
  }
}

}  // namespace

Snapshotter::Snapshotter(Options options)
    : options_(std::move(options)),
      state_dir_(options_.run_dir + "/gitsnapshot"),
      gate_(options_.gate ? options_.gate
                          : std::make_shared<RepoGate>(RepoGate::Options{
                                .locator = options_.locator, .environ = options_.environ})),
      isolation_({.private_dir = state_dir_ + "/config",
                  .locator = options_.locator,
                  .environ = options_.environ,
                  .budget = options_.git_budget}),
      runner_({.timeout = options_.budget.timeout > Clock::Duration::zero()
                              ? std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout)
                              : kRunnerTimeout,
               .max_output = kRunOutputCap,
               .budget = options_.git_budget,
               .locator = options_.locator}) {}

int Snapshotter::KillLeftoverProcesses() const {
  // Every process a snapshot starts, and all they start, carry the pass's
  // private object directory in their environment: one still running now,
  // owned by this user, was left by an earlier daemon that did not live to
  // end it (killed, say, while a filter ran).
  const std::string mark = "GIT_OBJECT_DIRECTORY=" + state_dir_ + "/";
  int killed = 0;
  Result<std::vector<osfs::DirEntry>> procs = osfs::ListDir("/proc");
  if (!procs.ok()) return 0;
  // Asked once: the walk visits every process of the machine.
  const pid_t self = ::getpid();
  const uid_t euid = ::geteuid();
  for (const osfs::DirEntry& e : *procs) {
    if (e.name.empty() || e.name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(e.name));
    if (pid == self) continue;
    struct stat st;
    if (::stat(("/proc/" + e.name).c_str(), &st) != 0 || st.st_uid != euid) continue;
    // /proc files have no size: read them as the stream they are.
    std::string text;
    int fd = ::open(("/proc/" + e.name + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[65536];
    for (ssize_t n;
         (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (std::size_t{1} << 20);) {
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\0', at);
      if (end == std::string::npos) end = text.size();
      if (std::string_view(text).substr(at, end - at).starts_with(mark)) {
        if (::kill(pid, SIGKILL) == 0) ++killed;
        break;
      }
      at = end + 1;
    }
  }
  return killed;
}

Snapshotter::Reaped Snapshotter::ReapOrphans(const std::function<void()>& progress) const {
  KillLeftoverProcesses();
  process::ReapAdopted();
  std::error_code ec;
  fs::directory_iterator it(state_dir_, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return {.err = Errorf("gitsnapshot: scan state dir: {}", ErrnoStatus(ec.value()))};
  std::vector<fs::path> victims;
  for (const fs::directory_entry& e : it) {
    std::error_code sec;
    if (HasReapPrefix(e.path().filename().string()) && e.is_directory(sec) && !e.is_symlink(sec)) {
      victims.push_back(e.path());
    }
  }
  Reaped out;
  std::vector<std::string> failures;
  for (const fs::path& p : victims) {
    std::error_code rec;
    RemoveTreeLowPriority(p, rec);
    if (rec) {
      failures.push_back(fmt::format("gitsnapshot: remove {}: {}", p.string(),
                                     ErrnoStatus(rec.value()).message()));
    } else {
      ++out.removed;
    }
    if (progress) progress();
  }
  if (!failures.empty()) {
    std::string text;
    for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
    out.err = Status(text);
  }
  return out;
}

Result<std::string> Snapshotter::ResolveBaseTree(const Context& ctx, const Repo& repo,
                                                 std::string_view baseline) const {
  std::string_view t = TrimSpace(baseline);
  if (!t.empty()) return std::string(t);
  // A blank baseline stands for a branch with no commit: the empty tree,
  // whose id depends on the repository's object format.
  TOLVIN_RETURN_IF_ERROR(repo.Validate());
  TOLVIN_RETURN_IF_ERROR(gate_->AdmitSnapshot(repo));
  const std::string key = repo.common_dir;
  {
    std::lock_guard lock(formats_mu_);
    if (auto it = formats_.find(key); it != formats_.end()) return it->second;
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string out,
                          runner_.Run(ctx, repo.worktree_root, isolation_.AncestryEnv(repo),
                                      {"rev-parse", "--show-object-format"}));
  TOLVIN_ASSIGN_OR_RETURN(std::string tree, EmptyTreeOf(TrimSpace(out)));
  std::lock_guard lock(formats_mu_);
  if (formats_.size() >= kMaxKnownFormats) formats_.clear();
  formats_[key] = tree;
  return tree;
}

// ---- Kept state ----

// What identifies one version of the user's index file.
struct IndexStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const IndexStamp&) const = default;
};

std::optional<IndexStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  auto ns = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return IndexStamp{.dev = st.st_dev,
                    .ino = st.st_ino,
                    .size = st.st_size,
                    .mtime_ns = ns(st.st_mtim),
                    .ctime_ns = ns(st.st_ctim)};
}

std::string Snapshotter::KeepId(const Repo& repo) {
  return Sha256Hex(
             fmt::format("{}:{}{}", repo.worktree_root.size(), repo.worktree_root, repo.git_dir))
      .substr(0, 16);
}

// The kept objects are measured on seeding and every this many passes.
constexpr std::uint32_t kKeptObjectsCheckEvery = 16;

struct Snapshotter::Keep {
  std::string dir;
  // Held by the one snapshot that uses the directory.
  std::atomic<bool> busy{false};
  // Guarded by keeps_mu_.
  std::uint64_t last_use = 0;
  // Only the holder touches these.
  std::int64_t seeded_bytes = -1;  // The objects' size after the last seeding; -1: none yet.
  bool outgrown = false;           // Dropped at the next acquisition.
  std::uint32_t passes = 0;
  // The user's index as the kept one last followed it: while the file is
  // the same, its entries and flags are too, and need no reading.
  std::optional<IndexStamp> user_stamp;
  std::unordered_set<std::string> user_paths;
  // The tree the kept index was last written as; empty: unknown.
  std::string last_tree;
  // The excludes files beside the worktree as the kept entries were last
  // sorted by them (ExcludesStamp); empty: not yet.
  std::string excludes_stamp;
  // Untracked files past the size limit: kept out of the index and of
  // every "add -A" while they stay that large.
  std::set<std::string> big;
  // The directories the user's index names (its version: `dirs_stamp`),
  // whose rule files are looked at before every pass.
  std::optional<IndexStamp> dirs_stamp;
  std::vector<std::string> rule_dirs;
  // The excludes and attributes files the configuration names, as read
  // when the configuration files were as `config_stamp` tells.
  std::string config_stamp;
  std::vector<std::string> config_rule_files;
};

std::vector<std::string> Snapshotter::AddArgs(const Keep* keep) {
  std::vector<std::string> args = {"add", "-A"};
  if (keep == nullptr || keep->big.empty()) return args;
  args.emplace_back("--");
  args.emplace_back(":(top)");  // The whole worktree; ":(top)." would name a file ".".
  for (const std::string& p : keep->big) args.push_back(":(top,literal,exclude)" + p);
  return args;
}

void Snapshotter::ForgetShrunkBigFiles(const Repo& repo, Keep& keep) const {
  std::erase_if(keep.big, [&](const std::string& p) {
    struct stat st;
    return ::lstat((repo.worktree_root + "/" + p).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
           st.st_size <= options_.max_diff_bytes;
  });
}

void Snapshotter::FindBigUntracked(const Context& ctx, const Repo& repo, Pass& pass) const {
  Keep& keep = *pass.keep;
  Result<std::string> out =
      runner_.RunCapped(ctx, repo.worktree_root, pass.env, options_.max_diff_bytes,
                        {"ls-files", "-z", "--others", "--exclude-standard"});
  if (!out.ok()) return;  // Found after staging instead.
  for (const std::string& p : SplitPaths(*out)) {
    if (keep.big.size() >= kMaxBigFiles) break;
    struct stat st;
    if (::lstat((repo.worktree_root + "/" + p).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > options_.max_diff_bytes) {
      keep.big.insert(p);
    }
  }
}

Status Snapshotter::DropBigUntracked(const Context& ctx, const Repo& repo, Pass& pass,
                                     const std::unordered_set<std::string>& tracked) const {
  Keep& keep = *pass.keep;
  Result<std::string> data = ReadRepoFile(pass.index, kMaxIndexBytes);
  if (!data.ok()) return OkStatus();  // Nothing known to drop; git reads it all the same.
  // The size git recorded is modulo 2^32: a file of 4 GiB and a few bytes
  // passes for small here, and is found by the listing before seeding.
  const auto limit = static_cast<std::uint32_t>(
      std::min<std::int64_t>(options_.max_diff_bytes, std::numeric_limits<std::uint32_t>::max()));
  Result<std::vector<IndexEntry>> large = IndexEntries(*data, limit);
  if (!large.ok()) return OkStatus();
  std::vector<std::string> paths;
  std::set<std::string> oids;
  for (IndexEntry& e : *large) {
    if (e.size <= limit || tracked.count(e.path) != 0 ||
        keep.big.size() + paths.size() >= kMaxBigFiles) {
      continue;
    }
    oids.insert(e.oid);
    paths.push_back(std::move(e.path));
  }
  if (paths.empty()) return OkStatus();
  TOLVIN_RETURN_IF_ERROR(UpdateIndex(ctx, repo.worktree_root, pass.env, "--force-remove", paths));
  keep.big.insert(paths.begin(), paths.end());
  pass.unchanged = false;
  // Their blobs go at once, unless an entry that stays has the same
  // content. git writes a file past its big-file threshold into a pack of
  // its own.
  std::set<std::string> kept_oids;
  const std::set<std::string> dropped(paths.begin(), paths.end());
  if (Result<std::vector<IndexEntry>> all = IndexEntries(*data); all.ok()) {
    for (IndexEntry& e : *all) {
      if (dropped.count(e.path) == 0) kept_oids.insert(std::move(e.oid));
    }
  } else {
    kept_oids = oids;  // Unknown: nothing is removed.
  }
  for (const std::string& oid : oids) {
    if (kept_oids.count(oid) == 0) {
      ::unlink(fmt::format("{}/objects/{}/{}", keep.dir, oid.substr(0, 2), oid.substr(2)).c_str());
    }
  }
  RemoveUnneededPacks(keep.dir + "/objects", oids.begin()->size() / 2, [&](const std::string& oid) {
    return oids.count(oid) == 0 || kept_oids.count(oid) != 0;
  });
  return OkStatus();
}

namespace {

// A file git opens for its rules that would hold it or never end: there,
// and neither a regular file nor /dev/null (nor, where git does not follow
// them, a link).
bool BlocksGit(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  if (S_ISREG(st.st_mode) || (!follow && S_ISLNK(st.st_mode))) return false;
  return !(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3));
}

std::string EnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      return e.substr(name.size() + 1);
    }
  }
  return {};
}

// The directories of the paths of the index `data` ("" for the root's
// files), each once.
std::vector<std::string> IndexDirs(std::string_view data) {
  std::set<std::string> dirs;
  Result<std::vector<IndexEntry>> entries = IndexEntries(data);
  if (!entries.ok()) return {};
  for (const IndexEntry& e : *entries) {
    std::string_view p = e.path;
    for (std::size_t slash = p.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = p.rfind('/', slash - 1)) {
      if (!dirs.emplace(p.substr(0, slash)).second) break;  // Its parents are in already.
    }
  }
  return {dirs.begin(), dirs.end()};
}

}  // namespace

Status Snapshotter::CheckRuleFiles(const Context& ctx, const Repo& repo,
                                   const std::vector<std::string>& env, Keep* keep) const {
  auto hostile = [&](const std::string& path) {
    return Errorf("{}: {} is not a regular file", ErrRepoHostile, path);
  };
  const std::string& root = repo.worktree_root;
  for (const char* name : {"/.gitignore", "/.gitattributes"}) {
    if (BlocksGit(root + name, false)) return hostile(root + name);
  }
  std::vector<std::string> outside;
  for (const std::string* dir : {&repo.git_dir, &repo.common_dir}) {
    for (const char* name : {"/info/exclude", "/info/attributes", "/config", "/config.worktree"}) {
      outside.push_back(*dir + name);
    }
  }
  // Read by git when the configuration names none.
  std::string xdg = EnvValue(options_.environ, "XDG_CONFIG_HOME");
  if (xdg.empty() || xdg.front() != '/') {
    const std::string home = EnvValue(options_.environ, "HOME");
    xdg = home.empty() || home.front() != '/' ? std::string() : home + "/.config";
  }
  if (!xdg.empty()) {
    outside.push_back(xdg + "/git/ignore");
    outside.push_back(xdg + "/git/attributes");
  }
  for (const std::string& p : outside) {
    if (BlocksGit(p, true)) return hostile(p);
  }

  // The files the configuration names, read again when a configuration
  // file changed.
  std::string stamp = ExcludesStamp(repo);
  for (const std::string& p : {repo.common_dir + "/config", repo.git_dir + "/config.worktree",
                               EnvValue(env, "GIT_CONFIG_GLOBAL")}) {
    std::optional<IndexStamp> st = StampOf(p);
    stamp += st ? fmt::format("{}:{}:{}:{};", st->ino, st->size, st->mtime_ns, st->ctime_ns)
                : std::string("-;");
  }
  std::vector<std::string> named;
  if (keep != nullptr && !keep->config_stamp.empty() && keep->config_stamp == stamp) {
    named = keep->config_rule_files;
  } else {
    Result<std::string> out = runner_.RunCapped(
        ctx.WithTimeout(kProbeTimeout), root, env, kMaxExcludesValue * 4,
        {"config", "-z", "--path", "--get-regexp", "^core\\.(excludesfile|attributesfile)$"});
    if (!out.ok() && ctx.Done()) return out.status();
    // Not OK otherwise: none set (git's exit status 1), or a configuration
    // git cannot read, on which the pass's git fails by itself.
    if (out.ok()) {
      for (const std::string& rec : SplitPaths(*out)) {
        const std::size_t nl = rec.find('\n');
        if (nl == std::string::npos || nl + 1 >= rec.size()) continue;
        std::string value = rec.substr(nl + 1);
        named.push_back(value.front() == '/' ? value : root + "/" + value);
      }
    }
    if (keep != nullptr) {
      keep->config_stamp = stamp;
      keep->config_rule_files = named;
    }
  }
  for (const std::string& p : named) {
    if (BlocksGit(p, true)) return hostile(p);
  }

  // The rule files of the worktree's directories git walks. Those of
  // directories no index names yet are left to the time-out.
  if (keep == nullptr) return OkStatus();
  const std::optional<IndexStamp> index = StampOf(repo.git_dir + "/index");
  if (!index || !keep->dirs_stamp || !(*index == *keep->dirs_stamp)) {
    keep->dirs_stamp = index;
    Result<std::string> data = ReadRepoFile(repo.git_dir + "/index", kMaxIndexBytes);
    keep->rule_dirs = data.ok() ? IndexDirs(*data) : std::vector<std::string>{};
  }
  for (const std::string& d : keep->rule_dirs) {
    for (const char* name : {"/.gitignore", "/.gitattributes"}) {
      const std::string p = root + "/" + d + name;
      if (BlocksGit(p, false)) return hostile(p);
    }
  }
  return OkStatus();
}

std::string Snapshotter::ExcludesStamp(const Repo& repo) const {
  std::string out;
  for (const std::string& p : {repo.common_dir + "/info/exclude", isolation_.UserExcludes()}) {
    std::optional<IndexStamp> st = p.empty() ? std::nullopt : StampOf(p);
    out +=
        st ? fmt::format("{}:{}:{}:{}:{};", st->dev, st->ino, st->size, st->mtime_ns, st->ctime_ns)
           : std::string("-;");
  }
  return out;
}

std::shared_ptr<Snapshotter::Keep> Snapshotter::AcquireKeep(const Repo& repo) const {
  if (!options_.keep_index || options_.force_cold_seed) return nullptr;
  const std::string id = KeepId(repo);
  std::shared_ptr<Keep> keep;
  std::shared_ptr<Keep> victim;
  {
    std::lock_guard lock(keeps_mu_);
    std::shared_ptr<Keep>& slot = keeps_[id];
    if (!slot) {
      slot = std::make_shared<Keep>();
      slot->dir = fmt::format("{}/{}{}", state_dir_, kKeepPrefix, id);
    }
    bool idle = false;
    if (!slot->busy.compare_exchange_strong(idle, true)) return nullptr;
    keep = slot;
    keep->last_use = ++keep_tick_;
    if (keeps_.size() > kMaxKeptWorktrees) {
      auto lru = keeps_.end();
      for (auto it = keeps_.begin(); it != keeps_.end(); ++it) {
        if (it->second == keep || it->second->busy.load()) continue;
        if (lru == keeps_.end() || it->second->last_use < lru->second->last_use) lru = it;
      }
      bool lru_idle = false;
      if (lru != keeps_.end() && lru->second->busy.compare_exchange_strong(lru_idle, true)) {
        victim = lru->second;
        keeps_.erase(lru);
      }
    }
  }
  if (victim) RemoveAllQuietly(victim->dir);
  if (keep->outgrown) {
    RemoveAllQuietly(keep->dir);
    keep->outgrown = false;
    keep->seeded_bytes = -1;
    keep->user_stamp.reset();
    keep->last_tree.clear();
  }
  if (!osfs::EnsurePrivateDir(state_dir_).ok() || !osfs::EnsurePrivateDir(keep->dir).ok() ||
      !osfs::EnsurePrivateDir(keep->dir + "/objects").ok()) {
    keep->busy.store(false);
    return nullptr;  // This pass goes without; nothing is lost but time.
  }
  return keep;
}

void Snapshotter::EndPass(Pass& pass) const {
  RemoveAllQuietly(pass.dir);
  pass.dir.clear();
  if (pass.keep) pass.keep->busy.store(false);
  pass.keep.reset();
}

void Snapshotter::SaveKeep(const Context& ctx, const Repo& repo, Pass& pass,
                           const std::string& tree) const {
  Keep& keep = *pass.keep;
  const std::string kept = keep.dir + "/index";
  // An index that must be seeded from the user's every pass is not kept;
  // its objects are, as any pass may use them.
  if (pass.user_flags || (pass.index != kept && ::rename(pass.index.c_str(), kept.c_str()) != 0)) {
    ::unlink(kept.c_str());
    keep.last_tree.clear();
  } else {
    keep.last_tree = tree;
  }
  if (!pass.from_keep || keep.seeded_bytes < 0) {
    keep.seeded_bytes = TreeBytes(keep.dir + "/objects");
    keep.passes = 0;
  } else if (++keep.passes % kKeptObjectsCheckEvery == 0) {
    std::int64_t bytes = TreeBytes(keep.dir + "/objects");
    if (bytes > keep.seeded_bytes) {
      PruneKept(ctx, repo, pass, tree);
      bytes = TreeBytes(keep.dir + "/objects");
    }
    if (bytes > 2 * keep.seeded_bytes + kKeptObjectsSlack) keep.outgrown = true;
  }
}

void Snapshotter::PruneKept(const Context& ctx, const Repo& repo, const Pass& pass,
                            const std::string& tree) const {
  // What the next pass can use is what this pass's tree holds: its blobs
  // (the kept index names the same) and its trees. Blobs of earlier
  // versions, and earlier snapshots' trees, no episode needs any more.
  Result<std::string> out =
      runner_.RunCapped(ctx, repo.worktree_root, pass.env, options_.max_diff_bytes,
                        {"ls-tree", "-r", "-t", "-z", "--full-tree", "--end-of-options", tree});
  if (!out.ok()) return;
  std::unordered_set<std::string> needed = {tree};
  for (const std::string& rec : SplitPaths(*out)) {
    // "<mode> <type> <id>\t<path>"
    const std::size_t tab = rec.find('\t');
    const std::size_t space = rec.rfind(' ', tab);
    if (tab == std::string::npos || space == std::string::npos) continue;
    needed.insert(rec.substr(space + 1, tab - space - 1));
  }
  const std::string objects = pass.keep->dir + "/objects";
  RemoveUnneededPacks(objects, tree.size() / 2,
                      [&](const std::string& oid) { return needed.count(oid) != 0; });
  Result<std::vector<osfs::DirEntry>> fans = osfs::ListDir(objects);
  if (!fans.ok()) return;
  for (const osfs::DirEntry& fan : *fans) {
    if (!fan.is_dir || fan.name.size() != 2 || !IsRevision(fan.name + std::string(38, '0'))) {
      continue;
    }
    Result<std::vector<osfs::DirEntry>> loose = osfs::ListDir(objects + "/" + fan.name);
    if (!loose.ok()) continue;
    for (const osfs::DirEntry& o : *loose) {
      if (!o.is_dir && needed.count(fan.name + o.name) == 0) {
        ::unlink((objects + "/" + fan.name + "/" + o.name).c_str());
      }
    }
  }
}

void Snapshotter::DropKept(const Repo& repo) const {
  std::shared_ptr<Keep> victim;
  {
    std::lock_guard lock(keeps_mu_);
    auto it = keeps_.find(KeepId(repo));
    if (it == keeps_.end()) return;
    bool idle = false;
    if (!it->second->busy.compare_exchange_strong(idle, true)) return;  // Goes with its LRU turn.
    victim = it->second;
    keeps_.erase(it);
  }
  RemoveAllQuietly(victim->dir);
}

Result<bool> Snapshotter::StageFromKeep(const Context& ctx, const Repo& repo, Pass& pass) const {
  Keep& keep = *pass.keep;
  // Staged in place, not on a copy (which cost as much again as reading
  // it): git writes an index it changed as a new file renamed over the old
  // one, so a pass that fails leaves a whole index behind. Which tree that
  // index is, is known again only once a pass ends well.
  const std::string kept = keep.dir + "/index";
  struct stat st {};
  if (::lstat(kept.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    keep.user_stamp.reset();
    return false;
  }
  pass.index = kept;
  pass.env = WithIndexFile(std::move(pass.env), kept);
  pass.kept_tree = std::exchange(keep.last_tree, std::string());
  const std::string& root = repo.worktree_root;
  const std::string user_index = repo.git_dir + "/index";
  // Taken before the read: a change while it reads is read next pass.
  const std::optional<IndexStamp> stamp = StampOf(user_index);
  // Followed afresh now and then all the same: a tracked file the user's
  // index still names can come back to the worktree after it left.
  const bool due = keep.passes % kKeptObjectsCheckEvery == kKeptObjectsCheckEvery - 1;
  bool followed_now = false;
  if (due || !stamp || !keep.user_stamp || !(*stamp == *keep.user_stamp)) {
    keep.user_stamp.reset();
    TOLVIN_ASSIGN_OR_RETURN(bool followed, FollowUserIndex(ctx, repo, pass));
    if (!followed) return false;
    keep.user_stamp = stamp;
    followed_now = true;
  }
  // git writes the index (a new file in its place) only when it changed
  // something: the same file after "add -A" means the tree is the kept
  // one, and no other step of the pass needs to run.
  const std::optional<IndexStamp> before = StampOf(pass.index);
  ForgetShrunkBigFiles(repo, keep);
  TOLVIN_RETURN_IF_ERROR(runner_.Run(ctx, root, pass.env, AddArgs(&keep)).status());
  const std::optional<IndexStamp> after = StampOf(pass.index);
  pass.unchanged = before && after && *before == *after && !followed_now;
  // An untracked file past the size limit never ships its content; kept,
  // it would be copied whole into the kept objects, and again at every
  // reseeding.
  if (!pass.unchanged) TOLVIN_RETURN_IF_ERROR(DropBigUntracked(ctx, repo, pass, keep.user_paths));
  // Entries only the kept index has stand for untracked files: one that is
  // ignored now leaves the snapshot as it leaves "git status". Rules change
  // in the worktree (which "add -A" sees) or in the excludes files beside
  // it; they are looked at again when either moved, and now and then.
  const std::string excludes = ExcludesStamp(repo);
  if (!pass.unchanged || due || excludes != keep.excludes_stamp) {
    keep.excludes_stamp.clear();
    TOLVIN_ASSIGN_OR_RETURN(
        std::string ignored_out,
        runner_.RunCapped(ctx, root, pass.env, options_.max_diff_bytes,
                          {"ls-files", "-z", "--cached", "--ignored", "--exclude-standard"}));
    std::vector<std::string> gone;
    for (std::string& p : SplitPaths(ignored_out)) {
      if (keep.user_paths.count(p) == 0) gone.push_back(std::move(p));
    }
    if (!gone.empty()) pass.unchanged = false;
    TOLVIN_RETURN_IF_ERROR(UpdateIndex(ctx, root, pass.env, "--force-remove", gone));
    keep.excludes_stamp = excludes;
  }
  pass.from_keep = true;
  return true;
}

Result<bool> Snapshotter::FollowUserIndex(const Context& ctx, const Repo& repo, Pass& pass) const {
  const std::string& root = repo.worktree_root;
  IndexBits user;
  if (::access((repo.git_dir + "/index").c_str(), F_OK) == 0) {
    // Read from a copy: the user's index in place could be a split one,
    // whose shared part git would refresh.
    const std::string user_index = pass.dir + "/user-index";
    ::unlink(user_index.c_str());
    if (!CopyUserIndex(ctx, repo, pass, user_index).ok()) {
      if (ctx.Done()) return ctx.Err();
      return false;  // An index it cannot read: the seeding path judges it.
    }
    Result<std::string> user_out =
        runner_.RunCapped(ctx, root, WithIndexFile(pass.env, user_index), options_.max_diff_bytes,
                          {"ls-files", "-v", "-z"});
    ::unlink(user_index.c_str());
    if (!user_out.ok()) {
      if (ctx.Done()) return user_out.status();
      return false;
    }
    user = ParseIndexBits(*user_out);
  }
  if (!user.skip_worktree.empty() || !user.assume_unchanged.empty()) {
    pass.user_flags = true;
    return false;
  }
  TOLVIN_ASSIGN_OR_RETURN(
      std::string own_out,
      runner_.RunCapped(ctx, root, pass.env, options_.max_diff_bytes, {"ls-files", "-v", "-z"}));
  IndexBits own = ParseIndexBits(own_out);
  if (!own.skip_worktree.empty() || !own.assume_unchanged.empty()) return false;
  // What the user tracks and the kept index lacks (a file added with
  // --force, say); many such entries are cheaper seeded afresh.
  std::vector<std::string> tracked;
  for (const std::string& p : user.all) {
    if (own.all.count(p) == 0) tracked.push_back(p);
  }
  if (tracked.size() > 4 * kIndexFlagBatch) return false;
  // --remove: a tracked file gone from the worktree stays gone.
  TOLVIN_RETURN_IF_ERROR(UpdateIndex(ctx, root, pass.env, "--add", tracked, "--remove"));
  pass.keep->user_paths = {std::make_move_iterator(user.all.begin()),
                           std::make_move_iterator(user.all.end())};
  return true;
}

Status Snapshotter::UpdateIndex(const Context& ctx, const std::string& dir,
                                const std::vector<std::string>& env, std::string_view option,
                                const std::vector<std::string>& paths,
                                std::string_view second_option) const {
  for (std::size_t i = 0; i < paths.size(); i += kIndexFlagBatch) {
    std::vector<std::string> args = {"update-index", std::string(option)};
    if (!second_option.empty()) args.emplace_back(second_option);
    args.emplace_back("--");
    for (std::size_t j = i; j < std::min(paths.size(), i + kIndexFlagBatch); ++j) {
      args.push_back(paths[j]);
    }
    TOLVIN_RETURN_IF_ERROR(runner_.Run(ctx, dir, env, std::move(args)).status());
  }
  return OkStatus();
}

// ---- Passes ----

Result<Snapshotter::Pass> Snapshotter::MakePass(const Repo& repo, std::string_view prefix,
                                                std::shared_ptr<Keep> keep) const {
  if (Status s = osfs::EnsurePrivateDir(state_dir_); !s.ok()) {
    if (keep) keep->busy.store(false);
    return Errorf("gitsnapshot: create state dir: {}", s);
  }
  std::string templ = fmt::format("{}/{}XXXXXX", state_dir_, prefix);
  if (::mkdtemp(templ.data()) == nullptr) {
    if (keep) keep->busy.store(false);
    return Errorf("gitsnapshot: create pass dir: {}", ErrnoStatus(errno));
  }
  Pass pass{.dir = templ, .index = templ + "/index", .objects = templ + "/objects"};
  pass.keep = std::move(keep);
  if (pass.keep) {
    pass.objects = pass.keep->dir + "/objects";
  } else if (Status s = osfs::EnsurePrivateDir(pass.objects); !s.ok()) {
    EndPass(pass);
    return Errorf("gitsnapshot: create shadow object dir: {}", s);
  }
  pass.env = WithAllocatorTunables(isolation_.SnapshotEnv(repo, pass.index, pass.objects));
  return pass;
}

Status Snapshotter::ReconcileIndexFlags(const Context& ctx, const Repo& repo,
                                        const Pass& pass) const {
  // Read from a copy: the user's index in place could be a split one,
  // whose shared part git would refresh.
  const std::string user_index = pass.dir + "/user-index";
  ::unlink(user_index.c_str());
  if (!CopyUserIndex(ctx, repo, pass, user_index).ok()) return OkStatus();
  Result<std::string> user_out =
      runner_.RunCapped(ctx, repo.worktree_root, WithIndexFile(pass.env, user_index),
                        options_.max_diff_bytes, {"ls-files", "-v", "-z"});
  if (!user_out.ok()) return OkStatus();  // Nothing to carry over that can be read.
  IndexBits user = ParseIndexBits(*user_out);
  if (user.skip_worktree.empty() && user.assume_unchanged.empty()) return OkStatus();
  Result<std::string> own_out = runner_.RunCapped(
      ctx, repo.worktree_root, pass.env, options_.max_diff_bytes, {"ls-files", "-v", "-z"});
  if (!own_out.ok()) return OkStatus();
  IndexBits own = ParseIndexBits(*own_out);
  struct Flag {
    const std::set<std::string>& want;
    const std::set<std::string>& have;
    const char* option;
  };
  for (const Flag& f : {Flag{user.skip_worktree, own.skip_worktree, "--skip-worktree"},
                        Flag{user.assume_unchanged, own.assume_unchanged, "--assume-unchanged"}}) {
    std::vector<std::string> missing;
    for (const std::string& p : f.want) {
      if (own.all.count(p) != 0 && f.have.count(p) == 0) missing.push_back(p);
    }
    TOLVIN_RETURN_IF_ERROR(UpdateIndex(ctx, repo.worktree_root, pass.env, f.option, missing));
  }
  return OkStatus();
}

Status Snapshotter::CopyUserIndex(const Context& ctx, const Repo& repo, const Pass& pass,
                                  const std::string& to) const {
  TOLVIN_RETURN_IF_ERROR(CopyRepoFile(ctx, repo.git_dir + "/index", to, kMaxIndexBytes));
  if (!HoldsSharedIndexes(repo.git_dir)) return OkStatus();
  osfs::ReadResult copy = osfs::ReadRegularOrAbsent(to);
  TOLVIN_RETURN_IF_ERROR(copy.status);
  TOLVIN_ASSIGN_OR_RETURN(std::string shared, SharedIndexOf(copy.data));
  if (shared.empty()) return OkStatus();
  // A git directory of the pass's own that holds a copy of the shared
  // index: git reads and refreshes that one while it writes the copy whole.
  const std::string own_dir = to + ".git";
  for (const char* sub : {"", "/objects", "/refs"}) {
    if (Status s = osfs::EnsurePrivateDir(own_dir + sub); !s.ok()) {
      return Errorf("gitsnapshot: create split index dir: {}", s);
    }
  }
  TOLVIN_RETURN_IF_ERROR(WritePrivateFile(own_dir + "/HEAD", "ref: refs/heads/main\n"));
  TOLVIN_RETURN_IF_ERROR(
      CopyRepoFile(ctx, repo.git_dir + "/" + shared, own_dir + "/" + shared, kMaxIndexBytes));
  return runner_
      .Run(ctx, repo.worktree_root, WithIndexFile(WithGitDir(pass.env, own_dir), to),
           {"update-index", "--no-split-index"})
      .status();
}

Status Snapshotter::ColdSeed(const Context& ctx, const Repo& repo, const std::string& baseline,
                             const Pass& pass) const {
  TOLVIN_RETURN_IF_ERROR(
      runner_.Run(ctx, repo.worktree_root, pass.env, {"read-tree", "--end-of-options", baseline})
          .status());
  return ReconcileIndexFlags(ctx, repo, pass);
}

Status Snapshotter::StageWorkingTree(const Context& ctx, const Repo& repo,
                                     const std::string& baseline, Pass& pass) const {
  if (pass.keep) {
    Result<bool> kept = StageFromKeep(ctx, repo, pass);
    if (kept.ok() && *kept) return OkStatus();
    if (!kept.ok() && ctx.Done()) return kept.status();
    // Seeded afresh below, in the pass's directory; the kept objects stay
    // useful.
    ::unlink(pass.index.c_str());
    pass.index = pass.dir + "/index";
    pass.env = WithIndexFile(std::move(pass.env), pass.index);
    ::unlink(pass.index.c_str());
  }
  bool warm = !options_.force_cold_seed && CopyUserIndex(ctx, repo, pass, pass.index).ok();
  if (!warm) {
    ::unlink(pass.index.c_str());  // A half-written copy must not seed anything.
    TOLVIN_RETURN_IF_ERROR(ColdSeed(ctx, repo, baseline, pass));
  }
  // What the seeded index holds is tracked; what "add -A" adds to it is not.
  std::unordered_set<std::string> tracked;
  if (pass.keep) {
    ForgetShrunkBigFiles(repo, *pass.keep);
    // Once, before the kept objects are first filled: later passes leave
    // out what is known, and find what is new after staging.
    if (pass.keep->seeded_bytes < 0) FindBigUntracked(ctx, repo, pass);
    if (Result<std::string> seeded = ReadRepoFile(pass.index, kMaxIndexBytes); seeded.ok()) {
      if (Result<std::vector<IndexEntry>> entries = IndexEntries(*seeded); entries.ok()) {
        for (IndexEntry& e : *entries) tracked.insert(std::move(e.path));
      }
    }
  }
  Status added = runner_.Run(ctx, repo.worktree_root, pass.env, AddArgs(pass.keep.get())).status();
  if (added.ok() && pass.keep) return DropBigUntracked(ctx, repo, pass, tracked);
  if (added.ok() || !warm) return added;
  if (::unlink(pass.index.c_str()) != 0 && errno != ENOENT) {
    return Errorf("gitsnapshot: reset throwaway index: {}", ErrnoStatus(errno));
  }
  TOLVIN_RETURN_IF_ERROR(ColdSeed(ctx, repo, baseline, pass));
  return runner_.Run(ctx, repo.worktree_root, pass.env, AddArgs(pass.keep.get())).status();
}

Result<std::string> Snapshotter::WriteTree(const Context& ctx, const Repo& repo,
                                           const std::string& baseline, Pass& pass) const {
  TOLVIN_RETURN_IF_ERROR(repo.Validate());
  if (TrimSpace(baseline).empty()) return Status("gitsnapshot: empty baseline sha");
  TOLVIN_RETURN_IF_ERROR(CheckRevision(baseline));
  TOLVIN_RETURN_IF_ERROR(gate_->AdmitSnapshot(repo));
  TOLVIN_ASSIGN_OR_RETURN(pass, MakePass(repo, kSnapPrefix, AcquireKeep(repo)));
  if (Status s = CheckRuleFiles(ctx, repo, pass.env, pass.keep.get()); !s.ok()) {
    EndPass(pass);
    return s;
  }
  if (Status s = StageWorkingTree(ctx, repo, baseline, pass); !s.ok()) {
    EndPass(pass);
    return s;
  }
  if (pass.from_keep && pass.unchanged && !pass.kept_tree.empty()) {
    std::string tree = pass.kept_tree;
    SaveKeep(ctx, repo, pass, tree);
    return tree;
  }
  Result<std::string> out = runner_.Run(ctx, repo.worktree_root, pass.env, {"write-tree"});
  if (!out.ok()) {
    EndPass(pass);
    return out.status();
  }
  std::string tree(TrimSpace(*out));
  if (tree.empty()) {
    EndPass(pass);
    return Status("gitsnapshot: write-tree returned an empty tree oid");
  }
  if (pass.keep) SaveKeep(ctx, repo, pass, tree);
  return tree;
}

Result<SnapshotResult> Snapshotter::DiffTrees(const Context& ctx, const Context& diff_ctx,
                                              const std::function<bool()>& budget_spent,
                                              const std::vector<std::string>& env, const Repo& repo,
                                              const std::string& base, const std::string& target,
                                              const std::string& tree_oid, int widen) const {
  // The names first: they are far smaller than the patch, and past the file
  // limit the result ships as one summary of them, no patch asked for.
  Result<std::string> names = runner_.RunCapped(
      diff_ctx, repo.worktree_root, env, options_.max_diff_bytes, NameStatusArgs(base, target));
  if (names.ok()) {
    std::vector<FileChange> listed = ParseNameStatus(*names);
    if (options_.budget.OverFileLimit(listed.size())) {
      SnapshotResult r{.tree_oid = tree_oid, .base_sha = base, .files = std::move(listed)};
      FoldIntoSummary(r);
      return r;
    }
  } else if (ctx.Done()) {
    return names.status();
  }
  Result<std::string> out = runner_.RunCapped(diff_ctx, repo.worktree_root, env,
                                              options_.max_diff_bytes, DiffArgs(base, target));
  if (out.ok()) {
    SnapshotResult r{.tree_oid = tree_oid, .base_sha = base, .files = ParseUnifiedDiff(*out)};
    options_.budget.ApplyContentBudget(r);
    return r;
  }
  const Status& err = out.status();
  if (ctx.Done()) return err;
  if (!err.Is(ErrDeadlineExceeded) && !budget_spent() && !err.Is(ErrGitOutputExceeded)) {
    return err;
  }
  if (!names.ok()) {
    Clock::Duration names_only = options_.names_only_timeout;
    const auto whole = std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout);
    for (int i = 0; i < widen && (whole <= Clock::Duration::zero() || names_only < whole); ++i) {
      names_only *= 2;
    }
    if (whole > Clock::Duration::zero()) names_only = std::min(names_only, whole);
    names = runner_.RunCapped(ctx.WithTimeout(names_only), repo.worktree_root, env,
                              options_.max_diff_bytes, NameStatusArgs(base, target));
    if (!names.ok() && ctx.Done()) return names.status();
  }
  SnapshotResult r{.tree_oid = tree_oid,
                   .base_sha = base,
                   .files = names.ok() ? ParseNameStatus(*names) : std::vector<FileChange>{},
                   .degradations = {std::string(kDegradedBudgetExceeded)},
                   .partial = true,
                   .unlisted = !names.ok()};
  options_.budget.SummarizeNamesOnly(r);
  return r;
}

Result<std::unique_ptr<CaptureHandle>> Snapshotter::Capture(const Context& ctx, const Repo& repo,
                                                            std::string_view baseline) const {
  Context budget_ctx = ctx;
  std::optional<Clock::Time> deadline;
  if (options_.budget.timeout > Clock::Duration::zero()) {
    budget_ctx =
        ctx.WithTimeout(std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout));
    deadline = budget_ctx.Deadline();
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string base, ResolveBaseTree(budget_ctx, repo, baseline));
  Pass pass;
  TOLVIN_ASSIGN_OR_RETURN(std::string tree, WriteTree(budget_ctx, repo, base, pass));
  std::unique_ptr<CaptureHandle> h(new CaptureHandle());
  h->s_ = this;
  h->repo_ = repo;
  h->tree_ = std::move(tree);
  h->pass_dir_ = pass.dir;
  h->objects_ = pass.objects;
  if (pass.keep) {
    // The kept objects stay the handle's until Close.
    h->keep_ =
        std::shared_ptr<void>(nullptr, [keep = pass.keep](void*) { keep->busy.store(false); });
  }
  h->baseline_ = std::move(base);
  h->budget_deadline_ = deadline;
  return h;
}

Result<SnapshotResult> CaptureHandle::Diff(const Context& ctx, int widen) {
  if (pass_dir_.empty()) return Status("gitsnapshot: diff of a closed snapshot");
  Context diff_ctx = budget_deadline_ ? ctx.WithDeadline(*budget_deadline_) : ctx;
  std::vector<std::string> env =
      WithAllocatorTunables(s_->isolation_.SnapshotEnv(repo_, pass_dir_ + "/index", objects_));
  auto spent = [&] { return budget_deadline_ && ctx.clock().Now() >= *budget_deadline_; };
  return s_->DiffTrees(ctx, diff_ctx, spent, env, repo_, baseline_, tree_, tree_, widen);
}

void CaptureHandle::Close() {
  RemoveAllQuietly(pass_dir_);
  pass_dir_.clear();
  keep_.reset();
}

Result<SnapshotResult> Snapshotter::Snapshot(const Context& ctx, const Repo& repo,
                                             std::string_view baseline) const {
  Context budget_ctx = ctx;
  if (options_.budget.timeout > Clock::Duration::zero()) {
    budget_ctx =
        ctx.WithTimeout(std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout));
  }
  TOLVIN_ASSIGN_OR_RETURN(std::string base, ResolveBaseTree(budget_ctx, repo, baseline));
  Pass pass;
  TOLVIN_ASSIGN_OR_RETURN(std::string tree, WriteTree(budget_ctx, repo, base, pass));
  Result<SnapshotResult> r = DiffTrees(
      ctx, budget_ctx, [&] { return budget_ctx.Done(); }, pass.env, repo, base, tree, tree);
  EndPass(pass);
  return r;
}

Result<RangeDiff> Snapshotter::DiffCommits(const Context& ctx, const Repo& repo,
                                           std::string_view base, std::string_view head,
                                           std::string_view branch) const {
  TOLVIN_RETURN_IF_ERROR(repo.Validate());
  const std::string raw_base(TrimSpace(base));
  const std::string head_sha(TrimSpace(head));
  if (head_sha.empty()) return Status("gitsnapshot: empty head sha");
  if (!raw_base.empty()) TOLVIN_RETURN_IF_ERROR(CheckRevision(raw_base));
  TOLVIN_RETURN_IF_ERROR(CheckRevision(head_sha));
  TOLVIN_RETURN_IF_ERROR(gate_->AdmitSnapshot(repo));
  TOLVIN_ASSIGN_OR_RETURN(const std::string resolved_base, ResolveBaseTree(ctx, repo, base));

  Context budget_ctx = ctx;
  if (options_.budget.timeout > Clock::Duration::zero()) {
    budget_ctx =
        ctx.WithTimeout(std::chrono::duration_cast<Clock::Duration>(options_.budget.timeout));
  }
  TOLVIN_ASSIGN_OR_RETURN(Pass pass, MakePass(repo, kFlushPrefix));
  struct Cleanup {
    std::string dir;
    ~Cleanup() { RemoveAllQuietly(dir); }
  } cleanup{pass.dir};
  TOLVIN_RETURN_IF_ERROR(CheckRuleFiles(ctx, repo, pass.env, nullptr));

  std::string tree = head_sha;
  Result<std::string> rp =
      runner_.Run(ctx, repo.worktree_root, pass.env,
                  {"rev-parse", "--verify", "--quiet", "--end-of-options", head_sha + "^{tree}"});
  if (rp.ok() && !TrimSpace(*rp).empty()) tree = std::string(TrimSpace(*rp));

  bool reachable = false;
  if (!raw_base.empty()) {
    const std::string range = raw_base + ".." + head_sha;
    std::vector<std::string> outside = {"rev-list", "--count", range, "--not"};
    if (!branch.empty()) {
      outside.push_back(fmt::format("--exclude=*/{}", branch));
      outside.emplace_back("--exclude=*/HEAD");
    }
    outside.emplace_back("--remotes");
    Result<std::string> a = runner_.Run(ctx, repo.worktree_root, pass.env, std::move(outside));
    Result<std::string> b =
        a.ok() ? runner_.Run(ctx, repo.worktree_root, pass.env, {"rev-list", "--count", range})
               : Result<std::string>(a.status());
    if (a.ok() && b.ok()) {
      std::optional<long long> off_remotes = ParseCount(*a);
      std::optional<long long> total = ParseCount(*b);
      reachable = off_remotes && total && *total > 0 && *off_remotes < *total;
    }
  }

  TOLVIN_ASSIGN_OR_RETURN(SnapshotResult r, DiffTrees(
                                                ctx, budget_ctx, [&] { return budget_ctx.Done(); },
                                                pass.env, repo, resolved_base, head_sha, tree));
  return RangeDiff{.result = std::move(r), .remote_reachable = reachable};
}

}  // namespace tolvin::gitsnapshot
