// The entry file's byte format: header line, payload, disk sections.
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "platform/osfs/osfs.h"
#include "storage/spool/spool.h"
#include "storage/spool/spool_internal.h"

namespace tolvin::spool {
namespace {

// ---- Reading the header: records the JSON layer binds onto ----

// "v": a semver text, or the legacy integer kept as its decimal text.
struct HeaderVersion {
  std::string text;
};

struct HeaderGit {
  std::string branch;
  std::string commit_sha;
  std::string worktree_root;
  std::string gitdir;
  std::string commondir;
  std::string commit_state;
  std::string branch_state;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("branch", &HeaderGit::branch),
                        json::Field("commit_sha", &HeaderGit::commit_sha),
                        json::Field("worktree_root", &HeaderGit::worktree_root),
                        json::Field("gitdir", &HeaderGit::gitdir),
                        json::Field("commondir", &HeaderGit::commondir),
                        json::Field("commit_state", &HeaderGit::commit_state),
                        json::Field("branch_state", &HeaderGit::branch_state));
  }
};

struct HeaderEditRepo {
  std::string path;
  std::string resolved;
  std::string branch;
  std::string commit_sha;
  std::string worktree_root;
  std::string gitdir;
  std::string commondir;
  bool unresolved = false;
  std::string commit_state;
  std::string branch_state;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("path", &HeaderEditRepo::path),
                        json::Field("resolved", &HeaderEditRepo::resolved),
                        json::Field("branch", &HeaderEditRepo::branch),
                        json::Field("commit_sha", &HeaderEditRepo::commit_sha),
                        json::Field("worktree_root", &HeaderEditRepo::worktree_root),
                        json::Field("gitdir", &HeaderEditRepo::gitdir),
                        json::Field("commondir", &HeaderEditRepo::commondir),
                        json::Field("unresolved", &HeaderEditRepo::unresolved),
                        json::Field("commit_state", &HeaderEditRepo::commit_state),
                        json::Field("branch_state", &HeaderEditRepo::branch_state));
  }
};

struct HeaderDisk {
  std::string path;
  std::string skip_reason;
  std::int64_t len = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("path", &HeaderDisk::path),
                        json::Field("skip_reason", &HeaderDisk::skip_reason),
                        json::Field("len", &HeaderDisk::len));
  }
};

// "disk": one item as a bare object, two or more as an array.
struct HeaderDiskList {
  std::vector<HeaderDisk> items;
};

struct Header {
  HeaderVersion v;
  std::string key;
  std::string tool;
  std::string event;
  std::int64_t capture_ns = 0;
  std::optional<HeaderGit> git;
  HeaderDiskList disk;
  std::vector<HeaderEditRepo> edit_repos;
  std::string via;
  std::string tool_version;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("v", &Header::v), json::Field("key", &Header::key),
        json::Field("tool", &Header::tool), json::Field("event", &Header::event),
        json::Field("capture_ns", &Header::capture_ns), json::Field("git", &Header::git),
        json::Field("disk", &Header::disk), json::Field("edit_repos", &Header::edit_repos),
        json::Field("via", &Header::via), json::Field("tool_version", &Header::tool_version));
  }
};

}  // namespace
}  // namespace tolvin::spool

namespace tolvin::json {

template <>
struct Codec<spool::HeaderVersion> {
  static Status Decode(const Node& node, spool::HeaderVersion* out) {
    if (node.is_string()) {
      out->text.assign(node.AsString());
      return OkStatus();
    }
    std::int64_t legacy = 0;
    TOLVIN_RETURN_IF_ERROR(json::Decode(node, &legacy)
                               .Wrap("spool: version must be a semver string or legacy integer"));
    out->text = std::to_string(legacy);
    return OkStatus();
  }
  static void Encode(Writer& w, const spool::HeaderVersion& v) { w.String(v.text); }
};

template <>
struct Codec<spool::HeaderDiskList> {
  static Status Decode(const Node& node, spool::HeaderDiskList* out) {
    out->items.clear();
    if (node.is_array()) {
      out->items.reserve(node.size());
      for (Node element : node.elements()) {
        spool::HeaderDisk item;
        TOLVIN_RETURN_IF_ERROR(json::Decode(element, &item));
        out->items.push_back(std::move(item));
      }
      return OkStatus();
    }
    // Anything but an object fails here with the binder's type error.
    spool::HeaderDisk item;
    TOLVIN_RETURN_IF_ERROR(json::Decode(node, &item));
    out->items.push_back(std::move(item));
    return OkStatus();
  }
  static void Encode(Writer& w, const spool::HeaderDiskList& v) {
    w.BeginArray();
    for (const spool::HeaderDisk& d : v.items) w.Write(d);
    w.EndArray();
  }
};

}  // namespace tolvin::json

namespace tolvin::spool {
namespace {

// ---- Writing the header: fixed key order, empty values left out ----

void OptionalString(json::Writer& w, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  w.Key(key);
  w.String(value);
}

void WriteGit(json::Writer& w, const gitmeta::GitStamp& g) {
  w.BeginObject();
  OptionalString(w, "branch", g.branch);
  OptionalString(w, "commit_sha", g.commit_sha);
  OptionalString(w, "worktree_root", g.worktree_root);
  OptionalString(w, "gitdir", g.git_dir);
  OptionalString(w, "commondir", g.common_dir);
  OptionalString(w, "commit_state", g.commit_state);
  OptionalString(w, "branch_state", g.branch_state);
  w.EndObject();
}

void WriteEditRepo(json::Writer& w, const EditRepo& r) {
  w.BeginObject();
  OptionalString(w, "path", r.path);
  OptionalString(w, "resolved", r.resolved);
  OptionalString(w, "branch", r.git.branch);
  OptionalString(w, "commit_sha", r.git.commit_sha);
  OptionalString(w, "worktree_root", r.git.worktree_root);
  OptionalString(w, "gitdir", r.git.git_dir);
  OptionalString(w, "commondir", r.git.common_dir);
  if (r.unresolved) {
    w.Key("unresolved");
    w.Bool(true);
  }
  OptionalString(w, "commit_state", r.git.commit_state);
  OptionalString(w, "branch_state", r.git.branch_state);
  w.EndObject();
}

void WriteDisk(json::Writer& w, const DiskContent& d) {
  w.BeginObject();
  OptionalString(w, "path", d.path);
  OptionalString(w, "skip_reason", d.skip_reason);
  if (d.content && !d.content->empty()) {
    w.Key("len");
    w.Uint(d.content->size());
  }
  w.EndObject();
}

Result<std::string> EncodeHeader(const Entry& e, std::string_view key) {
  json::Writer w;
  w.BeginObject();
  w.Key("v");
  w.String(kFormatVersion);
  w.Key("key");
  w.String(key);
  w.Key("tool");
  w.String(e.tool);
  w.Key("event");
  w.String(e.event);
  if (e.capture_ns != 0) {
    w.Key("capture_ns");
    w.Int(e.capture_ns);
  }
  if (e.git) {
    w.Key("git");
    WriteGit(w, *e.git);
  }
  if (e.disk.size() == 1) {
    w.Key("disk");
    WriteDisk(w, e.disk.front());
  } else if (!e.disk.empty()) {
    w.Key("disk");
    w.BeginArray();
    for (const DiskContent& d : e.disk) WriteDisk(w, d);
    w.EndArray();
  }
  if (!e.edit_repos.empty()) {
    w.Key("edit_repos");
    w.BeginArray();
    for (const EditRepo& r : e.edit_repos) WriteEditRepo(w, r);
    w.EndArray();
  }
  OptionalString(w, "via", e.via);
  OptionalString(w, "tool_version", e.tool_version);
  w.EndObject();
  return w.Finish();
}

Entry FromHeader(Header&& h) {
  Entry e;
  e.key = std::move(h.key);
  e.tool = std::move(h.tool);
  e.event = std::move(h.event);
  e.capture_ns = h.capture_ns;
  if (h.git) {
    HeaderGit& g = *h.git;
    e.git = gitmeta::GitStamp{.branch = std::move(g.branch),
                              .commit_sha = std::move(g.commit_sha),
                              .worktree_root = std::move(g.worktree_root),
                              .git_dir = std::move(g.gitdir),
                              .common_dir = std::move(g.commondir),
                              .commit_state = std::move(g.commit_state),
                              .branch_state = std::move(g.branch_state)};
  }
  e.edit_repos.reserve(h.edit_repos.size());
  for (HeaderEditRepo& r : h.edit_repos) {
    e.edit_repos.push_back(EditRepo{.path = std::move(r.path),
                                    .resolved = std::move(r.resolved),
                                    .git = {.branch = std::move(r.branch),
                                            .commit_sha = std::move(r.commit_sha),
                                            .worktree_root = std::move(r.worktree_root),
                                            .git_dir = std::move(r.gitdir),
                                            .common_dir = std::move(r.commondir),
                                            .commit_state = std::move(r.commit_state),
                                            .branch_state = std::move(r.branch_state)},
                                    .unresolved = r.unresolved});
  }
  e.via = std::move(h.via);
  e.tool_version = std::move(h.tool_version);
  return e;
}

}  // namespace

namespace internal {

Result<std::string> EncodeWithKey(const Entry& entry, std::string_view key) {
  TOLVIN_ASSIGN_OR_RETURN(std::string header, EncodeHeader(entry, key), "spool: encode header");
  std::size_t total = header.size() + 1 + entry.payload.size();
  for (const DiskContent& d : entry.disk) {
    if (d.content) total += d.content->size();
  }
  // The whole image in one buffer sized up front: entries reach ~10 MiB.
  std::string out;
  out.reserve(total);
  out.append(header);
  out.push_back('\n');
  out.append(entry.payload);
  for (const DiskContent& d : entry.disk) {
    if (d.content) out.append(*d.content);
  }
  return out;
}

}  // namespace internal

Result<std::string> Encode(const Entry& entry) { return internal::EncodeWithKey(entry, entry.key); }

namespace {

// ---- The header as the writer lays it out, read without the JSON layer ----

// Reads the header line the writer makes for an ordinary entry: one compact
// object of the members "v", "key", "tool", "event", "via", "tool_version" (strings),
// "capture_ns" (an integer) and "git" (an object of strings), each at most
// once, every string printable ASCII without escapes. For such a line this
// gives what the JSON layer's decode gives; anything else (blanks, escapes,
// other bytes or members, names in another case, null, a legacy version)
// returns false and is left to the JSON layer. Every header is read twice
// otherwise: once into a tree, once from the tree into the record.
class PlainHeaderReader {
 public:
  explicit PlainHeaderReader(std::string_view line) : in_(line) {}

  bool Read(Header* out) {
    return Object(TopIndex,
                  [&](int index) {
                    switch (index) {
                      case 0:
                        return StringInto(&out->v.text);
                      case 1:
                        return StringInto(&out->key);
                      case 2:
                        return StringInto(&out->tool);
                      case 3:
                        return StringInto(&out->event);
                      case 4:
                        return Integer(&out->capture_ns);
                      case 5:
                        return Git(&out->git.emplace());
                      case 6:
                        return StringInto(&out->via);
                      default:
                        return StringInto(&out->tool_version);
                    }
                  }) &&
           at_ == in_.size();
  }

 private:
  // The member's place in the header, else -1; exact names only.
  static int TopIndex(std::string_view name) {
    if (name == "v") return 0;
    if (name == "key") return 1;
    if (name == "tool") return 2;
    if (name == "event") return 3;
    if (name == "capture_ns") return 4;
    if (name == "git") return 5;
    if (name == "via") return 6;
    if (name == "tool_version") return 7;
    return -1;
  }
  static int GitIndex(std::string_view name) {
    if (name == "branch") return 0;
    if (name == "commit_sha") return 1;
    if (name == "worktree_root") return 2;
    if (name == "gitdir") return 3;
    if (name == "commondir") return 4;
    if (name == "commit_state") return 5;
    if (name == "branch_state") return 6;
    return -1;
  }

  bool Take(char c) {
    if (at_ >= in_.size() || in_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Marks the bytes of `w` that end a string here or refuse it: the quote,
  // the backslash, control bytes, DEL and every byte from 0x80 on. Marks
  // above a marked byte may be wrong; the lowest is always right.
  static std::uint64_t Stops(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return ((w - 0x20 * kOnes) & ~w & kHighs) | zero_bytes(w ^ ('"' * kOnes)) |
           zero_bytes(w ^ ('\\' * kOnes)) | zero_bytes(w ^ (0x7F * kOnes)) | (w & kHighs);
  }

  // A string of printable ASCII other than the quote and the backslash,
  // whose text is then its bytes.
  bool String(std::string_view* out) {
    if (!Take('"')) return false;
    const std::size_t begin = at_;
    // Eight bytes at a time up to the first that ends or refuses the
    // string, which the loop below then judges.
    if constexpr (std::endian::native == std::endian::little) {
      while (in_.size() - at_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, in_.data() + at_, 8);
        if (const std::uint64_t stop = Stops(w); stop != 0) {
          at_ += static_cast<std::size_t>(std::countr_zero(stop)) / 8;
          break;
        }
        at_ += 8;
      }
    }
    while (at_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[at_]);
      if (c == '"') {
        *out = in_.substr(begin, at_ - begin);
        ++at_;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++at_;
    }
    return false;
  }

  bool StringInto(std::string* out) {
    std::string_view text;
    if (!String(&text)) return false;
    out->assign(text);
    return true;
  }

  // An integer literal (an optional minus, then 0 or digits not starting
  // with 0) within the range of int64, followed by what may follow a value.
  bool Integer(std::int64_t* out) {
    const std::size_t begin = at_;
    if (at_ < in_.size() && in_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
    if (at_ == digits || (in_[digits] == '0' && at_ - digits > 1)) return false;
    if (at_ < in_.size() && in_[at_] != ',' && in_[at_] != '}') return false;
    const auto [end, ec] = std::from_chars(in_.data() + begin, in_.data() + at_, *out);
    return ec == std::errc() && end == in_.data() + at_;
  }

  bool Git(HeaderGit* out) {
    std::string* fields[] = {&out->branch,    &out->commit_sha,   &out->worktree_root, &out->gitdir,
                             &out->commondir, &out->commit_state, &out->branch_state};
    return Object(GitIndex, [&](int index) { return StringInto(fields[index]); });
  }

  // An object whose members `index_of` places (each at most once) and
  // `value` reads by that place.
  template <typename IndexOf, typename Value>
  bool Object(IndexOf index_of, Value value) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    std::uint32_t seen = 0;
    do {
      std::string_view name;
      if (!String(&name) || !Take(':')) return false;
      const int index = index_of(name);
      if (index < 0 || (seen & (1u << index)) != 0) return false;
      seen |= 1u << index;
      if (!value(index)) return false;
    } while (Take(','));
    return Take('}');
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

// The header line decoded onto `out`: the plain reader's result when it
// takes the line, else the JSON layer's.
Status DecodeHeader(std::string_view line, Header* out, bool plain) {
  if (plain) {
    if (PlainHeaderReader(line).Read(out)) return OkStatus();
    *out = Header{};
  }
  return json::Decode(line, out).Wrap("spool: decode header");
}

// Decodes `bytes`; with `owned` (holding the same bytes) and no disk
// sections, the payload takes over `owned`'s buffer instead of a copy.
// `plain`: ordinary header lines are read without the JSON layer.
Result<Entry> DecodeImpl(std::string_view bytes, std::string* owned, bool plain = true) {
  const std::size_t nl = bytes.find('\n');
  std::string_view line = bytes.substr(0, nl);
  const std::string_view body =
      nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);

  Header header;
  TOLVIN_RETURN_IF_ERROR(DecodeHeader(line, &header, plain));

  // The disk sections are cut from the end; each must fit in what the items
  // before it left of the body.
  std::vector<HeaderDisk> items = std::move(header.disk.items);
  std::size_t remaining = body.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::int64_t len = items[i].len;
    if (len < 0 || static_cast<std::uint64_t>(len) > remaining) {
      return Errorf(
          "spool: disk[{}].len {} out of range (trailing sections exceed the {}-byte body)", i, len,
          body.size());
    }
    remaining -= static_cast<std::size_t>(len);
  }

  Entry entry = FromHeader(std::move(header));
  std::size_t at = remaining;
  entry.disk.reserve(items.size());
  for (HeaderDisk& item : items) {
    DiskContent d{.path = std::move(item.path), .skip_reason = std::move(item.skip_reason)};
    const auto len = static_cast<std::size_t>(item.len);
    if (len > 0 || d.skip_reason.empty()) d.content.emplace(body.substr(at, len));
    at += len;
    entry.disk.push_back(std::move(d));
  }
  if (owned != nullptr && remaining == body.size() && nl != std::string_view::npos) {
    owned->erase(0, nl + 1);
    entry.payload = std::move(*owned);
  } else {
    entry.payload.assign(body.substr(0, remaining));
  }
  return entry;
}

// Reads `fd` into a buffer of `size` bytes (growing it as needed) until a
// read finds the end or, with `stop_at_size`, the buffer is full, and
// decodes what it read.
Result<Entry> ReadAndDecode(int fd, std::size_t size, bool stop_at_size) {
  std::string bytes(size > 0 ? size : 4096, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (stop_at_size) break;
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const Status cause = ErrnoStatus(errno);
      if (std::string_view(bytes.data(), got).find('\n') == std::string_view::npos) {
        return Errorf("spool: read header: {}", cause);
      }
      return Errorf("spool: read payload: {}", cause);
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  const std::string_view view = bytes;
  return DecodeImpl(view, &bytes);
}

Status ReadError(std::string_view read, int err) {
  const Status cause = ErrnoStatus(err);
  if (read.find('\n') == std::string_view::npos) return Errorf("spool: read header: {}", cause);
  return Errorf("spool: read payload: {}", cause);
}

}  // namespace

Result<Entry> Decode(std::string_view bytes) { return DecodeImpl(bytes, nullptr); }

namespace internal {

Result<Entry> DecodeThroughJSON(std::string_view bytes) {
  return DecodeImpl(bytes, nullptr, /*plain=*/false);
}

}  // namespace internal

Result<Entry> DecodeFrom(int fd) {
  // One byte over the size, so the read after the whole file is the one
  // that finds its end.
  struct stat st {};
  std::size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size = static_cast<std::size_t>(st.st_size) + 1;
  }
  return ReadAndDecode(fd, size, /*stop_at_size=*/false);
}

namespace internal {

// The largest entry DecodeFromListed reads into an uncleared buffer.
constexpr std::size_t kUnclearedReadBytes = 64 << 10;

std::optional<Result<Entry>> DecodeFromListed(int fd, std::size_t size) {
  // A read that brings fewer bytes than asked for has met the file's end
  // (regular files), so once `size` bytes are in after asking for one more,
  // nothing follows: the read that would only find the end is left out.
  const auto read_into = [&](char* buf, std::size_t& got) -> std::optional<Result<Entry>> {
    while (got < size) {
      const ssize_t n = ::read(fd, buf + got, size + 1 - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return Result<Entry>(ReadError(std::string_view(buf, got), errno));
      }
      got += static_cast<std::size_t>(n);
    }
    return std::nullopt;
  };
  std::size_t got = 0;
  if (size <= kUnclearedReadBytes) {
    // A small entry is read into a buffer that is not cleared first (a
    // string's would be) and its payload copied out once.
    const std::unique_ptr<char[]> bytes(new char[size + 1]);
    if (auto failed = read_into(bytes.get(), got)) return failed;
    if (got > size) return std::nullopt;
    return DecodeImpl(std::string_view(bytes.get(), got), nullptr);
  }
  // A large one becomes its own payload in place, so it is held once.
  std::string bytes(size + 1, '\0');
  if (auto failed = read_into(bytes.data(), got)) return failed;
  if (got > size) return std::nullopt;
  bytes.resize(got);
  const std::string_view view = bytes;
  return DecodeImpl(view, &bytes);
}

Result<Entry> DecodeFromSized(int fd, std::size_t size) {
  // An entry is made visible whole by a rename and never changes after, so
  // once it holds the size fstat gave, the file is read: the read that
  // would only find its end is left out.
  return ReadAndDecode(fd, size, /*stop_at_size=*/size > 0);
}

}  // namespace internal

}  // namespace tolvin::spool
