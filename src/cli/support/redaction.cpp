// The secret removal of the bundle: the configuration tree and the log lines.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>

#include "cli/support/support.h"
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

bool EndsAuthority(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7f) return true;
  return std::string_view("/?#\"'`<>\\").find(c) != std::string_view::npos;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (not empty) begins in `hay` at or after `from`, ASCII
// letter case ignored; npos when nowhere.
std::size_t FindFolded(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && AsciiLower(hay[i + k]) == AsciiLower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string StripURLUserInfo(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t at = 0;
  while ((at = text.find("://", at)) != std::string_view::npos) {
    const std::size_t authority = at + 3;
    // A scheme: a letter, then letters, digits, "+", "-" or ".".
    std::size_t scheme = at;
    while (scheme > 0 && IsSchemeChar(text[scheme - 1])) --scheme;
    while (scheme < at && std::isalpha(static_cast<unsigned char>(text[scheme])) == 0) ++scheme;
    std::size_t end = authority;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    const std::size_t last_at = text.substr(authority, end - authority).rfind('@');
    if (scheme < at && last_at != std::string_view::npos) {
      out.append(text.substr(copied, authority - copied));
      copied = authority + last_at + 1;
    }
    at = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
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
  return event.Scrub(StripURLUserInfo(text));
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

struct LineScrubber::State {
  State(const redact::Scrubber& s, std::vector<std::string> e) : event(s), emails(std::move(e)) {}
  std::string Line(std::string_view line) {
    return event.Scrub(MaskAddresses(StripURLUserInfo(line), emails));
  }
  redact::Event event;
  std::vector<std::string> emails;
  std::string pending;  // The unfinished last line.
};

LineScrubber::LineScrubber(const redact::Scrubber& scrubber, std::vector<std::string> emails)
    : state_(std::make_unique<State>(scrubber, std::move(emails))) {}
LineScrubber::~LineScrubber() = default;

std::string LineScrubber::Feed(std::string_view chunk) {
  std::string out;
  std::size_t nl = chunk.find('\n');
  if (nl == std::string_view::npos) {
    state_->pending.append(chunk);
    return out;
  }
  // The first line may have begun in an earlier chunk.
  state_->pending.append(chunk.substr(0, nl));
  out += state_->Line(state_->pending);
  out += '\n';
  state_->pending.clear();
  std::size_t at = nl + 1;
  while ((nl = chunk.find('\n', at)) != std::string_view::npos) {
    std::string_view line = chunk.substr(at, nl - at);
    if (!line.empty()) out += state_->Line(line);
    out += '\n';
    at = nl + 1;
  }
  state_->pending.assign(chunk.substr(at));
  return out;
}

std::string LineScrubber::Finish() {
  if (state_->pending.empty()) return {};
  std::string out = state_->Line(state_->pending);
  state_->pending.clear();
  return out;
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
