#include "scrub/skillcontent/skillcontent.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "scrub/filecontent/filecontent.h"
#include "tools/registry/profiles.h"

namespace tolvin::skillcontent {
namespace {

constexpr std::string_view kSkillFile = "SKILL.md";

bool EqualsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

SkillLookup Skip(std::string_view reason) {
  SkillLookup r;
  r.skip_reason = std::string(reason);
  return r;
}

// ".../skills/<name>/SKILL.md", "/" or "\" separated.
bool IsSkillFilePath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts.size() >= 3 && EqualsFold(parts.back(), kSkillFile) &&
         parts[parts.size() - 3] == "skills";
}

bool ValidSkillName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

// The bounded reader's reasons as a skill lookup reports them.
std::string Renamed(std::string reason) {
  if (reason == filecontent::kDeadline || reason == filecontent::kDirectory) {
    return std::string(filecontent::kUnreadable);
  }
  if (reason == filecontent::kNotTextExt) return std::string(filecontent::kPathOutOfTree);
  return reason;
}

// One read of `path` confined to `root`; the caller's deadline governs.
SkillLookup ReadRooted(const std::string& path, const std::string& root) {
  filecontent::Reader reader(std::make_shared<filecontent::Rooted>(std::vector{root}, root),
                             filecontent::Budget{.max_file_bytes = kMaxSkillBytes});
  std::vector<filecontent::FileRead> got = reader.ReadAll(Context::Background(), {path});
  if (got.empty()) return Skip(filecontent::kNotFound);
  SkillLookup r;
  r.skip_reason = Renamed(std::move(got[0].skip_reason));
  if (r.skip_reason.empty()) r.content = std::move(got[0].content);
  return r;
}

SkillLookup ConfinedRead(const std::string& path, const std::string& root) {
  SkillLookup r = ReadRooted(path, root);
  if (!r.skip_reason.empty()) return r;
  std::string real = filepath::RealPath(confinedread::Resolve(path, root)).value_or(std::string());
  if (real.empty() || !EqualsFold(filepath::Base(real), kSkillFile)) {
    return Skip(filecontent::kPathOutOfTree);
  }
  return r;
}

// A skill file inside a root may be a link to a "SKILL.md" kept elsewhere.
SkillLookup FollowSkillLink(const std::string& path) {
  int err = 0;
  std::optional<std::string> target = filepath::RealPath(path, &err);
  if (!target) return Skip(err == ENOENT ? filecontent::kNotFound : filecontent::kUnreadable);
  if (!EqualsFold(filepath::Base(*target), kSkillFile)) return Skip(filecontent::kPathOutOfTree);
  return ReadRooted(*target, filepath::Dir(*target));
}

bool IsDir(const std::string& path) {
  auto st = osfs::Stat(path);
  return st.ok() && S_ISDIR(st->st_mode);
}

template <typename Fn>
SkillLookup WithDeadline(const Context& ctx, Clock::Duration budget, Fn fn) {
  const Context bounded = budget > Clock::Duration::zero() ? ctx.WithTimeout(budget) : ctx;
  std::optional<SkillLookup> got = filecontent::Bounded<SkillLookup>(bounded, std::move(fn));
  return got ? std::move(*got) : Skip(filecontent::kUnreadable);
}

SkillLookup ReadPathNow(const std::vector<std::string>& roots, const std::string& path) {
  if (!IsSkillFilePath(path)) return Skip(filecontent::kNotFound);
  for (const std::string& root : roots) {
    SkillLookup r = ConfinedRead(path, root);
    if (r.skip_reason != filecontent::kPathOutOfTree) return r;
  }
  const std::string clean = filepath::Clean(path);
  for (const std::string& root : roots) {
    if (!root.empty() && filecontent::Within(clean, filepath::Clean(root))) {
      return FollowSkillLink(clean);
    }
  }
  return Skip(filecontent::kPathOutOfTree);
}

SkillLookup DiscoverNow(const std::vector<std::string>& roots, const std::string& name) {
  if (!ValidSkillName(name)) return Skip(filecontent::kNotFound);
  for (const std::string& root : roots) {
    if (!IsDir(root)) continue;
    const std::string candidate = filepath::Join({root, name, kSkillFile});
    SkillLookup r = ConfinedRead(candidate, root);
    if (r.skip_reason == filecontent::kPathOutOfTree) r = FollowSkillLink(candidate);
    if (r.skip_reason != filecontent::kNotFound) {
      r.path = candidate;
      return r;
    }
  }
  return Skip(filecontent::kNotFound);
}

}  // namespace

std::vector<std::string> Reader::Roots(std::string_view tool, std::string_view project) const {
  const hookprofile::HookProfile* profile = registry::FindHookProfile(tool);
  if (profile == nullptr) return {};
  std::vector<std::string> out;
  for (const hookprofile::SkillRoot& root : profile->skill_roots) {
    if (root.anchor == hookprofile::Anchor::kSystem) {
      out.emplace_back(root.dir);
      continue;
    }
    std::string_view dir =
        root.anchor == hookprofile::Anchor::kHome ? std::string_view(home_) : project;
    if (!dir.empty()) out.push_back(filepath::Join(dir, root.dir));
  }
  return out;
}

SkillLookup Reader::Resolve(const Context& ctx, std::string_view tool, std::string_view name,
                            std::string_view path, std::string_view project_dir) const {
  if (!path.empty()) return ReadPath(ctx, tool, path, project_dir);
  if (!name.empty()) return Discover(ctx, tool, name, project_dir);
  return Skip(filecontent::kNotFound);
}

SkillLookup Reader::ReadPath(const Context& ctx, std::string_view tool, std::string_view path,
                             std::string_view project_dir) const {
  std::vector<std::string> roots = Roots(tool, project_dir);
  if (!project_dir.empty()) roots.emplace_back(project_dir);
  return WithDeadline(ctx, budget_, [roots = std::move(roots), path = std::string(path)] {
    return ReadPathNow(roots, path);
  });
}

SkillLookup Reader::Discover(const Context& ctx, std::string_view tool, std::string_view name,
                             std::string_view project_dir) const {
  return WithDeadline(ctx, budget_, [roots = Roots(tool, project_dir), name = std::string(name)] {
    return DiscoverNow(roots, name);
  });
}

}  // namespace tolvin::skillcontent
