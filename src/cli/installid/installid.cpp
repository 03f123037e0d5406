/*
 * Works out which user account an action is for, and lists the accounts that look like people.
 * Resolve tries an explicit name, the caller's own uid when not root, the sudo variables and a
 * console uid, in that order, and reaches the system only through the ResolveOps callbacks, so
 * each source can be replaced. EnumerateHumanUsers takes passwd text from getent, or from a file
 * when getent is absent, filters it with ParsePasswdHumans and keeps accounts whose home directory
 * exists. Both lookups share LookupWith, which handles the buffer the C library needs.
 */
#include "cli/installid/installid.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "base/format.h"
#include "base/strings.h"
#include "platform/osfs/osfs.h"
#include "platform/process/process.h"

namespace tolvin::installid {
namespace {

// A whole decimal integer, an optional "-" first; nothing else.
std::optional<std::int64_t> ParseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Overflow shows up in `ec`, trailing text in `end`: "1000x" stops at the "x" and is refused
  // rather than read as 1000.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The strings are copied because the record's pointers lead into the caller's lookup buffer, which
// dies when the lookup returns. Null fields become empty strings.
UserAccount FromPasswd(const struct passwd& pw) {
  return UserAccount{.uid = static_cast<std::int64_t>(pw.pw_uid),
                     .gid = static_cast<std::int64_t>(pw.pw_gid),
                     .home = pw.pw_dir != nullptr ? pw.pw_dir : "",
                     .username = pw.pw_name != nullptr ? pw.pw_name : ""};
}

// Runs one getpw*_r call with a buffer that grows while the entry does not
// fit. `what` names the user in errors.
template <typename Call>
Result<UserAccount> LookupWith(const Call& call, const std::string& what) {
  // Only a hint: sysconf may return -1, and an entry may still be larger than the size it names.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
  for (;;) {
    std::string buf(size, '\0');
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc = call(&pw, buf.data(), buf.size(), &found);
    // Doubling stops at 16 MiB: from 16384 bytes that is ten doublings. If the entry does not fit
    // even then, ERANGE is reported like other errors.
    if (rc == ERANGE && size < (std::size_t{1} << 24)) {
      size *= 2;
      continue;
    }
    if (rc != 0) return Errorf("{}: {}: {}", ErrNotFound, what, ErrnoStatus(rc));
    // getpw*_r returns 0 with a null result when the user simply does not exist, so a zero code
    // alone does not mean success.
    if (found == nullptr) return Errorf("{}: {}", ErrNotFound, what);
    return FromPasswd(pw);
  }
}

// Compares the whole string, so a listed shell installed under another path is not recognized.
bool IsNonLoginShell(std::string_view shell) {
  return std::find(std::begin(kNonLoginShells), std::end(kNonLoginShells), shell) !=
         std::end(kNonLoginShells);
}

bool IsServiceAccount(std::string_view name) {
  return std::find(std::begin(kServiceAccounts), std::end(kServiceAccounts), name) !=
         std::end(kServiceAccounts);
}

// SUDO_UID, then SUDO_USER. nullopt when neither names anyone.
Result<std::optional<UserAccount>> FromSudo(const ResolveOps& ops) {
  std::optional<std::string> sudo_uid = ops.env("SUDO_UID");
  if (sudo_uid && !sudo_uid->empty()) {
    std::optional<std::int64_t> uid = ParseDecimal(*sudo_uid);
    // A malformed SUDO_UID ends the search instead of falling through to SUDO_USER: guessing on
    // could pick another account than the one sudo meant.
    if (!uid) return Errorf("{}: {}", ErrBadSudoUID, Quote(*sudo_uid));
    Result<UserAccount> user = ops.lookup_id(std::to_string(*uid));
    if (!user.ok()) return Errorf("{}: uid {}", ErrNotFound, *uid);
    return std::optional<UserAccount>(std::move(user).value());
  }
  std::optional<std::string> sudo_user = ops.env("SUDO_USER");
  if (sudo_user && !sudo_user->empty()) {
    Result<UserAccount> user = ops.lookup_name(*sudo_user);
    if (!user.ok()) return Errorf("{}: {}", ErrNotFound, Quote(*sudo_user));
    return std::optional<UserAccount>(std::move(user).value());
  }
  // An empty optional in an OK result means "sudo named nobody", which Resolve answers by trying
  // the console; an error stops Resolve instead.
  return std::optional<UserAccount>();
}

}  // namespace

ResolveOps SystemResolveOps() {
  return ResolveOps{
      .euid = [] { return ::geteuid(); },
      .env = [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        // Unset stays distinct from empty in this callback; FromSudo then treats both as not
        // given.
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      },
      .lookup_id = LookupID,
      .lookup_name = LookupName,
      .console_uid = []() -> std::optional<std::int64_t> { return std::nullopt; },
  };
}

Result<UserAccount> Resolve(std::string_view target, const ResolveOps& ops) {
  const uid_t euid = ops.euid();
  if (!target.empty()) {
    Result<UserAccount> user = ops.lookup_name(target);
    if (!user.ok()) return Errorf("{}: {}", ErrNotFound, Quote(target));
    // For an explicit name, root is refused only when the caller is root as well.
    if (user->uid == 0 && euid == 0) return ErrRootTarget;
    return user;
  }
  // A caller who is not root is always the target itself. The sudo variables are not read here, so
  // leftovers in the environment cannot redirect the choice.
  if (euid != 0) {
    Result<UserAccount> self = ops.lookup_id(std::to_string(euid));
    if (!self.ok()) return Errorf("{}: uid {}", ErrNotFound, euid);
    return self;
  }
  TOLVIN_ASSIGN_OR_RETURN(std::optional<UserAccount> sudo, FromSudo(ops));
  if (!sudo) {
    // Linux has no console user to fall back on; another platform's
    // console uid would be looked up here.
    std::optional<std::int64_t> console = ops.console_uid ? ops.console_uid() : std::nullopt;
    if (!console) return ErrNoTarget;
    Result<UserAccount> user = ops.lookup_id(std::to_string(*console));
    if (!user.ok()) return Errorf("{}: uid {}", ErrNotFound, *console);
    sudo = std::move(user).value();
  }
  // Covers both the sudo and the console account: root calling sudo leaves SUDO_UID=0, which names
  // no ordinary user to act for.
  if (sudo->uid == 0) return ErrRootTarget;
  return *sudo;
}

Result<Target> ResolveTarget(std::string_view target) {
  TOLVIN_ASSIGN_OR_RETURN(UserAccount id, Resolve(target, SystemResolveOps()));
  // `reroot` is set however the account was found, including when it is the caller's own.
  return Target{.identity = std::move(id), .reroot = true};
}

Result<UserAccount> LookupID(std::string_view uid_text) {
  std::optional<std::int64_t> uid = ParseDecimal(uid_text);
  // The upper bound is the largest uid_t. Without it the cast below would wrap: with a 32-bit
  // uid_t, 4294967296 would become 0 and look up root.
  if (!uid || *uid < 0 || *uid > static_cast<std::int64_t>(static_cast<uid_t>(-1))) {
    return Errorf("{}: uid {}", ErrNotFound, Quote(uid_text));
  }
  const auto id = static_cast<uid_t>(*uid);
  return LookupWith([id](struct passwd* pw, char* buf, std::size_t len,
                         struct passwd** out) { return ::getpwuid_r(id, pw, buf, len, out); },
                    fmt::format("uid {}", *uid));
}

Result<UserAccount> LookupName(std::string_view name) {
  const std::string n(name);
  // c_str() ends at the first NUL, so a name such as "root", NUL, "x" would otherwise look up
  // root.
  if (n.empty() || n.find('\0') != std::string::npos) {
    return Errorf("{}: {}", ErrNotFound, Quote(name));
  }
  return LookupWith(
      [&n](struct passwd* pw, char* buf, std::size_t len, struct passwd** out) {
        return ::getpwnam_r(n.c_str(), pw, buf, len, out);
      },
      Quote(name));
}

Result<std::string> RunOutput(const Context& ctx, const std::string& program,
                              const std::vector<std::string>& args) {
  process::Command c{
      .program = program, .args = args, .ctx = ctx, .wait_delay = std::chrono::seconds(5)};
  TOLVIN_ASSIGN_OR_RETURN(process::Exit exit, process::Run(c));
  // Two failures are kept apart: the line above returns Run's own error, this one the error of the
  // finished program. Output is handed on only when both are OK.
  TOLVIN_RETURN_IF_ERROR(exit.status());
  return std::move(exit.out);
}

Result<std::vector<UserAccount>> EnumerateHumanUsers(const Context& ctx, const EnumerateOps& ops) {
  std::string passwd;
  Result<std::string> out = ops.run_output(ctx, ops.getent, {"passwd"});
  if (out.ok()) {
    passwd = std::move(out).value();
  } else if (out.status().Is(ENOENT) && !ctx.Done()) {
    // The file is read only when getent itself is missing and the context is still live. Other
    // getent failures are returned, because getent can also list accounts from network
    // directories; the file alone would silently leave those out.
    osfs::ReadResult r = osfs::ReadOrAbsent(ops.passwd);
    Status err = r.status;
    // ReadOrAbsent reports a missing file with an OK status. Left as it is, that would look like a
    // machine without users.
    if (err.ok() && !r.present) err = osfs::PathError("open", ops.passwd, ENOENT);
    if (!err.ok()) {
      return Errorf("installid: enumerate users (getent absent and /etc/passwd unreadable): {}",
                    err);
    }
    passwd = std::move(r.data);
  } else {
    return Errorf("installid: enumerate users via getent: {}", out.status());
  }
  std::vector<UserAccount> humans;
  for (UserAccount& id : ParsePasswdHumans(passwd, kLowestHumanUid)) {
    // The disk is checked here and not in the parser, which works on text alone.
    if (DirExists(id.home)) humans.push_back(std::move(id));
  }
  // Accounts that share a uid keep their passwd order.
  std::stable_sort(humans.begin(), humans.end(),
                   [](const UserAccount& a, const UserAccount& b) { return a.uid < b.uid; });
  return humans;
}

std::vector<UserAccount> ParsePasswdHumans(std::string_view passwd, std::int64_t lowest_uid) {
  // Hitting this limit is not an error: accounts parsed before the overlong line are still
  // returned.
  constexpr std::size_t kMaxLine = 64 * 1024;
  std::vector<UserAccount> out;
  std::size_t pos = 0;
  while (pos < passwd.size()) {
    std::size_t nl = passwd.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? passwd.size() : nl;
    if (end - pos > kMaxLine) break;  // Nothing after an overlong line is trusted.
    std::string_view line = TrimSpace(passwd.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;

    // Empty fields are kept, so positions stay fixed: "dev:x:1000:1000::/home/dev:/bin/sh" splits
    // into seven, with f[2] the uid, f[3] the gid, f[4] empty, f[5] the home and f[6] the shell.
    std::vector<std::string_view> f;
    std::size_t start = 0;
    for (;;) {
      std::size_t colon = line.find(':', start);
      f.push_back(line.substr(start, colon == std::string_view::npos ? colon : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (f.size() < 7) continue;
    std::optional<std::int64_t> uid = ParseDecimal(f[2]);
    // Bad or low entries are skipped one by one, so a single malformed line does not hide the
    // accounts after it.
    if (!uid || *uid < lowest_uid) continue;
    std::optional<std::int64_t> gid = ParseDecimal(f[3]);
    if (!gid) continue;
    std::string_view home = f[5];
    std::string_view shell = TrimSpace(f[6]);
    if (home.empty() || IsNonLoginShell(shell)) continue;
    if (IsServiceAccount(f[0])) continue;
    // The fields are views into `passwd`; owned copies let the result outlive that text.
    out.push_back(UserAccount{
        .uid = *uid, .gid = *gid, .home = std::string(home), .username = std::string(f[0])});
  }
  return out;
}

bool DirExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  // A link to a directory counts as one. Any stat failure, a denied path included, reads as false,
  // so EnumerateHumanUsers drops such an account without an error.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tolvin::installid
