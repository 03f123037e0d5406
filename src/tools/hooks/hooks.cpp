#include "tools/hooks/hooks.h"

#include "platform/filepath/filepath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/format.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"
#include "tools/hooks/created.h"
#include "tools/hooks/document.h"
#include "tools/hooks/userdir.h"

namespace tolvin::hooks {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A hook file as one read found it. The descriptor stays open until the
// edit is written: while it is held, the inode read cannot be freed and its
// number handed to a newer file, so an unchanged inode number means the
// same file.
struct Snapshot {
  std::optional<std::string> bytes = {};  // Without a byte-order mark; nullopt: no file.
  bool bom = false;                       // The file began with a byte-order mark.
  osfs::UniqueFd fd = {};
  struct stat st {};
  // The file's exact bytes, its byte-order mark put back; a file was read.
  std::string Raw() const { return bom ? std::string(kBom) + *bytes : *bytes; }
};

Result<Snapshot> ReadSnapshot(const std::string& path) {
  Result<osfs::UniqueFd> fd = osfs::OpenRegularNonBlocking(path);
  if (!fd.ok()) {
    if (fd.status().Is(ENOENT)) return Snapshot{};
    return Errorf("hooks: read {}: {}", path, fd.status());
  }
  Snapshot snap;
  snap.fd = std::move(fd).value();
  if (::fstat(snap.fd.get(), &snap.st) != 0) {
    return Errorf("hooks: read {}: {}", path, osfs::PathError("stat", path, errno));
  }
  const auto too_big = [&] {
    return Errorf("hooks: read {}: larger than {} bytes, too large for a hook file", path,
                  kMaxHookFileBytes);
  };
  if (snap.st.st_size < 0 || static_cast<std::size_t>(snap.st.st_size) > kMaxHookFileBytes) {
    return too_big();
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(snap.st.st_size));
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(snap.fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("hooks: read {}: {}", path, osfs::PathError("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxHookFileBytes) return too_big();
  }
  if (std::string_view(data).starts_with(kBom)) {
    data.erase(0, kBom.size());
    snap.bom = true;
  }
  snap.bytes = std::move(data);
  return snap;
}

// Whether `path` still holds the file `snap` read (or still none).
bool StillTheOneRead(const std::string& path, const Snapshot& snap) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT && !snap.bytes;
  if (!snap.bytes) return false;
  return st.st_dev == snap.st.st_dev && st.st_ino == snap.st.st_ino &&
         st.st_size == snap.st.st_size && osfs::Nanos(st.st_mtim) == osfs::Nanos(snap.st.st_mtim);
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

Status WriteBackup(const std::string& target, std::string_view bytes) {
  Status s = atomicfile::Write(target + ".bak", bytes, 0600);
  if (!s.ok()) return Errorf("hooks: back up {}: {}", target, s);
  return OkStatus();
}

// The backup beside `target` when it carries none of this program's hooks:
// the user's original. `removed` is the removal's result on it, the
// registrar's encoding of the same document.
struct UserBackup {
  std::string bytes;
  std::string removed;
};

std::optional<UserBackup> UserBackupOf(const Registrar& registrar, const std::string& target) {
  Result<std::optional<std::string>> backup = ReadHookFile(target + ".bak");
  if (!backup.ok() || !backup->has_value()) return std::nullopt;
  Result<Edit> from_backup = registrar.Remove(**backup);
  if (!from_backup.ok() || from_backup->changes.Changed()) return std::nullopt;
  return UserBackup{.bytes = std::move(**backup), .removed = std::move(from_backup->bytes)};
}

// A file that carries this program's hooks (an addition that upgrades or
// rewires them, a removal) must not replace a backup that carries none: that
// backup is the user's original, the only way back to their exact bytes.
bool KeepsOriginalBackup(const Registrar& registrar, const std::string& prior,
                         const std::string& target) {
  Result<Edit> stripped = registrar.Remove(prior);
  if (!stripped.ok() || !stripped->changes.Changed()) return false;
  return UserBackupOf(registrar, target).has_value();
}

// Writes `bytes` at `target` (the real file) unless it is no longer the
// file `snap` read: false then, and only the backup may have been written.
Result<bool> WriteEdit(const Registrar& registrar, Tier tier, const std::string& target,
                       const Snapshot& snap, std::string bytes, bool exact) {
  // A machine-wide tree is checked before anything lands in it: run as root,
  // a link into a directory someone else controls must not get a root-written
  // backup there before the refusal.
  TOLVIN_RETURN_IF_ERROR(EnsureDir(osfs::Dir(target).string(), tier));
  mode_t mode = 0644;
  if (snap.bytes) {
    if (!KeepsOriginalBackup(registrar, *snap.bytes, target)) {
      TOLVIN_RETURN_IF_ERROR(WriteBackup(target, snap.Raw()));
    }
    // An editor that keeps the file's bytes wrote each line's own ending.
    if (!exact && !registrar.EditsInPlace()) bytes = MatchLineEnding(*snap.bytes, std::move(bytes));
    if (snap.bom) bytes.insert(0, kBom);
    if (tier == Tier::kUser) mode = snap.st.st_mode & 0777;
  }
  TOLVIN_ASSIGN_OR_RETURN(std::filesystem::path temp, atomicfile::Stage(target, bytes, mode));
  if (!StillTheOneRead(target, snap)) {
    atomicfile::Discard(temp);
    return false;
  }
  if (Status s = atomicfile::Commit(temp, target); !s.ok()) {
    atomicfile::Discard(temp);
    return s;
  }
  return true;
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
// backup beside the file written (a link's target) holds the bytes before
// this program's first write: when it carries none of this program's hooks
// and either the file is still exactly what adding the hooks to it gave, or
// it stands for the same document as the removal's result, the user's
// exact bytes go back instead. A backup that differs in substance (the user
// edited the file since) is not used. True when the backup was taken.
bool RestoreUserBytes(const Registrar& registrar, const std::string& target,
                      const std::string& current, std::string* bytes) {
  std::optional<UserBackup> backup = UserBackupOf(registrar, target);
  if (!backup) return false;
  const auto equal = [](const std::string& a, const std::string& b) {
    return a == b || CanonEqual(a, b);
  };
  bool same = equal(backup->removed, *bytes);
  if (!same) {
    Result<Edit> added = registrar.Add(backup->bytes);
    same = added.ok() &&
           (registrar.EditsInPlace() ? added->bytes
                                     : MatchLineEnding(backup->bytes, added->bytes)) == current;
    // The uninstall's hooks may name another program than the install's
    // (it is run from anywhere, with any home), and what an addition puts
    // beside its hooks (Cursor's "version") stays after the removal: the
    // backup with the hooks added and taken out again stands for the same
    // document as the file without its hooks when the user changed nothing
    // else.
    if (!same && added.ok()) {
      Result<Edit> round = registrar.Remove(added->bytes);
      same = round.ok() && equal(round->bytes, *bytes);
    }
  }
  if (same) *bytes = std::move(backup->bytes);
  return same;
}

bool IsLink(const std::string& path) {
  Result<struct stat> st = osfs::Lstat(path);
  return st.ok() && S_ISLNK(st->st_mode);
}

// `path` reached through its directory held open from the home, as root
// must (HoldDirBelowHome, kept in `held`); `path` itself when there is no
// need.
Result<std::string> HeldPath(const std::string& path, const std::optional<std::string>& home,
                             std::optional<HeldDir>& held) {
  TOLVIN_ASSIGN_OR_RETURN(held, HoldDirBelowHome(path, home));
  if (!held) return path;
  return held->Through(std::filesystem::path(path).filename().string());
}

// Where a write of the user file at `path` goes: where its link points when
// it is one (CheckLinkTarget allowed it). As root, the directories above
// `path`, and above the link's target, are reached by HeldPath.
Result<std::string> UserWritePathOr(const std::string& path, Tier tier,
                                    const std::optional<std::string>& home,
                                    std::optional<HeldDir>& held) {
  const std::string target = osfs::ResolveThrough(path).string();
  if (tier != Tier::kUser) return target;
  TOLVIN_ASSIGN_OR_RETURN(std::string entry, HeldPath(path, home, held));
  if (!held) return target;
  if (!IsLink(path)) return entry;
  return HeldPath(target, home, held);
}

// A JSON file that a registrar re-encodes is refused when it nests deeper
// than kMaxHookNesting: it is no settings file anyone wrote, and editing
// it would take time and space that grow with the depth.
Status CheckNestingOf(const Registrar& registrar, const std::string& path,
                      const std::optional<std::string>& bytes) {
  if (registrar.EditsInPlace() || !bytes) return OkStatus();
  if (NestingDepth(*bytes) <= kMaxHookNesting) return OkStatus();
  return Errorf("hooks: {}: values are nested more than {} levels deep; left as it is", path,
                kMaxHookNesting);
}

std::string JoinWarnings(const std::vector<std::string>& warnings) {
  std::string out;
  for (const std::string& w : warnings) {
    if (!out.empty()) out += '\n';
    out += w;
  }
  return out;
}

// A file's exact bytes (a byte-order mark included); nullopt when absent.
Result<std::optional<std::string>> ReadRaw(const std::string& path) {
  TOLVIN_ASSIGN_OR_RETURN(Snapshot snap, ReadSnapshot(path));
  if (!snap.bytes) return std::optional<std::string>();
  return std::optional<std::string>(snap.Raw());
}

// What a file the registrar edits holds when nothing in it is the user's:
// the removal's result on what adding the hooks to no file gives.
std::optional<std::string> EmptyForm(const Registrar& registrar) {
  Result<Edit> added = registrar.Add(std::nullopt);
  if (!added.ok()) return std::nullopt;
  Result<Edit> removed = registrar.Remove(added->bytes);
  if (!removed.ok()) return std::nullopt;
  return std::move(removed->bytes);
}

bool HoldsNothingOfUsers(std::string_view bytes, const std::optional<std::string>& empty) {
  if (Blank(bytes)) return true;
  return empty && (bytes == *empty || CanonEqual(bytes, *empty));
}

// Records that the file at `path` (and the directories `made` for it) was
// created; a failure is told in the result's note, as the file then
// stays after an uninstall.
void NoteCreation(const std::optional<std::string>& home, const std::string& path,
                  const std::vector<std::string>& made, adapter::CaptureOutcome* result) {
  if (!home) return;
  if (Status s = NoteCreated(*home, path, made); !s.ok()) {
    result->note += (result->note.empty() ? "" : "\n") +
                    fmt::format(
                        "{} was created but could not be recorded as such ({}); an "
                        "uninstall will leave it",
                        path, s.message());
  }
}

// A removal from a file the install created (the record says so) whose
// result holds nothing of the user's takes the file away whole, with a
// backup beside it that holds nothing of the user's either, and then the
// directories made for it that are empty. A file whose result holds the
// user's own content is theirs now: it is edited as any other, and no longer
// recorded. True when the file was taken away.
Result<bool> TakeCreated(const Registrar& registrar, const std::string& path,
                         const std::string& target, const Snapshot& snap,
                         const std::string& removed) {
  const std::optional<std::string> home = registrar.UserHome();
  if (!home || IsLink(path) || !WasCreated(*home, path)) return false;
  const std::optional<std::string> empty = EmptyForm(registrar);
  if (!HoldsNothingOfUsers(removed, empty)) {
    ForgetCreated(*home, path);
    return false;
  }
  // A tool's save since the read is the user's: the edit is done again.
  if (!StillTheOneRead(target, snap)) return false;
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    return Errorf("hooks: remove {}: {}", path, osfs::PathError("remove", target, errno));
  }
  const std::string backup = target + ".bak";
  if (Result<std::optional<std::string>> saved = ReadHookFile(backup);
      saved.ok() && saved->has_value()) {
    Result<Edit> stripped = registrar.Remove(**saved);
    if (stripped.ok() && HoldsNothingOfUsers(stripped->bytes, empty)) {
      (void)::unlink(backup.c_str());  // Gone already: nothing is lost.
    }
  }
  ForgetCreated(*home, path);
  return true;
}

}  // namespace

Result<std::optional<std::string>> ReadHookFile(const std::string& path) {
  TOLVIN_ASSIGN_OR_RETURN(Snapshot snap, ReadSnapshot(path));
  return std::move(snap.bytes);
}

Status CheckLinkTarget(const std::string& path, const std::optional<std::string>& home) {
  if (!IsLink(path)) return OkStatus();
  const std::string target = osfs::ResolveThrough(path).string();
  const auto refuse = [&](const std::string& why) {
    return Status(fmt::format("hooks: refusing to write through symlink {}: {}", Quote(path), why));
  };
  if (!home || home->empty()) return refuse("no home directory is known to hold its target");
  // A target that does not exist yet is judged by the real directory it
  // would be created in.
  std::string real = target;
  int err = 0;
  if (std::optional<std::string> r = filepath::RealPath(target, &err)) {
    real = *r;
  } else if (std::optional<std::string> dir = filepath::RealPath(osfs::Dir(target).string())) {
    real = filepath::Join(*dir, osfs::ResolveThrough(target).filename().string());
  }
  const std::string real_home = filepath::RealPath(*home).value_or(*home);
  if (!filepath::Within(*home, real) && !filepath::Within(real_home, real)) {
    return refuse(fmt::format("its target {} is outside the home directory", Quote(real)));
  }
  Result<struct stat> home_st = osfs::Stat(*home);
  if (!home_st.ok()) return refuse(fmt::format("stat {}: {}", Quote(*home), home_st.status()));
  Result<struct stat> st = osfs::Stat(real);
  if (!st.ok() && st.status().Is(ENOENT)) st = osfs::Stat(osfs::Dir(real));
  if (!st.ok()) return refuse(fmt::format("stat {}: {}", Quote(real), st.status()));
  if (st->st_uid != home_st->st_uid) {
    return refuse(fmt::format("its target {} belongs to uid {}, not to the home's owner (uid {})",
                              Quote(real), st->st_uid, home_st->st_uid));
  }
  return OkStatus();
}

Result<adapter::CaptureOutcome> Apply(const Registrar& registrar, Op op, Tier tier) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return adapter::CaptureOutcome{};
  std::optional<HeldDir> held;
  for (int attempt = 0; attempt < kEditTries; ++attempt) {
    if (tier == Tier::kManaged) TOLVIN_RETURN_IF_ERROR(CheckManagedPrior(*path));
    TOLVIN_ASSIGN_OR_RETURN(Snapshot snap, ReadSnapshot(*path));
    TOLVIN_RETURN_IF_ERROR(CheckNestingOf(registrar, *path, snap.bytes));
    TOLVIN_ASSIGN_OR_RETURN(
        Edit edit, op == Op::kAdd ? registrar.Add(snap.bytes) : registrar.Remove(snap.bytes));
    const bool changed = edit.changes.Changed();
    adapter::CaptureOutcome result = ResultOf(*path, std::move(edit.changes));
    result.note = JoinWarnings(edit.warnings);
    if (!changed) return result;
    if (tier == Tier::kUser) TOLVIN_RETURN_IF_ERROR(CheckLinkTarget(*path, registrar.UserHome()));
    if (tier == Tier::kUser && snap.bytes) TOLVIN_RETURN_IF_ERROR(CheckReplaceable(*path, snap.st));
    // What this write creates, found before the directories are made.
    const bool creates = tier == Tier::kUser && op == Op::kAdd && !snap.bytes && !IsLink(*path);
    const std::vector<std::string> made =
        creates ? MissingDirs(*path, registrar.UserHome().value_or(""))
                : std::vector<std::string>();
    TOLVIN_ASSIGN_OR_RETURN(std::string target,
                            UserWritePathOr(*path, tier, registrar.UserHome(), held));
    if (op == Op::kRemove && tier == Tier::kUser && snap.bytes) {
      TOLVIN_ASSIGN_OR_RETURN(bool taken, TakeCreated(registrar, *path, target, snap, edit.bytes));
      if (taken) return result;
    }
    const bool exact = op == Op::kRemove && tier == Tier::kUser && snap.bytes &&
                       RestoreUserBytes(registrar, target, *snap.bytes, &edit.bytes);
    TOLVIN_ASSIGN_OR_RETURN(bool written,
                            WriteEdit(registrar, tier, target, snap, std::move(edit.bytes), exact));
    if (!written) continue;
    if (creates) NoteCreation(registrar.UserHome(), *path, made, &result);
    return result;
  }
  return Errorf("hooks: {} kept changing while it was edited ({} tries)", *path, kEditTries);
}

int NestingDepth(std::string_view text) {
  int depth = 0, most = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      most = std::max(most, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return most;
}

Result<Edit> Plan(const Registrar& registrar, Op op) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return Edit{};
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> prior, ReadHookFile(*path));
  TOLVIN_RETURN_IF_ERROR(CheckNestingOf(registrar, *path, prior));
  TOLVIN_ASSIGN_OR_RETURN(Edit edit,
                          op == Op::kAdd ? registrar.Add(prior) : registrar.Remove(prior));
  // A user file the edit would write through a link must be one Apply may
  // write through.
  if (edit.changes.Changed()) TOLVIN_RETURN_IF_ERROR(CheckLinkTarget(*path, registrar.UserHome()));
  return edit;
}

Result<Undo> Undo::Of(const std::string& path) {
  Undo undo;
  undo.target_ = osfs::ResolveThrough(path).string();
  TOLVIN_ASSIGN_OR_RETURN(undo.file_, ReadRaw(undo.target_));
  TOLVIN_ASSIGN_OR_RETURN(undo.backup_, ReadRaw(undo.target_ + ".bak"));
  if (Result<struct stat> st = osfs::Stat(undo.target_); st.ok()) undo.mode_ = st->st_mode & 0777;
  return undo;
}

Status Undo::Restore() const {
  const auto put_back = [](const std::string& path, const std::optional<std::string>& bytes,
                           mode_t mode) -> Status {
    if (bytes) return atomicfile::Write(path, *bytes, mode);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Errorf("hooks: restore {}: {}", path, osfs::PathError("remove", path, errno));
    }
    return OkStatus();
  };
  TOLVIN_RETURN_IF_ERROR(put_back(target_, file_, mode_));
  return put_back(target_ + ".bak", backup_, 0600);
}

Result<bool> Wired(const Registrar& registrar) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return false;
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> prior, ReadHookFile(*path));
  TOLVIN_RETURN_IF_ERROR(CheckNestingOf(registrar, *path, prior));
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
  // A managed entry is replaced by the final rename, a link included.
  if (tier == Tier::kManaged) {
    TOLVIN_RETURN_IF_ERROR(WriteTarget(*path, content, tier));
    return result;
  }
  // A user file is written where its link points, when it may be.
  TOLVIN_RETURN_IF_ERROR(CheckLinkTarget(*path, registrar.UserHome()));
  // A file linked in is the user's whatever it holds: its first bytes are
  // kept until the removal gives them back.
  const bool user_link = IsLink(*path);
  const std::vector<std::string> made = prior.exists || user_link
                                            ? std::vector<std::string>()
                                            : MissingDirs(*path, registrar.UserHome().value_or(""));
  std::optional<HeldDir> held;
  TOLVIN_ASSIGN_OR_RETURN(std::string target,
                          UserWritePathOr(*path, tier, registrar.UserHome(), held));
  if (prior.exists &&
      (user_link ? !osfs::Lstat(target + ".bak").ok() : !registrar.Owns(prior.bytes))) {
    // The backup is the file exactly, a byte-order mark included.
    TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> raw, ReadRaw(target));
    TOLVIN_RETURN_IF_ERROR(WriteBackup(target, raw.value_or(prior.bytes)));
  }
  TOLVIN_RETURN_IF_ERROR(WriteTarget(target, content, tier));
  if (!prior.exists && !user_link) NoteCreation(registrar.UserHome(), *path, made, &result);
  return result;
}

Result<adapter::CaptureOutcome> UnwireFile(const OwnFileRegistrar& registrar, Tier tier) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> path, PathOf(registrar));
  if (!path) return adapter::CaptureOutcome{};
  TOLVIN_ASSIGN_OR_RETURN(Prior prior, OwnFilePrior(*path, tier));
  adapter::CaptureOutcome result{.path = *path};
  if (!prior.exists) return result;
  if (tier == Tier::kManaged) {
    result.removed = registrar.Events();
    if (std::remove(path->c_str()) != 0 && errno != ENOENT) {
      return Errorf("hooks: remove {}: {}", *path, osfs::PathError("remove", *path, errno));
    }
    return result;
  }
  // Someone else's file at this program's name is theirs to keep.
  if (!registrar.Owns(prior.bytes)) return result;
  // A link is the user's: it stays, and the file it reaches, which the
  // install wrote through it (only inside the home, only the home owner's),
  // gets the user's bytes back, or goes when it held none. As root, the
  // directories above are reached as a write reaches them.
  TOLVIN_RETURN_IF_ERROR(CheckLinkTarget(*path, registrar.UserHome()));
  const bool user_link = IsLink(*path);
  std::optional<HeldDir> held;
  TOLVIN_ASSIGN_OR_RETURN(const std::string target,
                          UserWritePathOr(*path, tier, registrar.UserHome(), held));
  // The user's own file that the install set aside goes back in its place.
  const std::string backup = target + ".bak";
  Result<std::optional<std::string>> saved = ReadHookFile(backup);
  const bool restore = saved.ok() && saved->has_value() && (user_link || !registrar.Owns(**saved));
  if (user_link && !restore) {
    // Without the user's bytes to give back, a file reached through their
    // link goes only when it holds exactly what this program writes.
    Result<std::string> content = registrar.Content();
    if (!content.ok() || *content != prior.bytes) return result;
  }
  result.removed = registrar.Events();
  if (restore) {
    // The file kept the user's mode through the install; the backup is 0600.
    Result<struct stat> st = osfs::Stat(target);
    if (::rename(backup.c_str(), target.c_str()) != 0) {
      return Errorf("hooks: restore {}: {}", target, osfs::PathError("rename", backup, errno));
    }
    if (st.ok()) (void)::chmod(target.c_str(), st->st_mode & 07777);
    return result;
  }
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    return Errorf("hooks: remove {}: {}", target, osfs::PathError("remove", target, errno));
  }
  // The directories an install made for it go too, when they are empty.
  if (!user_link && registrar.UserHome()) ForgetCreated(*registrar.UserHome(), *path);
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

namespace {

Status RelativeVariable(std::string_view var, std::string_view value) {
  return Status(fmt::format("{}={} is not an absolute path", var, Quote(value)));
}

}  // namespace

Result<std::string> ToolConfigDir(const appinfo::EnvLookup& env, std::string_view tool,
                                  const std::string& override_var, std::string_view dot_dir) {
  if (std::optional<std::string> dir = NonEmptyEnv(env, override_var)) {
    if (!dir->starts_with('/')) return Errorf("{}: {}", tool, RelativeVariable(override_var, *dir));
    return *dir;
  }
  std::optional<std::string> home = NonEmptyEnv(env, "HOME");
  if (!home) return Errorf("{}: resolve home dir: {}", tool, Status("$HOME is not defined"));
  if (!home->starts_with('/')) return Errorf("{}: {}", tool, RelativeVariable("HOME", *home));
  return filepath::Join(*home, dot_dir);
}

Status CheckUserTierPaths(const appinfo::EnvLookup& env, std::string_view home) {
  std::optional<std::string> user_home = NonEmptyEnv(env, "HOME");
  if (!user_home) return Status("HOME is not set");
  if (!user_home->starts_with('/')) return RelativeVariable("HOME", *user_home);
  if (!home.starts_with('/')) {
    return Status(fmt::format("the tolvin home {} is not an absolute path", Quote(home)));
  }
  for (std::string_view var : kDirectoryVariables) {
    std::optional<std::string> value = NonEmptyEnv(env, std::string(var));
    if (value && !value->starts_with('/')) return RelativeVariable(var, *value);
  }
  return OkStatus();
}

}  // namespace tolvin::hooks
