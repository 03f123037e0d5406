/*
 * Gives a record's schema its behaviour: it builds the rules a field can carry, checks table
 * defaults, finds keys and near misses, and validates a loaded record. A rule is mostly data: its
 * tag selects the test in Validator::Check, and its other members feed that test or the message.
 * Validation starts at Struct, which takes the Origins and SecretSources of the root record and
 * hands them down through the nested checks. It ends at the first rule that fails, with a message
 * that says what would pass and, if known, where the value came from, while a secret's value is
 * left out.
 */
#include "platform/configuration/schema.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/format.h"
#include "base/url.h"

namespace tolvin::configuration {

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::kText:
      return "string";
    case Type::kBool:
      return "bool";
    case Type::kInt64:
      return "int64";
    case Type::kUint8:
      return "uint8";
    case Type::kUint16:
      return "uint16";
    case Type::kRecord:
      return "record";
  }
  return "unknown";
}

Rule Required() { return Rule{.tag = "required"}; }

Rule Gte(std::int64_t bound) { return Rule{.tag = fmt::format("gte={}", bound), .bound = bound}; }

// `is_valid` alone decides; `names` serve the message, so the two must agree. Names a and b give
// "one of: a, b". With no names the message shows neither the value nor the choices.
Rule StringEnum(std::function<bool(std::string_view)> is_valid,
                std::span<const std::string_view> names) {
  Rule r{.tag = "stringenum", .is_valid = std::move(is_valid)};
  if (!names.empty()) {
    r.allowed = "one of:";
    for (size_t i = 0; i < names.size(); ++i) {
      r.allowed += (i == 0 ? " " : ", ");
      r.allowed += names[i];
    }
    r.show_value = true;
  }
  return r;
}

// Empty text passes, as the test in Check lets it through before HttpURLProblem sees it. The value
// shown goes through RedactURL first.
Rule HttpURL() {
  return Rule{.tag = "url",
              .allowed =
                  "an http:// or https:// URL with a host, such as https://host.example "
                  "(empty: the built-in one)",
              .show_value = true};
}

Rule AbsolutePath() {
  return Rule{.tag = "abspath",
              .allowed = "an absolute path, starting with \"/\" (empty: looked up on PATH)",
              .show_value = true};
}

std::string HttpURLProblem(std::string_view text) {
  const size_t colon = text.find("://");
  if (colon == std::string_view::npos) return "it has no scheme";
  std::string scheme(text.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") {
    return fmt::format("its scheme {} is not http or https", Quote(text.substr(0, colon)));
  }
  // The user information as the HTTP client and the log redaction read it
  // (a password may hold an unescaped "/").
  const std::optional<UserinfoSpan> userinfo = FindUserinfo(text);
  std::string_view rest = text.substr(userinfo ? userinfo->end + 1 : colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host = authority;
  // Brackets hold an IPv6 address, whose colons must not be taken for the port's: "[::1]:80" gives
  // the host "[::1]" and leaves ":80".
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return "its host has an unclosed [";
    host = host.substr(0, close + 1);
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority.front() != ':') return "text follows its host's ]";
  } else {
    host = host.substr(0, host.find(':'));
    authority.remove_prefix(host.size());
  }
  if (host.empty() || host == "[]") return "it names no host";
  for (char c : host) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\\' || c == '%') {
      return "its host holds a blank or a character no host name has";
    }
  }
  if (!authority.empty()) {  // ":port"
    // The length test comes before stoi, which would throw on a number too large for an int.
    // "host:" with nothing after the colon fails too.
    std::string_view port = authority.substr(1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(port)) > 65535) {
      return "its port is no number from 0 to 65535";
    }
  }
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) ||
        std::iscntrl(static_cast<unsigned char>(c))) {
      return "it holds a blank or a control character";
    }
  }
  return {};
}

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbours each count one; letter case is ignored.
size_t EditDistance(std::string_view a, std::string_view b) {
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const size_t n = a.size(), m = b.size();
  // Three rows are enough: a swap looks back two rows, everything else one. The first row says
  // that building j letters from nothing takes j insertions.
  std::vector<size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
      // "levle" against "level" matches here in the last cell: the swapped pair costs 1 on top of
      // the 0 for "lev", where two substitutions would cost 2.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        cur[j] = std::min(cur[j], prev2[j - 2] + 1);
      }
    }
    // Rotates the rows without copying; the finished row is now `prev`, which is why the result is
    // read from there, also when `a` is empty.
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  return prev[m];
}

}  // namespace

std::string NearestKey(const RecordType& type, std::string_view word) {
  // Keys of a few letters are told apart by one or two of them: a third of a
  // key's length, at least one, is as far as a slip goes.
  std::string best;
  size_t best_distance = 0;
  for (const Field& f : type.fields()) {
    const size_t d = EditDistance(word, f.key);
    // A key of 7 letters allows 2 edits, one of 5 allows 1, so "loging" finds "logging" at
    // distance 1. On a tie the key declared first stays.
    if (d > std::max<size_t>(1, f.key.size() / 3)) continue;
    if (best.empty() || d < best_distance) best = f.key, best_distance = d;
  }
  return best;
}

std::string Describe(const Origin& origin) {
  if (origin.line > 0) return fmt::format("{}:{}", origin.source, origin.line);
  return origin.source;
}

RecordType::RecordType(std::string name, std::vector<Field> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

// Exact and case-sensitive. The pointer leads into `fields_`, so it is good only as long as this
// RecordType lives.
const Field* RecordType::Find(std::string_view key) const {
  for (const Field& f : fields_) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

namespace schema_internal {

std::optional<Value> NormalizeDefault(Type type, std::optional<Value> def) {
  if (!def) return def;
  bool ok = false;
  switch (type) {
    case Type::kText:
      ok = std::holds_alternative<std::string>(*def);
      break;
    case Type::kBool:
      ok = std::holds_alternative<bool>(*def);
      break;
    case Type::kInt64:
      ok = std::holds_alternative<std::int64_t>(*def);
      break;
    case Type::kUint8:
    case Type::kUint16: {
      const std::uint64_t max = type == Type::kUint8 ? 0xFF : 0xFFFF;
      // An unsigned key's default may be given as a signed number; it is turned into the unsigned
      // kind that ParseInteger also yields. A negative one is not converted, so it fails below, as
      // does 256 for a uint8.
      if (const auto* i = std::get_if<std::int64_t>(&*def); i && *i >= 0) {
        def = static_cast<std::uint64_t>(*i);
      }
      const auto* u = std::get_if<std::uint64_t>(&*def);
      ok = u != nullptr && *u <= max;
      break;
    }
    case Type::kRecord:
      break;
  }
  if (!ok) {
    // A key table that disagrees with its own record is a build mistake.
    std::fprintf(stderr, "configuration: default of a %s key has the wrong kind\n",
                 std::string(TypeName(type)).c_str());
    std::abort();
  }
  return def;
}

}  // namespace schema_internal

namespace {

// false counts as zero, so a boolean under "required" passes only when true.
bool IsZero(const Value& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x.empty();
        } else if constexpr (std::is_same_v<T, bool>) {
          return !x;
        } else {
          return x == 0;
        }
      },
      v);
}

// For a text the bound applies to its length in bytes. A negative bound is met by any unsigned
// value and is tested first, because the cast would turn it into a huge number. A boolean never
// passes.
bool AtLeast(const Value& v, std::int64_t bound) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    return static_cast<std::int64_t>(s->size()) >= bound;
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i >= bound;
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    return bound < 0 || *u >= static_cast<std::uint64_t>(bound);
  }
  return false;
}

}  // namespace

// An empty function is refused here because calling it during a check would throw. Registering a
// tag again replaces its function.
Status Validator::RegisterValidation(std::string tag, Func fn) {
  if (tag.empty() || tag == "required" || tag.rfind("gte=", 0) == 0 || !fn) {
    return Errorf("validator: cannot register rule {}", Quote(tag));
  }
  rules_[std::move(tag)] = std::move(fn);
  return OkStatus();
}

// Belongs to the root record, and either pointer may be null. Nested records look their keys up in
// it by full dotted path.
struct Validator::Walk {
  const Origins* origins = nullptr;
  const SecretSources* secrets = nullptr;
};

Status Validator::Struct(const RecordType& type, const void* record) const {
  const Walk walk{.origins = type.origins(record), .secrets = type.secret_sources(record)};
  return Check(type, record, "", walk);
}

namespace {

// The origin of `path` or, failing that, of the nearest section above it
// that a layer wrote (as null, say).
const Origin* OriginOf(const Origins* origins, std::string path) {
  if (origins == nullptr) return nullptr;
  for (;;) {
    if (auto it = origins->find(path); it != origins->end()) return &it->second;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return nullptr;
    // Cuts off the last part: "logging.level" is tried first, then "logging".
    path.resize(dot);
  }
}

std::string ShownValue(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (x.empty()) return "an empty value";
          // A URL's user, password, query and fragment are never repeated:
          // any of them may carry a credential.
          std::string shown = RedactURL(x);
          if (const size_t scheme = shown.find("://"); scheme != std::string::npos) {
            if (const size_t query = shown.find_first_of("?#", scheme + 3);
                query != std::string::npos) {
              shown.replace(query + 1, std::string::npos, "…");
            }
          }
          if (shown.size() > 80) shown = shown.substr(0, 80) + "…";
          return Quote(shown);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "true" : "false";
        } else {
          return std::to_string(x);
        }
      },
      v);
}

}  // namespace

Status Validator::Check(const RecordType& type, const void* record, const std::string& path,
                        const Walk& walk) const {
  for (const Field& f : type.fields()) {
    const std::string key_path = path.empty() ? f.key : path + "." + f.key;
    if (f.type == Type::kRecord) {
      const void* sub = f.sub(record);
      // An absent record is passed over with all its rules, "required" among them.
      if (sub == nullptr) continue;
      TOLVIN_RETURN_IF_ERROR(Check(*f.record, sub, key_path, walk));
      continue;
    }
    if (f.rules.empty()) continue;
    const Value v = f.get(record);
    // A reference left unresolved (a dump of the files as written) is judged
    // by the value it names, when a load resolves it.
    if (const auto* text = std::get_if<std::string>(&v);
        text != nullptr && text->starts_with(kSecretScheme)) {
      continue;
    }
    for (const Rule& r : f.rules) {
      bool pass = false;
      std::string reason;
      if (r.tag == "required") {
        pass = !IsZero(v);
      } else if (r.tag.rfind("gte=", 0) == 0) {
        pass = AtLeast(v, r.bound);
      } else if (r.tag == "url") {
        const auto* text = std::get_if<std::string>(&v);
        reason = text == nullptr ? "not a text" : text->empty() ? "" : HttpURLProblem(*text);
        pass = reason.empty();
      } else if (r.tag == "abspath") {
        const auto* text = std::get_if<std::string>(&v);
        pass = text != nullptr && (text->empty() || text->front() == '/');
      } else if (auto it = rules_.find(r.tag); it != rules_.end()) {
        pass = it->second(f, r, v);
      } else {
        // An unknown tag fails the record whatever the value is, so a misspelt rule does not pass
        // in silence.
        return Errorf("{} has an undefined rule {}", key_path, Quote(r.tag));
      }
      if (pass) continue;
      std::string where;
      if (const Origin* o = OriginOf(walk.origins, key_path)) where = Describe(*o);
      std::string shown = "this value";
      const SecretSources::const_iterator secret =
          walk.secrets != nullptr ? walk.secrets->find(key_path) : SecretSources::const_iterator();
      if (walk.secrets != nullptr && secret != walk.secrets->end()) {
        // Not a word of a secret's value, not even why it fails.
        shown = "the value of secret " + Quote(secret->second);
        reason.clear();
      } else if (r.show_value || r.tag == "required" || r.tag.rfind("gte=", 0) == 0) {
        shown = ShownValue(v);
      }
      // What passes: the rule's own words, or for "required" those of the
      // key's other rules.
      std::string allowed = r.allowed;
      if (r.tag.rfind("gte=", 0) == 0) allowed = fmt::format("at least {}", r.bound);
      if (allowed.empty()) {
        // An empty text under "required" next to a StringEnum thus reads "an empty value is not
        // allowed; must be one of: a, b". When several rules have words, the last one's are used.
        for (const Rule& other : f.rules) {
          if (!other.allowed.empty()) allowed = other.allowed;
        }
      }
      if (allowed.empty() && r.tag == "required") allowed = "set";
      return Status(fmt::format(
          "{}{}{}: {} is not allowed{}{}{}{}", where, where.empty() ? "" : ": ", key_path, shown,
          reason.empty() ? "" : ": ", reason, allowed.empty() ? "" : "; must be ", allowed));
    }
  }
  return OkStatus();
}

const Validator& DefaultValidator() {
  // Built once, on first use, and never deleted, so it stays usable while other statics are torn
  // down at exit.
  static const Validator* validator = [] {
    auto* v = new Validator();
    Status s =
        v->RegisterValidation("stringenum", [](const Field&, const Rule& rule, const Value& value) {
          // One function serves all enums, because each rule brings its own predicate; a rule
          // without one fails every value.
          const auto* text = std::get_if<std::string>(&value);
          return text != nullptr && rule.is_valid && rule.is_valid(*text);
        });
    if (!s.ok()) {
      std::fprintf(stderr, "configuration: register stringenum validator: %s\n",
                   s.message().c_str());
      std::exit(1);
    }
    return v;
  }();
  return *validator;
}

}  // namespace tolvin::configuration
