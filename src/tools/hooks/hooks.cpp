#include "tools/hooks/hooks.h"

#include "platform/filepath/filepath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/format.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "tools/hooks/document.h"

namespace tolvin::hooks {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file's bytes without one leading byte-order mark; nullopt when the file
// does not exist.
Result<std::optional<std::string>> ReadHookFile(const std::string& path) {
  osfs::ReadResult r = osfs::ReadOrAbsent(path);
  if (!r.status.ok()) return Errorf("hooks: read {}: {}", path, r.status);
  if (!r.present) return std::optional<std::string>();
  if (std::string_view(r.data).starts_with(kBom)) r.data.erase(0, kBom.size());
  return std::optional<std::string>(std::move(r.data));
}

// The path of a registrar; nullopt (and no error) for a tool whose
// machine-wide location is not provisioned.
template <typename R>
Result<std::optional<std::string>> PathOf(const R& registrar) {
  Result<std::string> path = registrar.Path();
  if (path.ok()) return std::optional<std::string>(std::move(path).value());
  if (path.status().Is(ErrManagedTierUnprovisioned)) return std::optional<std::string>();
  return path.status();
}

// With any CR LF in `prior`, every line of `bytes` ends in CR LF.
std::string MatchLineEnding(std::string_view prior, std::string bytes) {
  if (prior.find("\r\n") == std::string_view::npos) return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (bytes[i] == '\n') out += '\r';
    out += bytes[i];
  }
  return out;
}

Status EnsureDir(const std::string& dir, Tier tier) {
  Status s = tier == Tier::kManaged ? osfs::MkdirManaged(dir) : osfs::MkdirPrivate(dir);
  if (!s.ok()) return Errorf("hooks: ensure {}: {}", dir, s);
  return OkStatus();
}

Status WriteTarget(const std::string& path, std::string_view bytes, Tier tier) {
  TOLVIN_RETURN_IF_ERROR(EnsureDir(osfs::Dir(path).string(), tier));
  mode_t mode = 0644;
  if (tier == Tier::kUser) {
    if (Result<struct stat> st = osfs::Stat(path); st.ok()) mode = st->st_mode & 0777;
  }
  return atomicfile::Write(path, bytes, mode);
}

Status WriteThrough(const std::string& path, const std::optional<std::string>& prior,
                    std::string bytes, Tier tier) {
  const std::string resolved = osfs::ResolveThrough(path).string();
  // A machine-wide tree is checked before anything lands in it: run as root,
  // a link into a directory someone else controls must not get a root-written
  // backup there before the refusal.
  if (tier == Tier::kManaged) TOLVIN_RETURN_IF_ERROR(EnsureDir(osfs::Dir(resolved).string(), tier));
  if (prior) {
    const std::string backup = resolved + ".bak";
    Status s = atomicfile::Write(backup, *prior, 0600);
    if (!s.ok()) return Errorf("hooks: back up {}: {}", resolved, s);
    bytes = MatchLineEnding(*prior, std::move(bytes));
  }
  return WriteTarget(resolved, bytes, tier);
}

// A machine-wide file edited in place must be one only root can have
// written: bytes others could change must not be rewritten under root's
// name. A link is judged by the file it reaches, which is where the write
// goes.
Status CheckManagedPrior(const std::string& path) {
  const std::string resolved = osfs::ResolveThrough(path).string();
  Result<struct stat> st = osfs::Lstat(resolved);
  if (!st.ok()) {
    if (st.status().Is(ENOENT)) return OkStatus();
    return Errorf("hooks: lstat {}: {}", resolved, st.status());
  }
  if (!S_ISREG(st->st_mode)) return Errorf("hooks: refuse {}: not a regular file", resolved);
  if (st->st_uid != 0) {
    return Errorf("hooks: refuse {}: owned by uid {}, not root", resolved, st->st_uid);
  }
  if ((st->st_mode & 022) != 0) {
    return Errorf("hooks: refuse {}: mode {:04o} lets others write it", resolved,
                  st->st_mode & 07777);
  }
  return OkStatus();
}

adapter::CaptureOutcome ResultOf(const std::string& path, Changes changes) {
  return adapter::CaptureOutcome{.path = path,
                                 .added = std::move(changes.added),
                                 .updated = std::move(changes.updated),
                                 .removed = std::move(changes.removed)};
}

// What lies at an owned file's path.
struct Prior {
  bool exists = false;   // A file (or, managed, any entry) is there.
  bool foreign = false;  // Managed only: the entry is not a regular file.
  std::string bytes = {};
};

Result<Prior> OwnFilePrior(const std::string& path, Tier tier) {
  if (tier == Tier::kManaged) {
    Result<struct stat> st = osfs::Lstat(path);
    if (!st.ok()) {
      if (st.status().Is(ENOENT)) return Prior{};
      return Errorf("hooks: lstat {}: {}", path, st.status());
    }
    if (!S_ISREG(st->st_mode)) return Prior{.exists = true, .foreign = true};
  }
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> bytes, ReadHookFile(path));
  if (!bytes) return Prior{};
  return Prior{.exists = true, .bytes = std::move(*bytes)};
}

Result<bool> UpToDate(const std::string& path, const Prior& prior, std::string_view content,
                      Tier tier) {
  if (!prior.exists || prior.foreign || prior.bytes != content) return false;
  if (tier == Tier::kManaged) return osfs::ManagedFileOK(path);
  return true;
}

// Taking the hooks out re-encodes the whole file, so the user's own layout
// (indentation, member order, comments a tool keeps) would be lost. The
// backup holds the bytes before this program's last write: when it carries
// none of this program's hooks and stands for the same document as the
// removal's result, the user's exact bytes go back instead. A backup that
// differs in substance (the user edited the file since) is not used.
void RestoreUserBytes(const Registrar& registrar, const std::string& path, std::string* bytes) {
  auto backup = ReadHookFile(path + ".bak");
  if (!backup.ok() || !backup->has_value()) return;
  auto from_backup = registrar.Remove(**backup);
  if (!from_backup.ok() || from_backup->changes.Changed()) return;
  if (from_backup->bytes == *bytes || CanonEqual(from_backup->bytes, *bytes)) {
    *bytes = std::move(**backup);
  }
}

}  // namespace

Result<adapter::CaptureOutcome> Apply(const Registrar& registrar, Op op, Tier tier) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return adapter::CaptureOutcome{};
  if (tier == Tier::kManaged) TOLVIN_RETURN_IF_ERROR(CheckManagedPrior(*path));
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> prior, ReadHookFile(*path));
  TOLVIN_ASSIGN_OR_RETURN(Edit edit,
                          op == Op::kAdd ? registrar.Add(prior) : registrar.Remove(prior));
  const bool changed = edit.changes.Changed();
  if (changed && op == Op::kRemove && tier == Tier::kUser) {
    RestoreUserBytes(registrar, *path, &edit.bytes);
  }
  adapter::CaptureOutcome result = ResultOf(*path, std::move(edit.changes));
  if (!changed) return result;
  TOLVIN_RETURN_IF_ERROR(WriteThrough(*path, prior, std::move(edit.bytes), tier));
  return result;
}

Result<bool> Wired(const Registrar& registrar) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return false;
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> prior, ReadHookFile(*path));
  TOLVIN_ASSIGN_OR_RETURN(Edit edit, registrar.Add(prior));
  return !edit.changes.Changed();
}

Result<adapter::CaptureOutcome> WireFile(const OwnFileRegistrar& registrar, Tier tier) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return adapter::CaptureOutcome{};
  TOLVIN_ASSIGN_OR_RETURN(std::string content, registrar.Content());
  TOLVIN_ASSIGN_OR_RETURN(Prior prior, OwnFilePrior(*path, tier));
  TOLVIN_ASSIGN_OR_RETURN(bool up_to_date, UpToDate(*path, prior, content, tier));
  adapter::CaptureOutcome result{.path = *path};
  if (up_to_date) return result;
  (prior.exists ? result.updated : result.added) = registrar.Events();
  // A managed entry is replaced by the final rename, a link included; a user
  // file is written where its link points.
  const std::string target = tier == Tier::kManaged ? *path : osfs::ResolveThrough(*path).string();
  TOLVIN_RETURN_IF_ERROR(WriteTarget(target, content, tier));
  return result;
}

Result<adapter::CaptureOutcome> UnwireFile(const OwnFileRegistrar& registrar, Tier tier) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return adapter::CaptureOutcome{};
  TOLVIN_ASSIGN_OR_RETURN(Prior prior, OwnFilePrior(*path, tier));
  adapter::CaptureOutcome result{.path = *path};
  if (!prior.exists) return result;
  result.removed = registrar.Events();
  const std::string target = tier == Tier::kManaged ? *path : osfs::ResolveThrough(*path).string();
  if (std::remove(target.c_str()) != 0 && errno != ENOENT) {
    return Errorf("hooks: remove {}: {}", target, osfs::PathError("remove", target, errno));
  }
  return result;
}

Result<bool> WiredFile(const OwnFileRegistrar& registrar, Tier tier) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return false;
  TOLVIN_ASSIGN_OR_RETURN(std::string content, registrar.Content());
  TOLVIN_ASSIGN_OR_RETURN(Prior prior, OwnFilePrior(*path, tier));
  return UpToDate(*path, prior, content, tier);
}

Status Report(Result<adapter::CaptureOutcome> step, adapter::CaptureOutcome* result) {
  *result = adapter::CaptureOutcome{};
  if (!step.ok()) return step.status();
  *result = std::move(step).value();
  return OkStatus();
}

Tier TierFor(installmode::PlacementTier placement) {
  return placement == installmode::PlacementTier::kSystem ? Tier::kManaged : Tier::kUser;
}

std::optional<std::string> NonEmptyEnv(const appinfo::EnvLookup& env, const std::string& name) {
  std::optional<std::string> v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

Result<std::string> ToolConfigDir(const appinfo::EnvLookup& env, std::string_view tool,
                                  const std::string& override_var, std::string_view dot_dir) {
  if (std::optional<std::string> dir = NonEmptyEnv(env, override_var)) return *dir;
  std::optional<std::string> home = NonEmptyEnv(env, "HOME");
  if (!home) return Errorf("{}: resolve home dir: {}", tool, Status("$HOME is not defined"));
  return filepath::Join(*home, dot_dir);
}

}  // namespace tolvin::hooks
