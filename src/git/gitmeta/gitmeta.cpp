#include "git/gitmeta/gitmeta.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"
#include "git/gitmeta/gitmeta_internal.h"
#include "platform/confined/confined.h"
#include "platform/filepath/filepath.h"

namespace tolvin::gitmeta {

using internal::kMaxDotGitLevels;
using internal::kMaxFileBytes;
using internal::kMaxRefDepth;
using internal::ValidRefName;
using internal::ValidSHA;

namespace {

constexpr std::string_view kRefPrefix = "ref: ";
constexpr std::string_view kHeadsPrefix = "refs/heads/";
constexpr std::string_view kInvalidRef = "refs/heads/.invalid";

// The content of `rel`, opened confined beneath `base`: a regular file of at
// most kMaxFileBytes without NUL bytes. nullopt on any failure.
std::optional<std::string> ReadConfined(const confined::Root& root, std::string_view rel) {
  tolvin::Result<confined::UniqueFd> file = root.OpenFile(rel);
  if (!file.ok()) return std::nullopt;
  struct stat st;
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  out.reserve(st.st_size >= 0 && static_cast<size_t>(st.st_size) < kMaxFileBytes
                  ? static_cast<size_t>(st.st_size) + 1
                  : kMaxFileBytes + 1);
  if (!confined::ReadUpTo(file->get(), kMaxFileBytes + 1, &out).ok()) return std::nullopt;
  if (out.size() > kMaxFileBytes) return std::nullopt;
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::optional<std::string> ReadConfined(const std::string& base, std::string_view rel) {
  tolvin::Result<confined::Root> root = confined::Root::Open(base);
  if (!root.ok()) return std::nullopt;
  return ReadConfined(*root, rel);
}

// True only when `name` provably does not exist beneath `dir`: the directory
// opened as a root (`dir`) and an lstat beneath it reports ENOENT. A
// directory that could not be opened (null) proves nothing.
bool AbsentConfined(const confined::Root* dir, std::string_view name) {
  if (dir == nullptr) return false;
  struct stat st;
  Status s = dir->Lstat(name, &st);
  return !s.ok() && s.Errno() == ENOENT;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (a.empty() || b.empty()) return false;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ResolveRelative(const std::string& base, std::string_view path) {
  if (path.empty()) return std::string();
  if (path[0] == '/') return filepath::Clean(path);
  return filepath::Join(base, path);
}

struct DotGit {
  std::string root;
  std::string path;
  mode_t mode;  // Of the entry itself (lstat): a link is not followed.
};

std::optional<DotGit> FindDotGit(std::string_view path) {
  std::optional<std::string> abs = filepath::Abs(path);
  if (!abs) return std::nullopt;
  // The path is clean and absolute: each parent is a prefix of it, so the
  // walk cuts one string instead of cleaning a new one per level.
  std::string dir = std::move(*abs);
  std::string dotgit;
  for (int level = 0; level < kMaxDotGitLevels; ++level) {
    dotgit.assign(dir);
    if (dir.size() > 1) dotgit.push_back('/');
    dotgit.append(".git");
    struct stat st;
    // Any type counts: a directory, a file naming the git directory, a link.
    if (::lstat(dotgit.c_str(), &st) == 0) {
      return DotGit{std::move(dir), std::move(dotgit), st.st_mode};
    }
    if (dir.size() == 1) break;
    const std::size_t slash = dir.rfind('/');
    dir.resize(slash == 0 ? 1 : slash);
  }
  return std::nullopt;
}

struct GitDirs {
  std::string git_dir;
  std::string common_dir;
};

// Whether the git directory points back at this worktree: through its
// "gitdir" back-link (a linked worktree) or, without one, through the
// core.worktree of its config (a submodule or separated git directory).
// Without this check any ".git" file could borrow another repository's state.
bool BindsToWorktree(const std::string& root, const std::string& dotgit,
                     const std::string& git_dir) {
  const std::string back = filepath::Join(git_dir, "gitdir");
  struct stat st;
  if (::lstat(back.c_str(), &st) == 0) {
    std::optional<std::string> text = ReadConfined(git_dir, "gitdir");
    if (!text) return false;
    return SameFile(ResolveRelative(git_dir, TrimSpace(*text)), dotgit);
  }
  if (errno != ENOENT) return false;
  std::optional<std::string> config = ReadConfined(git_dir, "config");
  if (!config) return false;
  std::string worktree = internal::ParseCoreWorktree(*config);
  if (worktree.empty()) return false;
  return SameFile(ResolveRelative(git_dir, worktree), root);
}

bool IsWorktreeLayout(const std::string& git_dir, const std::string& common_dir) {
  if (SameFile(git_dir, common_dir)) return true;
  std::string parent = filepath::Dir(git_dir);
  return filepath::Base(parent) == "worktrees" && SameFile(filepath::Dir(parent), common_dir);
}

std::optional<GitDirs> ResolveLinkedWorktree(const std::string& root, const std::string& dotgit) {
  std::optional<std::string> content = ReadConfined(root, ".git");
  if (!content) return std::nullopt;
  std::string_view text = TrimSpace(*content);
  constexpr std::string_view kGitdirPrefix = "gitdir:";
  if (!text.starts_with(kGitdirPrefix)) return std::nullopt;
  std::string git_dir = ResolveRelative(root, TrimSpace(text.substr(kGitdirPrefix.size())));
  if (git_dir.empty()) return std::nullopt;
  if (!ReadConfined(git_dir, "HEAD")) return std::nullopt;
  if (!BindsToWorktree(root, dotgit, git_dir)) return std::nullopt;
  std::string common_dir = git_dir;
  std::optional<std::string> common = ReadConfined(git_dir, "commondir");
  if (common) {
    std::string_view c = TrimSpace(*common);
    if (!c.empty()) common_dir = ResolveRelative(git_dir, c);
  }
  if (!IsWorktreeLayout(git_dir, common_dir)) return std::nullopt;
  return GitDirs{std::move(git_dir), std::move(common_dir)};
}

std::optional<GitDirs> ResolveGitDirs(const std::string& root, const std::string& dotgit,
                                      mode_t mode) {
  // A ".git" that is a directory and not a link lies inside the worktree by
  // its path: no real paths to compare (each costs a readlink per component,
  // on every hook run).
  if (S_ISDIR(mode)) return GitDirs{dotgit, dotgit};
  struct stat st;
  if (::stat(dotgit.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode)) return ResolveLinkedWorktree(root, dotgit);
  // A ".git" directory must really live inside the worktree: a link to some
  // other repository's git directory would stamp that repository instead.
  std::optional<std::string> real_root = filepath::RealPath(root);
  std::optional<std::string> real_git = filepath::RealPath(dotgit);
  if (!real_root || !real_git || !filepath::Within(*real_root, *real_git)) return std::nullopt;
  return GitDirs{dotgit, dotgit};
}

// The refs below take the common directory as a root opened once (null when
// it could not be). Without linked worktrees it is the git directory, whose
// root HEAD was read through: the hook stamps on every firing.
std::string ResolvePacked(const confined::Root* common, std::string_view name) {
  if (common == nullptr) return std::string();
  tolvin::Result<confined::UniqueFd> file = common->OpenFile("packed-refs");
  if (!file.ok()) return std::string();
  struct stat st;
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return internal::SearchPacked(file->get(), st.st_size, name);
}

std::string ResolveRef(const confined::Root* common, std::string_view name, int depth) {
  if (depth > kMaxRefDepth || !ValidRefName(name)) return std::string();
  // A valid name has no ".." and no leading "/": it stays beneath the
  // directory, and the confined open enforces that besides.
  std::optional<std::string> content =
      common != nullptr ? ReadConfined(*common, filepath::Clean(name)) : std::nullopt;
  if (content) {
    std::string_view text = TrimSpace(*content);
    if (text.starts_with(kRefPrefix)) {
      return ResolveRef(common, TrimSpace(text.substr(kRefPrefix.size())), depth + 1);
    }
    if (ValidSHA(text)) return std::string(text);
    return std::string();
  }
  // Only a ref that is provably not loose may be looked up in packed-refs: a
  // loose ref we failed to read is newer than any packed value.
  if (AbsentConfined(common, name)) return ResolvePacked(common, name);
  return std::string();
}

const char* EmptyCommitState(const confined::Root* common, std::string_view name) {
  if (AbsentConfined(common, "reftable") && AbsentConfined(common, name) &&
      AbsentConfined(common, "packed-refs")) {
    return kCommitUnborn;
  }
  return kCommitUnresolved;
}

bool ResolveHead(const std::string& git_dir, const std::string& common_dir, GitStamp* stamp) {
  tolvin::Result<confined::Root> git_root = confined::Root::Open(git_dir);
  if (!git_root.ok()) return false;
  std::optional<std::string> head = ReadConfined(*git_root, "HEAD");
  if (!head) return false;
  std::string_view text = TrimSpace(*head);
  if (text.starts_with(kRefPrefix)) {
    std::string_view name = TrimSpace(text.substr(kRefPrefix.size()));
    if (!name.starts_with("refs/") || !ValidRefName(name)) return false;
    if (name == kInvalidRef) {
      // A reftable repository keeps this placeholder in HEAD; its refs are
      // in a binary format this reader does not parse.
      stamp->commit_state = kCommitUnresolved;
      stamp->branch_state = kBranchUnknown;
      return true;
    }
    stamp->branch = name.starts_with(kHeadsPrefix) ? name.substr(kHeadsPrefix.size()) : name;
    std::optional<tolvin::Result<confined::Root>> other_root;
    const confined::Root* common = &*git_root;
    if (common_dir != git_dir) {
      other_root.emplace(confined::Root::Open(common_dir));
      common = other_root->ok() ? &**other_root : nullptr;
    }
    stamp->commit_sha = ResolveRef(common, name, 0);
    if (stamp->commit_sha.empty()) stamp->commit_state = EmptyCommitState(common, name);
    return true;
  }
  if (ValidSHA(text)) {
    stamp->commit_sha = text;
    return true;
  }
  return false;
}

}  // namespace

namespace internal {

bool ValidRefName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (!ValidUTF8(name)) return false;
  if (name.front() == '/' || name.back() == '/') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find("//") != std::string_view::npos) return false;
  if (name.ends_with(".lock")) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 32 || c == 127) return false;
    switch (c) {
      case '*':
      case ':':
      case '?':
      case '[':
      case '\\':
      case '^':
      case '~':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool ValidSHA(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string ParseCoreWorktree(std::string_view config) {
  bool in_core = false;
  while (!config.empty()) {
    size_t nl = config.find('\n');
    std::string_view line = TrimSpace(config.substr(0, nl));
    config = nl == std::string_view::npos ? std::string_view() : config.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string_view section = line;
      while (!section.empty() && (section.front() == '[' || section.front() == ']')) {
        section.remove_prefix(1);
      }
      while (!section.empty() && (section.back() == '[' || section.back() == ']')) {
        section.remove_suffix(1);
      }
      in_core = EqualFoldAscii(TrimSpace(section), "core");
      continue;
    }
    if (!in_core) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualFoldAscii(TrimSpace(line.substr(0, eq)), "worktree")) continue;
    std::string_view value = line.substr(eq + 1);
    size_t comment = value.find_first_of("#;");
    if (comment != std::string_view::npos) value = value.substr(0, comment);
    return std::string(TrimSpace(value));
  }
  return std::string();
}

}  // namespace internal

StampOutcome StampFor(std::string_view dir) {
  StampOutcome out;
  std::optional<DotGit> dotgit = FindDotGit(dir);
  if (!dotgit) return out;
  out.worktree_root = dotgit->root;
  std::optional<GitDirs> dirs = ResolveGitDirs(dotgit->root, dotgit->path, dotgit->mode);
  if (!dirs) return out;
  GitStamp stamp;
  stamp.worktree_root = dotgit->root;
  stamp.git_dir = dirs->git_dir;
  stamp.common_dir = dirs->common_dir;
  if (!ResolveHead(stamp.git_dir, stamp.common_dir, &stamp)) return out;
  out.stamp = std::move(stamp);
  return out;
}

std::optional<GitStamp> Stamp(std::string_view dir) { return StampFor(dir).stamp; }

std::optional<GitStamp> StampFromRoots(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    if (std::optional<GitStamp> stamp = Stamp(dir)) return stamp;
  }
  return std::nullopt;
}

std::string WorktreeRoot(std::string_view path) {
  std::optional<DotGit> dotgit = FindDotGit(path);
  return dotgit ? std::move(dotgit->root) : std::string();
}

}  // namespace tolvin::gitmeta
