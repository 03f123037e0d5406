// The secret removal of the bundle: the configuration tree and the log lines.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "cli/support/support.h"
#include "json/json.h"
#include "platform/configuration/yaml.h"
#include "scrub/redact/redact.h"

namespace tolvin::support {
namespace {

constexpr std::string_view kRedacted = "***REDACTED***";
constexpr std::string_view kSecretRef = "secret://";
constexpr std::string_view kWorkEmailKey = "work_email";

// A text scalar that the emitter writes quoted, whatever it holds.
YAML::Node QuotedText(std::string_view text) {
  YAML::Node n{std::string(text)};
  n.SetTag("!");
  return n;
}

bool IsText(const YAML::Node& n) { return n.IsScalar() && configuration::KindOf(n) == "string"; }

YAML::Node RedactLeafNode(const YAML::Node& n, const redact::Scrubber& scrubber) {
  std::string out = RedactStringLeaf(n.Scalar(), scrubber);
  // An unchanged text keeps its node, so its quoting stays as it was.
  return out == n.Scalar() ? n : QuotedText(out);
}

Result<YAML::Node> RedactTree(const YAML::Node& in, const redact::Scrubber& scrubber);

// The value of a mapping entry. yaml-cpp nodes are references: assigning one
// to another overwrites the shared node, so nodes are only ever constructed
// here, never assigned.
Result<YAML::Node> RedactEntry(const std::string& key, const YAML::Node& value,
                               const redact::Scrubber& scrubber) {
  if (IsSecretKey(key)) return QuotedText(kRedacted);
  if (key == kWorkEmailKey && IsText(value) && !value.Scalar().empty() &&
      !value.Scalar().starts_with(kSecretRef)) {
    return QuotedText(MaskEmail(value.Scalar()));
  }
  if (IsText(value)) return RedactLeafNode(value, scrubber);
  return RedactTree(value, scrubber);
}

Result<YAML::Node> RedactTree(const YAML::Node& in, const redact::Scrubber& scrubber) {
  if (in.IsMap()) {
    std::vector<YAML::Node> keys, values;
    for (auto it = in.begin(); it != in.end(); ++it) {
      if (!it->first.IsScalar()) return Status("support: a mapping key is not text");
      auto value = RedactEntry(it->first.Scalar(), it->second, scrubber);
      if (!value.ok()) return value.status();
      keys.push_back(it->first);
      values.push_back(*value);
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return keys[a].Scalar() < keys[b].Scalar();
    });
    YAML::Node out(YAML::NodeType::Map);
    for (std::size_t i : order) out.force_insert(keys[i], values[i]);
    return out;
  }
  if (in.IsSequence()) {
    YAML::Node out(YAML::NodeType::Sequence);
    for (const YAML::Node& item : in) {
      if (IsText(item)) {
        out.push_back(RedactLeafNode(item, scrubber));
        continue;
      }
      auto sub = RedactTree(item, scrubber);
      if (!sub.ok()) return sub.status();
      out.push_back(*sub);
    }
    return out;
  }
  return in;  // Numbers, booleans, null.
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool IsBlankOrControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f;
}

// Where a word of the text ends: a blank, a control character, a quote or
// an angle bracket. A password may hold anything else.
bool EndsWord(char c) {
  return IsBlankOrControl(c) || std::string_view("\"'`<>").find(c) != std::string_view::npos;
}

// Where the authority of a URL ends by the standard: also at the start of
// a path, query or fragment, and at a backslash (of an escaped "\/").
bool EndsAuthority(char c) {
  return EndsWord(c) || std::string_view("/?#\\").find(c) != std::string_view::npos;
}

bool IsUserChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("._~-+%!$&*").find(c) != std::string_view::npos;
}

bool IsHostStart(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '['; }

// The user information at the start of `word`, "user:password@", written
// without a scheme ("otlp_addr: deploy:pw@collector:4317"); 0 when there is
// none. The user is a plain name, a password follows its colon, and a host
// follows the last "@".
std::size_t SchemelessUserInfo(std::string_view word) {
  const std::size_t colon = word.find(':');
  if (colon == 0 || colon == std::string_view::npos) return 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsUserChar(word[i])) return 0;
  }
  // A URL ("scheme://") is another rule's.
  if (word.substr(colon + 1).starts_with("//") || word.substr(colon + 1).starts_with("\\/")) {
    return 0;
  }
  const std::size_t at = word.rfind('@');
  if (at == std::string_view::npos || at <= colon + 1 || at + 1 >= word.size() ||
      !IsHostStart(word[at + 1])) {
    return 0;
  }
  return at + 1;
}

// Where `needle` (not empty) begins in `hay` at or after `from`, ASCII
// letter case ignored; npos when nowhere.
std::size_t FindFolded(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (EqualFoldAscii(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string StripURLUserInfo(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  // "://", also as JSON escapes it (":\/\/").
  auto next_marker = [&](std::size_t from, std::size_t* len) {
    const std::size_t plain = text.find("://", from);
    const std::size_t escaped = text.find(":\\/\\/", from);
    if (escaped < plain) {
      *len = 5;
      return escaped;
    }
    *len = 3;
    return plain;
  };
  std::size_t len = 0;
  std::size_t at = next_marker(0, &len);
  while (at != std::string_view::npos) {
    const std::size_t authority = at + len;
    // A scheme: a letter, then letters, digits, "+", "-" or ".".
    std::size_t scheme = at;
    while (scheme > 0 && IsSchemeChar(text[scheme - 1])) --scheme;
    while (scheme < at && std::isalpha(static_cast<unsigned char>(text[scheme])) == 0) ++scheme;
    std::size_t end = authority;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    std::size_t word_end = end;
    while (word_end < text.size() && !EndsWord(text[word_end])) ++word_end;
    std::size_t last_at = text.substr(authority, end - authority).rfind('@');
    // "user:pa/ss@host": a password with a character that ends an authority
    // runs on to the last "@" of the word. A colon before digits alone is a
    // port, not a password.
    if (last_at == std::string_view::npos) {
      const std::size_t colon = text.substr(authority, end - authority).find(':');
      const bool password =
          colon != std::string_view::npos && authority + colon + 1 < end &&
          std::isdigit(static_cast<unsigned char>(text[authority + colon + 1])) == 0;
      if (password) last_at = text.substr(authority, word_end - authority).rfind('@');
    }
    if (scheme < at && last_at != std::string_view::npos) {
      out.append(text.substr(copied, authority - copied));
      copied = authority + last_at + 1;
      end = std::max(end, copied);
    }
    at = next_marker(end, &len);
  }
  out.append(text.substr(copied));
  // Then "user:password@host" without a scheme, word by word; a word may
  // begin after "=" ("addr=user:pw@host").
  std::string rest;
  std::size_t kept = 0;  // out before this is in `rest`
  for (std::size_t i = 0; i < out.size();) {
    if (EndsWord(out[i]) || std::string_view(",;()").find(out[i]) != std::string_view::npos) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < out.size() && !EndsWord(out[j]) &&
           std::string_view(",;()").find(out[j]) == std::string_view::npos) {
      ++j;
    }
    for (std::size_t start = i; start < j;) {
      const std::string_view word = std::string_view(out).substr(start, j - start);
      if (const std::size_t cut = SchemelessUserInfo(word)) {
        rest.append(out, kept, start - kept);
        kept = start + cut;
        break;
      }
      const std::size_t eq = word.find('=');
      if (eq == std::string_view::npos) break;
      start += eq + 1;
    }
    i = j;
  }
  if (kept == 0) return out;
  rest.append(out, kept);
  return rest;
}

namespace {

// The value given after a ":" or "=" (`from` is just past it), blanks
// before it skipped: to its closing quote when quoted (escapes stepped
// over), else up to the first character `ends` accepts; [first, last).
template <typename Ends>
std::pair<std::size_t, std::size_t> AssignedValue(std::string_view text, std::size_t from,
                                                  Ends ends) {
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
  std::size_t to = from;
  // Quoted inside a JSON string ("{\"password\": \"x\"}"): the value runs to
  // the next escaped quote, and both escaped quotes stay.
  if (from + 1 < text.size() && text[from] == '\\' && text[from + 1] == '"') {
    from += 2;
    to = from;
    while (to < text.size() && text[to] != '\n') {
      if (text[to] == '\\') {
        if (to + 1 < text.size() && text[to + 1] == '"') break;
        to += 2;
        continue;
      }
      ++to;
    }
    return {from, std::min(to, text.size())};
  }
  if (from < text.size() && (text[from] == '"' || text[from] == '\'')) {
    const char quote = text[from];
    to = ++from;
    while (to < text.size() && text[to] != quote && text[to] != '\n') {
      to += text[to] == '\\' ? 2 : 1;
    }
    return {from, std::min(to, text.size())};
  }
  while (to < text.size() && !ends(text[to])) ++to;
  return {from, to};
}

}  // namespace

std::string RedactAssignedSecrets(std::string_view text) {
  auto is_key_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
  };
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  for (std::size_t sep = 0; sep < text.size(); ++sep) {
    if (text[sep] != ':' && text[sep] != '=') continue;
    // The name before it: "password: x", "PASSWORD=x", "\"password\": \"x\"".
    std::size_t end = sep;
    while (end > copied && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end > copied && (text[end - 1] == '"' || text[end - 1] == '\'')) --end;
    std::size_t start = end;
    while (start > copied && is_key_char(text[start - 1])) --start;
    if (start == end || !IsSecretKey(text.substr(start, end - start))) continue;
    // Unquoted, it ends at a blank or the end of a list, record or query
    // member.
    const auto [from, to] = AssignedValue(text, sep + 1, [](char c) {
      return IsBlankOrControl(c) || std::string_view(",;&}])").find(c) != std::string_view::npos;
    });
    const std::string_view value = text.substr(from, to - from);
    // Counts, switches and nothing are no secrets ("max_tokens: 4096").
    const bool plain = value.empty() || value == "true" || value == "false" || value == "null" ||
                       value == kRedacted || std::all_of(value.begin(), value.end(), [](char c) {
                         return std::isdigit(static_cast<unsigned char>(c));
                       });
    if (plain) continue;
    out.append(text.substr(copied, from - copied));
    out.append(kRedacted);
    copied = to;
    sep = to - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether `word` stands on its own somewhere in `text`, letter case ignored.
bool HasWord(std::string_view text, std::string_view word) {
  for (std::size_t at = FindFolded(text, word, 0); at != std::string_view::npos;
       at = FindFolded(text, word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !IsWordChar(text[at - 1])) && (end == text.size() || !IsWordChar(text[end]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string RedactSpacedPasswords(std::string_view text) {
  // Unquoted, a word after "password" is one only in a netrc entry.
  const bool netrc = HasWord(text, "machine") || HasWord(text, "login");
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && IsWordChar(text[i - 1])) continue;
    for (const std::string_view word : {"password", "passwd", "passphrase"}) {
      const std::size_t end = i + word.size();
      if (end >= text.size() || !EqualFoldAscii(text.substr(i, word.size()), word) ||
          IsWordChar(text[end])) {
        continue;
      }
      std::size_t at = end;
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      if (at == end || at >= text.size()) continue;
      const bool quoted = text[at] == '"' || text[at] == '\'' ||
                          (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"');
      if (!quoted && !netrc) continue;
      const auto [from, to] = AssignedValue(text, at, IsBlankOrControl);
      const std::string_view value = text.substr(from, to - from);
      if (value.empty() || value == kRedacted) continue;
      out.append(text.substr(copied, from - copied));
      out.append(kRedacted);
      copied = to;
      i = to - 1;
      break;
    }
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string RedactCookies(std::string_view text) {
  constexpr std::string_view kWord = "cookie";
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  for (std::size_t at = FindFolded(text, kWord, 0); at != std::string_view::npos;
       at = FindFolded(text, kWord, at + kWord.size())) {
    // A word of its own ("Cookie", "Set-Cookie", "cookie"), not "mycookies".
    const std::size_t after = at + kWord.size();
    if (at > 0 &&
        (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '_')) {
      continue;
    }
    std::size_t i = after;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;  // A quoted key's end.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || (text[i] != ':' && text[i] != '=')) continue;
    // Unquoted, a header's value runs to the end of the line: it holds
    // blanks.
    const auto [from, end] =
        AssignedValue(text, i + 1, [](char c) { return c == '\n' || c == '\r'; });
    if (end == from) continue;
    out.append(text.substr(copied, from - copied));
    out.append(kRedacted);
    copied = end;
    at = end - kWord.size();
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string RedactCredentials(std::string_view text) {
  return RedactSpacedPasswords(RedactAssignedSecrets(RedactCookies(StripURLUserInfo(text))));
}

std::string MaskAddresses(std::string_view text, const std::vector<std::string>& emails) {
  std::string out(text);
  for (const std::string& email : emails) {
    if (email.empty()) continue;
    std::string next;
    std::size_t copied = 0;
    for (std::size_t at = FindFolded(out, email, 0); at != std::string::npos;
         at = FindFolded(out, email, at + email.size())) {
      next.append(out, copied, at - copied);
      next += MaskEmail(std::string_view(out).substr(at, email.size()));
      copied = at + email.size();
    }
    if (copied == 0) continue;
    next.append(out, copied);
    out = std::move(next);
  }
  return out;
}

bool IsSecretKey(std::string_view key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view word : {"secret", "token", "password", "passwd", "credential",
                                "private_key", "api_key", "apikey"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string RedactStringLeaf(std::string_view text, const redact::Scrubber& scrubber) {
  if (text.size() >= kSecretRef.size() && text.substr(0, kSecretRef.size()) == kSecretRef) {
    return std::string(kRedacted);
  }
  redact::Event event(scrubber);
  return event.Scrub(RedactCredentials(text));
}

Result<std::string> RedactYAML(std::string_view yaml, const redact::Scrubber& scrubber) {
  TOLVIN_ASSIGN_OR_RETURN(YAML::Node tree, configuration::ParseYAML(yaml));
  try {
    TOLVIN_ASSIGN_OR_RETURN(YAML::Node out, RedactTree(tree, scrubber));
    return configuration::EmitYAML(out);
  } catch (const YAML::Exception& e) {
    return Errorf("yaml: {}", e.what());
  }
}

namespace {

// How deeply JSON held in the strings of a JSON log line is opened.
constexpr int kMaxJsonDepth = 4;

// Where the string token that begins at `at` (a quote) ends: just past its
// closing quote, or the text's end.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
  return at;
}

bool LooksLikeJson(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  return t.size() >= 2 &&
         ((t.front() == '{' && t.back() == '}') || (t.front() == '[' && t.back() == ']'));
}

}  // namespace

struct LineScrubber::State {
  State(const redact::Scrubber& s, std::vector<std::string> e) : event(s), emails(std::move(e)) {}
  std::string Line(std::string_view line) {
    if (LooksLikeJson(line) && json::Valid(line)) return Json(line, 0);
    return Text(line);
  }
  std::string Text(std::string_view text, std::string_view field = {}) {
    const std::string plain = MaskAddresses(RedactCredentials(text), emails);
    return field.empty() ? event.Scrub(plain) : event.ScrubField(field, plain);
  }
  // A JSON text with each string judged on its decoded form, as the events
  // are (an escaped quote or backslash hides nothing), with its member's
  // name as context, and written back escaped as it was: the line stays the
  // JSON it was, only changed strings differ. A string value under a
  // secret-like name or a cookie header's is replaced whole; a string that
  // holds JSON itself is opened in turn.
  std::string Json(std::string_view text, int depth) {
    std::string out;
    out.reserve(text.size());
    std::size_t value_at = std::string_view::npos;  // Where the last name's value begins.
    std::string name;                               // That name, decoded.
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] != '"') {
        out += text[i++];
        continue;
      }
      const std::size_t end = StringEnd(text, i);
      const std::string_view token = text.substr(i, end - i);
      std::string decoded;
      if (!json::Decode(token, &decoded).ok()) {
        out.append(token);
        i = end;
        continue;
      }
      const std::size_t after = SkipBlanks(text, end);
      const bool key = after < text.size() && text[after] == ':';
      const bool named = !key && i == value_at;
      std::string judged;
      if (named && (IsSecretKey(name) || EqualFoldAscii(name, "cookie") ||
                    EqualFoldAscii(name, "set-cookie"))) {
        judged = std::string(kRedacted);
      } else if (!key && depth < kMaxJsonDepth && LooksLikeJson(decoded) && json::Valid(decoded)) {
        judged = Json(decoded, depth + 1);
      } else {
        judged = Text(decoded, named ? std::string_view(name) : std::string_view());
      }
      if (key) {
        name = decoded;
        value_at = SkipBlanks(text, after + 1);
      }
      if (judged == decoded) {
        out.append(token);
      } else {
        std::string quoted;
        json::AppendQuoted(quoted, judged);
        // Slashes escaped as they were ("https:\/\/..."): a slash is never
        // part of another escape.
        if (token.find("\\/") != std::string_view::npos) {
          for (const char c : quoted) {
            if (c == '/') out += '\\';
            out += c;
          }
        } else {
          out += quoted;
        }
      }
      i = end;
    }
    return out;
  }
  // Takes `part` of the current line: kept while the line is short enough,
  // counted as left out past that.
  void Take(std::string_view part) {
    if (skipping) return;
    const std::size_t room = kMaxLineBytes - std::min(pending.size(), kMaxLineBytes);
    pending.append(part.substr(0, room));
    if (part.size() > room) dropped += part.size() - room;
  }
  // The current line, scrubbed, and a fresh start for the next one.
  std::string End() {
    if (skipping) {
      skipping = false;
      return {};
    }
    std::string out;
    if (dropped == 0) {
      out = Line(pending);
    } else {
      // Cut where no secret can straddle the cut: what runs on from the
      // cut to the last separator before it is left out as well.
      std::size_t keep = pending.find_last_of(" \t\"',;");
      keep = keep == std::string::npos ? 0 : keep + 1;
      dropped += pending.size() - keep;
      pending.resize(keep);
      out = Line(pending) + fmt::format(" [support: {} more bytes of this line left out]", dropped);
    }
    pending.clear();
    dropped = 0;
    return out;
  }
  redact::Event event;
  std::vector<std::string> emails;
  std::string pending;      // The unfinished last line, at most kMaxLineBytes.
  std::size_t dropped = 0;  // Bytes of it past kMaxLineBytes.
  bool skipping = false;    // Leaving out the rest of a partial first line.
};

LineScrubber::LineScrubber(const redact::Scrubber& scrubber, std::vector<std::string> emails)
    : state_(std::make_unique<State>(scrubber, std::move(emails))) {}
LineScrubber::~LineScrubber() = default;

void LineScrubber::SkipPartialLine() {
  state_->pending.clear();
  state_->dropped = 0;
  state_->skipping = true;
}

std::string LineScrubber::Feed(std::string_view chunk) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t nl; (nl = chunk.find('\n', at)) != std::string_view::npos; at = nl + 1) {
    const bool whole = !state_->skipping;
    state_->Take(chunk.substr(at, nl - at));
    out += state_->End();
    if (whole) out += '\n';
  }
  state_->Take(chunk.substr(at));
  return out;
}

std::string LineScrubber::Finish() {
  if (state_->skipping) {
    state_->skipping = false;
    return {};
  }
  if (state_->pending.empty() && state_->dropped == 0) return {};
  return state_->End();
}

std::string MaskEmail(std::string_view email) {
  if (email.empty()) return {};
  const std::size_t at = email.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == email.size()) return "***";
  // The whole first character, not its first byte.
  std::size_t first = 1;
  const auto lead = static_cast<unsigned char>(email[0]);
  if (lead >= 0xF0) {
    first = 4;
  } else if (lead >= 0xE0) {
    first = 3;
  } else if (lead >= 0xC0) {
    first = 2;
  }
  first = std::min(first, at);
  return fmt::format("{}***@{}", email.substr(0, first), email.substr(at + 1));
}

}  // namespace tolvin::support
