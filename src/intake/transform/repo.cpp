#include "intake/transform/repo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "base/word_list.h"
#include "git/gitbin/gitbin.h"
#include "intake/transform/repo_internal.h"
#include "platform/confined/confined.h"
#include "platform/osfs/osfs.h"
#include "platform/process/process.h"

namespace tolvin::transform {
namespace internal {
namespace {

constexpr std::size_t kConfigReadCap = 1 << 20;
constexpr std::size_t kConfigLineCap = 64 << 10;
constexpr auto kProbeTimeout = std::chrono::seconds(3);

// ---- A URL after RFC 3986, read and written the way remote URLs are
// commonly normalised: the scheme in lower case, escapes checked, the rest as
// written where it is already validly escaped.

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Part { kUserinfo, kHost, kPath };

// Whether `c` must be escaped when written in `part`.
bool ShouldEscape(unsigned char c, Part part) {
  if (IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') return false;
  switch (part) {
    case Part::kUserinfo:
      return std::string_view("$&+,;=").find(static_cast<char>(c)) == std::string_view::npos;
    case Part::kHost:
      return std::string_view("!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) ==
             std::string_view::npos;
    case Part::kPath:
      return std::string_view("$&+,/:;=@").find(static_cast<char>(c)) == std::string_view::npos;
  }
  return true;
}

std::string Escape(std::string_view s, Part part) {
  std::string out;
  for (unsigned char c : s) {
    if (ShouldEscape(c, part)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Decodes %XX escapes; a malformed escape, or (in a host) a character that
// may not stand there, fails.
std::optional<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      continue;
    }
    if (part == Part::kHost && c < 0x80 && ShouldEscape(c, Part::kHost)) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

// Whether a raw path is already in escaped form, so it can be written back
// as it stood.
bool ValidEncodedPath(std::string_view s) {
  for (unsigned char c : s) {
    if (std::string_view("!$&'()*+,;=:@[]%").find(static_cast<char>(c)) != std::string_view::npos) {
      continue;
    }
    if (ShouldEscape(c, Part::kPath)) return false;
  }
  return true;
}

// ":" followed by digits only, or nothing.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(static_cast<char>(c)) ==
        std::string_view::npos) {
      return false;
    }
  }
  return true;
}

struct URL {
  std::string scheme;  // Lower case.
  bool opaque = false;
  bool has_authority = false;
  bool has_user = false;
  std::string username;  // Decoded.
  bool has_password = false;
  std::string host;      // Decoded, port included.
  std::string path;      // Decoded.
  std::string raw_path;  // As written.
  std::string rest;      // "?query#fragment" as written.
};

std::optional<URL> ParseURL(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  URL u;
  std::size_t hash = raw.find('#');
  std::size_t query = raw.find('?');
  std::size_t rest_at = std::min(hash, query);
  if (rest_at != std::string_view::npos) {
    u.rest = std::string(raw.substr(rest_at));
    raw = raw.substr(0, rest_at);
  }
  // The scheme: a letter, then letters, digits, "+", "-", "."; ends at ":".
  std::string_view rest;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((IsAlnum(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':' && i > 0) {
      u.scheme = std::string(raw.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      rest = raw.substr(i + 1);
    }
    break;
  }
  if (u.scheme.empty()) return std::nullopt;  // Remote URLs read here always have one.
  if (!rest.starts_with("/")) {
    u.opaque = true;
    return u;
  }
  if (rest.starts_with("//") && !rest.starts_with("///")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    u.has_authority = true;
    std::string_view hostport = authority;
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      hostport = authority.substr(at + 1);
      if (!ValidUserinfo(userinfo)) return std::nullopt;
      std::size_t colon = userinfo.find(':');
      std::optional<std::string> user = Unescape(userinfo.substr(0, colon), Part::kUserinfo);
      if (!user) return std::nullopt;
      if (colon != std::string_view::npos &&
          !Unescape(userinfo.substr(colon + 1), Part::kUserinfo)) {
        return std::nullopt;
      }
      u.has_user = true;
      u.username = *user;
      u.has_password = colon != std::string_view::npos;
    }
    if (hostport.starts_with("[")) {
      std::size_t close = hostport.rfind(']');
      if (close == std::string_view::npos) return std::nullopt;
      if (!ValidOptionalPort(hostport.substr(close + 1))) return std::nullopt;
    } else if (std::size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
      if (!ValidOptionalPort(hostport.substr(colon))) return std::nullopt;
    }
    std::optional<std::string> host = Unescape(hostport, Part::kHost);
    if (!host) return std::nullopt;
    u.host = *host;
  }
  std::optional<std::string> path = Unescape(rest, Part::kPath);
  if (!path) return std::nullopt;
  u.path = *path;
  u.raw_path = std::string(rest);
  return u;
}

// The host name without port, brackets of an IPv6 literal removed.
std::string Hostname(const URL& u) {
  std::string_view h = u.host;
  std::size_t colon = h.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon)) &&
      (!h.starts_with("[") || h.substr(0, colon).ends_with("]"))) {
    h = h.substr(0, colon);
  }
  if (h.starts_with("[") && h.ends_with("]")) h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string WriteURL(const URL& u) {
  std::string out = u.scheme + ":";
  if (!u.host.empty() || !u.path.empty() || u.has_user) out += "//";
  if (u.has_user) out += Escape(u.username, Part::kUserinfo) + "@";
  out += Escape(u.host, Part::kHost);
  std::string path = ValidEncodedPath(u.raw_path) ? u.raw_path : Escape(u.path, Part::kPath);
  if (!path.empty() && path[0] != '/' && !u.host.empty()) out += "/";
  out += path;
  out += u.rest;
  return out;
}

// The "@" that ends the user name of an scp-like "user@host:path": the last
// one before the ":" that starts the path. An "@" inside the path is not
// it, so the path may hold one ("git@host:org/tool@v2.git").
std::size_t ScpUserEnd(std::string_view url) {
  std::size_t at = url.substr(0, url.find('/')).rfind('@');
  while (at != std::string_view::npos && url.find(':', at) == std::string_view::npos) {
    at = at == 0 ? std::string_view::npos : url.rfind('@', at - 1);
  }
  return at;
}

// A "://" URL already without user information, query and fragment, that
// does not parse: kept as text, unless its authority is empty, which drops
// it.
std::string StripCredentialsText(std::string_view url) {
  std::size_t begin = url.find("://") + 3;
  if (begin == url.size() || url[begin] == '/') return "";
  return std::string(url);
}

}  // namespace

std::string UnquoteConfigValue(std::string_view v) {
  if (v.find_first_of("\"\\#;") == std::string_view::npos) return std::string(v);
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '\\') {
      if (i + 1 == v.size()) {
        out += c;
        break;
      }
      char n = v[++i];
      out += n == 'b' ? '\b' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else if (c == '"') {
      quoted = !quoted;
    } else if ((c == '#' || c == ';') && !quoted) {
      break;
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

std::optional<std::string> OriginURLFromConfig(std::string_view config) {
  bool in_origin = false;
  while (!config.empty()) {
    std::size_t nl = config.find('\n');
    std::string_view line = config.substr(0, nl);
    // A line that does not fit the line buffer with its end ends the reading.
    if (line.size() + (nl == std::string_view::npos ? 0 : 1) > kConfigLineCap) break;
    config = nl == std::string_view::npos ? std::string_view() : config.substr(nl + 1);
    line = TrimSpace(line);
    if (line.starts_with("[")) {
      std::string_view h = line.substr(1);
      if (h.ends_with("]")) h.remove_suffix(1);
      h = TrimSpace(h);
      in_origin = h == "remote \"origin\"" || h == "remote.origin";
      continue;
    }
    if (!in_origin) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || TrimSpace(line.substr(0, eq)) != "url") continue;
    return UnquoteConfigValue(TrimSpace(line.substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> ReadOriginURL(std::string_view git_dir) {
  Result<confined::Root> root = confined::Root::Open(std::string(git_dir));
  if (!root.ok()) return std::nullopt;
  Result<confined::UniqueFd> fd = root->OpenFile("config");
  if (!fd.ok()) return std::nullopt;
  std::string text;
  if (!confined::ReadUpTo(fd->get(), kConfigReadCap, &text).ok()) return std::nullopt;
  return OriginURLFromConfig(text);
}

std::string StripCredentials(std::string_view url) {
  if (url.find("://") != std::string_view::npos) {
    // Every scheme loses its user information: a token may stand in the user
    // name as well as in the password. The query and fragment go too, since
    // tokens ride there as well, and neither names the repository.
    std::string cut(url);
    if (std::optional<UserinfoSpan> span = FindUserinfo(url)) {
      cut.erase(span->begin, span->end + 1 - span->begin);
    }
    bool changed = cut.size() != url.size();
    if (std::size_t rest = cut.find_first_of("?#", cut.find("://") + 3);
        rest != std::string::npos) {
      cut.resize(rest);
      changed = true;
    }
    if (!changed) return cut;
    std::optional<URL> u = ParseURL(cut);
    if (!u) return StripCredentialsText(cut);
    // "scheme:///path" (the authority was all user information) reads as a
    // path of three slashes; written back, it would gain two more.
    if (!u->has_authority) return cut;
    return WriteURL(*u);
  }
  // scp-like: the user name is an ssh login and stays; a password does not.
  std::size_t at = ScpUserEnd(url);
  if (at == std::string_view::npos) return std::string(url);
  std::size_t colon = url.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, colon)) + std::string(url.substr(at));
}

RepoInfo RepoInfoFromURL(std::string_view url) {
  RepoInfo info;
  info.url_full = StripCredentials(TrimSpace(url));
  std::string host, path;
  if (info.url_full.find("://") != std::string::npos) {
    if (std::optional<URL> u = ParseURL(info.url_full)) {
      host = Hostname(*u);
      path = u->path.starts_with("/") ? u->path.substr(1) : u->path;
    }
  } else {
    std::string_view s = info.url_full;
    if (std::size_t at = ScpUserEnd(s); at != std::string_view::npos) s.remove_prefix(at + 1);
    if (std::size_t colon = s.find(':'); colon != std::string_view::npos) {
      host = std::string(s.substr(0, colon));
      path = std::string(s.substr(colon + 1));
    } else {
      path = std::string(s);
    }
  }
  if (path.ends_with(".git")) path.resize(path.size() - 4);
  std::string_view p = path;
  while (p.starts_with("/")) p.remove_prefix(1);
  while (p.ends_with("/")) p.remove_suffix(1);
  if (p.empty()) return info;
  std::size_t last = p.rfind('/');
  info.name = std::string(last == std::string_view::npos ? p : p.substr(last + 1));
  info.slug = host.empty() ? std::string(p) : host + "/" + std::string(p);
  return info;
}

std::vector<std::string> ProbeEnvironment(const std::vector<std::string>& environ) {
  static constexpr WordList kDropped = {
      "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
      "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CEILING_DIRECTORIES", "GIT_CONFIG",
      "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
      // Appended below; an inherited one would come first and win the lookup.
      "GIT_TERMINAL_PROMPT"};
  std::vector<std::string> out;
  out.reserve(environ.size() + 1);
  for (const std::string& e : environ) {
    std::string_view name = std::string_view(e).substr(0, e.find('='));
    if (std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped)) continue;
    out.push_back(e);
  }
  out.emplace_back("GIT_TERMINAL_PROMPT=0");
  return out;
}

namespace {

// Runs git with "-C dir" and `args`; its trimmed output, or "" for any
// failure.
std::string Probe(gitbin::Locator& git, std::string_view dir, std::vector<std::string> args) {
  Context ctx = Context::Background().WithTimeout(kProbeTimeout);
  args.insert(args.begin(), {"-C", std::string(dir)});
  process::Command cmd = git.Command(ctx, std::move(args));
  cmd.env = ProbeEnvironment(process::Environ());
  cmd.stdout_limit = kProbeOutputCap;
  cmd.over_cap_error = Status("git config value over cap");
  Result<process::Exit> r = process::Run(cmd);
  if (!r.ok() || !r->success()) return "";
  return std::string(TrimSpace(r->out));
}

}  // namespace
}  // namespace internal

RepoInfo ResolveRepo(std::string_view git_dir) {
  if (git_dir.empty()) return {};
  std::optional<std::string> url = internal::ReadOriginURL(git_dir);
  if (!url) return {};
  return internal::RepoInfoFromURL(*url);
}

RepoInfo RepoCache::Resolve(std::string_view git_dir) {
  if (git_dir.empty()) return {};
  if (round_ != 0) {
    if (auto it = kept_.find(git_dir); it != kept_.end() && it->second.round == round_) {
      return it->second.info;
    }
  }
  const std::string config = std::string(git_dir) + "/config";
  struct stat st {};
  if (::lstat(config.c_str(), &st) != 0) {
    // No config to read: ResolveRepo finds nothing either, quickly.
    return ResolveRepo(git_dir);
  }
  // A file changed within the last moments may change again within the
  // same tick of the file system's clock, leaving every field compared
  // below as it was: its answer is not kept.
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  if (now_ns - osfs::Nanos(st.st_ctim) < kSettledNs) return ResolveRepo(git_dir);
  auto it = kept_.find(git_dir);
  if (it != kept_.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
      it->second.size == st.st_size && it->second.mtime_ns == osfs::Nanos(st.st_mtim) &&
      it->second.ctime_ns == osfs::Nanos(st.st_ctim)) {
    it->second.round = round_;
    return it->second.info;
  }
  RepoInfo info = ResolveRepo(git_dir);
  if (it == kept_.end()) {
    if (kept_.size() >= kMaxKept) kept_.clear();
    it = kept_.emplace(std::string(git_dir), Kept{}).first;
  }
  it->second = Kept{.dev = st.st_dev,
                    .ino = st.st_ino,
                    .size = st.st_size,
                    .mtime_ns = osfs::Nanos(st.st_mtim),
                    .ctime_ns = osfs::Nanos(st.st_ctim),
                    .info = info,
                    .round = round_};
  return info;
}

std::pair<std::string, std::string> ResolveHead(std::string_view worktree, gitbin::Locator& git) {
  if (worktree.empty()) return {};
  std::string commit =
      internal::Probe(git, worktree, {"rev-parse", "--verify", "-q", "HEAD^{commit}"});
  if (commit.empty()) return {};
  std::string branch = internal::Probe(git, worktree, {"symbolic-ref", "-q", "HEAD"});
  if (branch.starts_with("refs/heads/")) branch.erase(0, 11);
  return {commit, branch};
}

std::pair<std::string, std::string> ResolveHead(std::string_view worktree) {
  return ResolveHead(worktree, gitbin::Default());
}

GitIdentity ResolveGitIdentity(std::string_view worktree, gitbin::Locator& git) {
  if (worktree.empty()) return {};
  return {.email = internal::Probe(git, worktree, {"config", "--get", "user.email"}),
          .author = internal::Probe(git, worktree, {"config", "--get", "user.name"})};
}

GitIdentity ResolveGitIdentity(std::string_view worktree) {
  return ResolveGitIdentity(worktree, gitbin::Default());
}

}  // namespace tolvin::transform
