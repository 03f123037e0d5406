/*
 * Turns a list of paths into results in two bounded steps: a probe that resolves, stats and
 * anchors a path, then a confined read through the same policy. Between them the gates for tree,
 * duplicate, type, count and total size judge from the probe, so a path they refuse is never read.
 * The counters belong to one ReadAll call; the count of running workers is shared by the whole
 * process. Workers hold their own reference to the policy, because one given up at a deadline may
 * still be using it.
 */
#include "scrub/filecontent/filecontent.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/word_list.h"
#include "git/anchoredread/anchoredread.h"
#include "git/gitmeta/gitmeta.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"

namespace tolvin::filecontent {
namespace {

// Constant-initialised: workers abandoned at exit may still touch it.
constinit std::atomic<int> in_flight{0};

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string ResolveAgainst(std::string_view path, std::string_view base) {
  if (path.empty()) return std::string();
  std::string abs = confinedread::Resolve(path, base);
  return filepath::IsAbs(abs) ? abs : std::string();
}

// A root that cannot be resolved is compared as written.
std::string ResolvedRoot(const std::string& root) {
  return filepath::RealPath(root).value_or(root);
}

// What is known of one path before it is read.
struct Probe {
  std::string abs;
  std::string real;
  std::optional<struct stat> info;
  bool anchored = false;
  // The resolved path when there is one, so two links to one file share a key. ReadAll uses it to
  // find duplicates and to judge the type.
  const std::string& Key() const { return real.empty() ? abs : real; }
};

// One ReadAll call's counters.
struct Request {
  std::vector<std::string> seen;
  int64_t reads = 0;
  int64_t total = 0;
};

// With a total limit of 100, a file limit of 50 and 80 bytes taken, a size of 30 is over (110). A
// size of 60 is not reported here: it breaks the file limit, which the policy's read receives as
// its cap.
bool OverAggregate(const Budget& b, const Request& req, int64_t size) {
  return b.max_total_bytes > 0 && b.max_file_bytes >= size && req.total + size > b.max_total_bytes;
}

}  // namespace

namespace internal {
bool AcquireSlot() {
  // Adding before testing keeps two threads from both taking the last slot. With 8 taken,
  // fetch_add returns 8, 9 exceeds the limit, and the count is taken back.
  if (in_flight.fetch_add(1) + 1 > kMaxInFlight) {
    in_flight.fetch_sub(1);
    return false;
  }
  return true;
}
void ReleaseSlot() { in_flight.fetch_sub(1); }
int InFlight() { return in_flight.load(); }
}  // namespace internal

bool NeverEnds(const Context& ctx) { return !ctx.Deadline() && !ctx.token().stop_possible(); }

std::optional<std::string_view> TextType(std::string_view path) {
  const std::string base = Lower(filepath::Base(path));
  // The last dot decides: "README.MD" is lowered to "readme.md" and gives text/markdown. A name
  // without a listed extension must equal a whole entry of kNames, so "license-mit" gives nothing.
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    const std::string_view ext = std::string_view(base).substr(dot);
    if (ext == ".md" || ext == ".mdx" || ext == ".markdown" || ext == ".mdc") {
      return "text/markdown";
    }
    if (ext == ".txt") return "text/plain";
    if (ext == ".rst") return "text/x-rst";
    if (ext == ".adoc") return "text/asciidoc";
  }
  static constexpr WordList kNames = {"readme",    "license", "copying", "contributing",
                                      "changelog", "notice",  "authors", "codeowners"};
  if (std::find(kNames.begin(), kNames.end(), base) != kNames.end()) return "text/plain";
  return std::nullopt;
}

bool Within(std::string_view path, std::string_view root) { return filepath::Within(root, path); }

// ---- Policies ----

std::string Anchored::Resolve(std::string_view path) const { return ResolveAgainst(path, cwd_); }

// The worktree around `abs` comes first; the workspace roots count only when there is none. The
// root is picked by the path as written, but the verdict compares resolved paths, so a link inside
// the tree that leads out of it is refused.
bool Anchored::Anchors(const std::string& abs, const std::string& real) const {
  std::string root = gitmeta::WorktreeRoot(abs);
  if (root.empty()) {
    for (const std::string& r : roots_) {
      if (!filepath::IsAbs(r)) continue;
      std::string clean = filepath::Clean(r);
      if (Within(abs, clean)) {
        root = std::move(clean);
        break;
      }
    }
  }
  if (root.empty()) return false;
  return Within(real.empty() ? abs : real, ResolvedRoot(root));
}

confinedread::PathRead Anchored::Read(const std::string& abs, int64_t cap) const {
  return anchoredread::ReadAnchored(abs, "", roots_, cap);
}

std::string Rooted::Resolve(std::string_view path) const { return ResolveAgainst(path, base_); }

bool Rooted::Anchors(const std::string& abs, const std::string& real) const {
  for (const std::string& r : roots_) {
    if (r.empty()) continue;
    if (Within(real.empty() ? abs : real, ResolvedRoot(filepath::Clean(r)))) return true;
  }
  return false;
}

confinedread::PathRead Rooted::Read(const std::string& abs, int64_t cap) const {
  for (const std::string& r : roots_) {
    if (r.empty()) continue;
    confinedread::PathRead got = confinedread::Read(abs, r, cap);
    // Only an out-of-tree answer moves on to the next root; content or any other skip reason is
    // final.
    if (got.skip_reason != kPathOutOfTree) return got;
  }
  confinedread::PathRead out;
  out.path = abs;
  out.skip_reason = std::string(kPathOutOfTree);
  return out;
}

// ---- Reader ----

std::vector<FileRead> Reader::ReadAll(const Context& ctx,
                                      const std::vector<std::string>& paths) const {
  const Context rctx = budget_.request_timeout > Clock::Duration::zero()
                           ? ctx.WithTimeout(budget_.request_timeout)
                           : ctx;
  Request req;
  std::vector<FileRead> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    FileRead res;
    res.path = path;
    // Paths left over at the deadline still get a result, so the caller sees which were not tried.
    if (rctx.Done()) {
      res.skip_reason = std::string(kDeadline);
      out.push_back(std::move(res));
      continue;
    }
    const Context pctx = budget_.file_timeout > Clock::Duration::zero()
                             ? rctx.WithTimeout(budget_.file_timeout)
                             : rctx;
    // Captures by value, since the worker may outlive this call and the caller's list of paths.
    std::optional<Probe> probe = Bounded<Probe>(pctx, [policy = policy_, path]() {
      Probe p;
      p.abs = policy->Resolve(path);
      if (p.abs.empty()) return p;
      p.real = filepath::RealPath(p.abs).value_or(std::string());
      if (auto st = osfs::Stat(p.abs); st.ok()) {
        p.info = *st;
        p.anchored = policy->Anchors(p.abs, p.real);
      }
      return p;
    });
    if (!probe) {
      res.skip_reason = std::string(kDeadline);
      out.push_back(std::move(res));
      continue;
    }
    // A path whose status could not be had passes here unanchored, so that the confined read can
    // name the reason.
    if (probe->abs.empty() || (probe->info && !probe->anchored)) {
      res.skip_reason = std::string(kPathOutOfTree);
      out.push_back(std::move(res));
      continue;
    }
    const std::string key = probe->Key();
    // The key is recorded before the later gates, so a second mention of a refused file is dropped
    // too.
    if (std::find(req.seen.begin(), req.seen.end(), key) != req.seen.end()) continue;
    req.seen.push_back(key);

    if (probe->info) {
      const struct stat& st = *probe->info;
      std::string_view gate;
      if (S_ISDIR(st.st_mode)) {
        gate = kDirectory;
      } else {
        res.size = static_cast<int64_t>(st.st_size);
        if (!TextType(key)) {
          gate = kNotTextExt;
        } else if (budget_.max_files > 0 && req.reads >= budget_.max_files) {
          gate = kCountExceeded;
        } else if (OverAggregate(budget_, req, res.size)) {
          gate = kAggregateBudgetExceeded;
        }
      }
      if (!gate.empty()) {
        res.skip_reason = std::string(gate);
        out.push_back(std::move(res));
        continue;
      }
      // Counted before the read, so a read that fails still uses up one of max_files.
      ++req.reads;
      res.real_path = probe->real;
    }

    std::optional<confinedread::PathRead> read = Bounded<confinedread::PathRead>(
        pctx, [policy = policy_, abs = probe->abs, cap = budget_.max_file_bytes]() {
          return policy->Read(abs, cap);
        });
    if (!read) {
      res.skip_reason = std::string(kDeadline);
    } else if (!read->skip_reason.empty()) {
      res.skip_reason = std::move(read->skip_reason);
    } else if (!probe->info) {
      // Without a status the type, count and size gates were skipped, so content that was read
      // after all is withheld.
      res.skip_reason = std::string(kUnreadable);
    } else {
      std::string content = read->content.value_or(std::string());
      const auto n = static_cast<int64_t>(content.size());
      // The file may have changed size since the probe, so the total is tested again with the
      // length actually read.
      if (OverAggregate(budget_, req, n)) {
        res.skip_reason = std::string(kAggregateBudgetExceeded);
      } else {
        req.total += n;
        res.content = std::move(content);
        res.size = n;
        res.content_type = std::string(TextType(key).value_or(""));
      }
    }
    out.push_back(std::move(res));
  }
  return out;
}

}  // namespace tolvin::filecontent
